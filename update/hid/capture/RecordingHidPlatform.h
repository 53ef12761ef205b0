// A HID platform that passes every call on to another one and writes each
// exchange to a capture (HidCapture.h): the lists, the opens and their
// errors, every report written and read with its bytes, time-outs, a device
// gone, arrivals and removals, each with the time it happened.
//
//   auto inner = std::make_unique<LinuxHidPlatform>();
//   std::string error;
//   auto platform = capture::WrapForRecording(std::move(inner), "session.hidcap", &error);
//
// Lines are written whole and flushed at once, so that a capture stays
// readable up to the last event when the program is stopped. Thread-safe as
// far as the wrapped platform is: events from several threads are written in
// the order their calls returned.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hid/HidPlatform.h"

namespace capture {

class RecordingHidPlatform final : public HidPlatform {
public:
    // Writes the header line at once; out must be good.
    RecordingHidPlatform(std::shared_ptr<HidPlatform> inner, std::unique_ptr<std::ostream> out);
    ~RecordingHidPlatform() override;

    RecordingHidPlatform(const RecordingHidPlatform&) = delete;
    RecordingHidPlatform& operator=(const RecordingHidPlatform&) = delete;

    // Adds "note KEY TEXT" (what the program shows or was given), so that a
    // replay can check that it ends the same way. key: [a-z0-9-]+.
    void Note(const std::string& key, const std::string& text);
    // False once a line could not be written (disk full, ...).
    bool Good() const;
    HidPlatform& Inner() { return *m_inner; }

    std::vector<UsbDeviceIds> ListUsbDevices() override;
    std::vector<HidInterface> ListHidInterfaces() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override;
    bool RegisterNotification(HidEventSink* sink) override;
    int NotificationFd() const override;
    void DispatchNotifications() override;

    struct Writer; // shared with the handles, which may outlive the platform
    class Forwarder;

private:
    std::shared_ptr<HidPlatform> m_inner;
    std::shared_ptr<Writer> m_writer;
    std::unique_ptr<Forwarder> m_forwarder;
};

// Wraps inner so that the session is recorded to the file at path (created
// or replaced). Null, with *error saying why, when the file cannot be made.
std::unique_ptr<RecordingHidPlatform> WrapForRecording(std::shared_ptr<HidPlatform> inner,
                                                       const std::string& path, std::string* error);

// Adds a note when platform records a session; does nothing otherwise.
void NoteIfRecording(HidPlatform* platform, const std::string& key, const std::string& text);

} // namespace capture
