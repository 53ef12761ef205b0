/*
 * Calls that exchange something go to the wrapped platform or handle first; the outcome is then
 * copied into an Event and handed to one Writer, which stamps, formats and flushes it under a
 * single lock. Open numbers each successful handle and returns a wrapper that shares the Writer,
 * so the stream stays alive until the last handle is gone. Arrivals and removals travel the other
 * way, through a Forwarder that writes the line and then calls the program's sink.
 * WrapForRecording builds the whole chain on a file.
 */
#include "hid/capture/RecordingHidPlatform.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "hid/capture/HidCapture.h"

namespace capture {

struct RecordingHidPlatform::Writer {
    std::mutex lock;
    std::unique_ptr<std::ostream> out;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Raised before use, so the first handle is h1 and 0 means no handle.
    uint32_t lastHandle = 0;
    bool good = true;

    // The time is taken under the lock, so that it never goes backwards in
    // the file.
    void Put(Event e) {
        // The mutex is not recursive: code that already holds it must call PutLocked.
        std::lock_guard<std::mutex> hold(lock);
        PutLocked(e);
    }
    // The caller holds lock. Any time already in e is overwritten: an event 201900 microseconds
    // after start gets timeUs 201900, the 0.201900 of the file.
    void PutLocked(Event& e) {
        e.timeUs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
        *out << FormatEvent(e) << '\n';
        out->flush();
        // Tested after the flush, so that an error in pushing out the buffer counts too. Once
        // false it stays false, though later lines are still tried.
        good = good && out->good();
    }
};

namespace {

class RecordingHandle final : public HidHandle {
public:
    RecordingHandle(std::unique_ptr<HidHandle> inner, uint32_t id,
                    std::shared_ptr<RecordingHidPlatform::Writer> writer)
        : m_inner(std::move(inner)), m_id(id), m_writer(std::move(writer)) {}

    // The wrapped handle is closed before the line is stamped, so the recorded time follows the
    // real close. The shared writer makes this work even after the platform has been destroyed.
    ~RecordingHandle() override {
        m_inner.reset();
        Event e;
        e.kind = EventKind::Close;
        e.handle = m_id;
        m_writer->Put(std::move(e));
    }

    // The bytes are recorded whatever the status, since a replay compares what was sent. Null data
    // gives a line with no bytes.
    HidIoStatus Write(const uint8_t* data, std::size_t n) override {
        const HidIoStatus status = m_inner->Write(data, n);
        Event e;
        e.kind = EventKind::Write;
        e.handle = m_id;
        e.status = status;
        if (data != nullptr)
            e.bytes.assign(data, data + n);
        m_writer->Put(std::move(e));
        return status;
    }

    HidIoStatus Read(uint8_t* data, std::size_t n, uint32_t timeoutMs, std::size_t* got) override {
        // A local count is used because got may be null while the capture still needs the length.
        std::size_t count = 0;
        const HidIoStatus status = m_inner->Read(data, n, timeoutMs, &count);
        if (got != nullptr)
            *got = count;
        Event e;
        e.kind = EventKind::Read;
        e.handle = m_id;
        e.maxBytes = static_cast<uint32_t>(n);
        e.timeoutMs = timeoutMs;
        e.status = status;
        // The count is capped at n, so that the copy never runs past the caller's buffer.
        if (status == HidIoStatus::Ok && data != nullptr)
            e.bytes.assign(data, data + std::min(count, n));
        m_writer->Put(std::move(e));
        return status;
    }

    // Not in the capture: a replay answers both from what it plays.
    bool ReadDeviceIds(UsbDeviceIds* ids) override { return m_inner->ReadDeviceIds(ids); }
    HidHold HoldExclusive() override { return m_inner->HoldExclusive(); }

private:
    std::unique_ptr<HidHandle> m_inner;
    uint32_t m_id;
    std::shared_ptr<RecordingHidPlatform::Writer> m_writer;
};

} // namespace

// Stands between the wrapped platform and the registered sink.
class RecordingHidPlatform::Forwarder final : public HidEventSink {
public:
    explicit Forwarder(std::shared_ptr<Writer> writer) : m_writer(std::move(writer)) {}

    void OnHidArrival(const std::string& path) override { Pass(EventKind::Arrival, path); }
    void OnHidRemoval(const std::string& path) override { Pass(EventKind::Removal, path); }

    // Atomic because the sink may be changed on one thread while the wrapped platform reports an
    // event on another.
    std::atomic<HidEventSink*> outer{nullptr};

private:
    // The line is written before the sink runs, so whatever the sink does in answer stands after
    // its cause in the capture. Put has released the lock by then, which lets the sink call back
    // into the recorder without a deadlock.
    void Pass(EventKind kind, const std::string& path) {
        Event e;
        e.kind = kind;
        e.path = path;
        m_writer->Put(std::move(e));
        if (HidEventSink* sink = outer.load()) {
            if (kind == EventKind::Arrival)
                sink->OnHidArrival(path);
            else
                sink->OnHidRemoval(path);
        }
    }
    std::shared_ptr<Writer> m_writer;
};

// The forwarder copies m_writer, so it relies on m_writer being declared, and therefore built,
// before it.
RecordingHidPlatform::RecordingHidPlatform(std::shared_ptr<HidPlatform> inner,
                                           std::unique_ptr<std::ostream> out)
    : m_inner(std::move(inner)), m_writer(std::make_shared<Writer>()),
      m_forwarder(std::make_unique<Forwarder>(m_writer)) {
    m_writer->out = std::move(out);
    std::lock_guard<std::mutex> hold(m_writer->lock);
    *m_writer->out << HeaderLine() << '\n';
    m_writer->out->flush();
    m_writer->good = m_writer->out->good();
}

RecordingHidPlatform::~RecordingHidPlatform() {
    // The wrapped platform must not call a forwarder that is gone.
    if (m_forwarder->outer.load() != nullptr)
        m_inner->RegisterNotification(nullptr);
}

void RecordingHidPlatform::Note(const std::string& key, const std::string& text) {
    Event e;
    e.kind = EventKind::Note;
    // Keys are a single lower-case word, so that the line reads back.
    for (char c : key) {
        // Capitals are lowered and other characters outside a-z and 0-9 become '-': "Device Name"
        // is written as "device-name".
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        e.key += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '-';
    }
    if (e.key.empty())
        e.key = "note";
    e.text = text;
    m_writer->Put(std::move(e));
}

bool RecordingHidPlatform::Good() const {
    std::lock_guard<std::mutex> hold(m_writer->lock);
    return m_writer->good;
}

std::vector<UsbDeviceIds> RecordingHidPlatform::ListUsbDevices() {
    Event e;
    e.kind = EventKind::UsbList;
    e.usb = m_inner->ListUsbDevices();
    // Copied first, because the event, list included, is moved into the writer.
    std::vector<UsbDeviceIds> result = e.usb;
    m_writer->Put(std::move(e));
    return result;
}

std::vector<HidInterface> RecordingHidPlatform::ListHidInterfaces() {
    Event e;
    e.kind = EventKind::HidList;
    e.hid = m_inner->ListHidInterfaces();
    std::vector<HidInterface> result = e.hid;
    m_writer->Put(std::move(e));
    return result;
}

std::unique_ptr<HidHandle> RecordingHidPlatform::Open(const std::string& path, HidAccess access,
                                                      HidOpenError* error) {
    HidOpenError why = HidOpenError::None;
    std::unique_ptr<HidHandle> handle = m_inner->Open(path, access, &why);
    if (!handle && why == HidOpenError::None)
        why = HidOpenError::Other; // a failed open always says why in a capture
    if (error != nullptr)
        *error = why;
    Event e;
    e.kind = EventKind::Open;
    e.path = path;
    e.access = access;
    e.openError = why;
    // Numbering and writing share one hold of the lock, so handle numbers rise in file order even
    // when threads open at once. A failed open takes no number: success, denied, success gives h1,
    // none, h2.
    std::lock_guard<std::mutex> hold(m_writer->lock);
    if (handle)
        e.handle = ++m_writer->lastHandle;
    m_writer->PutLocked(e);
    if (!handle)
        return nullptr;
    return std::make_unique<RecordingHandle>(std::move(handle), e.handle, m_writer);
}

bool RecordingHidPlatform::RegisterNotification(HidEventSink* sink) {
    bool ok;
    // The sink is in place before the wrapped platform is told to report, and is removed only
    // after it is told to stop, so events that come during either call still reach it.
    if (sink != nullptr) {
        m_forwarder->outer = sink;
        ok = m_inner->RegisterNotification(m_forwarder.get());
    } else {
        ok = m_inner->RegisterNotification(nullptr);
        m_forwarder->outer = nullptr;
    }
    Event e;
    e.kind = EventKind::Register;
    e.on = sink != nullptr;
    e.ok = ok;
    m_writer->Put(std::move(e));
    return ok;
}

int RecordingHidPlatform::NotificationFd() const {
    return m_inner->NotificationFd();
}

// Writes nothing itself: the events are recorded in Forwarder::Pass when the wrapped platform
// calls it.
void RecordingHidPlatform::DispatchNotifications() {
    m_inner->DispatchNotifications();
}

std::unique_ptr<RecordingHidPlatform>
WrapForRecording(std::shared_ptr<HidPlatform> inner, const std::string& path, std::string* error) {
    // The name is UTF-8: on Windows a narrow name would be read in the ANSI
    // code page and any other character lost.
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    auto out = std::make_unique<std::ofstream>(name, std::ios::binary | std::ios::trunc);
    if (!inner || !*out) {
        if (error != nullptr)
            *error = inner ? path + ": cannot be written" : "no platform to record";
        return nullptr;
    }
    return std::make_unique<RecordingHidPlatform>(std::move(inner), std::move(out));
}

// A null platform is also ignored, as dynamic_cast then gives null. Only the outermost platform is
// looked at, so a recorder wrapped in another platform gets no note.
void NoteIfRecording(HidPlatform* platform, const std::string& key, const std::string& text) {
    if (auto* recorder = dynamic_cast<RecordingHidPlatform*>(platform))
        recorder->Note(key, text);
}

} // namespace capture
