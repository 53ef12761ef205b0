/*
 * Turns the parsed command line into a HID platform choice and finds the receivers that a platform
 * shows. MakeCliPlatform gathers the virtual receiver's knobs, the write refusal and the capture
 * options into one wish, and ChooseHidPlatform decides from it. OnlyDevice can wrap a platform so
 * that SeeReceivers, which works through the HidPlatform interface alone, finds just one device.
 * SeeReceivers goes through the HID interfaces first, opens those in update mode to learn their
 * state, and turns to the USB list when no latest-firmware receiver showed up as HID.
 */
#include "cli/CliPlatform.h"

#include <chrono>

#include "hid/Hid.h"
#include "sim/VirtualHidPlatform.h"

namespace {

// Runs for every command line, virtual or not. The refuse kinds are split: this sets how the
// receiver answers, MakeCliPlatform sets which write is refused and how.
sim::ReceiverKnobs VirtualKnobs(const CliArgs& args) {
    sim::ReceiverKnobs knobs;
    knobs.version = args.virtualVersion;
    knobs.reportLatency = std::chrono::microseconds(args.virtualLatencyUs);
    knobs.adoptImageVersion = true; // after an update it runs the new image
    // A receiver restarts after an update and comes back with the
    // latest-firmware ids, which no version query reaches; this one stays in
    // update mode, so that --verify can read the new version back.
    knobs.stayInUpdateMode = true;
    const VirtualFault& f = args.virtualFault;
    // A kind without a case here would leave the knobs at the values set above, as if no fault had
    // been asked for.
    switch (f.kind) {
    case VirtualFault::Kind::None:
        break;
    case VirtualFault::Kind::Fail15:
    case VirtualFault::Kind::Fail18:
        // fail18@3 gives failAtChunk 3 and kCmdUpdateFail18; both kinds share the chunk number and
        // differ only in the command.
        knobs.failAtChunk = f.at;
        knobs.failCommand =
            f.kind == VirtualFault::Kind::Fail15 ? sim::kCmdUpdateFail15 : sim::kCmdUpdateFail18;
        break;
    case VirtualFault::Kind::Silent:
        knobs.silentAfterMessage = f.at;
        break;
    case VirtualFault::Kind::Unplug:
        knobs.unplugAtMessage = f.at;
        break;
    case VirtualFault::Kind::EraseError:
        knobs.eraseErrorAlways = true;
        break;
    case VirtualFault::Kind::EndEarly:
        knobs.endEarlyAtChunk = f.at;
        break;
    case VirtualFault::Kind::EraseBusy:
        knobs.eraseBusyTimes = f.at;
        break;
    case VirtualFault::Kind::KeepVersion:
        // Takes back the true set before the switch, so the defaults must come first.
        knobs.adoptImageVersion = false;
        break;
    case VirtualFault::Kind::RefuseError:
    case VirtualFault::Kind::RefuseTimeout:
    case VirtualFault::Kind::RefuseShort:
        // The receiver that asks again after RECV_FAIL: a tool that went on
        // past the refused write would be led on to the end.
        knobs.repeatAnswerOnRecvFail = true;
        break;
    }
    return knobs;
}

} // namespace

#if defined(_WIN32)
const char* const kNotPermittedHelp =
    "The receiver is connected, but it cannot be opened: another program may be using it. "
    "Close that program, then unplug the receiver and plug it in again.";
#else
const char* const kNotPermittedHelp =
    "The receiver is connected, but this user is not allowed to open it. Install the udev "
    "rule 70-velmor-receiver.rules that comes with this program (into /etc/udev/rules.d), "
    "then unplug the receiver and plug it in again.";
#endif

CliPlatformChoice MakeCliPlatform(const CliArgs& args) {
    HidPlatformWish wish;
    wish.virtualReceiver = args.virtualReceiver;
    wish.knobs = VirtualKnobs(args);
    const VirtualFault& f = args.virtualFault;
    if (f.kind == VirtualFault::Kind::RefuseError)
        wish.refusal = sim::WriteRefusal::Error;
    else if (f.kind == VirtualFault::Kind::RefuseTimeout)
        wish.refusal = sim::WriteRefusal::Timeout;
    else if (f.kind == VirtualFault::Kind::RefuseShort)
        wish.refusal = sim::WriteRefusal::Short;
    // For other kinds the number counts chunks, messages or repeats of another fault, so it is
    // copied only for refusals: refuse-short@4 gives refuseMessage 4, while erase-busy@4 leaves it
    // alone.
    if (f.kind == VirtualFault::Kind::RefuseError || f.kind == VirtualFault::Kind::RefuseTimeout ||
        f.kind == VirtualFault::Kind::RefuseShort)
        wish.refuseMessage = f.at;
    wish.capture = args.capture;
    return ChooseHidPlatform(wish);
}

namespace {

// Filters only the listings. Open and the notification calls go straight to the inner platform,
// which the shared pointer keeps alive as long as this wrapper.
class OneDevicePlatform : public HidPlatform {
public:
    OneDevicePlatform(std::shared_ptr<HidPlatform> inner, std::string path)
        : m_inner(std::move(inner)), m_path(std::move(path)) {}

    // With nothing here, the USB pass of SeeReceivers adds no receiver that lacks a HID interface.
    std::vector<UsbDeviceIds> ListUsbDevices() override { return {}; }
    std::vector<HidInterface> ListHidInterfaces() override {
        std::vector<HidInterface> all = m_inner->ListHidInterfaces();
        std::erase_if(all, [this](const HidInterface& itf) { return itf.path != m_path; });
        return all;
    }
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override {
        return m_inner->Open(path, access, error);
    }
    bool RegisterNotification(HidEventSink* sink) override {
        return m_inner->RegisterNotification(sink);
    }
    int NotificationFd() const override { return m_inner->NotificationFd(); }
    void DispatchNotifications() override { m_inner->DispatchNotifications(); }

private:
    std::shared_ptr<HidPlatform> m_inner;
    std::string m_path;
};

} // namespace

// The path must equal the listed one exactly. An empty path does not mean every device: it would
// drop each interface that has a path.
std::shared_ptr<HidPlatform> OnlyDevice(std::shared_ptr<HidPlatform> platform,
                                        const std::string& path) {
    return std::make_shared<OneDevicePlatform>(std::move(platform), path);
}

std::vector<SeenReceiver> SeeReceivers(HidPlatform& platform) {
    std::vector<SeenReceiver> seen;
    // Keeps a receiver already found through HID from being added again from the USB list, where
    // it may appear too.
    bool latestAsHid = false;
    for (const HidInterface& itf : platform.ListHidInterfaces()) {
        if (itf.vendorId != BOOT_VID)
            continue;
        if (itf.productId == LATEST_PID) {
            seen.push_back({itf.path, ReceiverMode::LatestFirmware});
            latestAsHid = true;
        } else if (itf.productId == BOOT_PID) {
            HidOpenError error = HidOpenError::None;
            // The handle is destroyed at the end of this iteration, before the next interface is
            // looked at. When opening fails for a reason other than permission, the interface is
            // left out of the result.
            std::unique_ptr<HidHandle> h = platform.Open(itf.path, HidAccess::ReadWrite, &error);
            if (h)
                seen.push_back({itf.path, h->HoldExclusive() == HidHold::Busy
                                              ? ReceiverMode::Busy
                                              : ReceiverMode::UpdateMode});
            else if (error == HidOpenError::PermissionDenied)
                seen.push_back({itf.path, ReceiverMode::NotPermitted});
        }
    }
    if (!latestAsHid) {
        for (const UsbDeviceIds& usb : platform.ListUsbDevices()) {
            if (usb.vendorId == BOOT_VID && usb.productId == LATEST_PID)
                seen.push_back({std::string(), ReceiverMode::LatestFirmware});
        }
    }
    return seen;
}

const char* ReceiverModeText(ReceiverMode mode) {
    switch (mode) {
    case ReceiverMode::UpdateMode:
        return "update mode";
    case ReceiverMode::LatestFirmware:
        return "latest firmware";
    case ReceiverMode::NotPermitted:
        return "present but not permitted";
    case ReceiverMode::Busy:
        return "busy (another program is using it)";
    }
    return "?";
}
