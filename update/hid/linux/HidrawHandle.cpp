#include "HidrawHandle.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "Trace.h"

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The errors with which a hidraw node (or the pty standing in for one in
// tests) says that its device has been unplugged.
bool IsGoneErrno(int err) {
    return err == EIO || err == ENODEV || err == ENXIO || err == EPIPE;
}

HidOpenError OpenErrorFor(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return HidOpenError::PermissionDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return HidOpenError::NotFound;
    default:
        return HidOpenError::Other;
    }
}

} // namespace

std::unique_ptr<HidHandle> HidrawHandle::Open(const std::string& path, HidAccess access,
                                              HidOpenError* error) {
    int mode = O_RDWR;
    if (access == HidAccess::Read)
        mode = O_RDONLY;
    else if (access == HidAccess::Write)
        mode = O_WRONLY;
    // Non-blocking, so that a read waits only in poll and never in read itself.
    int fd = ::open(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        TRACE("open %s: %s\n", path.c_str(), std::strerror(err));
        if (error)
            *error = OpenErrorFor(err);
        return nullptr;
    }
    if (error)
        *error = HidOpenError::None;
    return std::unique_ptr<HidHandle>(new HidrawHandle(fd));
}

HidrawHandle::~HidrawHandle() {
    ::close(m_fd);
}

HidIoStatus HidrawHandle::Write(const uint8_t* data, std::size_t n) {
    if (data == nullptr || n == 0)
        return HidIoStatus::Error;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    std::size_t done = 0;
    // hidraw takes a report whole, and may block in write() itself for up
    // to kKernelWriteBoundMs whatever O_NONBLOCK says; a pty may take it in
    // parts, or refuse with EAGAIN, which is waited for here.
    while (done < n) {
        ssize_t w = ::write(m_fd, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        const int err = w < 0 ? errno : EIO;
        if (err == EINTR)
            continue;
        if (IsGoneErrno(err))
            return HidIoStatus::Gone;
        if (err != EAGAIN) {
            TRACE("write: %s\n", std::strerror(err));
            return HidIoStatus::Error;
        }
        pollfd p{m_fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r == 0) {
            TRACE("write: not taken within %d ms\n", kWriteTimeoutMs);
            return HidIoStatus::Error;
        }
        if (r > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return HidIoStatus::Gone;
    }
    return HidIoStatus::Ok;
}

HidIoStatus HidrawHandle::Read(uint8_t* data, std::size_t n, uint32_t timeoutMs, std::size_t* got) {
    if (got)
        *got = 0;
    if (data == nullptr || n == 0)
        return HidIoStatus::Error;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            TRACE("poll: %s\n", std::strerror(errno));
            return HidIoStatus::Error;
        }
        if (r == 0)
            return HidIoStatus::Timeout;
        if (!(p.revents & POLLIN)) {
            // Hang-up or error without data: the device is gone. Returning
            // here rather than polling again keeps a worker from spinning.
            return HidIoStatus::Gone;
        }
        ssize_t rd = ::read(m_fd, data, n);
        if (rd > 0) {
            if (got)
                *got = static_cast<std::size_t>(rd);
            return HidIoStatus::Ok;
        }
        if (rd == 0)
            return HidIoStatus::Gone;
        const int err = errno;
        if (err == EAGAIN || err == EINTR) {
            if (RemainingMs(deadline) == 0)
                return HidIoStatus::Timeout;
            continue;
        }
        if (IsGoneErrno(err))
            return HidIoStatus::Gone;
        TRACE("read: %s\n", std::strerror(err));
        return HidIoStatus::Error;
    }
}
