// A HID platform for tests: one or more scripted devices, every written report
// recorded, reads answered from a queue (an empty queue times out at once).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "hid/HidPlatform.h"

class FakeHidPlatform : public HidPlatform {
public:
    struct Device {
        HidInterface itf;
        bool openable = true;
        HidOpenError openError = HidOpenError::Other;
        bool gone = false;
        UsbDeviceIds handleIds;     // what an open handle reads (the listing's ids at first)
        bool heldElsewhere = false; // HoldExclusive answers Busy
        std::vector<std::vector<uint8_t>> written; // every report, as sent
        std::deque<std::vector<uint8_t>> toRead;   // input reports, report id first
        std::vector<std::size_t> readSizes;        // n of each Read call
    };

    // Adds a device and returns its path.
    std::string AddDevice(uint16_t vid, uint16_t pid, const std::string& path = "");

    std::vector<UsbDeviceIds> ListUsbDevices() override;
    std::vector<HidInterface> ListHidInterfaces() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override;
    bool RegisterNotification(HidEventSink* sink) override;

    // Test-side access; all under the platform's lock.
    void SetOpenable(const std::string& path, bool openable,
                     HidOpenError error = HidOpenError::Other);
    void SetGone(const std::string& path, bool gone);
    // Another device now sits at path: the listing still shows the old ids,
    // an opened handle reads these.
    void SetHandleIds(const std::string& path, uint16_t vid, uint16_t pid);
    void SetHeldElsewhere(const std::string& path, bool held);
    void QueueInput(const std::string& path, std::vector<uint8_t> report);
    std::vector<std::vector<uint8_t>> Written(const std::string& path) const;
    std::vector<std::size_t> ReadSizes(const std::string& path) const;
    int OpenHandles() const;
    int OpensOf(HidAccess access) const;
    HidEventSink* Sink() const;
    // Called (outside the platform's lock) at the start of every Open, e.g.
    // to act while a scan is in the middle of its walk.
    void OnOpen(std::function<void(const std::string& path, HidAccess access)> hook);

private:
    friend class FakeHidHandle;
    mutable std::mutex m_lock;
    std::map<std::string, Device> m_devices;
    std::vector<std::string> m_order;
    int m_openHandles = 0;
    std::map<HidAccess, int> m_opens;
    HidEventSink* m_sink = nullptr;
    std::function<void(const std::string&, HidAccess)> m_onOpen;
};
