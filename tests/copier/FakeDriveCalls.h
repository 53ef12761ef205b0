#pragma once

// The copy's file calls over a fake drive tree: folders mounted in the tree lie on the device
// its mountinfo names, as a real mount's folder does; and the faults of a failing drive.

#include "CopierTestSupport.h"
#include "FakeDriveTree.h"
#include "linux/PosixFileCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/sysmacros.h>
#include <vector>

namespace copier_test {

class FakeDriveCalls : public tarnwick::PosixFileCalls {
public:
    explicit FakeDriveCalls(const FakeDriveTree& tree) : m_tree(tree) {}

    int Fstat(int fd, struct stat* pStat) override {
        const int nResult = PosixFileCalls::Fstat(fd, pStat);
        if (nResult != 0) {
            return nResult;
        }
        const auto& mounts = m_tree.Mounts();
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
            struct stat mountStat {};
            if (::stat(it->strMountPoint.c_str(), &mountStat) == 0 &&
                mountStat.st_dev == pStat->st_dev && mountStat.st_ino == pStat->st_ino) {
                pStat->st_dev = makedev(it->nMajor, it->nMinor);
                break;
            }
        }
        return nResult;
    }

private:
    const FakeDriveTree& m_tree;
};

// The faults a full, failing, vanishing or over-mounted drive shows.
class FaultyCalls : public FakeDriveCalls {
public:
    using FakeDriveCalls::FakeDriveCalls;

    size_t nWriteLimit = SIZE_MAX; // bytes accepted before writes fail
    int nWriteErrno = EIO;
    int nFailFsyncNumber = 0; // 1: the file's fsync, 2: the folder's
    int nFsyncErrno = EIO;
    bool bFailSyncfs = false;
    bool bFailClose = false;
    bool bFailUnlink = false;
    bool bCorruptReadBack = false;
    bool bShortReadBack = false;
    int nOpenErrno = 0;                // the folder cannot be opened
    int nOpenAtErrno = 0;              // the target cannot be created
    std::optional<dev_t> folderDevice; // what the opened folder lies on instead
    std::optional<uint64_t> nFreeBlocks;
    std::function<void()> onWriteFailure; // runs when a write is refused
    std::function<void()> onClose;        // runs after the target's close
    // What a look at a name in the folder reports the file type as (a device node, say), and
    // what a descriptor of a regular file reports: what is really there stays as it is.
    std::optional<mode_t> lookType;
    std::optional<mode_t> openedType;
    // Advice given for a descriptor, in order, with the reads that went before it.
    struct Advice {
        int nAdvice;
        int nReadsBefore;
        bool bForReading; // the descriptor was opened read-only (the read-back's)
    };
    std::vector<Advice> advice;
    int nReads = 0;
    int nTruncates = 0;

    // Runs as a call begins, with its name ("open" for the target's, "write", "fsync",
    // "syncfs"): where a test makes something happen at that moment of the copy.
    std::function<void(const std::string& strCall)> onCall;

    size_t nWritten = 0;
    int nFsyncs = 0;
    int nCloses = 0;
    std::function<void()> onRead;

    int Open(const char* pszPath, int nFlags) override {
        if (nOpenErrno != 0) {
            errno = nOpenErrno;
            return -1;
        }
        return FakeDriveCalls::Open(pszPath, nFlags);
    }
    int OpenAt(int fdDir, const char* pszName, int nFlags, mode_t nMode) override {
        if (onCall && (nFlags & O_ACCMODE) == O_WRONLY) {
            onCall("open");
        }
        if (nOpenAtErrno != 0 && (nFlags & O_CREAT) != 0) {
            errno = nOpenAtErrno;
            return -1;
        }
        const int fd = FakeDriveCalls::OpenAt(fdDir, pszName, nFlags, nMode);
        if (fd >= 0 && (nFlags & O_ACCMODE) == O_RDONLY) {
            m_readOnly.insert(fd);
        } else {
            m_readOnly.erase(fd);
        }
        return fd;
    }
    int Fstat(int fd, struct stat* pStat) override {
        const int nResult = FakeDriveCalls::Fstat(fd, pStat);
        if (nResult == 0 && folderDevice && S_ISDIR(pStat->st_mode)) {
            pStat->st_dev = *folderDevice;
        }
        if (nResult == 0 && openedType && S_ISREG(pStat->st_mode)) {
            pStat->st_mode = (pStat->st_mode & ~S_IFMT) | *openedType;
        }
        return nResult;
    }
    int FstatAt(int fdDir, const char* pszName, struct stat* pStat, int nFlags) override {
        const int nResult = FakeDriveCalls::FstatAt(fdDir, pszName, pStat, nFlags);
        if (nResult == 0 && lookType) {
            pStat->st_mode = (pStat->st_mode & ~S_IFMT) | *lookType;
        }
        return nResult;
    }
    int Ftruncate(int fd, off_t nLength) override {
        ++nTruncates;
        return FakeDriveCalls::Ftruncate(fd, nLength);
    }
    int Fadvise(int fd, off_t nOffset, off_t nLength, int nAdvice) override {
        advice.push_back({nAdvice, nReads, m_readOnly.count(fd) != 0});
        return FakeDriveCalls::Fadvise(fd, nOffset, nLength, nAdvice);
    }
    ssize_t Write(int fd, const void* pData, size_t nLength) override {
        if (onCall) {
            onCall("write");
        }
        if (nWritten >= nWriteLimit) {
            if (onWriteFailure) {
                onWriteFailure();
            }
            errno = nWriteErrno;
            return -1;
        }
        // Short writes, so that the limit falls inside the file.
        nLength = std::min({nLength, nWriteLimit - nWritten, size_t{4096}});
        const ssize_t n = FakeDriveCalls::Write(fd, pData, nLength);
        if (n > 0) {
            nWritten += static_cast<size_t>(n);
        }
        return n;
    }
    int Fsync(int fd) override {
        if (onCall) {
            onCall("fsync");
        }
        if (++nFsyncs == nFailFsyncNumber) {
            errno = nFsyncErrno;
            return -1;
        }
        return FakeDriveCalls::Fsync(fd);
    }
    int Syncfs(int fd) override {
        if (onCall) {
            onCall("syncfs");
        }
        if (bFailSyncfs) {
            errno = EIO;
            return -1;
        }
        return FakeDriveCalls::Syncfs(fd);
    }
    int Close(int fd) override {
        m_readOnly.erase(fd);
        const int nResult = FakeDriveCalls::Close(fd);
        if (++nCloses == 1) {
            if (onClose) {
                onClose();
            }
            if (bFailClose) {
                errno = EIO; // the descriptor is gone all the same, as with a real failing close
                return -1;
            }
        }
        return nResult;
    }
    int UnlinkAt(int fdDir, const char* pszName) override {
        if (bFailUnlink) {
            errno = EIO;
            return -1;
        }
        return FakeDriveCalls::UnlinkAt(fdDir, pszName);
    }
    ssize_t Read(int fd, void* pData, size_t nLength) override {
        ++nReads;
        if (onRead) {
            onRead();
        }
        const ssize_t n = FakeDriveCalls::Read(fd, pData, nLength);
        if (n > 0 && bCorruptReadBack) {
            static_cast<uint8_t*>(pData)[n / 2] ^= 0x01;
        }
        if (bShortReadBack) {
            return 0; // the drive hands back nothing: a truncated file
        }
        return n;
    }
    int Fstatvfs(int fd, struct statvfs* pStat) override {
        const int nResult = FakeDriveCalls::Fstatvfs(fd, pStat);
        if (nResult == 0 && nFreeBlocks) {
            pStat->f_bavail = *nFreeBlocks;
        }
        return nResult;
    }

private:
    std::set<int> m_readOnly;
};

} // namespace copier_test

namespace copier_test {

// The system's copy onto the tree's drives, for code that takes a writer (the window).
inline tarnwick::DriveWriter FakeTreeWriter(const FakeDriveTree& tree) {
    auto pCalls = std::make_shared<FakeDriveCalls>(tree);
    tarnwick::DriveWriter writer = tarnwick::SystemDriveWriter(tree.Paths(), false, *pCalls);
    return
        [pCalls, writer](const std::vector<uint8_t>& image, const std::string& strSource,
                         const tarnwick::GamepadDrive& drive, const tarnwick::SecondsClock& clock) {
            return writer(image, strSource, drive, clock);
        };
}

} // namespace copier_test
