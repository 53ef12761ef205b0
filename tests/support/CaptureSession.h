// A session driven the way update-cli drives one, for recording and replaying
// captures: the first scan and version query, then, with an image, Update with
// every question answered OK. When the platform records, the image's file
// name, each prompt and the result go into the capture as notes, so that a
// replay can check that the session ends the same way.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/HidPlatform.h"

struct SessionRun {
    std::vector<std::wstring> prompts;
    bool succeeded = false; // the success text was shown
    bool finished = false;  // the workers ended in time
};

// pump is called over and over while the workers run; it should wait a little
// (e.g. poll the platform's notification descriptor and dispatch). Without
// one the driver waits on the window.
SessionRun RunCliSession(std::shared_ptr<HidPlatform> platform, const std::string& imagePath,
                         const std::function<void()>& pump = {});

// The session a capture's notes describe: the image named by its "image"
// note, looked up next to the capture (none: a version query only).
std::string CaptureImagePath(const std::string& capturePath, const std::string& imageNote);
