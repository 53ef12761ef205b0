/*
 * Builds a fake /dev and /sys for USB HID devices on top of umockdev. AddHidDevice derives the
 * names of four nested devices from one index, links the /dev node and loads the tree as text; the
 * MockHidDevice it returns carries the paths RemoveHidDevice needs to take the same tree down. An
 * index must be free when a device is added: PtyDevice takes one from NewIndex and removes the old
 * tree before it plugs in again.
 */
#include "Testbed.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <umockdev.h>
#include <unistd.h>

Testbed::Testbed() {
    // A pty hang-up (the unplug) may deliver SIGHUP to the process.
    std::signal(SIGHUP, SIG_IGN);
    m_bed = umockdev_testbed_new();
    // The caller owns the returned string, hence the copy and the g_free.
    gchar* root = umockdev_testbed_get_root_dir(m_bed);
    m_root = root;
    g_free(root);
    ::mkdir((m_root + "/dev").c_str(), 0755);
}

Testbed::~Testbed() {
    g_object_unref(m_bed);
}

bool Testbed::InMockEnvironment() {
    return umockdev_in_mock_environment();
}

MockHidDevice Testbed::AddHidDevice(uint16_t vendorId, uint16_t productId, unsigned index,
                                    const std::string& nodeTarget, dev_t nodeNumber) {
    MockHidDevice dev;
    dev.index = index;
    dev.node = "/dev/hidraw" + std::to_string(index);

    char ids[64];
    // The index counts from 0, the port and this suffix from 1: 1235:AB11 at index 0 gives
    // 1235:AB11.0001 on port 1-1, with node /dev/hidraw0.
    std::snprintf(ids, sizeof ids, "%04X:%04X.%04X", vendorId, productId, index + 1);
    const std::string port = "1-" + std::to_string(index + 1);
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + port;
    const std::string intf = usb + "/" + port + ":1.0";
    const std::string hidName = std::string("0003:") + ids;
    const std::string hid = intf + "/" + hidName;
    const std::string raw = hid + "/hidraw/hidraw" + std::to_string(index);
    // The P: lines below leave out /sys, but umockdev's calls on a single device take the full
    // path. Keep parents first: RemoveHidDevice walks the list backwards.
    dev.sysPaths = {"/sys" + usb, "/sys" + intf, "/sys" + hid, "/sys" + raw};

    // The node first: the tree's arrival announces it.
    const std::string link = m_root + dev.node;
    ::unlink(link.c_str());
    // symlink fails on an existing name, so any old link is unlinked first; the target itself need
    // not exist.
    if (::symlink(nodeTarget.c_str(), link.c_str()) != 0)
        throw std::runtime_error("symlink " + link);

    char text[2048];
    std::snprintf(text, sizeof text,
                  "P: %s\n"
                  "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                  "A: idVendor=%04x\nA: idProduct=%04x\nA: busnum=1\nA: devnum=%u\n\n"
                  "P: %s\n"
                  "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceClass=03\n\n"
                  "P: %s\n"
                  "E: SUBSYSTEM=hid\nE: HID_ID=0003:%08X:%08X\nE: HID_NAME=Mock %04x:%04x\n"
                  "E: HID_UNIQ=\n\n"
                  "P: %s\n"
                  "E: SUBSYSTEM=hidraw\nE: DEVNAME=%s\nE: MAJOR=%u\nE: MINOR=%u\n"
                  "A: dev=%u:%u\nL: device=../../../%s\n",
                  usb.c_str(), vendorId, productId, index + 2, intf.c_str(), hid.c_str(), vendorId,
                  productId, vendorId, productId, raw.c_str(), dev.node.c_str(), major(nodeNumber),
                  minor(nodeNumber), major(nodeNumber), minor(nodeNumber), hidName.c_str());
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_bed, text, &error)) {
        // Copied before g_clear_error frees the message.
        std::string what = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev_testbed_add_from_string: " + what);
    }
    return dev;
}

void Testbed::RemoveHidDevice(const MockHidDevice& device) {
    // Children first; removing only the parent would leave the children's
    // links behind and break the next plug under the same name.
    for (auto it = device.sysPaths.rbegin(); it != device.sysPaths.rend(); ++it) {
        // The event goes out while the device's entry still exists; after the removal there would
        // be nothing to announce.
        umockdev_testbed_uevent(m_bed, it->c_str(), "remove");
        umockdev_testbed_remove_device(m_bed, it->c_str());
    }
    ::unlink((m_root + device.node).c_str());
}

void Testbed::OpenToEveryone() {
    ::chmod(m_root.c_str(), 0755);
    // The preload connects every open of a /dev node, failed ones included,
    // to the testbed's ioctl sockets, and ends the program when it may not.
    std::error_code ec;
    // With ec, a missing ioctl directory gives an empty loop instead of an exception.
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_root + "/ioctl", ec)) {
        if (e.is_socket())
            ::chmod(e.path().c_str(), 0777);
    }
}
