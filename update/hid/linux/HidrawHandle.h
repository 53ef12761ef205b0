// One open hidraw node: report writes and reads with plain syscalls.
#pragma once

#include <memory>
#include <string>

#include "HidPlatform.h"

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

    // How long a write may wait for the node to take the report.
    static constexpr int kWriteTimeoutMs = 1000;

private:
    explicit HidrawHandle(int fd) : m_fd(fd) {}
    int m_fd;
};
