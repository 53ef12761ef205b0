// Arbitrary received frames handed to the session in each of its states.
// Input: byte 0 picks the state, the rest is cut into 63-byte frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "FirmwareImage.h"
#include "NullWindow.h"
#include "Packets.h"
#include "PublicFunc.h"
#include "Session.h"
#include "Trace.h"

namespace {

// Takes every report; no report ever arrives.
class SilentHandle : public HidHandle {
public:
    HidIoStatus Write(const uint8_t*, std::size_t n) override {
        return n == HID_REPORT_SIZE ? HidIoStatus::Ok : HidIoStatus::Error;
    }
    HidIoStatus Read(uint8_t*, std::size_t, uint32_t, std::size_t* got) override {
        *got = 0;
        return HidIoStatus::Timeout;
    }
};

class SilentPlatform : public HidPlatform {
public:
    std::vector<UsbDeviceIds> ListUsbDevices() override { return {{BOOT_VID, BOOT_PID}}; }
    std::vector<HidInterface> ListHidInterfaces() override {
        return {{"silent", BOOT_VID, BOOT_PID}};
    }
    std::unique_ptr<HidHandle> Open(const std::string&, HidAccess, HidOpenError* error) override {
        *error = HidOpenError::None;
        return std::make_unique<SilentHandle>();
    }
    bool RegisterNotification(HidEventSink*) override { return true; }
};

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Fixture {
    Fixture() : window(std::make_shared<SilentPlatform>()) {
        trace::SetSink([](const std::string&) {});
        SetEraseWaitForTesting(0);
        char name[] = "/tmp/fuzz_session_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        // Two sections: 64 data bytes, then 40 through the boot loader.
        uint8_t image[28 + 64 + 28 + 40] = {};
        PutLE32(image, 105);
        PutLE32(image + 8, 64);
        PutLE32(image + 92, 0x00010203);
        PutLE32(image + 96, 0x20000);
        PutLE32(image + 100, 40);
        if (write(fd, image, sizeof image) != static_cast<ssize_t>(sizeof image))
            std::abort();
        close(fd);
        path = name;
        window.m_chosenFile = Utf8ToWide(path);
        window.m_Hid.SetDevicePath("silent");
        g_DeviceType = DEVICE_TYPE_BOOT;
        if (!window.m_Hid.OpenDevicePath())
            std::abort();
    }
    std::string path;
    NullWindow window;
};

// Never destroyed: libFuzzer ends the process with exit(), and a window torn
// down among the other statics would still be reached through g_pUpdateDlg
// and its handles. At exit its workers stop and the image goes, before the
// statics they use (constructed earlier) are destroyed.
Fixture* g_fixture = nullptr;

Fixture& TheFixture() {
    if (g_fixture == nullptr) {
        g_fixture = new Fixture;
        std::atexit([] {
            g_fixture->window.StopWorkers();
            unlink(g_fixture->path.c_str());
        });
    }
    return *g_fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& fixture = TheFixture();
    NullWindow& w = fixture.window;
    if (size == 0)
        return 0;

    ResetSessionState();
    CloseFirmwareFile();
    w.m_strFilePathName = Utf8ToWide(fixture.path);
    w.m_promptAnswer = (data[0] & 0x80) ? IDCANCEL : IDOK;
    switch (data[0] & 0x3) {
    case 0:
        g_UpdateState = UPD_END;
        break;
    case 1:
        g_UpdateState = UPD_START;
        ReadFirstHeader();
        break;
    case 2:
        // In the middle of the first section.
        g_UpdateState = UPD_DATA;
        ReadFirstHeader();
        g_TotalLength = GetFirmwareTotalLength();
        OpenFirmwareData();
        w.m_SendOffset = (data[0] & 0x40) ? 64 : 32;
        std::fseek(w.m_pFirmwareFile, 28 + w.m_SendOffset, SEEK_SET);
        break;
    default:
        // After a failure: data state with the image closed.
        g_UpdateState = UPD_DATA;
        break;
    }
    g_bUpdateOver = 0;

    for (size_t at = 1; at < size; at += 63) {
        uint8_t frame[63] = {};
        std::memcpy(frame, data + at, size - at < 63 ? size - at : 63);
        OnRecvPacket(frame);
    }
    CloseFirmwareFile();
    return 0;
}
