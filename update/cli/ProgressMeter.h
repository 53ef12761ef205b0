// The one-line progress bar of a terminal: bar, percent, what is being done
// (or how long the receiver has made no progress), bytes sent of total, time
// left and rate, fitted to the terminal's width and redrawn at most ten
// times a second. Sent never shows above total.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

enum class ProgressPhase {
    Writing,     // the main section
    Erasing,     // the boot loader erases the flash for the boot section
    WritingBoot, // the boot section, through the boot loader
};

const char* ProgressPhaseText(ProgressPhase phase);

class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kMinRedraw{100};

    // The line to draw now, or nothing when the last redraw is too recent.
    // The last position (sent == total) and a new phase are always drawn.
    // stalledSeconds > 0: the receiver has made no progress for that long,
    // which the line says in place of the phase.
    std::optional<std::string> Update(uint64_t sent, uint64_t total, ProgressPhase phase,
                                      int columns, Clock::time_point now, int stalledSeconds = 0);
    // The last line again, fitted to a new width (nothing before the first).
    std::optional<std::string> Redraw(int columns) const;
    void Reset() { *this = ProgressMeter(); }

    // A line that leaves the last column free (a terminal may wrap a full
    // line); parts are dropped as the width shrinks: the rate first, then
    // the time left, the byte counts, the bar and the phase's longer words.
    static std::string Format(uint64_t sent, uint64_t total, ProgressPhase phase,
                              double bytesPerSecond, int columns, int stalledSeconds = 0);

private:
    std::optional<Clock::time_point> m_start;
    std::optional<Clock::time_point> m_lastDraw;
    std::optional<ProgressPhase> m_lastPhase;
    int m_stalledSeconds = 0;
    uint64_t m_sent = 0;
    uint64_t m_total = 0;
    double m_rate = 0;
};
