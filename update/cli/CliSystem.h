// What update-cli needs from the operating system, one file per system:
// its HID platform, the owner's side of hotplug, and the arguments as UTF-8.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HidPlatform.h"

// The name that --device takes for the system's own HID platform.
extern const char* const kSystemDeviceName;

std::shared_ptr<HidPlatform> MakeSystemHidPlatform();

// Runs the owner's side of hotplug until done() holds.
void RunUntil(HidPlatform& platform, const std::function<bool()>& done);

// The command line as UTF-8 strings, program name first.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The image path made absolute, as the engine's file dialog would return it.
std::wstring AbsoluteImagePath(const std::string& utf8Path);
