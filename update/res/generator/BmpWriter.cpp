/*
 * Serialises a picture into a byte vector and writes that to disk in one go. The headers are put
 * together field by field, low byte first, so the result depends neither on struct padding nor on
 * the byte order of the host.
 */
#include "res/generator/BmpWriter.h"

#include <fstream>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMeter = 3780; // 96 DPI

} // namespace

std::vector<uint8_t> EncodeBmp24(const RgbPicture& picture) {
    // Rounds the row up to a multiple of four: a width of 9 gives 27 bytes, (27 + 3) & ~3 = 28. At
    // 3 rows the image takes 84 bytes and the file 54 + 84 = 138.
    const uint32_t stride = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(picture.height);
    const uint32_t offset = kFileHeaderSize + kInfoHeaderSize;

    std::vector<uint8_t> out;
    out.reserve(offset + imageSize);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);

    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<uint32_t>(picture.width));
    Put32(out, static_cast<uint32_t>(picture.height)); // positive: bottom-up
    Put16(out, 1);                                     // planes
    Put16(out, 24);                                    // bits per pixel
    Put32(out, 0);                                     // BI_RGB
    Put32(out, imageSize);
    Put32(out, kPixelsPerMeter);
    Put32(out, kPixelsPerMeter);
    Put32(out, 0);
    Put32(out, 0);

    for (int y = picture.height - 1; y >= 0; --y) {
        // The picture must hold width * height pixels, as nothing here checks it. The cast widens
        // the product before it is used as an offset.
        const uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x) {
            out.push_back(static_cast<uint8_t>(row[x]));       // blue
            out.push_back(static_cast<uint8_t>(row[x] >> 8));  // green
            out.push_back(static_cast<uint8_t>(row[x] >> 16)); // red
        }
        // Fills the gap up to the stride, one byte for a width of 9; without it the following rows
        // would be read shifted.
        for (uint32_t pad = static_cast<uint32_t>(picture.width) * 3; pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return out;
}

bool WriteBmp24(const std::string& path, const RgbPicture& picture) {
    const std::vector<uint8_t> bytes = EncodeBmp24(picture);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test after it also catches a late write error. A file
    // that could not be opened gives false as well.
    file.close();
    return static_cast<bool>(file);
}
