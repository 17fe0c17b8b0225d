// Write: rows filtered with the PNG Sub filter and compressed into one zlib stream, in segments
// on several threads at once when a crew lends them.

#include "Deflate.h"

#include "vornel/Error.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace vornel::detail {
namespace {

constexpr int kLevel = 7;
/// A zlib header for deflate with a 32 KiB window and FLEVEL 3, the check bits making the pair
/// a multiple of 31: what zlib itself writes at level 7. libdeflate writes FLEVEL 2 for its
/// level 7; the level bits are informative only.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0xDA};
/// An empty stored block's length and its complement, after its header and the byte boundary.
constexpr std::uint8_t kEmptyStoredBlock[4] = {0x00, 0x00, 0xFF, 0xFF};
/// A segment's room beyond libdeflate's bound: a byte for the stored block's header, its four.
constexpr std::size_t kSegmentTail = 1 + sizeof kEmptyStoredBlock;
constexpr std::size_t kAdlerBytes = 4;
constexpr std::uint32_t kAdlerBase = 65521;
constexpr std::size_t kSegmentsPerThread = 4;
constexpr std::size_t kMinSegmentBytes = std::size_t{4} << 20;

libdeflate_compressor* threadCompressor()
{
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    thread_local std::unique_ptr<libdeflate_compressor, Free> compressor(
        libdeflate_alloc_compressor(kLevel));
    return compressor.get();
}

[[noreturn]] void failCompression(const std::string& file, const char* detail)
{
    throw Error(ErrorKind::WriteFailed, file, Cause::Library).withDetail(detail);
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

/// Reads a deflate stream's bits, first bit of each byte first.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    /// The next 56 bits (zeros past the end), without taking them.
    std::uint64_t peek() const noexcept
    {
        const std::size_t at = position_ >> 3;
        std::uint64_t word = 0;
        if (at + 8 <= bytes_.size())
            std::memcpy(&word, bytes_.data() + at, 8);
        else if (at < bytes_.size())
            std::memcpy(&word, bytes_.data() + at, bytes_.size() - at);
        return word >> (position_ & 7);
    }
    std::uint32_t take(int count) noexcept
    {
        const auto value = std::uint32_t(peek() & ((std::uint64_t{1} << count) - 1));
        position_ += std::size_t(count);
        return value;
    }
    void skip(std::size_t count) noexcept { position_ += count; }
    void toByteBoundary() noexcept { position_ = (position_ + 7) & ~std::size_t{7}; }
    std::size_t position() const noexcept { return position_; }
    bool overrun() const noexcept { return position_ > bytes_.size() * 8; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

/// A canonical Huffman code: codes of up to kFastBits bits are decoded through a table of the
/// next kFastBits bits (each entry the symbol and its code's length, 0 where no short code
/// begins), longer ones bit by bit, as rare as they are.
class HuffmanCode {
public:
    static constexpr int kMaxBits = 15;
    static constexpr int kFastBits = 10;

    /// false when the lengths over-subscribe the code.
    bool build(const std::uint8_t* lengths, std::size_t count)
    {
        perLength_.fill(0);
        for (std::size_t s = 0; s < count; ++s)
            ++perLength_[lengths[s]];
        perLength_[0] = 0;
        std::array<std::uint16_t, kMaxBits + 2> offset{};
        std::array<std::uint32_t, kMaxBits + 2> next{};
        for (int length = 1, left = 1; length <= kMaxBits; ++length) {
            left = left * 2 - perLength_[std::size_t(length)];
            if (left < 0)
                return false;
            offset[std::size_t(length) + 1] =
                std::uint16_t(offset[std::size_t(length)] + perLength_[std::size_t(length)]);
            next[std::size_t(length) + 1] =
                (next[std::size_t(length)] + perLength_[std::size_t(length)]) << 1;
        }
        fast_.fill(0);
        for (std::size_t s = 0; s < count; ++s) {
            const int length = lengths[s];
            if (length == 0)
                continue;
            symbols_[offset[std::size_t(length)]++] = std::uint16_t(s);
            const std::uint32_t code = next[std::size_t(length)]++;
            if (length > kFastBits)
                continue;
            // The stream holds a code's first bit first: the table is indexed by it reversed.
            std::uint32_t reversed = 0;
            for (int bit = 0; bit < length; ++bit)
                reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
            for (std::uint32_t i = reversed; i < fast_.size(); i += 1u << length)
                fast_[i] = std::uint16_t(s << 4 | std::size_t(length));
        }
        return true;
    }

    /// The next symbol, or nothing where no code begins.
    std::optional<unsigned> decode(BitReader& bits) const noexcept
    {
        const std::uint64_t next = bits.peek();
        if (const std::uint16_t entry = fast_[next & ((1u << kFastBits) - 1)]) {
            bits.skip(entry & 15u);
            return entry >> 4;
        }
        // Codes of each length follow those of the length before, one longer than the last.
        std::uint32_t code = 0;
        std::uint32_t first = 0;
        std::uint32_t index = 0;
        for (int length = 1; length <= kMaxBits; ++length) {
            code |= std::uint32_t(next >> (length - 1)) & 1u;
            const std::uint32_t count = perLength_[std::size_t(length)];
            if (code - first < count) {
                bits.skip(std::size_t(length));
                return symbols_[index + code - first];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return std::nullopt;
    }

private:
    std::array<std::uint16_t, 1u << kFastBits> fast_{};
    std::array<std::uint16_t, kMaxBits + 1> perLength_{};
    /// The symbols ordered by their codes.
    std::array<std::uint16_t, 288> symbols_{};
};

constexpr std::array<std::uint8_t, 29> kLengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::size_t kLitLenSymbols = 288;
constexpr std::size_t kDistanceSymbols = 32;
constexpr unsigned kEndOfBlock = 256;

int distanceExtraBits(unsigned symbol)
{
    return symbol < 4 ? 0 : int(symbol / 2 - 1);
}

/// The codes of a block, read from its header (dynamic) or the fixed ones.
struct BlockCodes {
    HuffmanCode litLen;
    HuffmanCode distance;

    void buildFixed()
    {
        std::array<std::uint8_t, kLitLenSymbols> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.end(), 8);
        litLen.build(lengths.data(), lengths.size());
        std::array<std::uint8_t, kDistanceSymbols> distances;
        distances.fill(5);
        distance.build(distances.data(), distances.size());
    }

    bool readDynamic(BitReader& bits)
    {
        static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
        const std::size_t litLenCount = bits.take(5) + 257;
        const std::size_t distanceCount = bits.take(5) + 1;
        const std::size_t codeLengthCount = bits.take(4) + 4;
        std::array<std::uint8_t, 19> codeLengthLengths{};
        for (std::size_t i = 0; i < codeLengthCount; ++i)
            codeLengthLengths[kOrder[i]] = std::uint8_t(bits.take(3));
        HuffmanCode codeLengths;
        if (!codeLengths.build(codeLengthLengths.data(), codeLengthLengths.size()))
            return false;
        std::array<std::uint8_t, kLitLenSymbols + kDistanceSymbols> lengths{};
        const std::size_t total = litLenCount + distanceCount;
        for (std::size_t i = 0; i < total;) {
            const auto symbol = codeLengths.decode(bits);
            if (!symbol || bits.overrun())
                return false;
            if (*symbol < 16) {
                lengths[i++] = std::uint8_t(*symbol);
                continue;
            }
            if (*symbol == 16 && i == 0)
                return false;
            const std::uint8_t value = *symbol == 16 ? lengths[i - 1] : 0;
            const std::size_t repeat = *symbol == 16   ? 3 + bits.take(2)
                                       : *symbol == 17 ? 3 + bits.take(3)
                                                       : 11 + bits.take(7);
            if (repeat > total - i)
                return false;
            std::fill_n(lengths.begin() + std::ptrdiff_t(i), repeat, value);
            i += repeat;
        }
        return litLen.build(lengths.data(), litLenCount) &&
               distance.build(lengths.data() + litLenCount, distanceCount);
    }
};

/// Reads the symbols of a Huffman-coded block up to its end; false when they are not sound.
bool skipSymbols(BitReader& bits, const BlockCodes& codes)
{
    for (;;) {
        const auto symbol = codes.litLen.decode(bits);
        if (!symbol || bits.overrun())
            return false;
        if (*symbol < kEndOfBlock)
            continue;
        if (*symbol == kEndOfBlock)
            return true;
        const std::size_t lengthCode = *symbol - 257;
        if (lengthCode >= kLengthExtraBits.size())
            return false;
        bits.skip(kLengthExtraBits[lengthCode]);
        const auto distance = codes.distance.decode(bits);
        if (!distance || *distance >= 30)
            return false;
        bits.skip(std::size_t(distanceExtraBits(*distance)));
    }
}

/// Where a deflate stream's final block begins (its BFINAL bit) and where it ends, in bits.
struct FinalBlock {
    std::size_t header = 0;
    std::size_t end = 0;
};

/// Walks the blocks of a whole deflate stream to its final one; nothing when the stream is not
/// sound. libdeflate says nothing of where its blocks lie, so they are found as an inflater
/// finds them, without writing out what they hold.
std::optional<FinalBlock> findFinalBlock(std::span<const std::uint8_t> stream)
{
    BitReader bits(stream);
    BlockCodes codes;
    bool fixedBuilt = false;
    for (;;) {
        const std::size_t header = bits.position();
        const bool final = bits.take(1) != 0;
        const std::uint32_t type = bits.take(2);
        if (type == 0) {
            bits.toByteBoundary();
            const std::uint32_t length = bits.take(16);
            if (bits.take(16) != (~length & 0xFFFF))
                return std::nullopt;
            bits.skip(std::size_t(length) * 8);
        } else if (type == 1) {
            if (!fixedBuilt)
                codes.buildFixed();
            fixedBuilt = true;
            if (!skipSymbols(bits, codes))
                return std::nullopt;
        } else if (type == 2) {
            fixedBuilt = false;
            if (!codes.readDynamic(bits) || !skipSymbols(bits, codes))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (bits.overrun())
            return std::nullopt;
        if (final)
            return FinalBlock{header, bits.position()};
    }
}

/// Turns a whole deflate stream of size bytes at data into one that a further stream may
/// follow: its final block made not final, then an empty stored block, which ends on a byte
/// boundary. Gives the new size, at most kSegmentTail more.
std::size_t leaveOpen(std::uint8_t* data, std::size_t size, const std::string& file)
{
    const auto final = findFinalBlock({data, size});
    if (!final)
        failCompression(file, "libdeflate wrote a stream that does not read back");
    data[final->header / 8] &= std::uint8_t(~(1u << (final->header % 8)));
    // The stored block's three header bits (not final, type 0) are zeros after the last block,
    // then zeros up to the byte boundary.
    const std::size_t endByte = final->end / 8;
    if (final->end % 8 != 0)
        data[endByte] &= std::uint8_t((1u << (final->end % 8)) - 1);
    const std::size_t headerEnd = (final->end + 3 + 7) / 8;
    std::fill(data + endByte + (final->end % 8 != 0 ? 1 : 0), data + headerEnd, std::uint8_t{0});
    std::memcpy(data + headerEnd, kEmptyStoredBlock, sizeof kEmptyStoredBlock);
    return headerEnd + sizeof kEmptyStoredBlock;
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
        segment.capacity =
            libdeflate_deflate_compress_bound(nullptr, segment.rows(pixels).size()) + kSegmentTail;
        at += segment.capacity;
    }
    return segments;
}

libdeflate_compressor* compressorFor(const std::string& file)
{
    libdeflate_compressor* compressor = threadCompressor();
    if (!compressor)
        throw Error(ErrorKind::WriteFailed, file, Cause::OutOfMemory);
    return compressor;
}

} // namespace

void ZlibStream::compressWhole(SpreadBuffer& pixels, const std::string& file)
{
    filterSubRows(pixels, 0, pixels.height());
    libdeflate_compressor* compressor = compressorFor(file);
    const auto raw = pixels.raw();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, raw.size());
    std::uint8_t* room = roomFor(bound);
    size_ = libdeflate_zlib_compress(compressor, raw.data(), raw.size(), room, bound);
    if (size_ == 0)
        failCompression(file, "libdeflate");
    std::memcpy(room, kZlibHeader, sizeof kZlibHeader);
}

void ZlibStream::compressInSegments(SpreadBuffer& pixels, std::size_t segments, Crew* crew,
                                    const std::string& file)
{
    auto plan = planSegments(pixels, segments);
    const Segment& last = plan.back();
    std::uint8_t* room = roomFor(last.room + last.capacity + kAdlerBytes);
    auto compressSegment = [&](std::size_t i) {
        Segment& segment = plan[i];
        filterSubRows(pixels, segment.firstRow, segment.endRow);
        const auto rows = segment.rows(pixels);
        segment.adler = libdeflate_adler32(1, rows.data(), rows.size());
        std::uint8_t* at = room + segment.room;
        segment.size = libdeflate_deflate_compress(compressorFor(file), rows.data(), rows.size(),
                                                   at, segment.capacity - kSegmentTail);
        if (segment.size == 0)
            failCompression(file, "libdeflate");
        if (i + 1 < plan.size())
            segment.size = leaveOpen(at, segment.size, file);
    };
    if (crew)
        crew->run(plan.size(), compressSegment);
    else
        for (std::size_t i = 0; i < plan.size(); ++i)
            compressSegment(i);

    // The segments close up behind the header, each after the one before.
    std::memcpy(room, kZlibHeader, sizeof kZlibHeader);
    size_ = sizeof kZlibHeader;
    std::uint32_t adler = 1;
    for (const Segment& segment : plan) {
        std::memmove(room + size_, room + segment.room, segment.size);
        size_ += segment.size;
        adler = combineAdler(adler, segment.adler, segment.rows(pixels).size());
    }
    putBigEndian32(room + size_, adler);
    size_ += kAdlerBytes;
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

std::size_t segmentsFor(const SpreadBuffer& pixels, unsigned threads) noexcept
{
    if (threads <= 1)
        return 1;
    const std::size_t bytes = pixels.stride() * std::size_t(pixels.height());
    return std::clamp<std::size_t>(bytes / kMinSegmentBytes, 1, threads * kSegmentsPerThread);
}

void compressRows(SpreadBuffer& pixels, std::size_t segments, Crew* crew, ZlibStream& out,
                  const std::string& file)
{
    if (segments <= 1)
        out.compressWhole(pixels, file);
    else
        out.compressInSegments(pixels, segments, crew, file);
}

} // namespace vornel::detail
