#pragma once

#include "SafeCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace tarnwick {

// The system calls a copy makes on the drive. Tests derive from it to make any step fail the way
// a full, failing or unplugged drive makes it fail.
class PosixFileCalls {
public:
    virtual ~PosixFileCalls() = default;

    virtual int OpenAt(int fdDir, const char* pszName, int nFlags, mode_t nMode) {
        return ::openat(fdDir, pszName, nFlags, nMode);
    }
    virtual ssize_t Write(int fd, const void* pData, size_t nLength) {
        return ::write(fd, pData, nLength);
    }
    virtual ssize_t Read(int fd, void* pData, size_t nLength) { return ::read(fd, pData, nLength); }
    virtual int Fsync(int fd) { return ::fsync(fd); }
    virtual int Syncfs(int fd) { return ::syncfs(fd); }
    virtual int Close(int fd) { return ::close(fd); }
    virtual int UnlinkAt(int fdDir, const char* pszName) { return ::unlinkat(fdDir, pszName, 0); }
    virtual int Fstatvfs(int fd, struct statvfs* pStat) { return ::fstatvfs(fd, pStat); }
};

// CopyFirmwareOntoDrive with the given calls in place of the system's.
CopyOutcome CopyFirmwareOntoDrive(const std::vector<uint8_t>& image,
                                  const std::string& strSourcePath, const GamepadDrive& drive,
                                  const DriveScanPaths& paths, const SecondsClock& clock,
                                  PosixFileCalls& calls);

} // namespace tarnwick
