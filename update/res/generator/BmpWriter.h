// Writes pictures in the form the resources keep them: uncompressed 24-bit
// device-independent bitmaps, bottom-up, with the 40-byte info header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pixels as 0xRRGGBB, row by row from the top.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The complete file: 14-byte file header, 40-byte info header, rows from the
// bottom up, each padded to a multiple of four bytes.
std::vector<uint8_t> EncodeBmp24(const RgbPicture& picture);

bool WriteBmp24(const std::string& path, const RgbPicture& picture);
