// CopyFirmwareOntoDrive on Windows: Win32 file calls, no command interpreter,
// so any character in either name is taken literally. The same promises as
// elsewhere: the checked bytes are written and flushed to the device, read back
// and compared when asked to verify; a failed write removes what it wrote.
#include "windows/WinSafeCopy.h"

#include "core/CopyStop.h"

#include "windows/WinGamepadDrives.h"
#include "windows/WinText.h"

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <functional>
#include <optional>
#include <windows.h>

namespace tarnwick {

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : m_h(h) {}
    ~FileHandle() {
        if (IsOpen()) {
            ::CloseHandle(m_h);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const { return m_h; }
    bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }
    // A write error can show only when the handle is closed.
    bool Close() {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE m_h;
};

// The outcome carries errno values, as the messages for the user are made from them.
int ErrnoFromWin32(DWORD nError) {
    switch (nError) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
        return ENODEV;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return EINVAL;
    default:
        return EIO;
    }
}

// "C:fw.dat" (relative to C:'s current folder) names fw.dat too; kept whole, the
// colon would make the target an alternate data stream on NTFS.
std::string FileNameOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of("/\\:");
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

std::wstring FolderOf(const std::string& strRoot) {
    std::wstring wFolder = WideFromUtf8(strRoot);
    if (!wFolder.empty() && wFolder.back() != L'\\' && wFolder.back() != L'/') {
        wFolder += L'\\';
    }
    return wFolder;
}

// Windows opens a device, not a file, for these names in any folder ("E:\\NUL.dat" is NUL).
bool IsReservedDeviceName(const std::wstring& wName) {
    std::wstring wBase = wName.substr(0, wName.find(L'.'));
    while (!wBase.empty() && (wBase.back() == L' ' || wBase.back() == L'.')) {
        wBase.pop_back();
    }
    for (wchar_t& c : wBase) {
        c = static_cast<wchar_t>(::towupper(c));
    }
    if (wBase == L"CON" || wBase == L"PRN" || wBase == L"AUX" || wBase == L"NUL" ||
        wBase == L"CONIN$" || wBase == L"CONOUT$") {
        return true;
    }
    return wBase.size() == 4 && (wBase.starts_with(L"COM") || wBase.starts_with(L"LPT")) &&
           wBase[3] >= L'0' && wBase[3] <= L'9';
}

// What a name or an opened handle holds instead of a file; nullopt for a file.
std::optional<TargetKind> KindOfAttributes(DWORD nAttributes) {
    if ((nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return TargetKind::Link;
    }
    if ((nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return TargetKind::Folder;
    }
    if ((nAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return TargetKind::DeviceNode;
    }
    return std::nullopt;
}

std::optional<TargetKind> KindOfHandle(HANDLE h) {
    switch (::GetFileType(h)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        return TargetKind::Fifo;
    case FILE_TYPE_CHAR:
        return TargetKind::DeviceNode;
    default:
        return TargetKind::Other;
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) {
        return TargetKind::Other;
    }
    return KindOfAttributes(info.FileAttributes);
}

// Writes in pieces, so that a stop asked for meanwhile is seen before the next one; bTouched
// turns true with the first byte that goes out.
bool WriteAll(HANDLE h, const uint8_t* pData, size_t nLength, const std::function<bool()>& stopped,
              bool& bTouched) {
    constexpr size_t kPiece = 16 * 1024;
    while (nLength > 0) {
        if (stopped()) {
            return false;
        }
        const DWORD nChunk = static_cast<DWORD>(nLength < kPiece ? nLength : kPiece);
        bTouched = true;
        DWORD nWritten = 0;
        if (!::WriteFile(h, pData, nChunk, &nWritten, nullptr)) {
            return false;
        }
        if (nWritten == 0) { // a drive that takes nothing would keep us here for ever
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        pData += nWritten;
        nLength -= nWritten;
    }
    return true;
}

// Reads the target back, past the system's cache, and compares.
bool ReadBackMatches(const std::wstring& wTarget, const std::vector<uint8_t>& image) {
    // Read from the cache, the comparison would only prove what was handed to the system: no
    // uncached read, no proof, and the copy counts as failed.
    FileHandle file(::CreateFileW(wTarget.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr));
    if (!file.IsOpen()) {
        return false;
    }
    const HANDLE h = file.Get();
    // Uncached reads want whole sectors into a sector-aligned buffer: a page-aligned buffer of
    // whole 64 KiB blocks serves every sector size. One byte more: a longer file is no match.
    constexpr size_t kBlock = 64 * 1024;
    const size_t nCapacity = (image.size() + 1 + kBlock - 1) / kBlock * kBlock;
    void* pBuffer = ::VirtualAlloc(nullptr, nCapacity, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (pBuffer == nullptr) {
        return false;
    }
    auto* pBack = static_cast<uint8_t*>(pBuffer);
    size_t nTotal = 0;
    bool bOk = true;
    while (nTotal < nCapacity) {
        DWORD nRead = 0;
        if (!::ReadFile(h, pBack + nTotal, static_cast<DWORD>(kBlock), &nRead, nullptr)) {
            bOk = false;
            break;
        }
        if (nRead == 0) {
            break;
        }
        nTotal += nRead;
        if (nRead < kBlock) {
            break;
        }
    }
    bOk = bOk && nTotal == image.size() && std::memcmp(pBack, image.data(), image.size()) == 0;
    ::VirtualFree(pBuffer, 0, MEM_RELEASE);
    if (!bOk) {
        ::SetLastError(ERROR_CRC);
    }
    return bOk;
}

bool IsSameFile(const std::string& strSourcePath, const std::wstring& wTarget) {
    auto info = [](const std::wstring& wPath, BY_HANDLE_FILE_INFORMATION& out) {
        FileHandle h(::CreateFileW(wPath.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return h.IsOpen() && ::GetFileInformationByHandle(h.Get(), &out) != 0;
    };
    BY_HANDLE_FILE_INFORMATION source{};
    BY_HANDLE_FILE_INFORMATION target{};
    return info(WideFromUtf8(strSourcePath), source) && info(wTarget, target) &&
           source.dwVolumeSerialNumber == target.dwVolumeSerialNumber &&
           source.nFileIndexHigh == target.nFileIndexHigh &&
           source.nFileIndexLow == target.nFileIndexLow;
}

// Whether nLength bytes fit, counting a target of the same name, which the copy replaces, as
// free.
bool Fits(const std::wstring& wFolder, const std::wstring& wTarget, size_t nLength, int& nErrno) {
    ULARGE_INTEGER nFree{};
    if (!::GetDiskFreeSpaceExW(wFolder.c_str(), &nFree, nullptr, nullptr)) {
        nErrno = ErrnoFromWin32(::GetLastError());
        return false;
    }
    uint64_t nAvailable = nFree.QuadPart;
    WIN32_FILE_ATTRIBUTE_DATA old{};
    if (::GetFileAttributesExW(wTarget.c_str(), GetFileExInfoStandard, &old) &&
        (old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        nAvailable += (static_cast<uint64_t>(old.nFileSizeHigh) << 32) | old.nFileSizeLow;
    }
    if (nLength > nAvailable) {
        nErrno = ENOSPC;
        return false;
    }
    return true;
}

} // namespace

CopyOutcome CopyFirmwareOntoDrive(const std::vector<uint8_t>& image,
                                  const std::string& strSourcePath, const GamepadDrive& drive,
                                  const SecondsClock& clock, bool bVerify) {
    CopyOutcome outcome;
    auto fail = [&outcome](CopyFailure failure, int nErrno) {
        outcome.failure = failure;
        outcome.nErrno = nErrno;
        return outcome;
    };
    const std::string strName = FileNameOf(strSourcePath);
    if (strName.empty() || strName == "." || strName == ".." || drive.strRoot.empty()) {
        return fail(CopyFailure::Write, EINVAL);
    }
    const std::wstring wFolder = FolderOf(drive.strRoot);
    const std::wstring wName = WideFromUtf8(strName);
    const std::wstring wTarget = wFolder + wName;
    auto refuse = [&](TargetKind kind) {
        outcome.strRefusal = NotAFileRefusal(strName, drive.strLabel, kind);
        return fail(CopyFailure::NotAFile, 0);
    };

    // The drive letter must still hold the volume the scan found: another stick in the same
    // slot would otherwise get the image. This early look only names a drive that is gone; what
    // counts is the volume of the handle the bytes go through, below.
    const std::optional<uint64_t> nVolume = VolumeSerialOf(drive.strRoot);
    if (!nVolume || *nVolume != drive.nDevice) {
        if (nVolume) {
            outcome.strRefusal = DriveChangedRefusal(drive);
        }
        return fail(CopyFailure::DriveChanged, ENODEV);
    }
    if (IsSameFile(strSourcePath, wTarget)) {
        return fail(CopyFailure::SameFile, EEXIST);
    }
    int nSpaceErrno = 0;
    if (!Fits(wFolder, wTarget, image.size(), nSpaceErrno)) {
        return fail(nSpaceErrno == ENOSPC ? CopyFailure::NoSpace : CopyFailure::Write, nSpaceErrno);
    }

    // A look before opening: a device, a folder or a link is never opened for writing.
    if (IsReservedDeviceName(wName)) {
        return refuse(TargetKind::DeviceNode);
    }
    if (const DWORD nAttributes = ::GetFileAttributesW(wTarget.c_str());
        nAttributes != INVALID_FILE_ATTRIBUTES) {
        if (const auto kind = KindOfAttributes(nAttributes)) {
            return refuse(*kind);
        }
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
    bool bTouched = false; // created or written to: from here an unfinished copy is removed
    {
        // Opened without truncating and without following a link: a file on a volume swapped
        // in since the look above, or whatever took the name since, stays as it was.
        FileHandle target(
            ::CreateFileW(wTarget.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!target.IsOpen()) {
            // Nothing was created or truncated, so there is nothing of ours to remove.
            const int nErrno = ErrnoFromWin32(::GetLastError());
            outcome.nEndSeconds = clock();
            const DWORD nAttributes = ::GetFileAttributesW(wTarget.c_str());
            if (nAttributes != INVALID_FILE_ATTRIBUTES) {
                if (const auto kind = KindOfAttributes(nAttributes)) {
                    return refuse(*kind);
                }
            }
            return fail(CopyFailure::Write, nErrno);
        }
        const bool bCreated = ::GetLastError() != ERROR_ALREADY_EXISTS;
        bTouched = bCreated;
        if (const auto kind = KindOfHandle(target.Get())) {
            outcome.nEndSeconds = clock();
            return refuse(*kind); // nothing is created where something else is
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(target.Get(), &info) ||
            info.dwVolumeSerialNumber != drive.nDevice) {
            if (bCreated) {
                FILE_DISPOSITION_INFO remove{TRUE};
                ::SetFileInformationByHandle(target.Get(), FileDispositionInfo, &remove,
                                             sizeof remove);
            }
            outcome.nEndSeconds = clock();
            outcome.strRefusal = DriveChangedRefusal(drive);
            return fail(CopyFailure::DriveChanged, ENODEV);
        }
        // A stop seen before the file is closed whole ends the copy.
        bWritten = WriteAll(target.Get(), image.data(), image.size(), stopped, bTouched) &&
                   ::SetEndOfFile(target.Get()) != 0 && ::FlushFileBuffers(target.Get()) != 0 &&
                   !stopped() && target.Close();
        if (!bWritten) {
            outcome.nErrno = ErrnoFromWin32(::GetLastError());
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
        } else if (!::DeleteFileW(wTarget.c_str())) {
            const DWORD nError = ::GetLastError();
            outcome.bTargetLeft = nError != ERROR_FILE_NOT_FOUND && nError != ERROR_PATH_NOT_FOUND;
        }
    } else if (bVerify && !ReadBackMatches(wTarget, image)) {
        // The whole image went out; what the drive shows now is the gamepad's business.
        outcome.failure = CopyFailure::ReadBack;
        outcome.nErrno = EIO;
    }
    return outcome;
}

} // namespace tarnwick
