// The virtual receiver: a device-side model of the receiver in update mode.
//
// It takes every output report exactly as it leaves on the wire (64 bytes,
// report id 0x81 first), parses it strictly, records every violation, keeps
// a flash model, and answers with 64-byte input reports (report id byte
// first) the way the receiver leads an update:
//
//   UPDATE_REQUEST        -> VERIFY_OK (and a fresh session: flash model cleared)
//   SET_FIRMWARE_HEADER   -> kept; a data request
//   SET_FIRMWARE_DATA     -> kept in order; a data request, or the end answer
//                            once the first section's length has arrived
//   BOOT_ERASE            -> busy / error answers as the knobs say, then
//                            "done" echoing the command and a data request
//   BOOT_WRITE            -> kept by address; a data request, or the end
//                            answer once the section's length is written
//   SET_FIRMWARE_END      -> the session is over; no answer
//   GET_FIRMWARE_VERSION  -> the version reply with Knobs::version
//   RECV_FAIL             -> counted; no answer (or the last answer again)
//
// The end answer is a data request or a FLASH_REPLY 0x32 (Knobs::endAnswer).
// The receiver cannot know whether an AT section follows the first one, so
// the chunk that completes the first section gets the end answer too; a tool
// that goes on with an erase meets it while it polls the erase (unless
// Knobs::holdEndOfFirstSection).
//
// Use without the HID platform (for instance behind a pty):
//
//   sim::VirtualReceiver rx(knobs);
//   for each 64-byte output report r read from the tool:
//       auto answers = rx.OnOutputReport(r.data(), r.size());
//       if (rx.Unplugged()) { remove the device; stop }
//       wait rx.AnswerDelay() (optional: models latency), then
//       write each answer (64 bytes, report id first) back to the tool.
//
// Not thread-safe: one caller at a time (VirtualHidPlatform locks around it).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/FlashModel.h"
#include "sim/ReceiverWire.h"

namespace sim {

using Report = std::array<uint8_t, kReportSize>;

enum class EndAnswer {
    DataRequest, // one more REQ_FIRMWARE_DATA
    FlashReply,  // FLASH_REPLY with 0x32
};

// A "message" below is an output report that is not a RECV_FAIL frame, so
// that knobs hit the same report however many read time-outs happened.
// Message and chunk numbers count from 1; 0 turns a knob off.
struct ReceiverKnobs {
    uint32_t version = 105; // the firmware version word (V1.05)

    // How long the receiver takes with each report before its answers can be
    // read; reports are handled one after another.
    std::chrono::microseconds reportLatency{0};
    // Added for each data chunk and boot write (slow flash).
    std::chrono::microseconds flashWriteLatency{0};

    int silentAfterMessage = 0; // no answers at all after this message
    // The device goes away as this message arrives: the message is not taken
    // (VirtualHidPlatform's Write of it returns Gone) and nothing after it is.
    int unplugAtMessage = 0;

    int failAtChunk = 0; // answer this chunk (data or boot write) with failCommand
    // Answer this chunk with FLASH_REPLY 0x32, the end of the session, as if
    // the image were complete; a later SET_FIRMWARE_END is out of order.
    int endEarlyAtChunk = 0;
    uint8_t failCommand = kCmdUpdateFail18; // kCmdUpdateFail15 or kCmdUpdateFail18

    int eraseBusyTimes = 0;  // answer "busy" to this many erase packets first
    int eraseErrorTimes = 0; // then status 1 to this many
    bool eraseErrorAlways = false;

    // Put a report ahead of every k-th answer: a frame of an unknown type, or
    // a data request whose frame byte 0 is 1 (the tool must ignore both).
    int garbageEvery = 0;
    int badByte0Every = 0;

    bool duplicateDataRequests = false; // every data request goes out twice
    EndAnswer endAnswer = EndAnswer::DataRequest;
    bool repeatAnswerOnRecvFail = false; // RECV_FAIL gets the last answer again

    // The chunk that completes the first section gets no answer at once: the
    // end answer goes out on the next RECV_FAIL (the tool is waiting, so no AT
    // section follows) and is dropped when an erase comes instead. Spares a
    // tool that erases the stray answer in its erase polling.
    bool holdEndOfFirstSection = false;

    // After a completed session the receiver runs the image it took: later
    // version queries answer with the image's version word (header word 0).
    // Off, it keeps reporting the version it had: another version than the
    // image's after the update.
    bool adoptImageVersion = false;

    // After a completed session a receiver restarts into its new firmware:
    // restartTime after the end frame it leaves update mode (removal; its
    // handles are gone) and comes back as a receiver that runs the latest
    // firmware, which answers nothing. stayInUpdateMode keeps it in update
    // mode instead (VirtualHidPlatform).
    bool stayInUpdateMode = false;
    std::chrono::milliseconds restartTime{500};
};

enum class ViolationKind {
    Format, // the report itself is malformed
    Order,  // a well-formed report at a point of the conversation where it does not belong
};

struct Violation {
    std::size_t reportIndex = 0; // counts every output report from 0
    std::vector<uint8_t> bytes;  // the report as received
    ViolationKind kind = ViolationKind::Format;
    std::string reason;
    std::string ToString() const;
};

struct ReceiverCounters {
    uint64_t reports = 0;  // every output report
    uint64_t messages = 0; // reports that are not RECV_FAIL frames
    uint64_t recvFail = 0;
    uint64_t updateRequests = 0;
    uint64_t versionQueries = 0;
    uint64_t headers = 0;
    uint64_t dataChunks = 0; // SET_FIRMWARE_DATA frames
    uint64_t erasePackets = 0;
    uint64_t bootWrites = 0;
    uint64_t ends = 0;         // SET_FIRMWARE_END frames
    uint64_t dataRequests = 0; // REQ_FIRMWARE_DATA sent (duplicates included)
    uint64_t answers = 0;      // input reports sent (injected ones included)
};

enum class ReceiverPhase {
    Idle,          // no session (or the last one ended)
    Verified,      // VERIFY_OK sent, header awaited
    Receiving,     // the first section's data is coming
    FirstComplete, // the first section is complete; the end or an erase may follow
    Erasing,       // erase packets are being answered
    BootWriting,   // erased; boot writes are coming
    AllWritten,    // the AT section is complete; the end awaited
    Failed,        // UPDATE_FAIL sent
};

class VirtualReceiver {
public:
    explicit VirtualReceiver(ReceiverKnobs knobs = {});

    // One output report as written (n should be 64). Returns the input
    // reports the receiver answers with, in order.
    std::vector<Report> OnOutputReport(const uint8_t* report, std::size_t n);

    // How long the answers of the last report take (latency knobs).
    std::chrono::microseconds AnswerDelay() const { return m_answerDelay; }

    // True once the unplug knob fired; every report after it is ignored.
    bool Unplugged() const { return m_unplugged; }
    // The device is back: a fresh start of the conversation (flash model,
    // counters and violations are kept).
    void Replug();

    const ReceiverKnobs& Knobs() const { return m_knobs; }
    void SetKnobs(const ReceiverKnobs& knobs) { m_knobs = knobs; }

    const FlashModel& Flash() const { return m_flash; }
    const std::vector<Violation>& Violations() const { return m_violations; }
    std::string ViolationsText() const;
    const ReceiverCounters& Counters() const { return m_counters; }
    ReceiverPhase Phase() const { return m_phase; }
    // True once a SET_FIRMWARE_END closed a session whose data was complete.
    bool SessionCompleted() const { return m_completed; }

private:
    struct Parsed;

    bool Parse(const uint8_t* r, std::size_t n, Parsed& out);
    bool ParseFrame(const uint8_t* r, Parsed& out);
    bool ParseFrameFields(const uint8_t* r, Parsed& out);
    bool ParseBoot(const uint8_t* r, Parsed& out);
    bool CheckPadding(const uint8_t* r, std::size_t from);
    void Act(const Parsed& p);
    void OnData(const std::vector<uint8_t>& data);
    void OnErase(const Parsed& p);
    void OnBootWrite(const Parsed& p);
    void OnEnd();
    bool TakeChunk(); // false when the chunk is answered with a failure

    void Violate(ViolationKind kind, std::string reason);
    void Answer(const uint8_t* frame, std::size_t n);
    void AnswerDataRequest();
    void AnswerEnd();
    void AnswerBoot(uint16_t status, uint16_t command);

    ReceiverKnobs m_knobs;
    FlashModel m_flash;
    std::vector<Violation> m_violations;
    ReceiverCounters m_counters;
    ReceiverPhase m_phase = ReceiverPhase::Idle;
    bool m_completed = false;
    bool m_unplugged = false;
    bool m_heldEnd = false;   // holdEndOfFirstSection: the end answer waits
    bool m_repeating = false; // the answers are the last ones again

    // The report being handled.
    const uint8_t* m_report = nullptr;
    std::size_t m_reportSize = 0;
    std::vector<Report> m_out;
    std::vector<Report> m_lastAnswer;
    std::chrono::microseconds m_answerDelay{0};
    uint64_t m_answerBatches = 0;

    // A split data frame waiting for its further pieces.
    std::vector<uint8_t> m_pendingFrame;
    std::size_t m_pendingTotal = 0;

    // Session.
    int64_t m_requestsOpen = 0; // data requests not yet answered by a chunk
    uint64_t m_chunks = 0;      // data chunks and boot writes this session
    int m_eraseAnswers = 0;
    uint32_t m_eraseAddress = 0;
    uint32_t m_atLength = 0; // length field of the first boot write
    uint32_t m_nextWrite = 0;
    uint64_t m_bootBytes = 0;
};

} // namespace sim
