// Write: a spread as BMP, 32 bits a pixel, bottom row first.

#include "write/Encoders.h"

#include <array>

namespace vornel::detail {
namespace {

// Writes the low bytes of value lowest first, whatever the machine's own byte order; bytes is at
// most 4, as a shift by 32 would be undefined. 54 in 4 bytes gives 36 00 00 00 in hex.
void putLittleEndian(std::uint8_t* out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = std::uint8_t(value >> (8 * i));
}

} // namespace

void encodeBmp(const SpreadBuffer& spread, FdWriter& out, ByteBuffer& rows)
{
    const std::uint32_t width = std::uint32_t(spread.width());
    const std::uint32_t height = std::uint32_t(spread.height());
    const std::uint32_t imageBytes = width * height * 4;
    // Fields not set below stay zero, which for the compression field means plain uncompressed
    // pixels.
    std::array<std::uint8_t, 54> header{};
    header[0] = 'B';
    header[1] = 'M';
    putLittleEndian(&header[2], 54 + imageBytes, 4);
    putLittleEndian(&header[10], 54, 4);
    putLittleEndian(&header[14], 40, 4);
    putLittleEndian(&header[18], width, 4);
    // A positive height declares the rows bottom-up, so the loop below must start from the last
    // one.
    putLittleEndian(&header[22], height, 4);
    putLittleEndian(&header[26], 1, 2);
    putLittleEndian(&header[28], 32, 2);
    putLittleEndian(&header[34], imageBytes, 4);
    out.put(header.data(), header.size());
    // Room for one row, refilled for each; at 4 bytes a pixel it needs no padding to BMP's 4-byte
    // row boundary.
    rows.resize(std::size_t(width) * 4);
    for (int y = spread.height() - 1; y >= 0; --y) {
        const std::uint8_t* rgb = spread.row(y);
        std::uint8_t* bgrx = rows.data();
        for (std::uint32_t x = 0; x < width; ++x) {
            bgrx[4 * x] = rgb[3 * x + 2];
            bgrx[4 * x + 1] = rgb[3 * x + 1];
            bgrx[4 * x + 2] = rgb[3 * x];
            bgrx[4 * x + 3] = 0;
        }
        out.put(bgrx, rows.size());
    }
}

} // namespace vornel::detail
