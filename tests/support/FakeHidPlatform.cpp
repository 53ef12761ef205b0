/*
 * Keeps the scripted devices in a map by path, with a separate list for the order they were added
 * in. A handle holds just the platform pointer and a path and looks its device up on each call, so
 * what a test changes takes effect on handles that are already open. One mutex guards all of this
 * state; it is not recursive, so no method here may call another locking one while holding it. The
 * platform must outlive its handles.
 */
#include "FakeHidPlatform.h"

#include <cstring>

class FakeHidHandle : public HidHandle {
public:
    FakeHidHandle(FakeHidPlatform* platform, std::string path)
        : m_platform(platform), m_path(std::move(path)) {}
    ~FakeHidHandle() override {
        std::lock_guard<std::mutex> hold(m_platform->m_lock);
        // Balances the increment in Open, so a test can see whether every handle was closed.
        --m_platform->m_openHandles;
    }

    HidIoStatus Write(const uint8_t* data, std::size_t n) override {
        std::lock_guard<std::mutex> hold(m_platform->m_lock);
        FakeHidPlatform::Device& dev = m_platform->m_devices.at(m_path);
        if (dev.gone)
            return HidIoStatus::Gone;
        // The bytes are copied, so the caller may reuse its buffer. A write to a gone device
        // leaves no record.
        dev.written.emplace_back(data, data + n);
        return HidIoStatus::Ok;
    }

    HidIoStatus Read(uint8_t* data, std::size_t n, uint32_t, std::size_t* got) override {
        std::lock_guard<std::mutex> hold(m_platform->m_lock);
        FakeHidPlatform::Device& dev = m_platform->m_devices.at(m_path);
        // Noted before the checks below, so reads that time out or find the device gone count too.
        dev.readSizes.push_back(n);
        *got = 0;
        if (dev.gone)
            return HidIoStatus::Gone;
        // The time-out argument is ignored: an empty queue answers at once, so a caller that
        // retries in a loop does so without any pause.
        if (dev.toRead.empty())
            return HidIoStatus::Timeout;
        std::vector<uint8_t> report = std::move(dev.toRead.front());
        // The whole report leaves the queue even when it does not fit: a 64-byte report read with
        // n = 32 gives 32 bytes and the rest is lost. A shorter report leaves the end of the
        // buffer untouched.
        dev.toRead.pop_front();
        *got = report.size() < n ? report.size() : n;
        std::memcpy(data, report.data(), *got);
        return HidIoStatus::Ok;
    }

    bool ReadDeviceIds(UsbDeviceIds* ids) override {
        std::lock_guard<std::mutex> hold(m_platform->m_lock);
        const FakeHidPlatform::Device& dev = m_platform->m_devices.at(m_path);
        if (dev.gone)
            return false;
        *ids = dev.handleIds;
        return true;
    }

    HidHold HoldExclusive() override {
        std::lock_guard<std::mutex> hold(m_platform->m_lock);
        // Nothing is remembered here: two handles on one path both get Held unless the test has
        // set heldElsewhere.
        return m_platform->m_devices.at(m_path).heldElsewhere ? HidHold::Busy : HidHold::Held;
    }

private:
    FakeHidPlatform* m_platform;
    std::string m_path;
};

std::string FakeHidPlatform::AddDevice(uint16_t vid, uint16_t pid, const std::string& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Numbered by the devices added so far: the third one added without a path becomes "fake:2".
    std::string p = path.empty() ? "fake:" + std::to_string(m_order.size()) : path;
    Device dev;
    dev.itf = HidInterface{p, vid, pid};
    dev.handleIds = UsbDeviceIds{vid, pid};
    m_devices[p] = std::move(dev);
    // Add each path once: a second time replaces the device's state but lists the path twice.
    m_order.push_back(p);
    return p;
}

std::vector<UsbDeviceIds> FakeHidPlatform::ListUsbDevices() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<UsbDeviceIds> out;
    // Gone and unopenable devices stay in the listing, so a scan can find a path that then fails
    // to open.
    for (const std::string& p : m_order)
        out.push_back(UsbDeviceIds{m_devices.at(p).itf.vendorId, m_devices.at(p).itf.productId});
    return out;
}

std::vector<HidInterface> FakeHidPlatform::ListHidInterfaces() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<HidInterface> out;
    for (const std::string& p : m_order)
        out.push_back(m_devices.at(p).itf);
    return out;
}

std::unique_ptr<HidHandle> FakeHidPlatform::Open(const std::string& path, HidAccess access,
                                                 HidOpenError* error) {
    std::function<void(const std::string&, HidAccess)> hook;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Copied out so that it runs unlocked and may call the setters without a deadlock. The
        // device is looked up after it, so a hook that calls SetGone makes this very Open fail.
        hook = m_onOpen;
    }
    if (hook)
        hook(path, access);
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_devices.find(path);
    if (it == m_devices.end() || it->second.gone) {
        *error = HidOpenError::NotFound;
        return nullptr;
    }
    if (!it->second.openable) {
        *error = it->second.openError;
        return nullptr;
    }
    ++m_openHandles;
    // Counts successful opens and never falls, unlike m_openHandles.
    ++m_opens[access];
    *error = HidOpenError::None;
    return std::make_unique<FakeHidHandle>(this, path);
}

bool FakeHidPlatform::RegisterNotification(HidEventSink* sink) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The fake sends no events itself; a test fetches the pointer through Sink and calls it. Null
    // clears it.
    m_sink = sink;
    return true;
}

void FakeHidPlatform::SetOpenable(const std::string& path, bool openable, HidOpenError error) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Here and in the other per-device calls, at() throws for a path that was never added.
    m_devices.at(path).openable = openable;
    m_devices.at(path).openError = error;
}

void FakeHidPlatform::SetGone(const std::string& path, bool gone) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Setting it back to false revives the device with its queue and records intact.
    m_devices.at(path).gone = gone;
}

void FakeHidPlatform::QueueInput(const std::string& path, std::vector<uint8_t> report) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_devices.at(path).toRead.push_back(std::move(report));
}

std::vector<std::vector<uint8_t>> FakeHidPlatform::Written(const std::string& path) const {
    std::lock_guard<std::mutex> hold(m_lock);
    // Returns a copy, so a test can examine it while another thread goes on writing.
    return m_devices.at(path).written;
}

std::vector<std::size_t> FakeHidPlatform::ReadSizes(const std::string& path) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_devices.at(path).readSizes;
}

int FakeHidPlatform::OpenHandles() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_openHandles;
}

int FakeHidPlatform::OpensOf(HidAccess access) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_opens.find(access);
    // Looked up with find because operator[] would insert an entry, which a const method cannot
    // do.
    return it == m_opens.end() ? 0 : it->second;
}

HidEventSink* FakeHidPlatform::Sink() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sink;
}

void FakeHidPlatform::OnOpen(std::function<void(const std::string&, HidAccess)> hook) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_onOpen = std::move(hook);
}

void FakeHidPlatform::SetHandleIds(const std::string& path, uint16_t vid, uint16_t pid) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_devices.at(path).handleIds = UsbDeviceIds{vid, pid};
}

void FakeHidPlatform::SetHeldElsewhere(const std::string& path, bool held) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_devices.at(path).heldElsewhere = held;
}
