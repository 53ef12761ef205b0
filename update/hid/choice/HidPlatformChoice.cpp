/*
 * Settles the source of the platform first and wraps it for recording last, with choice.error as
 * the signal between the steps: a failed replay ends the choice before another source is
 * considered.
 */
#include "hid/choice/HidPlatformChoice.h"

#include <chrono>

#if VELMOR_HAVE_LINUX_HID
#include "hid/linux/LinuxHidPlatform.h"
#elif VELMOR_HAVE_WINDOWS_HID
#include "hid/windows/WinHidPlatform.h"
#endif

namespace {

std::shared_ptr<HidPlatform> SystemOrVirtualPlatform(const HidPlatformWish& wish) {
    if (wish.virtualReceiver) {
        auto platform = std::make_shared<sim::VirtualHidPlatform>(wish.knobs);
        if (wish.refuseMessage != 0)
            platform->RefuseWrite(wish.refuseMessage, wish.refusal);
        return platform;
    }
#if VELMOR_HAVE_LINUX_HID
    return std::make_shared<LinuxHidPlatform>();
#elif VELMOR_HAVE_WINDOWS_HID
    // Device notifications reach the window through its message loop.
    return std::make_shared<WinHidPlatform>();
#else
    // Leaves error empty, so a caller can tell this null from a failed capture.
    return nullptr;
#endif
}

} // namespace

HidPlatformChoice ChooseHidPlatform(const HidPlatformWish& wish) {
    HidPlatformChoice choice;
    choice.replay = capture::ReplayIfAsked(wish.capture, &choice.error);
    // Tests error and not a null replay, which without an error only means that none was asked
    // for. Without this return a failed replay would fall through to the virtual receiver or the
    // system's devices.
    if (!choice.error.empty())
        return choice;
    choice.platform = choice.replay ? choice.replay : SystemOrVirtualPlatform(wish);
    if (choice.platform)
        choice.platform = capture::RecordIfAsked(wish.capture, choice.platform, &choice.error);
    return choice;
}

sim::ReceiverKnobs DemoReceiverKnobs() {
    sim::ReceiverKnobs knobs;
    knobs.reportLatency = std::chrono::microseconds(1000);
    return knobs;
}
