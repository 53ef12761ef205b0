#include "SafeCopy.h"

#include "PosixFileCalls.h"

#include <cerrno>
#include <cstring>
#include <sys/sysmacros.h>

namespace tarnwick {

namespace {

// Owns a descriptor; closes it through the calls given unless Close was called.
class FileDescriptor {
public:
    FileDescriptor(PosixFileCalls& calls, int fd) : m_calls(calls), m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            m_calls.Close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Closes now and reports what close reported: on some filesystems a write error shows only
    // here.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return m_calls.Close(fd) == 0;
    }

private:
    PosixFileCalls& m_calls;
    int m_fd;
};

std::string FileNameOf(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

bool WriteAll(PosixFileCalls& calls, int fd, const uint8_t* pData, size_t nLength) {
    while (nLength > 0) {
        const ssize_t nWritten = calls.Write(fd, pData, nLength);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            if (nWritten == 0) {
                errno = EIO; // a drive that takes nothing would keep us here for ever
            }
            return false;
        }
        pData += nWritten;
        nLength -= static_cast<size_t>(nWritten);
    }
    return true;
}

// Reads the target back from the device and compares it with the image. The pages the copy left
// in memory are dropped first, so the comparison sees what the drive holds.
bool ReadBackMatches(PosixFileCalls& calls, int fdDir, const std::string& strName,
                     const std::vector<uint8_t>& image) {
    FileDescriptor file(calls,
                        calls.OpenAt(fdDir, strName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
    if (!file.IsOpen()) {
        return false;
    }
    (void)calls.Fadvise(file.Get(), 0, 0, POSIX_FADV_DONTNEED);
    std::vector<uint8_t> back(image.size() + 1); // one more: a longer file is no match either
    size_t nTotal = 0;
    while (nTotal < back.size()) {
        const ssize_t nRead = calls.Read(file.Get(), back.data() + nTotal, back.size() - nTotal);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            return false;
        }
        if (nRead == 0) {
            break;
        }
        nTotal += static_cast<size_t>(nRead);
    }
    if (nTotal != image.size() || std::memcmp(back.data(), image.data(), image.size()) != 0) {
        errno = EIO;
        return false;
    }
    return true;
}

bool IsSameFile(PosixFileCalls& calls, const std::string& strSourcePath, int fdDir,
                const std::string& strName) {
    struct stat sourceStat {};
    struct stat targetStat {};
    return calls.Stat(strSourcePath.c_str(), &sourceStat) == 0 &&
           calls.FstatAt(fdDir, strName.c_str(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0 &&
           sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino;
}

// Whether nLength bytes fit, counting the space of a target of the same name, which the copy
// replaces, as free.
bool Fits(PosixFileCalls& calls, int fdDir, const std::string& strName, size_t nLength,
          int& nErrno) {
    struct statvfs vfs {};
    if (calls.Fstatvfs(fdDir, &vfs) != 0) {
        nErrno = errno;
        return false;
    }
    uint64_t nUnit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    if (nUnit == 0) {
        nUnit = 1;
    }
    uint64_t nFreeUnits = vfs.f_bavail;
    struct stat targetStat {};
    if (calls.FstatAt(fdDir, strName.c_str(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(targetStat.st_mode)) {
        nFreeUnits += static_cast<uint64_t>(targetStat.st_blocks) * 512 / nUnit;
    }
    const uint64_t nNeededUnits = (static_cast<uint64_t>(nLength) + nUnit - 1) / nUnit;
    if (nNeededUnits > nFreeUnits) {
        nErrno = ENOSPC;
        return false;
    }
    return true;
}

} // namespace

CopyOutcome CopyFirmwareOntoDrive(const std::vector<uint8_t>& image,
                                  const std::string& strSourcePath, const GamepadDrive& drive,
                                  const DriveScanPaths& paths, const SecondsClock& clock,
                                  bool bVerify, PosixFileCalls& calls) {
    CopyOutcome outcome;
    auto fail = [&outcome](CopyFailure failure, int nErrno) {
        outcome.failure = failure;
        outcome.nErrno = nErrno;
        return outcome;
    };
    const std::string strName = FileNameOf(strSourcePath);
    if (strName.empty() || strName == "." || strName == "..") {
        return fail(CopyFailure::Write, EINVAL);
    }

    // Everything below goes through this descriptor, so once the folder is confirmed to be the
    // gamepad's, a mount or unmount on the same path cannot send the image anywhere else.
    FileDescriptor folder(calls,
                          calls.Open(drive.strRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) {
        const int nErrno = errno;
        // A folder this user may not enter is still the gamepad's: say why, not that it left.
        return fail(nErrno == EACCES || nErrno == EPERM ? CopyFailure::Write
                                                        : CopyFailure::DriveChanged,
                    nErrno);
    }
    const int fdDir = folder.Get();
    // The device mountinfo names for the drive, not what the path led to at scan time: with a
    // folder mounted over a parent of the mount point, the path reaches another filesystem.
    struct stat rootStat {};
    if (calls.Fstat(fdDir, &rootStat) != 0 ||
        rootStat.st_dev != makedev(drive.nMajor, drive.nMinor) || !IsStillMounted(drive, paths)) {
        return fail(CopyFailure::DriveChanged, ENODEV);
    }
    if (IsSameFile(calls, strSourcePath, fdDir, strName)) {
        return fail(CopyFailure::SameFile, EEXIST);
    }
    int nSpaceErrno = 0;
    if (!Fits(calls, fdDir, strName, image.size(), nSpaceErrno)) {
        return fail(nSpaceErrno == ENOSPC ? CopyFailure::NoSpace : CopyFailure::Write, nSpaceErrno);
    }

    outcome.nStartSeconds = clock();
    bool bWritten = false;
    {
        FileDescriptor target(
            calls, calls.OpenAt(fdDir, strName.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!target.IsOpen()) {
            // Nothing was created or truncated, so there is nothing of ours to remove.
            const int nErrno = errno;
            outcome.nEndSeconds = clock();
            return fail(CopyFailure::Write, nErrno);
        }
        bWritten = WriteAll(calls, target.Get(), image.data(), image.size()) &&
                   calls.Fsync(target.Get()) == 0;
        if (bWritten) {
            (void)calls.Fadvise(target.Get(), 0, 0, POSIX_FADV_DONTNEED);
            bWritten = calls.Syncfs(target.Get()) == 0 && target.Close() && calls.Fsync(fdDir) == 0;
        }
        if (!bWritten) {
            outcome.nErrno = errno;
        }
    }
    outcome.nEndSeconds = clock();

    if (!bWritten) {
        outcome.failure = CopyFailure::Write;
        // An incomplete image under the firmware's name is worse than none.
        if (calls.UnlinkAt(fdDir, strName.c_str()) == 0) {
            (void)calls.Fsync(fdDir);
        } else if (errno != ENOENT) {
            outcome.bTargetLeft = true;
        }
    } else if (bVerify && !ReadBackMatches(calls, fdDir, strName, image)) {
        // The whole image went out; what the drive shows now is the gamepad's business.
        outcome.failure = CopyFailure::ReadBack;
        outcome.nErrno = errno;
    }
    return outcome;
}

CopyOutcome CopyFirmwareOntoDrive(const std::vector<uint8_t>& image,
                                  const std::string& strSourcePath, const GamepadDrive& drive,
                                  const DriveScanPaths& paths, const SecondsClock& clock,
                                  bool bVerify) {
    PosixFileCalls calls;
    return CopyFirmwareOntoDrive(image, strSourcePath, drive, paths, clock, bVerify, calls);
}

DriveWriter SystemDriveWriter(DriveScanPaths paths, bool bVerify, PosixFileCalls& calls) {
    return [paths = std::move(paths), bVerify,
            &calls](const std::vector<uint8_t>& image, const std::string& strSourcePath,
                    const GamepadDrive& drive, const SecondsClock& clock) {
        return CopyFirmwareOntoDrive(image, strSourcePath, drive, paths, clock, bVerify, calls);
    };
}

} // namespace tarnwick
