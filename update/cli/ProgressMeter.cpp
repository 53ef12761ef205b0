/*
 * Builds the text of a one-line progress bar without printing it. Update limits how often a line
 * is produced, works out the average rate and remembers what it drew; Redraw fits those remembered
 * figures to another width. Both hand over to Format, which depends only on its arguments and
 * gives up details until a bar fits. The object has no lock, so its caller must serialize the
 * calls.
 */
#include "cli/ProgressMeter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMinBar = 10; // narrower bars say too little to be worth their room
constexpr int kMaxBar = 40;

// Takes a double because it formats rates as well as counts: 1536 gives "1.5 KiB".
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

std::string Join(const std::vector<std::string>& parts) {
    std::string line;
    for (const std::string& p : parts)
        line += (line.empty() ? "" : "  ") + p;
    return line;
}

} // namespace

const char* ProgressPhaseText(ProgressPhase phase) {
    switch (phase) {
    case ProgressPhase::Writing:
        return "writing";
    case ProgressPhase::Erasing:
        return "erasing";
    case ProgressPhase::WritingBoot:
        return "writing the boot section";
    }
    return "";
}

std::optional<std::string> ProgressMeter::Update(uint64_t sent, uint64_t total, ProgressPhase phase,
                                                 int columns, Clock::time_point now,
                                                 int stalledSeconds) {
    // The clock starts at the first call, so that call has no elapsed time and shows a rate of 0
    // and "--:--" left.
    if (!m_start)
        m_start = now;
    const bool last = total != 0 && sent >= total;
    // On the first call m_lastPhase is empty and differs from any phase, so a line is always
    // drawn. A changed stall time counts as a new phase too.
    const bool newPhase = m_lastPhase != phase || m_stalledSeconds != stalledSeconds;
    m_stalledSeconds = stalledSeconds;
    if (!last && !newPhase && m_lastDraw && now - *m_lastDraw < kMinRedraw)
        return std::nullopt;
    m_lastDraw = now;
    m_lastPhase = phase;
    const double seconds = std::chrono::duration<double>(now - *m_start).count();
    // The average since the start, not the current speed. Below 0.05 s the quotient would be wild
    // or a division by zero, so it stays 0.
    m_rate = seconds > 0.05 ? static_cast<double>(sent) / seconds : 0.0;
    // Stored only for a line that is drawn, so Redraw repeats the last visible figures and not
    // those of a skipped call.
    m_sent = sent;
    m_total = total;
    return Format(sent, total, phase, m_rate, columns, stalledSeconds);
}

std::optional<std::string> ProgressMeter::Redraw(int columns) const {
    if (!m_lastPhase)
        return std::nullopt;
    return Format(m_sent, m_total, *m_lastPhase, m_rate, columns, m_stalledSeconds);
}

std::string ProgressMeter::Format(uint64_t sent, uint64_t total, ProgressPhase phase,
                                  double bytesPerSecond, int columns, int stalledSeconds) {
    // At least 4 columns, the length of "100%".
    const int width = std::max(columns - 1, 4);
    const uint64_t shown = total != 0 && sent > total ? total : sent;
    const int percentValue = total == 0 ? 0 : static_cast<int>(shown * 100 / total);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", percentValue);

    std::string left = "--:--";
    // With a total of 0, shown may exceed it and the unsigned subtraction would wrap; the time
    // then stays "--:--".
    if (bytesPerSecond > 0 && total >= shown) {
        // Rounded to the nearest second. Minutes are not turned into hours: 3700 s reads "61:40".
        const uint64_t secs =
            static_cast<uint64_t>(static_cast<double>(total - shown) / bytesPerSecond + 0.5);
        char t[48];
        std::snprintf(t, sizeof t, "%llu:%02llu", static_cast<unsigned long long>(secs / 60),
                      static_cast<unsigned long long>(secs % 60));
        left = t;
    }
    // In the order they are given up.
    const std::vector<std::string> optional = {
        Bytes(static_cast<double>(shown)) + " / " + Bytes(static_cast<double>(total)),
        left + " left",
        Bytes(bytesPerSecond) + "/s",
    };
    const std::string phaseText = stalledSeconds > 0
                                      ? "stalled " + std::to_string(stalledSeconds) + " s"
                                      : std::string(ProgressPhaseText(phase));
    // keep runs from 3 down to 0 and drops the last optional part each time. At 80 columns, " 50%
    // writing  10.0 KiB / 20.0 KiB  0:05 left  2.0 KiB/s" has 56 characters and leaves 79 - 56 - 3
    // = 20 for the bar, 10 of them filled. At 60 columns nothing is left, so the rate goes and the
    // bar gets 11.
    for (std::size_t keep = optional.size() + 1; keep-- > 0;) {
        std::vector<std::string> parts = {percent, phaseText};
        parts.insert(parts.end(), optional.begin(), optional.begin() + keep);
        const std::string text = Join(parts);
        const int room = width - static_cast<int>(text.size()) - 3; // "[", "] "
        if (room >= kMinBar) {
            const int inner = std::min(room, kMaxBar);
            // Rounds down, so the bar is full only when shown reaches total.
            const int filled = total == 0 ? 0 : static_cast<int>(shown * inner / total);
            return "[" + std::string(filled, '#') + std::string(inner - filled, '.') + "] " + text;
        }
    }
    // Too narrow for a bar: the percent and as much of the phase as fits.
    std::string text = std::string(percent) + "  " + phaseText;
    // Only the long boot phase has a shorter wording; a stall text that does not fit gives way to
    // the percent alone.
    if (static_cast<int>(text.size()) > width && phase == ProgressPhase::WritingBoot &&
        stalledSeconds == 0)
        text = std::string(percent) + "  boot section";
    if (static_cast<int>(text.size()) > width)
        text = percent;
    return text.substr(0, static_cast<std::size_t>(width));
}
