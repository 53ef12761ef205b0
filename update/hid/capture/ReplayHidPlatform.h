// A HID platform that plays a capture (HidCapture.h) back as the device, so
// that a session recorded with a real receiver runs again without one.
//
// - Lists return the recorded lists in order (the last one again once they
//   run out); opens are matched by path and access with the recorded ones and
//   give the recorded handle or error.
// - Each handle's writes and reads follow the capture in order. A write must
//   equal the recorded report byte for byte and gets its recorded status. A
//   read gets the recorded report, time-out or "gone", but not before every
//   write recorded ahead of it has been made: the device answers each write
//   with the reads recorded after it. A read past the capture waits its
//   time-out and finds nothing, like a silent device.
// - Arrivals and removals reach the registered sink on the replay's own
//   thread once the reports recorded ahead of them have been exchanged.
//
// The first difference ends the replay: Error() says which write (its number
// and capture line) and shows both reports in hex, and from then on the
// device is gone (writes and reads Gone, opens NotFound, lists empty).
//
// Timing Fast answers as soon as the order allows; Real also waits until the
// time an event was recorded at, counted from the platform's construction.
// Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hid/HidPlatform.h"
#include "hid/capture/HidCapture.h"

namespace capture {

enum class ReplayTiming { Fast, Real };

// "fast" or "real".
bool ParseReplayTiming(const std::string& text, ReplayTiming* timing);

class ReplayHidPlatform final : public HidPlatform {
public:
    ReplayHidPlatform(Capture capture, ReplayTiming timing);
    ~ReplayHidPlatform() override;

    ReplayHidPlatform(const ReplayHidPlatform&) = delete;
    ReplayHidPlatform& operator=(const ReplayHidPlatform&) = delete;

    // Empty while the program follows the capture.
    std::string Error() const;
    std::size_t WritesInCapture() const;
    std::size_t WritesMatched() const;
    // True when nothing went wrong and every recorded write and read has been
    // played.
    bool Complete() const;
    // One line for a person: how the replay went.
    std::string Summary() const;

    std::vector<UsbDeviceIds> ListUsbDevices() override;
    std::vector<HidInterface> ListHidInterfaces() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override;
    bool RegisterNotification(HidEventSink* sink) override;

    struct State; // shared with the handles, which may outlive the platform

private:
    void DeliverHotplug();

    std::shared_ptr<State> m_state;
    std::thread m_hotplug;
};

// Loads and parses the capture at path. Null, with *error naming the file
// and line, when it cannot be read or is malformed.
std::unique_ptr<ReplayHidPlatform> MakeReplayPlatform(const std::string& path, ReplayTiming timing,
                                                      std::string* error);

} // namespace capture
