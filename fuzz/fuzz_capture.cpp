// Arbitrary bytes as a capture file: the parser refuses them with a line
// number or reads them, and whatever it reads is written back as lines that
// read the same again.
#include <cstdlib>
#include <string>
#include <string_view>

#include "hid/capture/HidCapture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    capture::Capture cap;
    std::string error;
    if (!capture::ParseCapture(text, &cap, &error)) {
        if (error.rfind("line ", 0) != 0)
            std::abort(); // every refusal names its line
        return 0;
    }
    std::string written = capture::HeaderLine() + "\n";
    for (const capture::Event& e : cap.events)
        written += capture::FormatEvent(e) + "\n";
    capture::Capture again;
    if (!capture::ParseCapture(written, &again, &error) || again.events.size() != cap.events.size())
        std::abort();
    std::string rewritten = capture::HeaderLine() + "\n";
    for (const capture::Event& e : again.events)
        rewritten += capture::FormatEvent(e) + "\n";
    if (rewritten != written)
        std::abort();
    return 0;
}
