/*
 * Finds the removable drives that carry a gamepad label and supplies the writer that copies an
 * image onto one. ListGamepadDrives applies the rule to whatever queries it is given;
 * SystemDriveQueries supplies the Win32 ones, and SystemDriveAccess bundles the scan and the
 * writer for the caller. The serial stored in nDevice comes from VolumeSerialOf, which the copy
 * calls again to notice that a drive letter now holds another volume.
 */
#include "windows/WinGamepadDrives.h"

#include "windows/WinSafeCopy.h"
#include "windows/WinText.h"

#include <windows.h>

namespace tarnwick {

namespace {

// An empty card reader would otherwise ask the user to insert a disk. Only for
// this thread: the process's mode belongs to the program and its other threads.
class QuietDriveErrors {
public:
    // m_nOldMode takes the thread's previous mode for the destructor to put back, so nested uses
    // unwind in order.
    QuietDriveErrors() {
        ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &m_nOldMode);
    }
    ~QuietDriveErrors() { ::SetThreadErrorMode(m_nOldMode, nullptr); }
    QuietDriveErrors(const QuietDriveErrors&) = delete;
    QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

private:
    DWORD m_nOldMode = 0;
};

} // namespace

std::optional<uint64_t> VolumeSerialOf(const std::string& strRoot) {
    const QuietDriveErrors quiet;
    // Access 0 is enough to query the attributes and the serial, and FILE_FLAG_BACKUP_SEMANTICS is
    // what lets CreateFileW open a folder at all.
    const HANDLE h = ::CreateFileW(WideFromUtf8(strRoot).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL bOk = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!bOk || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    return info.dwVolumeSerialNumber;
}

WinDriveQueries SystemDriveQueries() {
    WinDriveQueries queries;
    queries.roots = [] {
        std::vector<std::wstring> roots;
        // The list can grow between the two calls (a stick plugged in): ask again.
        for (int nTry = 0; nTry < 3; ++nTry) {
            const DWORD nNeeded = ::GetLogicalDriveStringsW(0, nullptr);
            if (nNeeded == 0) {
                return roots;
            }
            // Two roots such as "A:\" and "C:\" need 4 + 4 + 1 = 9 characters, so the buffer has
            // 11 and the second call returns 8. Had a third drive appeared in between, it would
            // return the 13 it needs, which is not below 11, and the loop asks again.
            std::wstring buffer(nNeeded + 2, L'\0');
            const DWORD nGot =
                ::GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
            if (nGot == 0) {
                return roots;
            }
            if (nGot >= buffer.size()) {
                continue;
            }
            // Each root ends in a null and an empty string ends the list, so p steps from root to
            // root until it meets that empty one.
            for (const wchar_t* p = buffer.c_str(); *p != L'\0'; p += wcslen(p) + 1) {
                roots.emplace_back(p);
            }
            return roots;
        }
        // A list that outgrew its buffer three times running is reported as no drives.
        return roots;
    };
    queries.isRemovable = [](const std::wstring& root) {
        return ::GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE;
    };
    queries.label = [](const std::wstring& root) -> std::optional<std::wstring> {
        const QuietDriveErrors quiet;
        wchar_t szLabel[256] = {};
        wchar_t szFileSystem[40] = {};
        const BOOL bOk = ::GetVolumeInformationW(root.c_str(), szLabel, 256, nullptr, nullptr,
                                                 nullptr, szFileSystem, 40);
        if (!bOk) {
            return std::nullopt;
        }
        return std::wstring(szLabel);
    };
    queries.serial = [](const std::wstring& root) { return VolumeSerialOf(Utf8FromWide(root)); };
    return queries;
}

std::vector<GamepadDrive> ListGamepadDrives(const WinDriveQueries& queries) {
    std::vector<GamepadDrive> drives;
    for (const std::wstring& root : queries.roots()) {
        // Asked first, so that the label of a drive that is not removable is never read.
        if (!queries.isRemovable(root)) {
            continue;
        }
        const std::optional<std::wstring> label = queries.label(root);
        if (!label) {
            continue;
        }
        const std::string strLabel = Utf8FromWide(*label);
        if (IsGamepadLabel(strLabel)) {
            GamepadDrive drive{Utf8FromWide(root), strLabel};
            if (queries.serial) {
                const std::optional<uint64_t> nSerial = queries.serial(root);
                if (!nSerial) {
                    continue; // gone since its label was read
                }
                drive.nDevice = *nSerial;
            }
            drives.push_back(drive);
        }
    }
    return drives;
}

DriveAccess SystemDriveAccess() {
    DriveAccess access;
    access.list = [] { return ListGamepadDrives(SystemDriveQueries()); };
    access.writer = [](bool bVerify) -> DriveWriter {
        // bVerify is captured by value because the writer is called after the lambda that made it
        // has returned.
        return [bVerify](const std::vector<uint8_t>& image, const std::string& strSourcePath,
                         const GamepadDrive& drive, const SecondsClock& clock) {
            return CopyFirmwareOntoDrive(image, strSourcePath, drive, clock, bVerify);
        };
    };
    return access;
}

} // namespace tarnwick
