// Runs update-cli as a child process: its arguments, what it reads, what it
// prints and how it ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1; // the exit status, or 128 + signal when killed
    std::string out;
    std::string err;
    bool timedOut = false;
    std::string Both() const { return out + err; }
};

struct ProcessOptions {
    std::string input;             // written to its standard input, then closed
    bool keepInputOpen = false;    // leave standard input open (a user who has not answered yet)
    bool dropToNobody = false;     // run as "nobody" when the test runs as root
    bool outputIsTerminal = false; // standard output on a pseudo-terminal
    int columns = 0;               // that terminal's width (0: none set)
    // Once standard output holds resizeWhen, the terminal becomes resizeTo
    // columns wide and the child gets SIGWINCH, as from a resized window.
    std::string resizeWhen;
    int resizeTo = 0;
    std::string workDir;
    int timeoutMs = 60000;
    // Called whenever output arrives, with everything printed so far; may
    // signal the child.
    std::function<void(pid_t child, const std::string& out, const std::string& err)> watch;
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
