// update-cli's commands over the engine: list, version, flash, info.
#pragma once

#include <cstdio>

#include "cli/CliArgs.h"

struct CliIo {
    FILE* out = stdout;
    FILE* err = stderr;
    int inFd = 0;
};

// Runs the parsed command; returns the exit status.
int RunCli(const CliArgs& args, const CliIo& io);
