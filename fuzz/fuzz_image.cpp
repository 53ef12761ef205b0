// Arbitrary bytes as a firmware image: measure it, send its first section
// chunk by chunk and take the second section as a session would.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "FirmwareImage.h"
#include "NullWindow.h"
#include "PublicFunc.h"
#include "Trace.h"

namespace {

struct Fixture {
    Fixture() {
        trace::SetSink([](const std::string&) {});
        char name[] = "/tmp/fuzz_image_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        path = name;
        window.m_strFilePathName = Utf8ToWide(path);
    }
    ~Fixture() { unlink(path.c_str()); }
    std::string path;
    NullWindow window{nullptr};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    NullWindow& w = fixture.window;

    FILE* file = std::fopen(fixture.path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    if (!ReadFirstHeader())
        std::abort();
    g_TotalLength = GetFirmwareTotalLength();
    if (g_TotalLength == 0)
        return 0;
    if (g_TotalLength >= size)
        std::abort(); // the sections must fit the file
    g_bATSection = 0;
    if (!OpenFirmwareData())
        std::abort();
    while (w.m_SendOffset < g_TotalLength) {
        uint32_t n = ReadFirmwareChunk();
        if (n == 0 || n > FIRMWARE_CHUNK_SIZE)
            break;
        w.m_SendOffset += n;
        if (w.m_SendOffset >= g_TotalLength)
            break;
        if (w.m_SendOffset >= w.m_SectionLength && !g_bATSection) {
            ATSectionResult r = TakeATSection();
            if (r != ATSectionResult::Accepted)
                break;
            if (w.m_SendOffset + w.m_SectionLength > size)
                std::abort(); // an accepted section ends at the end of the file
        }
    }
    CloseFirmwareFile();
    return 0;
}
