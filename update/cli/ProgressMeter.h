// The one-line progress bar of a terminal: percent, bytes sent of total,
// rate, time left and the section being sent, redrawn at most ten times a
// second.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kMinRedraw{100};

    // The line to draw now, or nothing when the last redraw is too recent.
    // The last position (sent == total) is always drawn.
    std::optional<std::string> Update(uint64_t sent, uint64_t total, bool bootSection,
                                      Clock::time_point now);
    void Reset() { *this = ProgressMeter(); }

    static std::string Format(uint64_t sent, uint64_t total, bool bootSection,
                              double bytesPerSecond);

private:
    std::optional<Clock::time_point> m_start;
    std::optional<Clock::time_point> m_lastDraw;
};
