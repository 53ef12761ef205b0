// The moments of a two-section update at which the close tables end the
// window, and how each moment is recognised: by a report going out, or by
// the text of the prompt that is open.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Packets.h"
#include "res/Language.h"
#include "res/resource.h"

namespace close_moments {

enum class Moment {
    Start,
    FirstScan,
    FileDialog,
    Confirmation,
    MidFirstSection,
    EndOfFirstSection,
    EraseWaits,
    MidBootSection,
    SuccessPrompt,
};

struct Row {
    const char* name;
    Moment moment;
    bool imageSent; // all of the image reached the receiver before the close
};

inline constexpr Row kRows[] = {
    {"at start", Moment::Start, false},
    {"during the first scan", Moment::FirstScan, false},
    {"in the file dialog", Moment::FileDialog, false},
    {"at the confirmation", Moment::Confirmation, false},
    {"mid first section", Moment::MidFirstSection, false},
    // The close comes while the chunk that ends the first section is being
    // written: the erase that would follow is not sent.
    {"at the end of the first section", Moment::EndOfFirstSection, false},
    {"during the erase waits", Moment::EraseWaits, false},
    {"mid boot section", Moment::MidBootSection, false},
    {"in the success prompt", Moment::SuccessPrompt, true},
};

// A second for the workers, plus one write stuck in the kernel for its USB
// time-out: the bound that closing promises.
inline constexpr auto kCloseBound = std::chrono::seconds(6);

// Counts the reports going out; true for the one that reaches the moment.
class WriteMoments {
public:
    // firstSectionChunks: the 32-byte chunks of the image's first section.
    WriteMoments(Moment moment, int firstSectionChunks)
        : m_moment(moment), m_firstSectionChunks(firstSectionChunks) {}

    bool Reached(const uint8_t* r, std::size_t n) {
        if (n < 11)
            return false;
        if (r[3] == FIRMWARE_FRAME && r[6] == SET_FIRMWARE_DATA) {
            ++m_dataChunks;
            return (m_dataChunks == 4 && m_moment == Moment::MidFirstSection) ||
                   (m_dataChunks == m_firstSectionChunks && m_moment == Moment::EndOfFirstSection);
        }
        if (IsBootCommand(r, BOOT_ERASE))
            return ++m_erasePackets == 2 && m_moment == Moment::EraseWaits;
        if (IsBootCommand(r, BOOT_WRITE))
            return ++m_bootWrites == 2 && m_moment == Moment::MidBootSection;
        return false;
    }

private:
    static bool IsBootCommand(const uint8_t* r, uint16_t cmd) {
        return r[3] == BOOT_FRAME && r[9] == (cmd >> 8) && r[10] == (cmd & 0xFF);
    }

    Moment m_moment;
    int m_firstSectionChunks;
    int m_dataChunks = 0;
    int m_erasePackets = 0;
    int m_bootWrites = 0;
};

// True when the prompt with this text is the one the moment closes in.
inline bool IsMomentPrompt(Moment moment, const std::wstring& text) {
    switch (moment) {
    case Moment::FirstScan:
        return text == LoadLangString(IDS_ALREADY_LATEST);
    case Moment::Confirmation:
        return text.rfind(L"Update firmware version", 0) == 0;
    case Moment::SuccessPrompt:
        return text == L"Firmware upgraded successful!";
    default:
        return false;
    }
}

} // namespace close_moments
