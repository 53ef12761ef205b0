// Arbitrary received frames handed to an update session, judged by the
// tests' oracle (SessionOracle.h) from what reached a virtual receiver: no
// end over a partial flash, success only over the whole image, nothing for
// an image that breaks the format, progress never above 100.
//
// Input: byte 0 picks the image (bit 0: the fuzzer's own bytes, else a fixed
// image of two sections) and the answer to the confirmation (bit 7: cancel);
// with its own image, bytes 1 and 2 give its length; the rest is cut into
// 63-byte frames, each handed to OnRecvPacket after the receiver's VERIFY_OK.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "NullWindow.h"
#include "SessionOracle.h"
#include "common/PublicFunc.h"
#include "common/Trace.h"
#include "engine/Packets.h"
#include "engine/Session.h"
#include "sim/VirtualHidPlatform.h"

namespace {

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> FixedImage() {
    // Two sections: 64 data bytes, then 40 through the boot loader.
    std::vector<uint8_t> image(28 + 64 + 28 + 40);
    PutLE32(image.data(), 105);
    PutLE32(image.data() + 8, 64);
    for (std::size_t i = 28; i < 92; ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    PutLE32(image.data() + 92, 0x00010203);
    PutLE32(image.data() + 96, 0x20000);
    PutLE32(image.data() + 100, 40);
    for (std::size_t i = 120; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13);
    return image;
}

// A window whose progress positions are kept for the oracle.
class FuzzWindow : public NullWindow {
public:
    using NullWindow::NullWindow;
    void SetProgressPos(int pos) override { progress.push_back(pos); }
    std::vector<int> progress;
};

struct Fixture {
    Fixture() {
        trace::SetSink([](const std::string&) {});
        SetEraseWaitForTesting(0);
        char name[] = "/tmp/fuzz_session_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        path = name;
    }
    std::string path;
};

Fixture& TheFixture() {
    static Fixture* fixture = [] {
        auto* f = new Fixture;
        std::atexit([] { unlink(TheFixture().path.c_str()); });
        return f;
    }();
    return *fixture;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Fixture& fixture = TheFixture();
    std::size_t at = 1;
    std::vector<uint8_t> image = FixedImage();
    if (data[0] & 0x01) {
        if (size < 3)
            return 0;
        const std::size_t want = data[1] | (std::size_t{data[2]} << 8);
        const std::size_t n = want < size - 3 ? want : size - 3;
        image.assign(data + 3, data + 3 + n);
        at = 3 + n;
    }
    if (!WriteFile(fixture.path, image))
        std::abort();

    sim::ReceiverKnobs knobs;
    knobs.stayInUpdateMode = true;
    auto platform = std::make_shared<sim::VirtualHidPlatform>(knobs);
    {
        FuzzWindow w(platform);
        w.m_chosenFile = Utf8ToWide(fixture.path);
        w.m_promptAnswer = (data[0] & 0x80) ? PromptAnswer::Cancel : PromptAnswer::Ok;
        w.m_Hid.SetDevicePath(sim::VirtualHidPlatform::kBootPath);
        g_DeviceType = DEVICE_TYPE_BOOT;
        if (!w.m_Hid.OpenDevicePath())
            std::abort();
        ResetSessionState();
        BeginSessionResult();
        BeginSessionState();
        g_bUpdateOver = 0;
        // The session as its thread starts it, then the receiver's frames.
        SendShortFrame(SessionLink(), UPDATE_REQUEST, 0);
        const uint8_t verify[63] = {0x00, VERIFY_OK, 0x01, 0x00, 0x00};
        OnRecvPacket(verify);
        for (; at < size && !g_bUpdateOver; at += 63) {
            uint8_t frame[63] = {};
            std::memcpy(frame, data + at, size - at < 63 ? size - at : 63);
            OnRecvPacket(frame);
        }
        const sim::VirtualReceiver rx = platform->ReceiverSnapshot();
        oracle::Observed o;
        o.succeeded = GetSessionResult().outcome == SessionOutcome::Succeeded;
        o.flash = &rx.Flash();
        o.headers = rx.Counters().headers;
        o.dataOut = rx.Counters().dataChunks + rx.Counters().bootWrites;
        o.ends = rx.Counters().ends;
        o.progress = w.progress;
        const std::string broken = oracle::Judge(image, o);
        if (!broken.empty()) {
            std::fprintf(stderr, "oracle: %s\n", broken.c_str());
            std::abort();
        }
        w.m_Hid.CloseDevice();
    }
    return 0;
}
