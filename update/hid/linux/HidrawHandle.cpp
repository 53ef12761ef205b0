#include "hid/linux/HidrawHandle.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Trace.h"
#include "hid/SharedDeviceHold.h"
#include "hid/linux/HidrawIds.h"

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
    return WriteReport(m_fd, data, n,
                       [](int fd, const void* p, std::size_t k) { return ::write(fd, p, k); });
}

HidIoStatus HidrawHandle::WriteReport(int fd, const uint8_t* data, std::size_t n,
                                      const WriteCall& write) {
    if (data == nullptr || n == 0)
        return HidIoStatus::Error;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    // One write() is one report: hidraw takes it whole or not at all. A
    // count short of n means only part of the report went out; the rest is
    // not a report of its own, so it is not sent after it. hidraw may block
    // in write() itself for up to kKernelWriteBoundMs whatever O_NONBLOCK
    // says; a node that says "not now" (EAGAIN, as a pty does) has taken
    // nothing, and the whole report is offered again until the time-out.
    for (;;) {
        const ssize_t w = write(fd, data, n);
        if (w == static_cast<ssize_t>(n))
            return HidIoStatus::Ok;
        if (w >= 0) {
            TRACE("write: %d of %u bytes taken\n", static_cast<int>(w), static_cast<unsigned>(n));
            return HidIoStatus::Error;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (IsGoneErrno(err))
            return HidIoStatus::Gone;
        if (err != EAGAIN) {
            TRACE("write: %s\n", std::strerror(err));
            return HidIoStatus::Error;
        }
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r == 0) {
            TRACE("write: not taken within %d ms\n", kWriteTimeoutMs);
            return HidIoStatus::Error;
        }
        if (r > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return HidIoStatus::Gone;
    }
}

bool HidrawHandle::ReadDeviceIds(UsbDeviceIds* ids) {
    hidraw_devinfo info{};
    if (::ioctl(m_fd, HIDIOCGRAWINFO, &info) == 0) {
        ids->vendorId = static_cast<uint16_t>(info.vendor);
        ids->productId = static_cast<uint16_t>(info.product);
        return true;
    }
    const int err = errno;
    if (err != ENOTTY && err != EINVAL) {
        TRACE("HIDIOCGRAWINFO: %s\n", std::strerror(err));
        return false;
    }
    // A node whose driver does not answer the hidraw ioctls (a stand-in
    // for one): the device its descriptor's device number names.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    return HidrawIdsByDeviceNumber(st.st_rdev, ids);
}

HidHold HidrawHandle::HoldExclusive() {
    if (m_hold)
        return HidHold::Held;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return HidHold::Failed;
    const std::string key = "hidraw:" + std::to_string(static_cast<unsigned long long>(st.st_dev)) +
                            ":" + std::to_string(static_cast<unsigned long long>(st.st_ino)) + ":" +
                            std::to_string(static_cast<unsigned long long>(st.st_rdev));
    const int fd = m_fd;
    HidHold status = HidHold::Failed;
    m_hold = SharedDeviceHold::Acquire(
        key,
        [fd](std::function<void()>* release) {
            // The lock belongs to the open file description: a duplicate
            // keeps it for as long as any handle of ours shares the hold,
            // whichever of them closes first.
            const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (lockFd < 0)
                return HidHold::Failed;
            while (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
                const int err = errno;
                if (err == EINTR)
                    continue;
                ::close(lockFd);
                if (err == EWOULDBLOCK)
                    return HidHold::Busy;
                TRACE("flock: %s\n", std::strerror(err));
                return HidHold::Failed;
            }
            *release = [lockFd] { ::close(lockFd); };
            return HidHold::Held;
        },
        &status);
    return status;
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
