// The drive scan on Linux: the mount table through libmount, removable USB disks in sysfs,
// labels and UUIDs through libudev (libblkid where udev has not looked).
#include "linux/LinuxGamepadDrives.h"

#include "linux/BlkidLabel.h"
#include "linux/LinuxSafeCopy.h"
#include "linux/MountInfo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <libudev.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

// Gives 0 to 15 for a hex digit of either case, or -1, by which DecodeUdevEncoded tells an escape
// from plain text.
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

// An empty file gives nullopt, just like one that cannot be opened. Trailing spaces and carriage
// returns are cut, so that callers can compare the value exactly.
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

// The name sysfs uses under dev/block: 8 and 17 give "8:17".
std::string DeviceNumber(unsigned nMajor, unsigned nMinor) {
    return std::to_string(nMajor) + ":" + std::to_string(nMinor);
}

// The link's target ends in the subsystem's name, so its last component is enough. A folder
// without the link counts as not USB.
bool IsUsbSubsystem(const fs::path& dir) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(dir / "subsystem", ec);
    return !ec && target.filename() == "usb";
}

struct BlockDevice {
    fs::path dir; // the device's own folder in sysfs (the partition's, for a partition)
    bool bRemovableUsb = false;
};

// Resolves the device number to the real sysfs folder, then climbs from the disk through its
// parents until one belongs to the usb subsystem. A device that is not removable USB still comes
// back, with the flag false: ListGamepadDrives skips it, while IsSameVolume needs only its folder.
std::optional<BlockDevice> FindBlockDevice(const fs::path& sysRoot, unsigned nMajor,
                                           unsigned nMinor) {
    std::error_code ec;
    BlockDevice device;
    device.dir = fs::canonical(sysRoot / "dev" / "block" / DeviceNumber(nMajor, nMinor), ec);
    if (ec) {
        return std::nullopt; // not a block device: proc, tmpfs, overlay and the like
    }
    // A partition's folder lies inside its disk's, and the removable file belongs to the disk: for
    // block/sdb/sdb1, which holds a partition file, the disk is block/sdb.
    const fs::path disk =
        fs::exists(device.dir / "partition", ec) ? device.dir.parent_path() : device.dir;
    if (ReadFirstLine(disk / "removable") != "1") {
        return device;
    }
    // Made canonical like device.dir, or the comparison below could miss it. If this fails, top is
    // empty and the root path still ends the climb.
    const fs::path top = fs::canonical(sysRoot, ec);
    for (fs::path dir = disk; !dir.empty() && dir != top && dir != dir.root_path();
         dir = dir.parent_path()) {
        if (IsUsbSubsystem(dir)) {
            device.bRemovableUsb = true;
            break;
        }
    }
    return device;
}

// Builds the node's path from the DEVNAME line of uevent: with devDir "/dev", "DEVNAME=sdb1" gives
// "/dev/sdb1".
std::optional<std::string> DeviceNode(const fs::path& deviceDir, const fs::path& devDir) {
    std::ifstream file(deviceDir / "uevent");
    std::string strLine;
    while (std::getline(file, strLine)) {
        if (strLine.starts_with("DEVNAME=")) {
            return (devDir / strLine.substr(8)).string();
        }
    }
    return std::nullopt;
}

// What udev keeps for the block device, through its library.
UdevProperties ReadUdevProperties(unsigned nMajor, unsigned nMinor) {
    UdevProperties properties;
    udev* pUdev = udev_new();
    if (pUdev == nullptr) {
        return properties;
    }
    if (udev_device* pDevice = udev_device_new_from_devnum(pUdev, 'b', makedev(nMajor, nMinor))) {
        udev_list_entry* pEntry = nullptr;
        udev_list_entry_foreach(pEntry, udev_device_get_properties_list_entry(pDevice)) {
            const char* pszName = udev_list_entry_get_name(pEntry);
            const char* pszValue = udev_list_entry_get_value(pEntry);
            // A std::string cannot be made from a null pointer, so an entry without a name or a
            // value is left out.
            if (pszName != nullptr && pszValue != nullptr) {
                properties[pszName] = pszValue;
            }
        }
        // The entries belong to the device, so the map must hold its own copies before this.
        udev_device_unref(pDevice);
    }
    udev_unref(pUdev);
    return properties;
}

} // namespace

namespace {

// The label and UUID udev found on the device, or the probe's where udev has not looked.
std::optional<VolumeIdentity> ReadVolume(const DriveScanPaths& paths, const fs::path& deviceDir,
                                         unsigned nMajor, unsigned nMinor,
                                         const VolumeProbe& probe) {
    const UdevProperties properties = paths.udevProperties ? paths.udevProperties(nMajor, nMinor)
                                                           : ReadUdevProperties(nMajor, nMinor);
    // What udev knows settles it, even a filesystem without a label; the probe is then not asked.
    if (auto volume = VolumeFromUdev(properties)) {
        return volume;
    }
    if (probe) {
        if (const auto node = DeviceNode(deviceDir, paths.strDevDir)) {
            return probe(*node);
        }
    }
    return std::nullopt;
}

} // namespace

// Narrows the mounts down step by step: the mount table first, then sysfs, and only for removable
// USB devices the label, whose lookup may have to read the device.
std::vector<GamepadDrive> ListGamepadDrives(const DriveScanPaths& paths, const VolumeProbe& probe) {
    std::vector<GamepadDrive> drives;
    for (const MountEntry& mount : VisibleWholeMounts(ReadMountTable(paths.strMountInfo))) {
        const auto device = FindBlockDevice(paths.strSysRoot, mount.nMajor, mount.nMinor);
        if (!device || !device->bRemovableUsb) {
            continue;
        }
        const auto volume = ReadVolume(paths, device->dir, mount.nMajor, mount.nMinor, probe);
        if (volume && volume->label && IsGamepadLabel(*volume->label)) {
            drives.push_back({mount.strMountPoint, *volume->label, volume->strUuid, mount.nMajor,
                              mount.nMinor, 0});
        }
    }
    // Makes the order independent of the order of mounting, which matters to the dialog: it keeps
    // the last drive on show.
    std::sort(drives.begin(), drives.end(),
              [](const GamepadDrive& a, const GamepadDrive& b) { return a.strRoot < b.strRoot; });
    return drives;
}

bool IsStillMounted(const GamepadDrive& drive, const DriveScanPaths& paths) {
    for (const MountEntry& mount : VisibleWholeMounts(ReadMountTable(paths.strMountInfo))) {
        if (mount.strMountPoint == drive.strRoot) {
            // The first entry at this path decides: other device numbers mean that another device
            // is mounted in the drive's place.
            return mount.nMajor == drive.nMajor && mount.nMinor == drive.nMinor;
        }
    }
    return false;
}

bool IsSameVolume(const GamepadDrive& drive, const DriveScanPaths& paths,
                  const VolumeProbe& probe) {
    const auto device = FindBlockDevice(paths.strSysRoot, drive.nMajor, drive.nMinor);
    if (!device) {
        return false;
    }
    const auto volume = ReadVolume(paths, device->dir, drive.nMajor, drive.nMinor, probe);
    // A missing label never equals strLabel, not even an empty one. A missing UUID reads as empty,
    // so a drive scanned without one is matched by its label alone.
    return volume && volume->label == drive.strLabel && volume->strUuid == drive.strUuid;
}

bool IsSameVolume(const GamepadDrive& drive, const DriveScanPaths& paths) {
    return IsSameVolume(drive, paths, ReadVolumeWithBlkid);
}

std::vector<GamepadDrive> ListGamepadDrives(const DriveScanPaths& paths) {
    return ListGamepadDrives(paths, ReadVolumeWithBlkid);
}

std::optional<VolumeIdentity> VolumeFromUdev(const UdevProperties& properties) {
    const auto label = properties.find("ID_FS_LABEL_ENC");
    const auto uuid = properties.find("ID_FS_UUID");
    // A type alone is enough: a filesystem with neither label nor UUID gives an empty
    // VolumeIdentity, not the nullopt that would send ReadVolume to the probe.
    if (!properties.contains("ID_FS_TYPE") && label == properties.end() &&
        uuid == properties.end()) {
        return std::nullopt;
    }
    VolumeIdentity volume;
    if (label != properties.end()) {
        volume.label = DecodeUdevEncoded(label->second);
    }
    if (uuid != properties.end()) {
        volume.strUuid = uuid->second;
    }
    return volume;
}

// Turns "V1\x2005" into "V1 05": the digits 2 and 0 make 2 * 16 + 0 = 32, a space, and the 05
// after them is plain text.
std::string DecodeUdevEncoded(std::string_view value) {
    std::string str;
    for (size_t i = 0; i < value.size(); ++i) {
        // The length check keeps both digits inside value. An escape that is cut short or has
        // other characters for digits is copied as it stands.
        if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x' &&
            HexValue(value[i + 2]) >= 0 && HexValue(value[i + 3]) >= 0) {
            str.push_back(static_cast<char>(HexValue(value[i + 2]) * 16 + HexValue(value[i + 3])));
            // Together with the loop's own step this passes the four characters of the escape.
            i += 3;
        } else {
            str.push_back(value[i]);
        }
    }
    return str;
}

DriveAccess SystemDriveAccess(DriveScanPaths paths) {
    DriveAccess access;
    // Each closure holds its own copy of paths, so the DriveAccess does not depend on the
    // argument's lifetime.
    access.list = [paths] { return ListGamepadDrives(paths); };
    access.writer = [paths](bool bVerify) { return SystemDriveWriter(paths, bVerify); };
    return access;
}

DriveAccess SystemDriveAccess() {
    return SystemDriveAccess(DriveScanPaths());
}

} // namespace tarnwick
