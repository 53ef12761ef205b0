// One open hidraw node: report writes and reads with plain syscalls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include "hid/HidPlatform.h"

class HidrawHandle final : public HidHandle {
public:
    // Opens path (close-on-exec, non-blocking); null with *error set on failure.
    static std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                           HidOpenError* error);
    ~HidrawHandle() override;

    HidrawHandle(const HidrawHandle&) = delete;
    HidrawHandle& operator=(const HidrawHandle&) = delete;

    HidIoStatus Write(const uint8_t* data, std::size_t n) override;
    HidIoStatus Read(uint8_t* data, std::size_t n, uint32_t timeoutMs, std::size_t* got) override;
    // HIDIOCGRAWINFO on the descriptor.
    bool ReadDeviceIds(UsbDeviceIds* ids) override;
    // flock on the descriptor: every program of ours takes it before it
    // writes, so another one finds the receiver busy.
    HidHold HoldExclusive() override;

    // One report written with write (the system's write(), or a test's):
    // Ok only when a single call took all n bytes.
    using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t n)>;
    static HidIoStatus WriteReport(int fd, const uint8_t* data, std::size_t n,
                                   const WriteCall& write);

    // How long a write may wait for the node to take the report when the
    // node says "not now" (EAGAIN, as a pty does).
    static constexpr int kWriteTimeoutMs = 1000;
    // A real hidraw node ignores O_NONBLOCK for writes: write() hands the
    // report to the USB stack and blocks in the kernel until the device has
    // taken it or the kernel's USB control/interrupt time-out (5 s) passes.
    // Nothing here can cut that short; it bounds how long a worker can be
    // stuck in one write, and so how long closing may wait for it.
    static constexpr int kKernelWriteBoundMs = 5000;

private:
    explicit HidrawHandle(int fd) : m_fd(fd) {}
    int m_fd;
    std::shared_ptr<class SharedDeviceHold> m_hold;
};
