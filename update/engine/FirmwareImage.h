// The *.dat firmware image: one or two sections, each a 28-byte header of
// seven little-endian words (version, flash address, data length, four words
// passed on to the receiver) followed by its data. The second ("AT") section
// is written through the boot loader and must end exactly at the end of file.
//
// The file is read and checked once, into a plan (ImagePlan.h); the state
// of a transfer lives in the window (SessionWindow.h: m_strFilePathName,
// m_FileHeader, m_FirmwareData, the section words, m_SendOffset) and the
// ledger.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

constexpr std::size_t FIRMWARE_HEADER_SIZE = 28;
constexpr uint32_t FIRMWARE_CHUNK_SIZE = 32;
constexpr uint32_t VERSION_UNREADABLE = 0xFFFFFFFF; // shown as "?"
constexpr uint32_t VERSION_UNKNOWN = 0x5A5A5A5A;    // the receiver has not told it yet

// Sum of the data lengths of all sections, taken from the plan at the first data request.
extern uint32_t g_TotalLength;
// Set while the AT section is being sent.
extern uint32_t g_bATSection;

// The receiver's version: "?" for 0xFFFFFFFF, "V%0.2f" or "V%0.2f  Beta%d".
std::wstring FormatDeviceVersion(uint32_t version);
// The confirmation text for an image whose header word 0 is word0: string 31
// with a beta number, string 25 without. currentVersion fills the second
// number of language sets that show the receiver's version too ("?" while
// the receiver has not told it). The strings come from loadString, or from
// the chosen language set.
std::wstring FormatFileVersionPrompt(uint32_t word0, uint32_t currentVersion,
                                     const std::function<std::wstring(int)>& loadString);
std::wstring FormatFileVersionPrompt(uint32_t word0, uint32_t currentVersion);

uint32_t ReadLE32(const uint8_t* p);
