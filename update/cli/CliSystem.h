// What update-cli needs of the operating system beyond files and threads:
// stop signals, terminals, waiting on descriptors and reading an answer that
// can be given up. CliSystemPosix.cpp implements it on POSIX systems.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// SIGINT and SIGTERM: the first one is queued for the main loop (see
// StopSignalFd); a second SIGINT ends the program at once with 130.
void InstallStopSignals();
// Readable once a stop signal is queued; -1 before InstallStopSignals.
int StopSignalFd();
// The queued stop signal's exit status (130, 143), or 0 when none is queued.
int PendingStopStatus();

bool IsTerminal(FILE* stream);

// Waits until one of the descriptors (-1 entries ignored) is readable or
// timeoutMs passes (-1: no limit). True when one is readable.
bool WaitReadable(int fd1, int fd2, int timeoutMs);

// Reads one line from the descriptor, giving up when cancelled() holds
// (checked a few times a second). False on end of input or when given up.
bool ReadAnswerLine(int fd, std::string* line, const std::function<bool()>& cancelled);
