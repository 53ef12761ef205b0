/*
 * Finds mounted volumes that look like a gamepad in upgrade mode by joining the mount table, sysfs
 * and the udev database. Each visible whole mount is traced by its device number to a sysfs
 * folder, kept only if that lies on a removable USB disk, and then judged by its volume label. The
 * label is decoded from udev's file, or read by the probe when udev has recorded nothing about the
 * filesystem. No results are cached: each scan reads its sources afresh, and IsStillMounted
 * repeats only the mount-table part.
 */
#include "GamepadDrives.h"

#include "MountInfo.h"
#if !defined(_WIN32)
#include "BlkidLabel.h"
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

// One UTF-16 unit of a UTF-8 text, with the bytes of the character it belongs to (the two units
// of a surrogate pair share them).
struct Utf16Unit {
    char16_t cUnit;
    // Offset and length count bytes of the original UTF-8 text, so a character can be replaced
    // there without converting back.
    size_t nByteOffset;
    size_t nByteLength;
};

// nullopt for text that is not UTF-8.
std::optional<std::vector<Utf16Unit>> SplitUtf16Units(std::string_view str) {
    std::vector<Utf16Unit> units;
    size_t i = 0;
    while (i < str.size()) {
        const auto c0 = static_cast<unsigned char>(str[i]);
        size_t nLength = 0;
        char32_t cp = 0;
        if (c0 < 0x80) {
            nLength = 1;
            cp = c0;
        } else if ((c0 & 0xE0) == 0xC0) {
            nLength = 2;
            cp = c0 & 0x1F;
        } else if ((c0 & 0xF0) == 0xE0) {
            nLength = 3;
            cp = c0 & 0x0F;
        } else if ((c0 & 0xF8) == 0xF0) {
            nLength = 4;
            cp = c0 & 0x07;
        } else {
            return std::nullopt;
        }
        // Checked before the continuation bytes are read, so a character cut off at the end does
        // not lead past the text.
        if (i + nLength > str.size()) {
            return std::nullopt;
        }
        for (size_t k = 1; k < nLength; ++k) {
            const auto c = static_cast<unsigned char>(str[i + k]);
            if ((c & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // Each continuation byte adds six bits: for C5 96, cp starts as 0x05 and becomes
            // 0x156.
            cp = (cp << 6) | (c & 0x3F);
        }
        // The four-byte form can carry values up to 0x1FFFFF, but surrogate pairs reach only to
        // 0x10FFFF.
        if (cp > 0x10FFFF) {
            return std::nullopt;
        }
        if (cp > 0xFFFF) {
            // U+1F3AE leaves 0xF3AE, whose upper bits 0x3C give D83C and whose low ten bits 0x3AE
            // give DFAE.
            const char32_t nOffset = cp - 0x10000;
            units.push_back({static_cast<char16_t>(0xD800 + (nOffset >> 10)), i, nLength});
            units.push_back({static_cast<char16_t>(0xDC00 + (nOffset & 0x3FF)), i, nLength});
        } else {
            units.push_back({static_cast<char16_t>(cp), i, nLength});
        }
        i += nLength;
    }
    return units;
}

uint8_t LowByte(char16_t cUnit) {
    return static_cast<uint8_t>(cUnit & 0xFF);
}

std::optional<std::string> ReadFirstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string strLine;
    if (!file || !std::getline(file, strLine)) {
        return std::nullopt;
    }
    while (!strLine.empty() && (strLine.back() == '\r' || strLine.back() == ' ')) {
        strLine.pop_back();
    }
    return strLine;
}

// Reads to the end of the stream instead of asking for a size first, since files under /proc
// report a size of 0. A file that cannot be opened gives empty text, which parses to no mounts.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string DeviceNumber(unsigned nMajor, unsigned nMinor) {
    return std::to_string(nMajor) + ":" + std::to_string(nMinor);
}

bool IsUsbSubsystem(const fs::path& dir) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(dir / "subsystem", ec);
    return !ec && target.filename() == "usb";
}

struct BlockDevice {
    fs::path dir; // the device's own folder in sysfs (the partition's, for a partition)
    bool bRemovableUsb = false;
};

std::optional<BlockDevice> FindBlockDevice(const fs::path& sysRoot, unsigned nMajor,
                                           unsigned nMinor) {
    std::error_code ec;
    BlockDevice device;
    // An entry such as dev/block/8:17 is a link; resolving it gives the real folder in the device
    // tree, whose parents are the hardware the volume hangs on.
    device.dir = fs::canonical(sysRoot / "dev" / "block" / DeviceNumber(nMajor, nMinor), ec);
    if (ec) {
        return std::nullopt; // not a block device: proc, tmpfs, overlay and the like
    }
    // The removable file belongs to the whole disk, so a partition such as sdb1 steps up to its
    // parent sdb.
    const fs::path disk =
        fs::exists(device.dir / "partition", ec) ? device.dir.parent_path() : device.dir;
    // A missing or empty file gives nullopt, which also differs from "1", so the disk counts as
    // not removable.
    if (ReadFirstLine(disk / "removable") != "1") {
        return device;
    }
    const fs::path top = fs::canonical(sysRoot, ec);
    // The link to the usb subsystem sits on an ancestor of the disk, so the walk climbs until it
    // finds one or reaches the sysfs root.
    for (fs::path dir = disk; !dir.empty() && dir != top && dir != dir.root_path();
         dir = dir.parent_path()) {
        if (IsUsbSubsystem(dir)) {
            device.bRemovableUsb = true;
            break;
        }
    }
    return device;
}

struct UdevLabel {
    bool bProbed = false; // udev has looked at the filesystem
    std::optional<std::string> label;
};

UdevLabel ReadUdevLabel(const fs::path& udevDataDir, unsigned nMajor, unsigned nMinor) {
    UdevLabel result;
    std::ifstream file(udevDataDir / ("b" + DeviceNumber(nMajor, nMinor)));
    std::string strLine;
    while (std::getline(file, strLine)) {
        constexpr std::string_view kLabel = "E:ID_FS_LABEL_ENC=";
        constexpr std::string_view kType = "E:ID_FS_TYPE=";
        if (strLine.starts_with(kLabel)) {
            result.label = DecodeUdevEncoded(std::string_view(strLine).substr(kLabel.size()));
        } else if (strLine.starts_with(kType)) {
            result.bProbed = true;
        }
    }
    return result;
}

std::optional<std::string> DeviceNode(const fs::path& deviceDir, const fs::path& devDir) {
    std::ifstream file(deviceDir / "uevent");
    std::string strLine;
    while (std::getline(file, strLine)) {
        if (strLine.starts_with("DEVNAME=")) {
            // "DEVNAME=" is 8 characters long and the name after it is relative to the device
            // folder: sdb1 becomes /dev/sdb1.
            return (devDir / strLine.substr(8)).string();
        }
    }
    return std::nullopt;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// The gamepad's boot loader is matched the way it always was: by the low byte of the first and
// third UTF-16 units of the label, so U+0156 passes for 'V' and a surrogate ending in 0x5F for '_'.
bool IsGamepadLabel(std::string_view strLabel) {
    const auto units = SplitUtf16Units(strLabel);
    return units && units->size() == 5 && LowByte((*units)[0].cUnit) == 'V' &&
           LowByte((*units)[2].cUnit) == '_';
}

// The character that holds the third unit becomes '.'; half a surrogate pair cannot be shown.
std::string GamepadVersionText(std::string_view strLabel) {
    std::string str(strLabel);
    const auto units = SplitUtf16Units(strLabel);
    if (units && units->size() >= 3) {
        const Utf16Unit& third = (*units)[2];
        // For V1_05 this swaps the one byte at offset 2. When the third unit is half of a
        // surrogate pair, all four bytes of its character go, so no broken UTF-8 is left behind.
        str.replace(third.nByteOffset, third.nByteLength, ".");
    }
    return str;
}

std::string DecodeUdevEncoded(std::string_view value) {
    std::string str;
    for (size_t i = 0; i < value.size(); ++i) {
        // Exactly two hex digits are taken, so V1\x2005 becomes "V1 05"; an incomplete escape is
        // copied as it stands.
        if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x' &&
            HexValue(value[i + 2]) >= 0 && HexValue(value[i + 3]) >= 0) {
            str.push_back(static_cast<char>(HexValue(value[i + 2]) * 16 + HexValue(value[i + 3])));
            i += 3;
        } else {
            str.push_back(value[i]);
        }
    }
    return str;
}

std::vector<GamepadDrive> ListGamepadDrives(const DriveScanPaths& paths, const LabelProbe& probe) {
    std::vector<GamepadDrive> drives;
    for (const MountEntry& mount :
         VisibleWholeMounts(ParseMountInfo(ReadWholeFile(paths.strMountInfo)))) {
        const auto device = FindBlockDevice(paths.strSysRoot, mount.nMajor, mount.nMinor);
        if (!device || !device->bRemovableUsb) {
            continue;
        }
        UdevLabel udev = ReadUdevLabel(paths.strUdevDataDir, mount.nMajor, mount.nMinor);
        // Probing may read the device, so it is kept for volumes with neither a label nor a type
        // in udev's file. A known type without a label settles the volume as unlabelled.
        if (!udev.label && !udev.bProbed && probe) {
            if (const auto node = DeviceNode(device->dir, paths.strDevDir)) {
                udev.label = probe(*node);
            }
        }
        if (udev.label && IsGamepadLabel(*udev.label)) {
            drives.push_back({mount.strMountPoint, *udev.label, mount.nMajor, mount.nMinor, 0});
        }
    }
    std::sort(drives.begin(), drives.end(),
              [](const GamepadDrive& a, const GamepadDrive& b) { return a.strRoot < b.strRoot; });
    return drives;
}

#if !defined(_WIN32) // Windows lists drive letters instead (windows/WinGamepadDrives.cpp)

bool IsStillMounted(const GamepadDrive& drive, const DriveScanPaths& paths) {
    for (const MountEntry& mount :
         VisibleWholeMounts(ParseMountInfo(ReadWholeFile(paths.strMountInfo)))) {
        if (mount.strMountPoint == drive.strRoot) {
            // VisibleWholeMounts lists a mount point at most once, so the first match decides; a
            // different device mounted there since the scan gives false.
            return mount.nMajor == drive.nMajor && mount.nMinor == drive.nMinor;
        }
    }
    return false;
}

std::vector<GamepadDrive> ListGamepadDrives(const DriveScanPaths& paths) {
    return ListGamepadDrives(paths, ReadLabelWithBlkid);
}
#endif

} // namespace tarnwick
