// A umockdev testbed in which tests plug and unplug USB HID devices: a USB
// device, its interface, the HID device and its hidraw node, as the kernel
// lays them out. The program under test must run with
// libumockdev-preload.so.0 in LD_PRELOAD; the testbed has to exist before any
// udev object (enumerator, monitor) is made.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct _UMockdevTestbed;

struct MockHidDevice {
    unsigned index = 0;                // N of hidrawN
    std::string node;                  // "/dev/hidrawN"
    std::vector<std::string> sysPaths; // parents first
};

class Testbed {
public:
    Testbed();
    ~Testbed();

    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // True when the preload library is active, i.e. the program sees the testbed.
    static bool InMockEnvironment();
    const std::string& Root() const { return m_root; }

    // A number for a new hidraw node, counting up from 0.
    unsigned NewIndex() { return m_nextIndex++; }

    // Adds the device tree for hidraw<index>; its /dev node is a symbolic link
    // to nodeTarget (a pty slave, or a path that does not exist for a node
    // that cannot be opened). The tree's arrival sends "add" events.
    MockHidDevice AddHidDevice(uint16_t vendorId, uint16_t productId, unsigned index,
                               const std::string& nodeTarget, dev_t nodeNumber);
    // Sends "remove" for every part of the tree, children first, removes them
    // and the node.
    void RemoveHidDevice(const MockHidDevice& device);

    // Lets other users (an unprivileged child process) read the testbed.
    void OpenToEveryone();

private:
    _UMockdevTestbed* m_bed = nullptr;
    std::string m_root;
    unsigned m_nextIndex = 0;
};
