/*
 * Starts a child with its standard streams on pipes, or with standard output on a pseudo-terminal,
 * and gathers what it prints until both outputs close or time runs out. The parent writes the
 * input first; one poll loop then fills the two result strings and drives the resize and the watch
 * callback. The child is reaped only after that loop, so its pid stays valid for signals sent from
 * inside it. If the pipes or the terminal cannot be set up, the result returns with exit code -1.
 */
#include "ProcessRunner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

void DropToNobody() {
    if (::geteuid() != 0)
        return;
    const passwd* pw = ::getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    // The user id goes last: once it is dropped, the process may no longer change its groups. A
    // failure ends the child with 126 instead of running the program as root.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        ::_exit(126);
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return result;
    if (options.outputIsTerminal) {
        ::close(out[0]);
        ::close(out[1]);
        termios raw{};
        // Raw mode turns output processing off, so a newline arrives as written and not as CR LF.
        cfmakeraw(&raw);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(options.columns);
        size.ws_row = 24;
        if (::openpty(&out[0], &out[1], nullptr, &raw, options.columns > 0 ? &size : nullptr) != 0)
            return result;
        ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(out[1], F_SETFD, FD_CLOEXEC);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The test ignores SIGHUP and SIGPIPE; the child starts as a shell would start it.
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0)
            ::_exit(127);
        if (options.dropToNobody)
            DropToNobody();
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!options.input.empty())
        (void)!::write(in[1], options.input.data(), options.input.size());
    if (!options.keepInputOpen) {
        ::close(in[1]);
        // Marks the end as closed, so the cleanup after the loop does not close it twice.
        in[1] = -1;
    }

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    bool resized = false;
    int fds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    while (fds[0] >= 0 || fds[1] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(p, 2, static_cast<int>(left.count())) <= 0)
            continue;
        bool got = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || p[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i], buf, sizeof buf);
            // A pipe reads 0 at its end; a Linux pseudo-terminal gives an error once the child's
            // side is closed. Both end the stream, and poll skips a descriptor of -1.
            if (n <= 0) {
                ::close(fds[i]);
                fds[i] = -1;
                continue;
            }
            sinks[i]->append(buf, static_cast<std::size_t>(n));
            got = true;
        }
        // The search covers all output so far, so text split over two reads is still found.
        // SIGWINCH is sent by hand because the terminal is not the child's controlling one.
        if (got && options.outputIsTerminal && !resized && !options.resizeWhen.empty() &&
            result.out.find(options.resizeWhen) != std::string::npos) {
            winsize size{};
            size.ws_col = static_cast<unsigned short>(options.resizeTo);
            size.ws_row = 24;
            ::ioctl(fds[0], TIOCSWINSZ, &size);
            ::kill(child, SIGWINCH);
            resized = true;
        }
        if (got && options.watch)
            options.watch(child, result.out, result.err);
    }
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    // With keepInputOpen the input closes only here, before the wait, so a child still reading
    // sees its end.
    if (in[1] >= 0)
        ::close(in[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}
