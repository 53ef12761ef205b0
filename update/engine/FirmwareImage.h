// The *.dat firmware image: one or two sections, each a 28-byte header of
// seven little-endian words (version, flash address, data length, four words
// passed on to the receiver) followed by its data. The second ("AT") section
// is written through the boot loader and must end exactly at the end of file.
//
// The state lives in g_pUpdateDlg (m_strFilePathName, m_FileHeader,
// m_pFirmwareFile, m_FirmwareData, the section words, m_SendOffset).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr uint32_t FIRMWARE_CHUNK_SIZE = 32;
constexpr uint32_t VERSION_UNREADABLE = 0xFFFFFFFF; // shown as "?"

// Sum of the data lengths of all sections, measured at the first data request.
extern uint32_t g_TotalLength;
// Set while the AT section is being sent.
extern uint32_t g_bATSection;

// Reads the first 28 bytes into m_FileHeader, takes the section words from
// them and sets m_SendOffset to 0. False when the file cannot be opened.
bool ReadFirstHeader();

// The total data length of the image, or 0 when the file cannot be opened or
// its sections do not fit it.
uint32_t GetFirmwareTotalLength();

// The walk behind GetFirmwareTotalLength over an open image: the sum of the
// sections' data lengths, or 0 when they do not fit the file.
uint32_t MeasureFirmwareImage(FILE* file);
// The AT section's header is taken when its version is not 0 and its data
// (starting at dataStart) ends exactly at the end of the file.
bool ATHeaderFits(const uint8_t* header, uint64_t dataStart, uint64_t fileSize);

// m_SectionVersion, m_SectionAddress, m_SectionLength from words 0, 1, 2.
void LoadSectionHeader(const uint8_t* header);

// Opens the image into m_pFirmwareFile and positions it at the first data
// byte; false when it cannot be opened.
bool OpenFirmwareData();
// Up to 32 bytes from m_pFirmwareFile into m_FirmwareData; the count read.
uint32_t ReadFirmwareChunk();
// Closes m_pFirmwareFile if open.
void CloseFirmwareFile();

enum class ATSectionResult {
    Accepted,    // "update AT next": the section words now describe it; erase next
    ShortHeader, // "AT32 file err": treated as the end of the file
    Rejected,    // "AT header err": the session fails
};
// Takes the second header from the current position of m_pFirmwareFile.
ATSectionResult TakeATSection();

// The receiver's version: "?" for 0xFFFFFFFF, "V%0.2f" or "V%0.2f  Beta%d".
std::wstring FormatDeviceVersion(uint32_t version);
// The confirmation text for an image whose header word 0 is word0: string 31
// with a beta number, string 25 without. currentVersion fills the second
// number of language sets that show the receiver's version too.
std::wstring FormatFileVersionPrompt(uint32_t word0, uint32_t currentVersion);

uint32_t ReadLE32(const uint8_t* p);
