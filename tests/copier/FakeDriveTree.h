#pragma once

// Fake drive trees for the Linux scan (mountinfo, sysfs, and what udev would say of each device),
// as the scan reads them.

#include "CopierTestSupport.h"
#include "linux/LinuxGamepadDrives.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace copier_test {

// mountinfo escapes space, tab, newline and backslash as three octal digits.
inline std::string EscapeMountField(const std::string& str) {
    std::string strOut;
    for (char c : str) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char szOctal[5];
            std::snprintf(szOctal, sizeof szOctal, "\\%03o", static_cast<unsigned char>(c));
            strOut += szOctal;
        } else {
            strOut.push_back(c);
        }
    }
    return strOut;
}

// A fake system: sysfs with USB and fixed disks, the udev database and a mountinfo file.
// Mount points are real folders inside the tree, so copies can land in them.
class FakeDriveTree {
public:
    enum class Bus { Usb, Ata, Mmc };

    FakeDriveTree() { fs::create_directories(Root()); }

    const fs::path& Root() const { return m_dir.Path(); }

    // A whole disk; returns its sysfs folder.
    fs::path AddDisk(const std::string& strName, unsigned nMajor, unsigned nMinor, bool bRemovable,
                     Bus bus = Bus::Usb) {
        const std::string strIndex = std::to_string(m_nNextHost++);
        fs::path parent = Root() / "sys/devices/pci0000:00";
        switch (bus) {
        case Bus::Usb: {
            const fs::path usbDevice = parent / ("0000:00:14.0/usb" + strIndex) / (strIndex + "-1");
            const fs::path usbInterface = usbDevice / (strIndex + "-1:1.0");
            LinkSubsystem(usbDevice, "usb");
            LinkSubsystem(usbInterface, "usb");
            parent = usbInterface / ("host" + strIndex);
            LinkSubsystem(parent, "scsi");
            break;
        }
        case Bus::Ata:
            parent = parent / "0000:00:17.0" / ("ata" + strIndex) / ("host" + strIndex);
            LinkSubsystem(parent, "scsi");
            break;
        case Bus::Mmc:
            parent = parent / "0000:00:1c.0" / ("mmc" + strIndex) / ("mmc" + strIndex + ":0001");
            LinkSubsystem(parent, "mmc");
            break;
        }
        const fs::path disk = parent / "block" / strName;
        WriteText(disk / "removable", bRemovable ? "1\n" : "0\n");
        AddBlockEntry(disk, strName, nMajor, nMinor);
        return disk;
    }

    fs::path AddPartition(const fs::path& disk, const std::string& strName, unsigned nMajor,
                          unsigned nMinor) {
        const fs::path partition = disk / strName;
        WriteText(partition / "partition", "1\n");
        AddBlockEntry(partition, strName, nMajor, nMinor);
        return partition;
    }

    // strEncodedLabel as udev stores it in ID_FS_LABEL_ENC (\x20 for a space).
    // Each filesystem gets a UUID of its own unless one is given.
    void SetUdevLabel(unsigned nMajor, unsigned nMinor, const std::string& strEncodedLabel,
                      const std::string& strPlainLabel = "", const std::string& strUuid = "") {
        tarnwick::UdevProperties& properties = m_udev[{nMajor, nMinor}];
        properties = {{"ID_FS_TYPE", "vfat"},
                      {"ID_FS_USAGE", "filesystem"},
                      {"ID_FS_LABEL_ENC", strEncodedLabel},
                      {"ID_FS_UUID", strUuid.empty() ? DefaultUuid(nMajor, nMinor) : strUuid}};
        if (!strPlainLabel.empty()) {
            properties["ID_FS_LABEL"] = strPlainLabel;
        }
    }

    // udev looked at the device and found a filesystem without a label.
    void SetUdevNoLabel(unsigned nMajor, unsigned nMinor) {
        m_udev[{nMajor, nMinor}] = {{"ID_FS_TYPE", "vfat"}};
    }

    // Mounts the device at a real folder named strName under media/; returns its path.
    std::string AddMount(unsigned nMajor, unsigned nMinor, const std::string& strName,
                         const std::string& strRoot = "/") {
        const fs::path mountPoint = Root() / "media" / strName;
        fs::create_directories(mountPoint);
        AddMountLine(nMajor, nMinor, mountPoint.string(), strRoot);
        return mountPoint.string();
    }

    void AddMountLine(unsigned nMajor, unsigned nMinor, const std::string& strMountPoint,
                      const std::string& strRoot = "/") {
        m_mounts.push_back({strMountPoint, nMajor, nMinor});
        m_strMountInfo += std::to_string(m_nNextMountId++) + " 1 " + std::to_string(nMajor) + ":" +
                          std::to_string(nMinor) + " " + EscapeMountField(strRoot) + " " +
                          EscapeMountField(strMountPoint) +
                          " rw,nosuid,nodev,relatime shared:7 - vfat /dev/fake rw,fmask=0022\n";
    }

    void AddRawMountInfo(const std::string& strLines) { m_strMountInfo += strLines; }

    struct Mount {
        std::string strMountPoint;
        unsigned nMajor;
        unsigned nMinor;
    };
    // Every mount line added, in order: a later one on the same point hides the earlier.
    const std::vector<Mount>& Mounts() const { return m_mounts; }

    tarnwick::DriveScanPaths Paths() const {
        WriteText(Root() / "proc/self/mountinfo", m_strMountInfo);
        tarnwick::DriveScanPaths paths;
        paths.strMountInfo = (Root() / "proc/self/mountinfo").string();
        paths.strSysRoot = (Root() / "sys").string();
        paths.strDevDir = (Root() / "dev").string();
        // What udev says now, not when the paths were taken: tests swap sticks meanwhile.
        paths.udevProperties = [this](unsigned nMajor, unsigned nMinor) {
            const auto it = m_udev.find({nMajor, nMinor});
            return it == m_udev.end() ? tarnwick::UdevProperties() : it->second;
        };
        return paths;
    }

    static std::string DefaultUuid(unsigned nMajor, unsigned nMinor) {
        return std::to_string(nMajor) + "00-" + std::to_string(nMinor);
    }

private:
    void LinkSubsystem(const fs::path& dir, const std::string& strSubsystem) {
        fs::create_directories(dir);
        fs::create_symlink(Root() / "sys/bus" / strSubsystem, dir / "subsystem");
    }

    void AddBlockEntry(const fs::path& dir, const std::string& strName, unsigned nMajor,
                       unsigned nMinor) {
        const std::string strNumber = std::to_string(nMajor) + ":" + std::to_string(nMinor);
        WriteText(dir / "dev", strNumber + "\n");
        WriteText(dir / "uevent", "MAJOR=" + std::to_string(nMajor) +
                                      "\nMINOR=" + std::to_string(nMinor) + "\nDEVNAME=" + strName +
                                      "\nDEVTYPE=disk\n");
        LinkSubsystem(dir, "block");
        fs::create_directories(Root() / "sys/dev/block");
        fs::create_symlink(fs::relative(dir, Root() / "sys/dev/block"),
                           Root() / "sys/dev/block" / strNumber);
    }

    TempDir m_dir;
    std::string m_strMountInfo;
    std::vector<Mount> m_mounts;
    std::map<std::pair<unsigned, unsigned>, tarnwick::UdevProperties> m_udev;
    int m_nNextMountId = 100;
    int m_nNextHost = 1;
};

// A removable USB stick with one partition labelled strLabel, mounted at media/strMountName;
// returns the mount point.
inline std::string AddUsbGamepad(FakeDriveTree& tree, unsigned nMinor, const std::string& strLabel,
                                 const std::string& strMountName) {
    const std::string strDisk = "sd" + std::to_string(nMinor);
    const fs::path disk = tree.AddDisk(strDisk, 8, nMinor, true);
    tree.AddPartition(disk, strDisk + "1", 8, nMinor + 1);
    tree.SetUdevLabel(8, nMinor + 1, strLabel);
    return tree.AddMount(8, nMinor + 1, strMountName);
}

} // namespace copier_test
