// Write: a spread as PNG, its rows compressed by the engine's own deflate encoder.

#include "shared/Crew.h"
#include "write/Encoders.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace vornel::detail {
namespace {

constexpr std::size_t kMaxIdatBytes = 65535;

void putBigEndian32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

/// A PNG chunk whose data is parts, one after the other.
void putPngChunk(FdWriter& out, const char type[4], std::span<const BytePiece> parts)
{
    std::size_t length = 0;
    for (const BytePiece& part : parts)
        length += part.size();
    std::uint8_t head[8];
    putBigEndian32(head, std::uint32_t(length));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    out.put(head, 8);
    for (const BytePiece& part : parts) {
        crc = libdeflate_crc32(crc, part.data(), part.size());
        out.put(part.data(), part.size());
    }
    std::uint8_t tail[4];
    putBigEndian32(tail, crc);
    out.put(tail, 4);
}

/// The zlib stream in IDAT chunks of kMaxIdatBytes but the last, each made of the parts of the
/// stream's pieces it covers.
void putIdatChunks(FdWriter& out, const ZlibStream& zlib)
{
    std::vector<BytePiece> parts;
    const auto pieces = zlib.pieces();
    std::size_t piece = 0;
    std::size_t offset = 0;
    for (std::size_t left = zlib.size(); left > 0;) {
        parts.clear();
        const std::size_t length = std::min(kMaxIdatBytes, left);
        for (std::size_t wanted = length; wanted > 0;) {
            const std::size_t taken = std::min(wanted, pieces[piece].size() - offset);
            parts.push_back(pieces[piece].subspan(offset, taken));
            wanted -= taken;
            offset += taken;
            if (offset == pieces[piece].size()) {
                ++piece;
                offset = 0;
            }
        }
        putPngChunk(out, "IDAT", parts);
        left -= length;
    }
}

} // namespace

void encodePng(SpreadBuffer& spread, FdWriter& out, ZlibStream& zlib, const std::string& file,
               Crew* crew, const ComposeProgress* rowsFrom)
{
    if (!compressRows(spread, segmentsFor(spread), crew, zlib, file, rowsFrom))
        return;

    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    out.put(signature, sizeof signature);
    std::uint8_t ihdr[13];
    putBigEndian32(ihdr, std::uint32_t(spread.width()));
    putBigEndian32(ihdr + 4, std::uint32_t(spread.height()));
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // truecolour
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering
    ihdr[12] = 0; // no interlace
    const BytePiece header[1] = {ihdr};
    putPngChunk(out, "IHDR", header);
    putIdatChunks(out, zlib);
    putPngChunk(out, "IEND", {});
}

} // namespace vornel::detail
