/*
 * Keeps the bytes of an unfinished report from call to call, so reads of 100 and 28 bytes yield
 * one 64-byte report each, in the order they came.
 */
#include "sim/ReportStream.h"

#include <algorithm>

namespace sim {

std::vector<Report> ReportStreamSplitter::Feed(const uint8_t* bytes, std::size_t n) {
    std::vector<Report> reports;
    while (n > 0) {
        const std::size_t take = std::min(n, kReportSize - m_fill);
        std::copy_n(bytes, take, m_partial.begin() + static_cast<std::ptrdiff_t>(m_fill));
        m_fill += take;
        bytes += take;
        n -= take;
        if (m_fill == kReportSize) {
            reports.push_back(m_partial);
            m_fill = 0;
        }
    }
    return reports;
}

} // namespace sim
