/*
 * Builds a simulated USB HID receiver in a umockdev testbed. The constructor describes a chain of
 * four sysfs devices, from the USB device down to the hidraw node, then writes two files to
 * workDir: the answers to the hidraw ioctls and the script of reports to exchange. It loads all
 * three into the bed and throws std::runtime_error if a step fails. Unplug later takes the same
 * chain apart through the bed pointer, which the caller must keep valid until then.
 */
#include "FakeReceiverNode.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <umockdev.h>

namespace {

std::string Hex(const ReportBytes& bytes) {
    std::string out;
    // Two digits and the terminating zero that snprintf writes.
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// Lowest byte first, whatever the host's own order: 27 in 4 bytes gives 1B 00 00 00.
ReportBytes LittleEndian(uint32_t v, int size) {
    ReportBytes out;
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

// A script line's data: bytes up to 32 and '^' are escaped as '^' + (b + 64).
std::string ScriptData(const ReportBytes& bytes) {
    // Escaping keeps a data byte from ending its script line: a newline, 10, becomes '^' and 'J'
    // (74). Bytes above 32 other than '^' go out unchanged.
    std::string out;
    for (uint8_t b : bytes) {
        if (b == '^') {
            out += "^`";
        } else if (b <= 32) {
            out += '^';
            out += static_cast<char>(b + 64);
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

void WriteFileOrThrow(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // A failed open also leaves the stream in a failed state, so this one check covers it.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

// Report id, size and count are global items, so they hold for the output report as well as the
// input: both are 63 data bytes, 64 with the id in front.
ReportBytes FakeReceiverNode::ReportDescriptor() {
    return {
        0x06, 0x00, 0xFF, // usage page (vendor 0xFF00)
        0x09, 0x01,       // usage 1
        0xA1, 0x01,       // collection (application)
        0x85, 0x81,       //   report id 0x81
        0x15, 0x00,       //   logical minimum 0
        0x26, 0xFF, 0x00, //   logical maximum 255
        0x75, 0x08,       //   report size 8
        0x95, 0x3F,       //   report count 63
        0x09, 0x02,       //   usage 2
        0x81, 0x02,       //   input (data, variable, absolute)
        0x09, 0x03,       //   usage 3
        0x91, 0x02,       //   output (data, variable, absolute)
        0xC0,             // end collection
    };
}

FakeReceiverNode::FakeReceiverNode(_UMockdevTestbed* bed, const std::string& workDir,
                                   uint16_t vendorId, uint16_t productId,
                                   const std::vector<ScriptStep>& script)
    : m_bed(bed) {
    const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    const std::string intf = usb + "/1-1:1.0";
    char hidName[64];
    std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.0001", vendorId, productId);
    const std::string hid = intf + "/" + hidName;
    const std::string raw = hid + "/hidraw/hidraw0";
    // Parents come first; Unplug relies on this order.
    m_sysPaths = {usb, intf, hid, raw};

    char text[4096];
    // The P: lines take paths without the leading "/sys", hence substr(4). The device link is
    // relative to the hidraw0 directory: three levels up is the interface, and hidName leads back
    // down to the HID device.
    std::snprintf(text, sizeof text,
                  "P: %s\n"
                  "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                  "A: idVendor=%04x\nA: idProduct=%04x\nA: bcdDevice=0100\n"
                  "A: busnum=1\nA: devnum=2\n\n"
                  "P: %s\n"
                  "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
                  "A: bInterfaceClass=03\nA: bInterfaceNumber=00\n\n"
                  "P: %s\n"
                  "E: SUBSYSTEM=hid\nE: HID_ID=0003:%08X:%08X\nE: HID_NAME=Velmor receiver\n"
                  "E: HID_UNIQ=\n\n"
                  "P: %s\n"
                  "N: hidraw0\n"
                  "E: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw0\nE: MAJOR=241\nE: MINOR=0\n"
                  "A: dev=241:0\nL: device=../../../%s\n",
                  usb.substr(4).c_str(), vendorId, productId, intf.substr(4).c_str(),
                  hid.substr(4).c_str(), vendorId, productId, raw.substr(4).c_str(), hidName);

    const ReportBytes descriptor = ReportDescriptor();
    // The ioctl answer is the whole fixed-size struct: a 4-byte length, the descriptor, then zeros
    // up to 4100 bytes.
    ReportBytes rdesc = LittleEndian(static_cast<uint32_t>(descriptor.size()), 4);
    rdesc.insert(rdesc.end(), descriptor.begin(), descriptor.end());
    rdesc.resize(4 + 4096, 0);                // struct hidraw_report_descriptor
    // Bus type in 4 bytes, then vendor and product in 2 each: ids 1209 and 320C give 03000000 0912
    // 0C32.
    ReportBytes rawInfo = LittleEndian(3, 4); // BUS_USB
    for (uint8_t b : LittleEndian(vendorId, 2))
        rawInfo.push_back(b);
    for (uint8_t b : LittleEndian(productId, 2))
        rawInfo.push_back(b);

    const std::string ioctlFile = workDir + "/hidraw0.ioctl";
    WriteFileOrThrow(ioctlFile, "@DEV /dev/hidraw0\n"
                                "HIDIOCGRDESCSIZE 0 " +
                                    Hex(LittleEndian(static_cast<uint32_t>(descriptor.size()), 4)) +
                                    "\n"
                                    "HIDIOCGRDESC 0 " +
                                    Hex(rdesc) +
                                    "\n"
                                    "HIDIOCGRAWINFO 0 " +
                                    Hex(rawInfo) + "\n");

    std::string scriptText;
    // The letters are seen from the program that opens the node: what the device writes, the
    // program reads ("r"). The 0 is the delay in milliseconds.
    for (const ScriptStep& step : script)
        scriptText +=
            std::string(step.deviceWrites ? "r 0 " : "w 0 ") + ScriptData(step.bytes) + "\n";
    const std::string scriptFile = workDir + "/hidraw0.script";
    WriteFileOrThrow(scriptFile, scriptText);

    GError* error = nullptr;
    // The device must exist before ioctls and a script can be attached to its node. The || stops
    // at the first failure, so error is still null when each call starts.
    if (!umockdev_testbed_add_from_string(bed, text, &error) ||
        !umockdev_testbed_load_ioctl(bed, "/dev/hidraw0", ioctlFile.c_str(), &error) ||
        !umockdev_testbed_load_script(bed, "/dev/hidraw0", scriptFile.c_str(), &error)) {
        // Copied first, because g_clear_error frees the message.
        const std::string what = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev: " + what);
    }
}

void FakeReceiverNode::Unplug() {
    // Children go before their parents, from the hidraw node up to the USB device. The event is
    // sent while the device is still in the bed, since it names a device that must exist there.
    for (auto it = m_sysPaths.rbegin(); it != m_sysPaths.rend(); ++it) {
        umockdev_testbed_uevent(m_bed, it->c_str(), "remove");
        umockdev_testbed_remove_device(m_bed, it->c_str());
    }
}
