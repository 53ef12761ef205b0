#include "PtyDevice.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Writes all of data to the master; gives up (drops the report) when the
// program does not drain the pty within a second or the device is stopping.
void WriteAll(int master, int stopFd, const uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(master, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN)
            return;
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {master, POLLOUT, 0}};
        if (::poll(fds, 2, 1000) <= 0 || (fds[0].revents & POLLIN))
            return;
    }
}

} // namespace

PtyDevice::PtyDevice(Testbed& bed, uint16_t vendorId, uint16_t productId, ReportResponder responder)
    : m_bed(bed), m_vendorId(vendorId), m_productId(productId), m_index(bed.NewIndex()),
      m_responder(std::move(responder)) {
    Plug();
}

PtyDevice::~PtyDevice() {
    Unplug();
}

void PtyDevice::Plug() {
    if (Plugged())
        return;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    // Raw: no echo, no line editing, no byte translation; reports pass as they are.
    termios tio{};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
    struct stat st {};
    ::fstat(slave, &st);
    m_slavePath = ::ptsname(master);
    // Only the program under test holds the slave, so that a leaked handle
    // of the program is the only one a test can find.
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    m_device = m_bed.AddHidDevice(m_vendorId, m_productId, m_index, m_slavePath, st.st_rdev);
    m_master = master;
    if (m_responder) {
        m_stopFd = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread(&PtyDevice::Serve, this, m_master, m_stopFd);
    }
}

void PtyDevice::Unplug() {
    if (!Plugged())
        return;
    if (m_thread.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(m_stopFd, &one, sizeof one);
        m_thread.join();
        ::close(m_stopFd);
        m_stopFd = -1;
    }
    m_bed.RemoveHidDevice(m_device);
    ::close(m_master);
    m_master = -1;
}

std::vector<HidReport> PtyDevice::Received() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_received;
}

bool PtyDevice::WaitForReceived(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_receivedMore.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                   [&] { return m_received.size() >= count; });
}

void PtyDevice::Serve(int master, int stopFd) {
    std::vector<uint8_t> pending;
    uint8_t buf[4096];
    bool slaveClosed = false;
    for (;;) {
        // While no one holds the slave the master reports a hang-up without
        // end: then only wait a little for the stop request and look again.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {master, POLLIN, 0}};
        const int r = ::poll(fds, slaveClosed ? 1 : 2, slaveClosed ? 5 : -1);
        if (r < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        if (slaveClosed) {
            slaveClosed = false;
            continue;
        }
        if (!(fds[1].revents & POLLIN)) {
            slaveClosed = (fds[1].revents & (POLLHUP | POLLERR)) != 0;
            continue;
        }
        const ssize_t got = ::read(master, buf, sizeof buf);
        if (got <= 0) {
            slaveClosed = got == 0 || errno == EIO;
            continue;
        }
        // Two reports written back to back can arrive in one read.
        pending.insert(pending.end(), buf, buf + got);
        std::size_t used = 0;
        while (pending.size() - used >= sizeof(HidReport)) {
            HidReport report;
            std::copy_n(pending.begin() + static_cast<std::ptrdiff_t>(used), report.size(),
                        report.begin());
            used += report.size();
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_received.push_back(report);
                m_receivedMore.notify_all();
            }
            for (const HidReport& in : m_responder(report.data(), report.size()))
                WriteAll(master, stopFd, in.data(), in.size());
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    }
}
