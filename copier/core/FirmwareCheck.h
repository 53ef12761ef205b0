#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// Result codes of the firmware file check.
enum : int32_t {
    CHECK_OK = 0,
    CHECK_CANNOT_OPEN = -1,
    CHECK_BAD_LENGTH = -2,
    CHECK_BAD_MARKER_A = -3,
    CHECK_BAD_MARKER_B = -4,
    CHECK_TAG_MISMATCH = -5,
    CHECK_MARKER_A_MISMATCH = -6,
    CHECK_MARKER_B_MISMATCH = -7,
};

inline constexpr long FIRMWARE_MIN_LENGTH = 19984;  // 0x4E10
inline constexpr long FIRMWARE_MAX_LENGTH = 131071; // 0x1FFFF
inline constexpr int FIRMWARE_HEADER_SIZE = 16;
inline constexpr int FIRMWARE_INFO_SIZE = 20;

struct FirmwareCheckResult {
    int32_t nResult = CHECK_CANNOT_OPEN;
    std::string strVersion;  // "V%d.%02d", set when nResult is CHECK_OK
    std::string strCheckSum; // "%08X" of the CRC-32; empty when the file could not be buffered
    uint32_t nCrc = 0;
    std::string strMessage; // what the user must be told; empty when the file is valid
    int nErrno = 0;         // with CHECK_CANNOT_OPEN: the system's reason, 0 when it gave none
};

// What a result code means, in a few words (for lines beside the code, and the help text).
const char* CheckResultReason(int32_t nResult);

// Checks the size, the two markers and the info block of a gamepad firmware image held in memory.
// Never throws; any bytes are acceptable input.
FirmwareCheckResult CheckFirmwareBytes(const uint8_t* pData, size_t nLength);

// A firmware file read once: the bytes that were checked are the bytes a copy writes, so a file
// replaced after its check can never reach the gamepad unchecked.
struct FirmwareFile {
    FirmwareCheckResult check;
    std::vector<uint8_t> bytes; // the whole file when check.nResult is CHECK_OK, else empty
};

// Reads the file named strPath (the file name as the system spells it, bytes) once, reading no
// more than one byte past the largest valid length, and checks what it read.
FirmwareFile LoadFirmwareFile(const std::string& strPath);

// LoadFirmwareFile's verdict alone.
FirmwareCheckResult CheckFirmwareFile(const std::string& strPath);

} // namespace tarnwick
