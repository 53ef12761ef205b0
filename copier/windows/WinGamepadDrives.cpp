#include "WinGamepadDrives.h"

#include "WinText.h"

#include <windows.h>

namespace tarnwick {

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
            std::wstring buffer(nNeeded + 2, L'\0');
            const DWORD nGot =
                ::GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
            if (nGot == 0) {
                return roots;
            }
            if (nGot >= buffer.size()) {
                continue;
            }
            for (const wchar_t* p = buffer.c_str(); *p != L'\0'; p += wcslen(p) + 1) {
                roots.emplace_back(p);
            }
            return roots;
        }
        return roots;
    };
    queries.isRemovable = [](const std::wstring& root) {
        return ::GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE;
    };
    queries.label = [](const std::wstring& root) -> std::optional<std::wstring> {
        // An empty card reader would otherwise ask the user to insert a disk.
        const UINT nOldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        wchar_t szLabel[256] = {};
        wchar_t szFileSystem[40] = {};
        const BOOL bOk = ::GetVolumeInformationW(root.c_str(), szLabel, 256, nullptr, nullptr,
                                                 nullptr, szFileSystem, 40);
        ::SetErrorMode(nOldMode);
        if (!bOk) {
            return std::nullopt;
        }
        return std::wstring(szLabel);
    };
    return queries;
}

std::vector<GamepadDrive> ListGamepadDrives(const WinDriveQueries& queries) {
    std::vector<GamepadDrive> drives;
    for (const std::wstring& root : queries.roots()) {
        if (!queries.isRemovable(root)) {
            continue;
        }
        const std::optional<std::wstring> label = queries.label(root);
        if (!label) {
            continue;
        }
        const std::string strLabel = Utf8FromWide(*label);
        if (IsGamepadLabel(strLabel)) {
            drives.push_back({Utf8FromWide(root), strLabel});
        }
    }
    return drives;
}

// The dialog's scan: the Linux folders in paths mean nothing here.
std::vector<GamepadDrive> ListGamepadDrives(const DriveScanPaths&) {
    return ListGamepadDrives(SystemDriveQueries());
}

} // namespace tarnwick
