/*
 * Brings SIGINT and SIGTERM into Qt's event loop. The handler only writes the signal's number to a
 * socket pair, and a QSocketNotifier reads it on the watcher's thread, where onStop may use Qt.
 * The pair stays open after a watcher goes and serves the next one.
 */
#include "app/StopSignals.h"

#include <QSocketNotifier>

#if defined(__unix__)
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

int g_fds[2] = {-1, -1};

void OnSignal(int signo) {
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    (void)!write(g_fds[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop, QObject* parent)
    : QObject(parent), m_onStop(std::move(onStop)) {
    // Without the pair no handler is installed, so both signals keep the handling they had.
    if (g_fds[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char signo = 0;
        if (read(g_fds[0], &signo, 1) != 1)
            return;
        // SIGINT is 2 and gives 130.
        m_status = 128 + signo;
        if (m_onStop)
            m_onStop();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

StopSignalWatcher::~StopSignalWatcher() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

#else

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop, QObject* parent)
    : QObject(parent), m_onStop(std::move(onStop)) {}

StopSignalWatcher::~StopSignalWatcher() = default;

#endif
