#include "linux/LinuxSafeCopy.h"

#include "core/CopyStop.h"
#include "linux/PosixFileCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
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
    void Reset(int fd) {
        if (m_fd >= 0) {
            m_calls.Close(m_fd);
        }
        m_fd = fd;
    }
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

TargetKind KindOf(mode_t nMode) {
    if (S_ISCHR(nMode) || S_ISBLK(nMode)) {
        return TargetKind::DeviceNode;
    }
    if (S_ISFIFO(nMode)) {
        return TargetKind::Fifo;
    }
    if (S_ISDIR(nMode)) {
        return TargetKind::Folder;
    }
    if (S_ISLNK(nMode)) {
        return TargetKind::Link;
    }
    if (S_ISSOCK(nMode)) {
        return TargetKind::Socket;
    }
    return TargetKind::Other;
}

// What stopped the target from opening, when that is something other than a file: a link
// (ELOOP), a FIFO without a reader or a node without its device (ENXIO), a folder (EISDIR).
std::optional<TargetKind> KindAfterFailedOpen(PosixFileCalls& calls, int fdDir,
                                              const std::string& strName, int nErrno) {
    struct stat targetStat {};
    if (calls.FstatAt(fdDir, strName.c_str(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(targetStat.st_mode)) {
        return KindOf(targetStat.st_mode);
    }
    switch (nErrno) {
    case ELOOP:
        return TargetKind::Link;
    case EISDIR:
        return TargetKind::Folder;
    case ENXIO:
    case ENODEV:
    case EWOULDBLOCK:
        return TargetKind::Other;
    default:
        return std::nullopt;
    }
}

// Writes in pieces, so that a stop asked for meanwhile is seen before the next one.
bool WriteAll(PosixFileCalls& calls, int fd, const uint8_t* pData, size_t nLength,
              const std::function<bool()>& stopped) {
    constexpr size_t kPiece = 16 * 1024;
    while (nLength > 0) {
        if (stopped()) {
            return false;
        }
        const ssize_t nWritten = calls.Write(fd, pData, std::min(nLength, kPiece));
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
    auto refuse = [&](TargetKind kind) {
        outcome.strRefusal = NotAFileRefusal(strName, drive.strLabel, kind);
        return fail(CopyFailure::NotAFile, 0);
    };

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
    // The device must still hold the filesystem the user was shown: another stick with the
    // same device number, mounted at the same place, is not it.
    struct stat rootStat {};
    if (calls.Fstat(fdDir, &rootStat) != 0 ||
        rootStat.st_dev != makedev(drive.nMajor, drive.nMinor) || !IsStillMounted(drive, paths)) {
        return fail(CopyFailure::DriveChanged, ENODEV);
    }
    if (!IsSameVolume(drive, paths)) {
        outcome.strRefusal = DriveChangedRefusal(drive);
        return fail(CopyFailure::DriveChanged, ENODEV);
    }
    if (IsSameFile(calls, strSourcePath, fdDir, strName)) {
        return fail(CopyFailure::SameFile, EEXIST);
    }
    int nSpaceErrno = 0;
    if (!Fits(calls, fdDir, strName, image.size(), nSpaceErrno)) {
        return fail(nSpaceErrno == ENOSPC ? CopyFailure::NoSpace : CopyFailure::Write, nSpaceErrno);
    }

    // A look before opening: a device node or a FIFO is never opened at all.
    struct stat targetStat {};
    if (calls.FstatAt(fdDir, strName.c_str(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(targetStat.st_mode)) {
        return refuse(KindOf(targetStat.st_mode));
    }

    bool bStopped = false;
    auto stopped = [&bStopped] {
        bStopped = bStopped || CopyStopSignal() != 0;
        return bStopped;
    };
    if (stopped()) {
        return fail(CopyFailure::Stopped, 0);
    }

    outcome.nStartSeconds = clock();
    bool bWritten = false;
    bool bTouched = false; // created or truncated: from here an unfinished copy is removed
    {
        // Neither truncated nor followed, and unable to block: whatever took the name since the
        // look above is only looked at through the descriptor before a byte changes.
        constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        bool bCreated = true;
        FileDescriptor target(
            calls, calls.OpenAt(fdDir, strName.c_str(), kFlags | O_CREAT | O_EXCL, 0644));
        if (!target.IsOpen() && errno == EEXIST) {
            bCreated = false;
            target.Reset(calls.OpenAt(fdDir, strName.c_str(), kFlags, 0));
        }
        if (!target.IsOpen()) {
            // Nothing was created or truncated, so there is nothing of ours to remove.
            const int nErrno = errno;
            outcome.nEndSeconds = clock();
            if (const auto kind = KindAfterFailedOpen(calls, fdDir, strName, nErrno)) {
                return refuse(*kind);
            }
            return fail(CopyFailure::Write, nErrno);
        }
        struct stat openedStat {};
        if (calls.Fstat(target.Get(), &openedStat) != 0) {
            const int nErrno = errno;
            outcome.nEndSeconds = clock();
            return fail(CopyFailure::Write, nErrno);
        }
        if (!S_ISREG(openedStat.st_mode)) {
            outcome.nEndSeconds = clock();
            return refuse(KindOf(openedStat.st_mode));
        }
        bTouched = bCreated;
        if (!bCreated && !stopped()) {
            if (calls.Ftruncate(target.Get(), 0) != 0) {
                const int nErrno = errno;
                outcome.nEndSeconds = clock();
                return fail(CopyFailure::Write, nErrno);
            }
            bTouched = true;
        }
        // A stop seen before the file is closed whole ends the copy; one that comes after has
        // nothing left to cut.
        bWritten = !stopped() &&
                   WriteAll(calls, target.Get(), image.data(), image.size(), stopped) &&
                   calls.Fsync(target.Get()) == 0 && !stopped();
        if (bWritten) {
            (void)calls.Fadvise(target.Get(), 0, 0, POSIX_FADV_DONTNEED);
            bWritten = calls.Syncfs(target.Get()) == 0 && !stopped() && target.Close() &&
                       calls.Fsync(fdDir) == 0;
        }
        if (!bWritten) {
            outcome.nErrno = errno;
        }
    }
    outcome.nEndSeconds = clock();

    if (!bWritten) {
        outcome.failure = bStopped ? CopyFailure::Stopped : CopyFailure::Write;
        if (bStopped) {
            outcome.nErrno = 0;
        }
        // An incomplete image under the firmware's name is worse than none.
        if (!bTouched) {
            // left as it was
        } else if (calls.UnlinkAt(fdDir, strName.c_str()) == 0) {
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

DriveWriter SystemDriveWriter(DriveScanPaths paths, bool bVerify) {
    return [paths = std::move(paths),
            bVerify](const std::vector<uint8_t>& image, const std::string& strSourcePath,
                     const GamepadDrive& drive, const SecondsClock& clock) {
        return CopyFirmwareOntoDrive(image, strSourcePath, drive, paths, clock, bVerify);
    };
}

} // namespace tarnwick
