/*
 * Plays the receiver's part in a firmware update, one output report at a time. OnOutputReport has
 * Parse turn the bytes into a frame, which Act passes to the handler for its kind; handlers change
 * the phase and the flash model and collect answers in m_out. The knobs can then drop those
 * answers or put faulty frames before them. A normal session goes from Verified through Receiving
 * to FirstComplete and, with an AT section, on through Erasing and BootWriting to AllWritten.
 * Breaches of format or order are recorded as violations, and many of them do not stop the
 * session.
 */
#include "sim/VirtualReceiver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "common/Trace.h"

namespace sim {

// A complete frame as the handlers see it. data is the payload without frame or packet header; the
// boot fields are filled for boot packets alone.
struct VirtualReceiver::Parsed {
    enum class Kind { None, Short, Firmware, Boot };
    Kind kind = Kind::None;
    uint8_t type = 0;
    uint8_t cmd = 0;
    std::vector<uint8_t> data;
    uint16_t bootCmd = 0;
    uint32_t bootLength = 0;
    uint32_t bootAddress = 0;
};

namespace {

std::string Format(const char* fmt, ...) VELMOR_PRINTF_FORMAT(1, 2);
std::string Format(const char* fmt, ...) {
    // vsnprintf cuts longer text at 255 characters, so this suits short messages.
    // Violation::ToString adds the report's bytes one by one for that reason.
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The phrases are worded to follow "while" in the violation texts.
const char* PhaseName(ReceiverPhase phase) {
    switch (phase) {
    case ReceiverPhase::Idle:
        return "no session";
    case ReceiverPhase::Verified:
        return "header awaited";
    case ReceiverPhase::Receiving:
        return "first section in progress";
    case ReceiverPhase::FirstComplete:
        return "first section complete";
    case ReceiverPhase::Erasing:
        return "erasing";
    case ReceiverPhase::BootWriting:
        return "boot writes in progress";
    case ReceiverPhase::AllWritten:
        return "AT section complete";
    case ReceiverPhase::Failed:
        return "failure reported";
    }
    return "?";
}

// Clearing the low bits rounds correctly because the unit is a power of two: 0x8000 stays 0x8000,
// and 0x8001 becomes 0x10000.
uint32_t RoundUpToEraseUnit(uint32_t length) {
    return static_cast<uint32_t>((static_cast<uint64_t>(length) + kEraseUnit - 1) &
                                 ~static_cast<uint64_t>(kEraseUnit - 1));
}

} // namespace

// Gives a line such as "report #3 (order): erase while no session:" followed by the report's bytes
// in hex.
std::string Violation::ToString() const {
    std::string s = Format("report #%zu (%s): ", reportIndex,
                           kind == ViolationKind::Format ? "format" : "order");
    s += reason;
    s += ":";
    for (uint8_t b : bytes)
        s += Format(" %02X", b);
    return s;
}

VirtualReceiver::VirtualReceiver(ReceiverKnobs knobs) : m_knobs(knobs) {}

// Drops the phase, the open requests and a half-received split frame. Flash contents, violations
// and counters stay, so they can still be examined after a re-plug.
void VirtualReceiver::Replug() {
    m_unplugged = false;
    m_phase = ReceiverPhase::Idle;
    m_pendingFrame.clear();
    m_pendingTotal = 0;
    m_requestsOpen = 0;
}

std::string VirtualReceiver::ViolationsText() const {
    std::string s;
    for (const Violation& v : m_violations) {
        s += v.ToString();
        s += '\n';
    }
    return s;
}

// Works only while OnOutputReport is handling a report, whose bytes it copies. That report is
// already counted, hence the minus one: the first report has index 0.
void VirtualReceiver::Violate(ViolationKind kind, std::string reason) {
    Violation v;
    v.reportIndex = m_counters.reports - 1;
    v.bytes.assign(m_report, m_report + m_reportSize);
    v.kind = kind;
    v.reason = std::move(reason);
    m_violations.push_back(std::move(v));
}

// Returns the answers to this one report. The caller spaces them in time with AnswerDelay, which
// is set anew on each call.
std::vector<Report> VirtualReceiver::OnOutputReport(const uint8_t* report, std::size_t n) {
    m_answerDelay = std::chrono::microseconds{0};
    if (m_unplugged)
        return {};
    ++m_counters.reports;
    const bool recvFail = IsRecvFailReport(report, n);
    if (!recvFail) {
        ++m_counters.messages;
        // The message that triggers the unplug is neither parsed nor answered. The counter runs on
        // after Replug, so the same number does not strike twice.
        if (m_knobs.unplugAtMessage > 0 &&
            m_counters.messages == static_cast<uint64_t>(m_knobs.unplugAtMessage)) {
            m_unplugged = true;
            return {};
        }
    }

    // Borrowed from the caller for Violate, and cleared again before returning.
    m_report = report;
    m_reportSize = n;
    m_out.clear();
    m_repeating = false;
    m_answerDelay = m_knobs.reportLatency;

    Parsed p;
    // Parse returns false for a rejected report, but also for a piece of a split frame that is not
    // complete yet.
    if (Parse(report, n, p))
        Act(p);

    // With silentAfterMessage at 3, messages 1 to 3 are answered and the fourth is not. A
    // RECV_FAIL does not raise the count, so one that follows message 3 needs the second condition
    // to stay unanswered.
    const bool silent =
        m_knobs.silentAfterMessage > 0 &&
        (m_counters.messages > static_cast<uint64_t>(m_knobs.silentAfterMessage) ||
         (recvFail && m_counters.messages == static_cast<uint64_t>(m_knobs.silentAfterMessage)));
    // Only the answers are dropped; the flash model and the phase have already moved on.
    if (silent)
        m_out.clear();

    // A repeated batch is neither counted nor altered again, as it already holds any extra frames
    // of the first time.
    if (!m_out.empty() && !m_repeating) {
        ++m_answerBatches;
        // A knob of 3 strikes at batches 3, 6 and 9; 0 turns it off.
        auto every = [this](int k) { return k > 0 && m_answerBatches % k == 0; };
        if (every(m_knobs.badByte0Every)) {
            // A data request but for its first byte. It bypasses AnswerDataRequest and so opens no
            // request.
            const uint8_t frame[] = {0x01, kTypeFirmwareFrame, 0x01, 0x00, kCmdReqFirmwareData};
            Answer(frame, sizeof frame);
            // Answer appends at the end; the rotation brings the new report to the front, so that
            // the tool meets it before the real answer.
            std::rotate(m_out.begin(), m_out.end() - 1, m_out.end());
        }
        if (every(m_knobs.garbageEvery)) {
            // The body length of 8 matches the bytes 4 to 11 filled below, so the frame is well
            // formed apart from its unknown type.
            uint8_t frame[12] = {0x00, 0x5A, 0x08, 0x00};
            for (int i = 4; i < 12; ++i)
                frame[i] = static_cast<uint8_t>(0xA5 ^ (m_answerBatches * 31 + i * 7));
            Answer(frame, sizeof frame);
            std::rotate(m_out.begin(), m_out.end() - 1, m_out.end());
        }
        // Saved with the extra frames included, so that a repeat brings the same reports.
        m_lastAnswer = m_out;
    }
    m_counters.answers += m_out.size();
    m_report = nullptr;
    m_reportSize = 0;
    // m_out has no promised content after the move; the next call clears it before use.
    return std::move(m_out);
}

// Records the first stray byte only, so one fault does not fill the list. Index i counts from the
// start of the report, not of the padding.
bool VirtualReceiver::CheckPadding(const uint8_t* r, std::size_t from) {
    for (std::size_t i = from; i < kReportSize; ++i) {
        if (r[i] != 0) {
            Violate(ViolationKind::Format,
                    Format("byte %zu after the frame is 0x%02X, not 0", i, r[i]));
            return false;
        }
    }
    return true;
}

// Returns true when out holds a complete frame. A violation alone does not mean false: small
// faults are recorded and the frame is still acted on.
bool VirtualReceiver::Parse(const uint8_t* report, std::size_t n, Parsed& out) {
    // Work on exactly 64 bytes; a report of another size is itself a fault.
    Report r{};
    // Short reports are filled up with zeros and long ones cut, so later reads at fixed offsets
    // stay inside r.
    std::copy_n(report, std::min(n, kReportSize), r.begin());
    if (n != kReportSize)
        Violate(ViolationKind::Format, Format("report of %zu bytes, not 64", n));
    if (n < 2)
        return false;
    if (r[0] != kOutputReportId) {
        Violate(ViolationKind::Format, Format("report id 0x%02X, not 0x81", r[0]));
        return false;
    }

    // While a split frame is open, a report counts as its next piece, whatever type it carries.
    // One of the wrong length ends the split frame and is not parsed as a new one.
    if (m_pendingTotal != 0) {
        // A further piece of a split data frame: only its length byte and bytes.
        const std::size_t left = m_pendingTotal - m_pendingFrame.size();
        // A frame of 107 bytes, 100 of them data, comes as pieces of 39, 39 and 29.
        const std::size_t want = std::min(left, kMaxPiece);
        if (r[1] != want) {
            Violate(ViolationKind::Format,
                    Format("piece of %u frame bytes where %zu were due", r[1], want));
            m_pendingFrame.clear();
            m_pendingTotal = 0;
            return false;
        }
        m_pendingFrame.insert(m_pendingFrame.end(), r.begin() + 2, r.begin() + 2 + want);
        CheckPadding(r.data(), 2 + want);
        if (m_pendingFrame.size() < m_pendingTotal)
            return false;
        out.kind = Parsed::Kind::Firmware;
        out.type = kTypeFirmwareFrame;
        out.cmd = kCmdSetFirmwareData;
        // The seven bytes skipped are the zero byte, type, body length (2), command and data
        // length (2).
        out.data.assign(m_pendingFrame.begin() + 7, m_pendingFrame.end());
        m_pendingFrame.clear();
        m_pendingTotal = 0;
        return true;
    }

    // Both layouts have their type in this byte: frames behind id, length and a zero byte, boot
    // packets as the third byte of their fixed head.
    if (r[3] == kTypeBootFrame)
        return ParseBoot(r.data(), out);
    return ParseFrame(r.data(), out);
}

bool VirtualReceiver::ParseFrame(const uint8_t* r, Parsed& out) {
    // Padding counts only once the length byte is known to be right.
    const std::size_t violations = m_violations.size();
    const bool ok = ParseFrameFields(r, out);
    // The 2 stands for the report id and the length byte, which the length does not include.
    if (m_violations.size() == violations)
        CheckPadding(r, 2 + r[1]);
    return ok;
}

bool VirtualReceiver::ParseFrameFields(const uint8_t* r, Parsed& out) {
    const std::size_t m = r[1];
    // Five bytes are the smallest frame: zero byte, type, body length and one body byte. 62 is
    // what remains of the report after its id and length byte.
    if (m < 5 || m > kReportSize - 2) {
        Violate(ViolationKind::Format, Format("length byte %zu", m));
        return false;
    }
    const uint8_t* frame = r + 2;
    if (frame[0] != 0x00) {
        Violate(ViolationKind::Format, Format("frame byte 0 is 0x%02X, not 0", frame[0]));
        return false;
    }
    out.type = frame[1];
    const uint16_t bodyLength = LoadLe16(frame + 2);

    auto lengthByteMustBe = [&](std::size_t want) {
        if (m == want)
            return true;
        Violate(ViolationKind::Format, Format("length byte %zu for a frame of %zu bytes", m, want));
        return false;
    };

    switch (out.type) {
    case kTypeUpdateRequest:
    case kTypeRecvFail:
        if (bodyLength != 1) {
            Violate(ViolationKind::Format,
                    Format("short frame with body length %u, not 1", bodyLength));
            return false;
        }
        if (!lengthByteMustBe(5))
            return false;
        // Recorded only; the frame still counts as an update request or RECV_FAIL.
        if (frame[4] != 0)
            Violate(ViolationKind::Format, Format("short frame argument 0x%02X, not 0", frame[4]));
        out.kind = Parsed::Kind::Short;
        return true;

    case kTypeFirmwareFrame:
        break;

    default:
        Violate(ViolationKind::Format,
                Format("frame type 0x%02X is not one the tool sends", out.type));
        return false;
    }

    out.cmd = frame[4];
    out.kind = Parsed::Kind::Firmware;
    const bool knownCmd = out.cmd == kCmdSetFirmwareData || out.cmd == kCmdSetFirmwareHeader ||
                          out.cmd == kCmdSetFirmwareEnd || out.cmd == kCmdGetFirmwareVersion;
    if (!knownCmd) {
        Violate(ViolationKind::Format, Format("unknown firmware command 0x%02X", out.cmd));
        return false;
    }
    if (bodyLength == 1) {
        if (out.cmd == kCmdSetFirmwareHeader) {
            Violate(ViolationKind::Format, "firmware header without data");
            return false;
        }
        return lengthByteMustBe(5); // a data frame without data is an empty chunk
    }
    // Between the bare command and a body of 3 there is no valid form, as the data length field
    // takes two bytes after the command.
    if (bodyLength < 3) {
        Violate(ViolationKind::Format, Format("firmware frame body length %u", bodyLength));
        return false;
    }
    const std::size_t dataLength = LoadLe16(frame + 5);
    // The 3 covers the command byte and the two bytes of the data length.
    if (bodyLength != dataLength + 3) {
        Violate(ViolationKind::Format,
                Format("body length %u does not fit data length %zu", bodyLength, dataLength));
        return false;
    }
    const std::size_t frameSize = dataLength + 7;
    switch (out.cmd) {
    case kCmdSetFirmwareData:
        // A full chunk of 32 data bytes makes exactly 39 frame bytes and fits one report; with 33
        // the frame is split.
        if (frameSize > kMaxPiece) {
            // Goes on in further reports.
            if (!lengthByteMustBe(kMaxPiece))
                return false;
            // The piece is kept with its frame header, since m_pendingTotal counts those seven
            // bytes too. False here means "not complete yet", without a violation.
            m_pendingFrame.assign(frame, frame + kMaxPiece);
            m_pendingTotal = frameSize;
            return false;
        }
        break;
    case kCmdSetFirmwareHeader:
        if (dataLength != kFirmwareHeaderSize) {
            Violate(ViolationKind::Format,
                    Format("firmware header of %zu bytes, not 28", dataLength));
            return false;
        }
        break;
    // End and version query have to use the one-byte body; even a data length field of 0 is
    // refused here.
    default:
        Violate(ViolationKind::Format, Format("command 0x%02X carries data", out.cmd));
        return false;
    }
    // Also keeps the copy below inside the report, because m was limited to 62 above.
    if (!lengthByteMustBe(frameSize))
        return false;
    out.data.assign(frame + 7, frame + frameSize);
    return true;
}

// Reads a 24-byte header whose fields after the head are big-endian, unlike the little-endian
// lengths of firmware frames. A wrong head, command or data length rejects the packet; the other
// faults are only recorded.
bool VirtualReceiver::ParseBoot(const uint8_t* r, Parsed& out) {
    const uint8_t* packet = r + 1; // the boot packet stands where a length byte would
    if (!std::equal(std::begin(kBootPacketHead), std::end(kBootPacketHead), packet)) {
        Violate(ViolationKind::Format, "boot packet bytes 0 to 7 are not 37 00 17 23 00 00 20 00");
        return false;
    }
    out.kind = Parsed::Kind::Boot;
    out.type = kTypeBootFrame;
    out.bootCmd = LoadBe16(packet + 8);
    const uint16_t argument = LoadBe16(packet + 10);
    const uint16_t dataLength = LoadBe16(packet + 12);
    const uint16_t reserved = LoadBe16(packet + 14);
    out.bootLength = LoadBe32(packet + 16);
    out.bootAddress = LoadBe32(packet + 20);

    std::size_t want = 0;
    if (out.bootCmd == kBootWrite) {
        want = kBootWriteData;
    } else if (out.bootCmd != kBootErase) {
        Violate(ViolationKind::Format, Format("unknown boot command %u", out.bootCmd));
        return false;
    }
    if (dataLength != want) {
        Violate(ViolationKind::Format, Format("boot command %u with data length %u, not %zu",
                                              out.bootCmd, dataLength, want));
        return false;
    }
    if (argument != 0)
        Violate(ViolationKind::Format, Format("boot argument %u, not 0", argument));
    if (reserved != 0)
        Violate(ViolationKind::Format,
                Format("boot packet bytes 14 and 15 are 0x%04X, not 0", reserved));
    if (out.bootCmd == kBootErase && (out.bootLength == 0 || out.bootLength % kEraseUnit != 0))
        Violate(ViolationKind::Format,
                Format("erase length 0x%X is not a multiple of 32 KiB", out.bootLength));
    // Padding starts at byte 57 after a write and at byte 25 after an erase, which carries no
    // data.
    CheckPadding(r, 1 + kBootHeaderSize + want);
    out.data.assign(packet + kBootHeaderSize, packet + kBootHeaderSize + want);
    return true;
}

void VirtualReceiver::Act(const Parsed& p) {
    switch (p.kind) {
    case Parsed::Kind::None:
        return;
    case Parsed::Kind::Short:
        if (p.type == kTypeRecvFail) {
            ++m_counters.recvFail;
            // The answer was held back when the first section became complete. Sent now, it counts
            // as a fresh answer and not as a repeat, so a later RECV_FAIL can bring it again.
            if (m_heldEnd) {
                // The tool is waiting instead of erasing: no AT section follows.
                m_heldEnd = false;
                AnswerEnd();
            } else if (m_knobs.repeatAnswerOnRecvFail) {
                // Copied, not moved, so that several RECV_FAIL frames in a row each get the same
                // answer.
                m_out = m_lastAnswer;
                m_repeating = true;
            }
            return;
        }
        ++m_counters.updateRequests;
        // An update request is taken in any phase and starts from an empty flash. Chunk and erase
        // counts begin again, so the knobs that use them apply per session, while the counters and
        // violations run on.
        m_flash = FlashModel{};
        m_phase = ReceiverPhase::Verified;
        m_completed = false;
        m_heldEnd = false;
        m_requestsOpen = 0;
        m_chunks = 0;
        m_eraseAnswers = 0;
        m_atLength = 0;
        m_nextWrite = 0;
        m_bootBytes = 0;
        {
            const uint8_t frame[] = {0x00, kTypeVerifyOk, 0x01, 0x00, 0x00};
            Answer(frame, sizeof frame);
        }
        return;
    case Parsed::Kind::Firmware:
        switch (p.cmd) {
        case kCmdGetFirmwareVersion: {
            ++m_counters.versionQueries;
            // The body length of 7 is the command, a data length of 4 and the version word. The
            // query is answered in any phase and does not change it.
            uint8_t frame[11] = {0x00, kTypeFirmwareFrame, 0x07, 0x00, kCmdGetFirmwareVersion, 0x04,
                                 0x00};
            StoreLe32(frame + 7, m_knobs.version);
            Answer(frame, sizeof frame);
            return;
        }
        case kCmdSetFirmwareHeader:
            ++m_counters.headers;
            // A second header in the same session is refused and leaves the first one in place.
            if (m_phase != ReceiverPhase::Verified) {
                Violate(ViolationKind::Order,
                        Format("firmware header while %s", PhaseName(m_phase)));
                return;
            }
            // Words 0 to 3 travel big-endian; keep them as the file has them.
            for (int w = 0; w < 4; ++w)
                StoreLe32(m_flash.header.data() + 4 * w, LoadBe32(p.data.data() + 4 * w));
            // The remaining 12 bytes are taken over unchanged. Parsing let only 28-byte headers
            // through, so the fixed offsets hold.
            std::copy(p.data.begin() + 16, p.data.end(), m_flash.header.begin() + 16);
            m_flash.headerReceived = true;
            m_phase = ReceiverPhase::Receiving;
            AnswerDataRequest();
            return;
        case kCmdSetFirmwareData:
            ++m_counters.dataChunks;
            // Added on top of the report latency before the chunk is looked at, so a chunk out of
            // order costs the same time.
            m_answerDelay += m_knobs.flashWriteLatency;
            OnData(p.data);
            return;
        case kCmdSetFirmwareEnd:
            ++m_counters.ends;
            OnEnd();
            return;
        }
        return;
    case Parsed::Kind::Boot:
        if (p.bootCmd == kBootErase) {
            ++m_counters.erasePackets;
            OnErase(p);
        } else {
            ++m_counters.bootWrites;
            m_answerDelay += m_knobs.flashWriteLatency;
            OnBootWrite(p);
        }
        return;
    }
}

// Counts the chunks of both sections in one row and returns whether to store this one. A first
// section of 100 bytes takes four chunks (32, 32, 32 and 4), so chunk 5 is the first boot write.
bool VirtualReceiver::TakeChunk() {
    ++m_chunks;
    // The chunk is not stored. If both knobs name the same chunk, the failure wins.
    if (m_knobs.failAtChunk > 0 && m_chunks == static_cast<uint64_t>(m_knobs.failAtChunk)) {
        const uint8_t frame[] = {0x00, kTypeFirmwareFrame, 0x01, 0x00, m_knobs.failCommand};
        Answer(frame, sizeof frame);
        m_phase = ReceiverPhase::Failed;
        return false;
    }
    if (m_knobs.endEarlyAtChunk > 0 && m_chunks == static_cast<uint64_t>(m_knobs.endEarlyAtChunk)) {
        const uint8_t frame[] = {0x00, kTypeFlashReply, 0x01, 0x00, kFlashReplyDone};
        Answer(frame, sizeof frame);
        // m_completed stays false, as only the end command sets it, so this early success does not
        // count as a completed session.
        m_phase = ReceiverPhase::Idle;
        return false;
    }
    return true;
}

// Stores a chunk of the first section and asks for the next, until the length in the header is
// reached. Size and request faults are recorded, but the data is kept.
void VirtualReceiver::OnData(const std::vector<uint8_t>& data) {
    if (m_phase == ReceiverPhase::FirstComplete) {
        // Kept, so that the flash check shows them as extra bytes.
        Violate(ViolationKind::Order, "data after the first section was complete");
        m_flash.firmwareData.insert(m_flash.firmwareData.end(), data.begin(), data.end());
        return;
    }
    if (m_phase != ReceiverPhase::Receiving) {
        Violate(ViolationKind::Order, Format("data chunk while %s", PhaseName(m_phase)));
        return;
    }
    // With duplicated requests two are open for each chunk taken, so an extra chunk sent for the
    // second one is no fault here.
    if (m_requestsOpen <= 0)
        Violate(ViolationKind::Order, "data chunk without a data request");
    else
        --m_requestsOpen;
    if (data.size() > kMaxChunk)
        Violate(ViolationKind::Order, Format("data chunk of %zu bytes, more than 32", data.size()));
    if (!TakeChunk())
        return;

    m_flash.firmwareData.insert(m_flash.firmwareData.end(), data.begin(), data.end());
    // Header word 2 is the section's length. Going past it also completes the section, and with a
    // length of 0 the first chunk does, even an empty one.
    if (m_flash.firmwareData.size() >= m_flash.HeaderWord(2)) {
        m_phase = ReceiverPhase::FirstComplete;
        // Nothing is sent now; a RECV_FAIL brings the answer, or an erase makes it needless.
        if (m_knobs.holdEndOfFirstSection)
            m_heldEnd = true;
        else
            AnswerEnd();
        return;
    }
    // Only the last chunk may be short, and that one has returned above.
    if (data.size() < kMaxChunk)
        Violate(ViolationKind::Order,
                Format("short chunk of %zu bytes before the section's end", data.size()));
    AnswerDataRequest();
}

void VirtualReceiver::OnErase(const Parsed& p) {
    if (m_phase == ReceiverPhase::BootWriting || m_phase == ReceiverPhase::AllWritten) {
        // Erased already: a tool that polled one answer behind asks again.
        if (p.bootAddress != m_eraseAddress)
            Violate(ViolationKind::Order,
                    Format("erase of 0x%X after the erase of 0x%X", p.bootAddress, m_eraseAddress));
        // No new data request goes with it: the one from the successful erase was already sent,
        // and a second would allow an extra write.
        AnswerBoot(kBootStatusDone, kBootErase);
        return;
    }
    if (m_phase != ReceiverPhase::FirstComplete && m_phase != ReceiverPhase::Erasing) {
        Violate(ViolationKind::Order, Format("erase while %s", PhaseName(m_phase)));
        return;
    }
    if (m_phase == ReceiverPhase::Erasing && p.bootAddress != m_eraseAddress)
        Violate(ViolationKind::Order,
                Format("erase address changed from 0x%X to 0x%X", m_eraseAddress, p.bootAddress));
    m_phase = ReceiverPhase::Erasing;
    // By erasing, the tool has moved on to the AT section, so the held answer must not follow
    // later.
    m_heldEnd = false;
    m_eraseAddress = p.bootAddress;
    ++m_eraseAnswers;
    // With eraseBusyTimes at 2 and eraseErrorTimes at 1, the first two packets are answered busy,
    // the third with an error and the fourth with done.
    if (m_eraseAnswers <= m_knobs.eraseBusyTimes) {
        AnswerBoot(kBootStatusBusy, kBootErase);
        return;
    }
    if (m_knobs.eraseErrorAlways ||
        m_eraseAnswers <= m_knobs.eraseBusyTimes + m_knobs.eraseErrorTimes) {
        AnswerBoot(kBootStatusError, kBootErase);
        return;
    }
    // Reached once per session, so polls answered busy or with an error leave no erased range
    // behind.
    m_flash.erased.push_back({p.bootAddress, p.bootLength});
    m_phase = ReceiverPhase::BootWriting;
    m_nextWrite = p.bootAddress;
    // The tool gets two reports for this packet: first the erase result, then the request for the
    // first write.
    AnswerBoot(kBootStatusDone, kBootErase);
    AnswerDataRequest();
}

// Checks one 32-byte write against the erase and the writes before it. Wrong addresses and lengths
// are recorded, yet the write is stored where it says, so the flash model shows what was sent.
void VirtualReceiver::OnBootWrite(const Parsed& p) {
    BootWrite w;
    w.address = p.bootAddress;
    w.sectionLength = p.bootLength;
    std::copy_n(p.data.begin(), w.data.size(), w.data.begin());

    if (m_phase != ReceiverPhase::BootWriting) {
        Violate(ViolationKind::Order, Format("boot write while %s", PhaseName(m_phase)));
        if (m_phase != ReceiverPhase::Failed)
            m_flash.bootWrites.push_back(w); // shows in the flash check
        return;
    }
    if (m_requestsOpen <= 0)
        Violate(ViolationKind::Order, "boot write without a data request");
    else
        --m_requestsOpen;
    if (p.bootAddress != m_nextWrite)
        Violate(ViolationKind::Order,
                Format("boot write to 0x%X, expected 0x%X", p.bootAddress, m_nextWrite));
    if (!m_flash.IsErased(p.bootAddress, kBootWriteData))
        Violate(ViolationKind::Order,
                Format("boot write to 0x%X outside the erased range", p.bootAddress));
    // 0 means that no write has set the length yet. The first one does, and it has to fit the
    // erase: a section of 0x8001 bytes needs 0x10000 erased.
    if (m_atLength == 0) {
        m_atLength = p.bootLength;
        // There is a last range, because BootWriting is entered only after OnErase has added one.
        const ErasedRange& erased = m_flash.erased.back();
        if (m_atLength == 0 || RoundUpToEraseUnit(m_atLength) != erased.length)
            Violate(ViolationKind::Order,
                    Format("section length 0x%X does not match the erase of 0x%X bytes", m_atLength,
                           erased.length));
    } else if (p.bootLength != m_atLength) {
        Violate(ViolationKind::Order,
                Format("boot write length field 0x%X after 0x%X", p.bootLength, m_atLength));
    }
    if (!TakeChunk())
        return;

    m_flash.bootWrites.push_back(w);
    // Counted from the address received, not the one expected, so a single jump gives one
    // violation instead of one for each later write.
    m_nextWrite = p.bootAddress + static_cast<uint32_t>(kBootWriteData);
    m_bootBytes += kBootWriteData;
    // Whole writes are counted: a section of 100 bytes is complete after four of them, 128 bytes
    // in all.
    if (m_bootBytes >= m_atLength) {
        m_phase = ReceiverPhase::AllWritten;
        AnswerEnd();
        return;
    }
    AnswerDataRequest();
}

// Completes the session if a section has just been finished. An end at another time is a
// violation, and either way the session is over and no answer is sent.
void VirtualReceiver::OnEnd() {
    if (m_phase == ReceiverPhase::FirstComplete || m_phase == ReceiverPhase::AllWritten) {
        m_completed = true;
        // Header word 0 is the image's version word, so later version queries report the new
        // firmware.
        if (m_knobs.adoptImageVersion && m_flash.headerReceived)
            m_knobs.version = m_flash.HeaderWord(0);
    } else
        Violate(ViolationKind::Order, Format("end while %s", PhaseName(m_phase)));
    m_phase = ReceiverPhase::Idle;
}

// Puts the input report id and the frame length before the frame. The rest of the report stays
// zero, and the frame may have at most 62 bytes.
void VirtualReceiver::Answer(const uint8_t* frame, std::size_t n) {
    Report r{};
    r[0] = kInputReportId;
    r[1] = static_cast<uint8_t>(n);
    std::copy_n(frame, n, r.begin() + 2);
    m_out.push_back(r);
}

// Each request sent allows one chunk or boot write; OnData and OnBootWrite use them up and report
// data that comes without one.
void VirtualReceiver::AnswerDataRequest() {
    const uint8_t frame[] = {0x00, kTypeFirmwareFrame, 0x01, 0x00, kCmdReqFirmwareData};
    const int times = m_knobs.duplicateDataRequests ? 2 : 1;
    for (int i = 0; i < times; ++i) {
        Answer(frame, sizeof frame);
        ++m_requestsOpen;
        ++m_counters.dataRequests;
    }
}

// Tells the tool that a section is complete. Depending on the knob this is a plain data request,
// which also counts as open, or the flash reply for success.
void VirtualReceiver::AnswerEnd() {
    if (m_knobs.endAnswer == EndAnswer::DataRequest) {
        AnswerDataRequest();
        return;
    }
    const uint8_t frame[] = {0x00, kTypeFlashReply, 0x01, 0x00, kFlashReplyDone};
    Answer(frame, sizeof frame);
}

// The body of 5 bytes is the command, the status and the echoed boot command, the last two
// big-endian as in the boot packets themselves.
void VirtualReceiver::AnswerBoot(uint16_t status, uint16_t command) {
    uint8_t frame[9] = {0x00, kTypeFirmwareFrame, 0x05, 0x00, kCmdBootAnswer};
    StoreBe16(frame + 5, status);
    StoreBe16(frame + 7, command);
    Answer(frame, sizeof frame);
}

} // namespace sim
