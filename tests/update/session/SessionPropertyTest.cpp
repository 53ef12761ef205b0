// Generated images × receiver behaviours × the file changing during the
// transfer, judged by an oracle that reads the file layout itself
// (SessionOracle.h). Each case comes from its seed; a failing case prints
// it. The normal run takes a fixed list of seeds; VELMOR_SESSION_SEEDS=N
// runs N more, from VELMOR_SESSION_SEED_BASE (default: the clock, printed).
#include "SessionFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "ObservedHidPlatform.h"
#include "SessionOracle.h"
#include "engine/TransferLedger.h"

namespace {

using Rng = std::mt19937;

uint32_t Pick(Rng& rng, uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A length near a boundary of the 32-byte chunks: every residue mod 32
// around 0, 32, 64, a few KiB, 64 KiB and the top of the range.
uint32_t Length(Rng& rng, uint32_t max) {
    const uint32_t bases[] = {0, 32, 64, 4096, 65536, max};
    const uint32_t base = bases[Pick(rng, 0, 5)];
    const int32_t delta = static_cast<int32_t>(Pick(rng, 0, 64)) - 32;
    const int64_t length = int64_t{base} + delta;
    return static_cast<uint32_t>(std::clamp<int64_t>(length, 0, max));
}

void AddSection(std::vector<uint8_t>& out, Rng& rng, uint32_t version, uint32_t address,
                uint32_t length, uint32_t lengthWord) {
    PutLE32(out, version);
    PutLE32(out, address);
    PutLE32(out, lengthWord);
    for (int w = 0; w < 4; ++w)
        PutLE32(out, rng());
    for (uint32_t i = 0; i < length; ++i)
        out.push_back(static_cast<uint8_t>(rng()));
}

std::vector<uint8_t> MakeImage(Rng& rng, std::string* what) {
    std::vector<uint8_t> out;
    const bool big = Pick(rng, 0, 7) == 0; // most images small: the run stays short
    const uint32_t max = big ? 70000 : 3000;
    const uint32_t first = Length(rng, max);
    const uint32_t kind = Pick(rng, 0, 9);
    const uint32_t version = Pick(rng, 0, 3) == 0 ? Pick(rng, 0, 0xFFFFFF) : 105;
    if (kind <= 3) { // two sections, the first mostly whole chunks
        const uint32_t aligned = Pick(rng, 0, 3) != 0 ? first - first % 32 : first;
        const uint32_t second = Length(rng, big ? 70000 - aligned : 3000);
        AddSection(out, rng, version, 0x4000, aligned, aligned);
        AddSection(out, rng, Pick(rng, 0, 9) == 0 ? 0 : 0x10203, 0x80000, second, second);
        *what = "two sections " + std::to_string(aligned) + " + " + std::to_string(second);
    } else if (kind <= 6) {
        AddSection(out, rng, version, 0x4000, first, first);
        *what = "one section " + std::to_string(first);
    } else if (kind == 7) {
        const uint32_t tail = Pick(rng, 1, 40);
        AddSection(out, rng, version, 0x4000, first, first);
        for (uint32_t i = 0; i < tail; ++i)
            out.push_back(static_cast<uint8_t>(rng()));
        *what = "one section " + std::to_string(first) + " + stray tail " + std::to_string(tail);
    } else if (kind == 8) {
        // A header whose length word is not what follows.
        const uint32_t said = Pick(rng, 0, 1) ? first + Pick(rng, 1, 100) : first / 2;
        AddSection(out, rng, version, 0x4000, first, said);
        *what = "length word " + std::to_string(said) + " over " + std::to_string(first);
    } else {
        const uint32_t cut = Pick(rng, 0, 40);
        AddSection(out, rng, version, 0x4000, first, first);
        out.resize(std::min<std::size_t>(out.size(), cut));
        *what = "cut to " + std::to_string(out.size()) + " bytes";
    }
    return out;
}

enum class Behaviour { Plain, Busy, EndEarly, Silent, Refuse, Unplug, Duplicate, Garbage };
const char* const kBehaviourNames[] = {
    "plain",         "erase busy", "early end",          "silent",
    "refused write", "unplug",     "duplicate requests", "garbage"};
enum class Change { None, Truncate, Extend, Replace };
const char* const kChangeNames[] = {"none", "truncated", "extended", "replaced"};

struct Case {
    std::vector<uint8_t> image;
    std::string imageText;
    Behaviour behaviour = Behaviour::Plain;
    int at = 0; // chunk, message or times
    sim::WriteRefusal refusal = sim::WriteRefusal::Error;
    bool flashReply = false;
    Change change = Change::None;
    int changeAt = 0; // the write before which the file changes
    std::vector<uint8_t> changed;

    std::string ToString(uint32_t seed) const {
        return "seed " + std::to_string(seed) + ": " + imageText + ", " +
               kBehaviourNames[static_cast<int>(behaviour)] + " at " + std::to_string(at) +
               (flashReply ? ", end answered by FLASH_REPLY" : "") + ", file " +
               kChangeNames[static_cast<int>(change)] + " before write " + std::to_string(changeAt);
    }
};

Case MakeCase(uint32_t seed) {
    Rng rng(seed);
    Case c;
    c.image = MakeImage(rng, &c.imageText);
    c.behaviour = static_cast<Behaviour>(Pick(rng, 0, 7));
    c.at = static_cast<int>(Pick(rng, 1, 40));
    if (c.behaviour == Behaviour::Busy)
        c.at = Pick(rng, 0, 3) == 0 ? 1000 : static_cast<int>(Pick(rng, 0, 12));
    if (c.behaviour == Behaviour::EndEarly) {
        // The receiver's early end takes a chunk without storing it and says the image is
        // complete. On the image's last chunk that is word for word the normal end: no host
        // can tell, so such a case would only test the receiver's honesty. It ends nothing.
        const oracle::Layout layout = oracle::ParseLayout(c.image);
        std::size_t chunks = 0;
        for (const oracle::Section& section : layout.sections)
            chunks += (section.data.size() + 31) / 32;
        if (layout.valid && static_cast<std::size_t>(c.at) == chunks)
            ++c.at;
    }
    c.refusal = static_cast<sim::WriteRefusal>(Pick(rng, 0, 2));
    c.flashReply = Pick(rng, 0, 1) == 1;
    c.change = static_cast<Change>(Pick(rng, 0, 3));
    c.changeAt = static_cast<int>(Pick(rng, 1, 60));
    switch (c.change) {
    case Change::None:
        break;
    case Change::Truncate:
        c.changed.assign(c.image.begin(),
                         c.image.begin() + Pick(rng, 0, static_cast<uint32_t>(c.image.size())));
        break;
    case Change::Extend:
        c.changed = c.image;
        for (uint32_t i = Pick(rng, 1, 100); i > 0; --i)
            c.changed.push_back(static_cast<uint8_t>(rng()));
        break;
    case Change::Replace: {
        std::string ignored;
        c.changed = MakeImage(rng, &ignored);
        break;
    }
    }
    return c;
}

bool WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class SessionPropertyTest : public SessionTest {
protected:
    int tally[2] = {}; // succeeded, failed
    void TearDown() override {
        SetStallBound(STALL_BOUND_WINDOW_MS);
        SessionTest::TearDown();
    }

    // One case; empty when the oracle is content.
    std::string Run(uint32_t seed) {
        const Case c = MakeCase(seed);
        sim::ReceiverKnobs knobs;
        knobs.stayInUpdateMode = true;
        knobs.endAnswer = c.flashReply ? sim::EndAnswer::FlashReply : sim::EndAnswer::DataRequest;
        switch (c.behaviour) {
        case Behaviour::Plain:
            break;
        case Behaviour::Busy:
            knobs.eraseBusyTimes = c.at;
            break;
        case Behaviour::EndEarly:
            knobs.endEarlyAtChunk = c.at;
            break;
        case Behaviour::Silent:
            knobs.silentAfterMessage = c.at;
            break;
        case Behaviour::Refuse:
            knobs.repeatAnswerOnRecvFail = true;
            break;
        case Behaviour::Unplug:
            knobs.unplugAtMessage = c.at;
            break;
        case Behaviour::Duplicate:
            knobs.duplicateDataRequests = true;
            break;
        case Behaviour::Garbage:
            knobs.garbageEvery = 3;
            knobs.badByte0Every = 5;
            break;
        }
        platform = std::make_shared<sim::VirtualHidPlatform>(knobs);
        if (c.behaviour == Behaviour::Refuse)
            platform->RefuseWrite(c.at, c.refusal, std::chrono::milliseconds(2));
        auto observed = std::make_shared<ObservedHidPlatform>(platform);
        const std::filesystem::path file = dir / "fw.dat";
        if (!WriteBytes(file, c.image))
            return "cannot write the image";
        int writes = 0;
        observed->OnWrite([&](const uint8_t*, std::size_t) {
            if (c.change != Change::None && ++writes == c.changeAt)
                WriteBytes(file, c.changed);
        });
        window = std::make_unique<ScriptedWindow>(observed);
        // What the file held when it was chosen is what was confirmed.
        std::vector<uint8_t> confirmed;
        window->OnFileDialog([&] { confirmed = ReadBytes(file); });
        window->InitialScan();
        if (!WaitForWorkers())
            return c.ToString(seed) + ": the version query did not end";
        // No receiver to press Update for (it went at the first message): no session, and
        // the result on record is an earlier case's.
        window->ChooseFile(Utf8ToWide(file.string()));
        window->AnswerPrompt(PromptAnswer::Ok);
        const bool started = window->OnBtnUpdate();
        if (!WaitForWorkers(30000)) {
            window->StopWorkers();
            return c.ToString(seed) + ": the session did not end";
        }
        SessionResult result = GetSessionResult();
        if (!started)
            result = SessionResult{};
        const sim::VirtualReceiver rx = platform->ReceiverSnapshot();
        oracle::Observed o;
        o.succeeded = result.outcome == SessionOutcome::Succeeded;
        o.flash = &rx.Flash();
        o.headers = rx.Counters().headers;
        o.dataOut = rx.Counters().dataChunks + rx.Counters().bootWrites;
        o.ends = rx.Counters().ends;
        o.progress = window->ProgressPositions();
        std::string verdict = oracle::Judge(confirmed, o);
        ++tally[o.succeeded ? 0 : 1];
        // A receiver that does nothing wrong, or only slowly, gets a valid
        // image whole, whatever happens to the file meanwhile.
        // (A receiver that asks twice for each chunk leaves stale requests
        // that an erase meets instead of its answer: one section only.)
        const oracle::Layout layout = oracle::ParseLayout(confirmed);
        const bool benign = c.behaviour == Behaviour::Plain || c.behaviour == Behaviour::Garbage ||
                            (c.behaviour == Behaviour::Duplicate && layout.sections.size() == 1) ||
                            (c.behaviour == Behaviour::Busy && c.at <= 12);
        if (verdict.empty() && benign && layout.valid && !o.succeeded)
            verdict = std::string("a valid image failed: ") + SessionFailureText(result.failure);
        window->StopWorkers();
        window.reset();
        platform.reset();
        return verdict.empty() ? "" : c.ToString(seed) + ": " + verdict;
    }
};

} // namespace

TEST_F(SessionPropertyTest, GeneratedSessions) {
    SetStallBound(300); // silence and endless busy end quickly
    std::vector<uint32_t> seeds;
    for (uint32_t seed = 1; seed <= 200; ++seed)
        seeds.push_back(seed);
    // Seeds a longer run once failed on: the receiver gone or its first write refused
    // during the first version question.
    for (uint32_t seed : {116734859u, 116734992u, 116735111u, 116735168u})
        seeds.push_back(seed);
    // A longer run (the fuzz stage) asks for more, from a base it prints.
    if (const char* count = std::getenv("VELMOR_SESSION_SEEDS")) {
        const char* baseText = std::getenv("VELMOR_SESSION_SEED_BASE");
        const uint32_t base =
            baseText ? static_cast<uint32_t>(std::strtoul(baseText, nullptr, 10))
                     : static_cast<uint32_t>(
                           std::chrono::system_clock::now().time_since_epoch().count());
        std::printf("further seeds from %u\n", base);
        for (uint32_t i = 0; i < std::strtoul(count, nullptr, 10); ++i)
            seeds.push_back(base + i);
    }
    for (uint32_t seed : seeds) {
        const std::string broken = Run(seed);
        EXPECT_EQ(broken, "");
    }
    // The seeds reach both ends.
    EXPECT_GT(tally[0], 40);
    EXPECT_GT(tally[1], 40);
}
