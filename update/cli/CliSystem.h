// What update-cli needs of the operating system beyond files and threads:
// stop signals, terminals, waiting on descriptors and reading an answer that
// can be given up. CliSystemPosix.cpp implements it on POSIX systems,
// CliSystemWin.cpp on Windows, where there are no descriptors to wait on:
// Ctrl-C and the console's close button stand for the signals, and the HID
// platform's hotplug arrives as window messages that waiting dispatches.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// SIGINT and SIGTERM: the first one is queued for the main loop (see
// StopSignalFd); a second SIGINT ends the program at once with 130. On
// Windows Ctrl-C counts as SIGINT; Ctrl-Break, closing the console, logging
// off and shutting down count as SIGTERM.
void InstallStopSignals();
// Readable once a stop signal is queued; -1 before InstallStopSignals.
int StopSignalFd();
// The queued stop signal's exit status (130, 143), or 0 when none is queued.
int PendingStopStatus();

bool IsTerminal(FILE* stream);
// The width of the terminal the stream writes to, in columns; 0 when it
// cannot be told. On Windows the console's buffer width (what a line may
// take before it wraps).
int TerminalColumns(FILE* stream);
// From now on a change of the terminal's size is noted (SIGWINCH); on
// Windows nothing is (the width is asked for at every redraw anyway).
void WatchTerminalSize();
// True once after each change of size since the last call.
bool TakeTerminalResize();

// The command line as UTF-8 strings (file names as the system spells them
// elsewhere), program name first.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Waits until one of the descriptors (-1 entries ignored) is readable or
// timeoutMs passes (-1: no limit). True when one is readable. On Windows:
// until a stop is requested or a window message comes (it is dispatched).
bool WaitReadable(int fd1, int fd2, int timeoutMs);

// Reads one line from the descriptor, giving up when cancelled() holds
// (checked a few times a second). False on end of input or when given up.
bool ReadAnswerLine(int fd, std::string* line, const std::function<bool()>& cancelled);
