// Arbitrary bytes as a gamepad firmware file: the check must never read outside them, must give
// one of its result codes, and must only call valid an image that meets every rule.
#include "core/Crc32.h"
#include "core/FirmwareCheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    using namespace tarnwick;
    const FirmwareCheckResult result = CheckFirmwareBytes(pData, nSize);
    if (result.nResult == CHECK_OK) {
        const size_t nInfo = static_cast<size_t>(pData[12]) * 256;
        if (nSize < static_cast<size_t>(FIRMWARE_MIN_LENGTH) ||
            nSize > static_cast<size_t>(FIRMWARE_MAX_LENGTH) || nSize < nInfo + 20 ||
            (pData[12] != 'N' && pData[12] != 'R') || (pData[10] != '0' && pData[10] != ',') ||
            pData[nInfo + 12] != pData[10] || pData[nInfo + 14] != pData[12] ||
            result.nCrc != Crc32(pData, nSize) || result.strCheckSum.size() != 8 ||
            result.strVersion.empty() || !result.strMessage.empty()) {
            std::abort();
        }
    } else if (result.nResult < CHECK_MARKER_B_MISMATCH || result.nResult > CHECK_BAD_LENGTH ||
               result.strMessage.empty() || !result.strVersion.empty()) {
        std::abort();
    }
    return 0;
}
