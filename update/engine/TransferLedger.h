// What went out to the receiver whole, against the confirmed plan: each
// section's bytes once and in order, the boot section's erase, each boot
// write at its address, and the end. It alone decides that the end may go
// out (the whole plan went out) and that a session succeeded (the end went
// out whole after that). Progress and the stall watch read it.
//
// Written by the session's worker only; the counters for progress and the
// stall watch may be read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/ImagePlan.h"

class TransferLedger {
public:
    using Clock = std::chrono::steady_clock;

    // The next piece of the plan: data chunk or boot write.
    struct Piece {
        std::size_t section = 0;
        const uint8_t* data = nullptr;
        uint32_t n = 0;       // 1 to 32
        uint32_t address = 0; // a boot write's flash address
        bool boot = false;
    };

    // A session starts: no plan, nothing out, the stall clock restarts.
    void Reset();
    // The confirmed plan; from now on pieces go out against it.
    void Begin(std::shared_ptr<const ImagePlan> plan);
    // The session failed or stopped: nothing more goes out for it.
    void Close();

    // A transfer is under way: a plan, not closed, the end not yet out.
    bool Open() const;
    // The next piece; false when there is none (no open transfer, the plan
    // all out, or an erase is due first).
    bool NextPiece(Piece* piece) const;
    // The piece NextPiece gave went out whole.
    void NotePieceSent(const Piece& piece);
    // The section the pieces go to is out and a boot section follows whose
    // range is not erased yet.
    bool EraseDue() const;
    void NoteEraseDone();
    // Every section went out whole (and the boot section's range was erased).
    bool Complete() const;
    // The end went out whole after Complete(): the session succeeded.
    void NoteEndSent();
    bool EndSent() const { return m_endSent.load(); }

    const ImagePlan* Plan() const { return m_plan.get(); }
    uint64_t BytesSent() const { return m_bytesSent.load(); }
    uint64_t TotalBytes() const { return m_totalBytes.load(); }
    bool InBootSection() const { return m_inBoot.load(); }
    // BytesSent of TotalBytes in percent, 0 to 100.
    int Percent() const;

    // The stall watch: the receiver made progress (the session started, a
    // piece went out whole, the erase finished, the end went out).
    void NoteProgress();
    std::chrono::milliseconds SinceProgress() const;

private:
    std::shared_ptr<const ImagePlan> m_plan;
    std::size_t m_section = 0;  // the section pieces go to
    uint32_t m_sectionSent = 0; // its bytes out whole
    bool m_erased = false;      // the boot section's range
    bool m_closed = false;
    std::atomic<bool> m_endSent{false};
    std::atomic<uint64_t> m_bytesSent{0};
    std::atomic<uint64_t> m_totalBytes{0};
    std::atomic<bool> m_inBoot{false};
    std::atomic<int64_t> m_lastProgress{0}; // Clock ticks
};

extern TransferLedger g_TransferLedger;

// How long a session may go without progress before it fails; 0: no bound.
// The windows keep STALL_BOUND_WINDOW_MS; update-cli sets --stall-timeout.
constexpr uint32_t STALL_BOUND_WINDOW_MS = 60000;
void SetStallBound(uint32_t milliseconds);
uint32_t StallBound();
// The bound has passed without progress.
bool SessionStalled();
