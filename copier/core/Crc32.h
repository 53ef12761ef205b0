#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), the checksum the dialog shows for a
// firmware file. Pass the previous result as nCrc to continue over a further block; 0 starts anew.
uint32_t Crc32(const void* pData, size_t nLength, uint32_t nCrc = 0);

} // namespace tarnwick
