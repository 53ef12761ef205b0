#include "ProgressMeter.h"

#include <cstdio>

namespace {

std::string Bytes(double n) {
    char text[32];
    if (n < 1024)
        std::snprintf(text, sizeof text, "%.0f B", n);
    else if (n < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", n / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", n / (1024 * 1024));
    return text;
}

} // namespace

std::optional<std::string> ProgressMeter::Update(uint64_t sent, uint64_t total, bool bootSection,
                                                 Clock::time_point now) {
    if (!m_start)
        m_start = now;
    const bool last = total != 0 && sent >= total;
    if (!last && m_lastDraw && now - *m_lastDraw < kMinRedraw)
        return std::nullopt;
    m_lastDraw = now;
    const double seconds = std::chrono::duration<double>(now - *m_start).count();
    const double rate = seconds > 0.05 ? static_cast<double>(sent) / seconds : 0.0;
    return Format(sent, total, bootSection, rate);
}

std::string ProgressMeter::Format(uint64_t sent, uint64_t total, bool bootSection,
                                  double bytesPerSecond) {
    constexpr int kWidth = 24;
    const uint64_t shown = total != 0 && sent > total ? total : sent;
    const int percent = total == 0 ? 0 : static_cast<int>(shown * 100 / total);
    const int filled = total == 0 ? 0 : static_cast<int>(shown * kWidth / total);
    std::string bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";

    char text[160];
    std::string left = "--:--";
    if (bytesPerSecond > 0 && total >= shown) {
        const uint64_t secs =
            static_cast<uint64_t>(static_cast<double>(total - shown) / bytesPerSecond + 0.5);
        char t[48];
        std::snprintf(t, sizeof t, "%llu:%02llu", static_cast<unsigned long long>(secs / 60),
                      static_cast<unsigned long long>(secs % 60));
        left = t;
    }
    std::snprintf(text, sizeof text, "%s %3d%%  %s / %s  %s/s  %s left  %s", bar.c_str(), percent,
                  Bytes(static_cast<double>(shown)).c_str(),
                  Bytes(static_cast<double>(total)).c_str(), Bytes(bytesPerSecond).c_str(),
                  left.c_str(), bootSection ? "boot" : "main");
    return text;
}
