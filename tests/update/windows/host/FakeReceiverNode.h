// The receiver in update mode as a hidraw node of a umockdev testbed, for
// Wine's winebus: the USB device, interface, HID device and hidraw node in
// sysfs; the report descriptor and raw info through hidraw ioctls; the
// reports from a umockdev script (a write the node must receive, then the
// answer it gives).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _UMockdevTestbed;

using ReportBytes = std::vector<uint8_t>;

struct ScriptStep {
    bool deviceWrites; // true: the node answers with bytes; false: the node expects bytes
    ReportBytes bytes;
};

class FakeReceiverNode {
public:
    // workDir holds the ioctl and script files.
    FakeReceiverNode(_UMockdevTestbed* bed, const std::string& workDir, uint16_t vendorId,
                     uint16_t productId, const std::vector<ScriptStep>& script);

    // Announces removal of every part of the tree, children first.
    void Unplug();

    // The report descriptor: vendor page, report id 0x81, 63 bytes each way.
    static ReportBytes ReportDescriptor();

private:
    _UMockdevTestbed* m_bed;
    std::vector<std::string> m_sysPaths; // parents first
};
