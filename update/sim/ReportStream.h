// Cuts a byte stream (such as a pty carrying hidraw writes, where two queued
// reports can arrive in one read) back into 64-byte reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/VirtualReceiver.h"

namespace sim {

class ReportStreamSplitter {
public:
    // Takes the bytes just read; returns the reports they complete, in order.
    std::vector<Report> Feed(const uint8_t* bytes, std::size_t n);
    // Bytes of a report not yet complete.
    std::size_t Pending() const { return m_fill; }

private:
    Report m_partial{};
    std::size_t m_fill = 0;
};

} // namespace sim
