// Write: rows filtered with the PNG Sub filter and compressed into one zlib stream, in segments
// on several threads at once when a crew lends them.

#include "write/Deflate.h"

#include "vornel/Error.h"
#include "write/Deflater.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vornel::detail {
namespace {

/// A zlib header for deflate with a 32 KiB window and FLEVEL 3 (the level bits are informative
/// only), the check bits making the pair a multiple of 31.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0xDA};
constexpr std::size_t kAdlerBytes = 4;
constexpr std::uint32_t kAdlerBase = 65521;
constexpr std::size_t kMinSegmentBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxSegments = 64;

Deflater& threadDeflater(const std::string& file)
{
    thread_local std::unique_ptr<Deflater> deflater;
    if (!deflater) {
        try {
            deflater = std::make_unique<Deflater>();
        } catch (const std::bad_alloc&) {
            throw Error(ErrorKind::WriteFailed, file, Cause::OutOfMemory);
        }
    }
    return *deflater;
}

void putBigEndian32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

/// The Adler-32 of a run of bytes followed by one of secondLength bytes, from the two runs'.
std::uint32_t combineAdler(std::uint32_t first, std::uint32_t second, std::size_t secondLength)
{
    // a = 1 + the sum of the bytes; b = the sum of every a along the way. After the second run
    // a grows by its sum, and b by its own b plus the first a for each of its bytes, less the
    // 1 that the second run's a started from.
    const std::uint64_t n = secondLength % kAdlerBase;
    const std::uint64_t a1 = first & 0xFFFF, b1 = first >> 16;
    const std::uint64_t a2 = second & 0xFFFF, b2 = second >> 16;
    const std::uint64_t a = (a1 + a2 + kAdlerBase - 1) % kAdlerBase;
    const std::uint64_t b = (b1 + b2 + n * (a1 + kAdlerBase - 1)) % kAdlerBase;
    return std::uint32_t(b << 16 | a);
}

void filterSubRows(SpreadBuffer& pixels, int from, int to) noexcept
{
    const std::size_t rowBytes = std::size_t(pixels.width()) * 3;
    for (int y = from; y < to; ++y) {
        std::uint8_t* row = pixels.row(y);
        for (std::size_t x = rowBytes - 1; x >= 3; --x)
            row[x] = std::uint8_t(row[x] - row[x - 3]);
        row[-1] = 1;
    }
}

/// One run of whole rows, compressed into its own room.
struct Segment {
    int firstRow = 0;
    int endRow = 0;
    std::size_t room = 0;     ///< where its room begins in the stream's room
    std::size_t capacity = 0; ///< the room's size
    std::size_t size = 0;     ///< the compressed bytes
    std::uint32_t adler = 1;

    /// The rows' bytes in pixels, spare bytes included.
    std::span<const std::uint8_t> rows(const SpreadBuffer& pixels) const
    {
        return {pixels.row(firstRow) - 1, pixels.stride() * std::size_t(endRow - firstRow)};
    }
};

std::vector<Segment> planSegments(const SpreadBuffer& pixels, std::size_t count)
{
    const auto rows = std::size_t(pixels.height());
    count = std::clamp<std::size_t>(count, 1, rows);
    std::vector<Segment> segments(count);
    std::size_t at = sizeof kZlibHeader;
    for (std::size_t i = 0; i < count; ++i) {
        Segment& segment = segments[i];
        segment.firstRow = int(i * rows / count);
        segment.endRow = int((i + 1) * rows / count);
        segment.room = at;
        segment.capacity = Deflater::bound(segment.rows(pixels).size());
        at += segment.capacity;
    }
    return segments;
}

} // namespace

bool ZlibStream::compress(SpreadBuffer& pixels, std::size_t segments, Crew* crew,
                          const ComposeProgress* rowsFrom, const std::string& file)
{
    auto plan = planSegments(pixels, segments);
    const Segment& last = plan.back();
    std::uint8_t* room = roomFor(last.room + last.capacity + kAdlerBytes);
    auto compressSegment = [&](std::size_t i) {
        Segment& segment = plan[i];
        if (rowsFrom && !rowsFrom->waitFor(segment.endRow))
            return;
        filterSubRows(pixels, segment.firstRow, segment.endRow);
        const auto rows = segment.rows(pixels);
        segment.adler = libdeflate_adler32(1, rows.data(), rows.size());
        segment.size =
            threadDeflater(file).compress(rows, pixels.stride(), i + 1 == plan.size(),
                                          room + segment.room, crew ? crew->stop() : nullptr);
    };
    if (crew)
        crew->run(plan.size(), compressSegment);
    else
        for (std::size_t i = 0; i < plan.size(); ++i)
            compressSegment(i);
    pieces_.clear();
    if (rowsFrom && !rowsFrom->waitFor(pixels.height()))
        return false;

    // The header leads the first segment's room and the Adler-32 follows the last one's data;
    // each segment stays where it was made, a piece of its own.
    std::memcpy(room, kZlibHeader, sizeof kZlibHeader);
    std::uint32_t adler = 1;
    for (const Segment& segment : plan) {
        adler = combineAdler(adler, segment.adler, segment.rows(pixels).size());
        pieces_.emplace_back(room + segment.room, segment.size);
    }
    putBigEndian32(room + last.room + last.size, adler);
    pieces_.front() = {room, pieces_.front().size() + sizeof kZlibHeader};
    pieces_.back() = {pieces_.back().data(), pieces_.back().size() + kAdlerBytes};
    return true;
}

std::size_t ZlibStream::size() const noexcept
{
    std::size_t bytes = 0;
    for (const BytePiece& piece : pieces_)
        bytes += piece.size();
    return bytes;
}

std::uint8_t* ZlibStream::roomFor(std::size_t bytes)
{
    if (bytes > capacity_) {
        room_.reset();
        capacity_ = 0;
        room_.reset(new std::uint8_t[bytes]);
        capacity_ = bytes;
    }
    return room_.get();
}

std::size_t segmentsFor(const SpreadBuffer& pixels) noexcept
{
    const std::size_t bytes = pixels.stride() * std::size_t(pixels.height());
    return std::clamp<std::size_t>(bytes / kMinSegmentBytes, 1, kMaxSegments);
}

bool compressRows(SpreadBuffer& pixels, std::size_t segments, Crew* crew, ZlibStream& out,
                  const std::string& file, const ComposeProgress* rowsFrom)
{
    return out.compress(pixels, segments, crew, rowsFrom, file);
}

} // namespace vornel::detail
