// The gamepad drive rule on Windows, apart from the system calls so that it can
// be tested with any set of drives.
#pragma once

#include "core/GamepadDrives.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct WinDriveQueries {
    // The drive roots ("A:\", "C:\", ...) in the system's order.
    std::function<std::vector<std::wstring>()> roots;
    // True for a removable drive (DRIVE_REMOVABLE).
    std::function<bool(const std::wstring& root)> isRemovable;
    // The volume label; nullopt when it cannot be read (no medium, not formatted).
    std::function<std::optional<std::wstring>(const std::wstring& root)> label;
    // The volume's serial number (GamepadDrive::nDevice); left empty, drives get 0.
    std::function<std::optional<uint64_t>(const std::wstring& root)> serial;
};

// The serial number of the volume that holds the folder strRoot (UTF-8); nullopt when the folder
// cannot be opened. A copy compares it with the scan's to know the drive letter still holds the
// same volume.
std::optional<uint64_t> VolumeSerialOf(const std::string& strRoot);

// The real queries: GetLogicalDriveStringsW, GetDriveTypeW, GetVolumeInformationW.
WinDriveQueries SystemDriveQueries();

// Every removable drive whose label can be read and is a gamepad label, in
// drive order. Roots and labels are given as UTF-8.
std::vector<GamepadDrive> ListGamepadDrives(const WinDriveQueries& queries);

} // namespace tarnwick
