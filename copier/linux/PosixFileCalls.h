#pragma once

#include "linux/LinuxSafeCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace tarnwick {

// The system calls a copy makes on the drive. Tests derive from it to make any step fail the way
// a full, failing, unplugged or over-mounted drive makes it fail.
class PosixFileCalls {
public:
    virtual ~PosixFileCalls() = default;

    virtual int Open(const char* pszPath, int nFlags) { return ::open(pszPath, nFlags); }
    virtual int OpenAt(int fdDir, const char* pszName, int nFlags, mode_t nMode) {
        return ::openat(fdDir, pszName, nFlags, nMode);
    }
    virtual ssize_t Write(int fd, const void* pData, size_t nLength) {
        return ::write(fd, pData, nLength);
    }
    virtual ssize_t Read(int fd, void* pData, size_t nLength) { return ::read(fd, pData, nLength); }
    virtual int Ftruncate(int fd, off_t nLength) { return ::ftruncate(fd, nLength); }
    virtual int Fsync(int fd) { return ::fsync(fd); }
    virtual int Syncfs(int fd) { return ::syncfs(fd); }
    virtual int Close(int fd) { return ::close(fd); }
    virtual int UnlinkAt(int fdDir, const char* pszName) { return ::unlinkat(fdDir, pszName, 0); }
    virtual int Fstatvfs(int fd, struct statvfs* pStat) { return ::fstatvfs(fd, pStat); }
    virtual int Fstat(int fd, struct stat* pStat) { return ::fstat(fd, pStat); }
    virtual int FstatAt(int fdDir, const char* pszName, struct stat* pStat, int nFlags) {
        return ::fstatat(fdDir, pszName, pStat, nFlags);
    }
    virtual int Stat(const char* pszPath, struct stat* pStat) { return ::stat(pszPath, pStat); }
    // Returns an error number, as posix_fadvise does, not -1.
    virtual int Fadvise(int fd, off_t nOffset, off_t nLength, int nAdvice) {
        return ::posix_fadvise(fd, nOffset, nLength, nAdvice);
    }
};

// CopyFirmwareOntoDrive with the given calls in place of the system's.
CopyOutcome CopyFirmwareOntoDrive(const std::vector<uint8_t>& image,
                                  const std::string& strSourcePath, const GamepadDrive& drive,
                                  const DriveScanPaths& paths, const SecondsClock& clock,
                                  bool bVerify, PosixFileCalls& calls);

// SystemDriveWriter with the given calls in place of the system's; calls must outlive the writer.
DriveWriter SystemDriveWriter(DriveScanPaths paths, bool bVerify, PosixFileCalls& calls);

} // namespace tarnwick
