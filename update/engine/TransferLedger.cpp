/*
 * Walks the confirmed plan with a cursor: a section and the bytes of it already out. NextPiece
 * reads the cursor without moving it and NotePieceSent moves it, so a piece not noted as sent is
 * offered again. At a boot section NextPiece gives nothing until NoteEraseDone, and NoteEndSent
 * counts only once Complete holds. The cursor is plain data for one worker, while the counters are
 * atomic for other threads.
 */
#include "engine/TransferLedger.h"

#include "engine/FirmwareImage.h"

TransferLedger g_TransferLedger;

namespace {

std::atomic<uint32_t> g_stallBoundMs{STALL_BOUND_WINDOW_MS};

} // namespace

void TransferLedger::Reset() {
    m_plan.reset();
    m_section = 0;
    m_sectionSent = 0;
    m_erased = false;
    m_closed = false;
    m_endSent = false;
    m_bytesSent = 0;
    m_totalBytes = 0;
    m_inBoot = false;
    NoteProgress();
}

void TransferLedger::Begin(std::shared_ptr<const ImagePlan> plan) {
    Reset();
    // A missing or refused plan leaves the ledger as Reset left it: not open, with Percent at 0.
    if (plan && plan->Ok()) {
        m_totalBytes = plan->totalLength;
        m_plan = std::move(plan);
    }
}

void TransferLedger::Close() {
    m_closed = true;
}

bool TransferLedger::Open() const {
    return m_plan && !m_closed && !m_endSent;
}

bool TransferLedger::NextPiece(Piece* piece) const {
    if (!Open() || m_section >= m_plan->sections.size() || EraseDue())
        return false;
    const ImageSection& s = m_plan->sections[m_section];
    if (m_sectionSent >= s.length)
        return false;
    const uint32_t left = s.length - m_sectionSent;
    piece->section = m_section;
    piece->data = m_plan->Data(m_section) + m_sectionSent;
    // With 32-byte chunks, a section of 70 bytes goes out as 32, 32 and 6, at offsets 0, 32 and
    // 64.
    piece->n = left < FIRMWARE_CHUNK_SIZE ? left : FIRMWARE_CHUNK_SIZE;
    piece->address = s.address + m_sectionSent;
    piece->boot = s.boot;
    return true;
}

void TransferLedger::NotePieceSent(const Piece& piece) {
    Piece expected;
    // Only the piece that was due counts; anything else is not the plan.
    if (!NextPiece(&expected) || expected.data != piece.data || expected.n != piece.n) {
        Close();
        return;
    }
    m_sectionSent += piece.n;
    m_bytesSent += piece.n;
    // After the last section the cursor stays at its end: NextPiece then finds nothing left, and
    // Complete recognises the finished plan by it.
    if (m_sectionSent == m_plan->sections[m_section].length &&
        m_section + 1 < m_plan->sections.size()) {
        ++m_section;
        m_sectionSent = 0;
        // A section that is not boot needs no erase and counts as erased; a boot section makes
        // EraseDue true.
        m_erased = !m_plan->sections[m_section].boot;
    }
    NoteProgress();
}

bool TransferLedger::EraseDue() const {
    return m_plan && !m_closed && m_section < m_plan->sections.size() &&
           m_plan->sections[m_section].boot && !m_erased;
}

void TransferLedger::NoteEraseDone() {
    if (!EraseDue())
        return;
    m_erased = true;
    m_inBoot = true;
    NoteProgress();
}

bool TransferLedger::Complete() const {
    if (!m_plan || m_closed)
        return false;
    const std::size_t last = m_plan->sections.size() - 1;
    return m_section == last && m_sectionSent == m_plan->sections[last].length &&
           (!m_plan->sections[last].boot || m_erased);
}

void TransferLedger::NoteEndSent() {
    if (!Complete() || m_endSent)
        return;
    m_endSent = true;
    NoteProgress();
}

int TransferLedger::Percent() const {
    const uint64_t total = m_totalBytes.load();
    const uint64_t sent = m_bytesSent.load();
    if (total == 0)
        return 0;
    // Rounds down, so 100 means everything is out: 2 of 3 bytes give 66.
    return static_cast<int>((sent < total ? sent : total) * 100 / total);
}

void TransferLedger::NoteProgress() {
    m_lastProgress = Clock::now().time_since_epoch().count();
}

std::chrono::milliseconds TransferLedger::SinceProgress() const {
    const Clock::time_point last{Clock::duration(m_lastProgress.load())};
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last);
}

void SetStallBound(uint32_t milliseconds) {
    g_stallBoundMs = milliseconds;
}

uint32_t StallBound() {
    return g_stallBoundMs.load();
}

bool SessionStalled() {
    const uint32_t bound = g_stallBoundMs.load();
    // A bound of 0 switches the watch off; with 60000, 59999 ms is not yet a stall and 60000 is.
    return bound != 0 && g_TransferLedger.SinceProgress() >= std::chrono::milliseconds(bound);
}
