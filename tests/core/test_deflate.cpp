/*
 * Tests a deflate encoder, the zlib stream that compressRows joins from segments of rows, and the
 * crew of threads it is handed. Helpers build pictures and byte patterns from fixed seeds and
 * formulas, turn pictures into Sub-filtered rows, and inflate the results with zlib, so the
 * encoder is judged by an independent decoder. libdeflate serves as a second yardstick, for
 * compressed size and for the Adler-32. The crew tests post small tasks that count themselves in
 * atomics, then check which tasks ran and which exception came back to the poster.
 */
#include "Fixtures.h"
#include "ServedCrew.h"

#include "vornel/Error.h"
#include "write/Deflate.h"
#include "write/Deflater.h"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace vornel;
using Bytes = std::vector<std::uint8_t>;

// Copies row by row through row(), so neither side needs its rows to lie back to back in memory;
// three bytes make a pixel.
SpreadBuffer bufferOf(const RgbImage& image)
{
    SpreadBuffer buffer;
    buffer.resize(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(buffer.row(y), image.row(y), std::size_t(image.width) * 3);
    return buffer;
}

/// The rows a PNG reader inflates: each row's filter type (Sub) and its Sub-filtered bytes.
Bytes subFiltered(const RgbImage& image)
{
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    Bytes rows;
    for (int y = 0; y < image.height; ++y) {
        // The filter byte makes a row one byte longer than its pixels, which is why callers pass 3
        // * width + 1 as the row length: 772 for a width of 257.
        rows.push_back(1);
        // The first pixel has no left neighbour and is kept as it is. Later bytes are differences
        // modulo 256: 10 after 250 gives -240, stored as 16, and a reader gets 10 back by adding
        // 250 and dropping the carry.
        for (std::size_t x = 0; x < rowBytes; ++x)
            rows.push_back(std::uint8_t(image.row(y)[x] - (x >= 3 ? image.row(y)[x - 3] : 0)));
    }
    return rows;
}

/// Inflates a whole zlib stream with zlib itself; fails the test unless the stream ends exactly
/// where its bytes do and its Adler-32 holds.
Bytes inflateWithZlib(std::span<const std::uint8_t> stream, std::size_t expectedSize)
{
    // The spare byte lets a stream that inflates to too much show itself: the output comes out
    // longer than expected and the caller's comparison fails, instead of the surplus being cut off
    // unseen.
    Bytes out(expectedSize + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    // zlib declares next_in without const by default, though inflate does not write through it.
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // Z_FINISH asks for the whole stream in one call. These checks are EXPECT, as ASSERT cannot be
    // used in a function that returns a value; after a failure the code still reaches inflateEnd
    // and returns what was inflated.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes left after the stream's end";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

/// How many empty stored blocks (00 00 FF FF after a byte boundary) a stream holds.
std::size_t emptyStoredBlocks(std::span<const std::uint8_t> stream)
{
    static constexpr std::uint8_t marker[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::size_t count = 0;
    // The search goes on behind the four bytes just found, so hits do not overlap. It compares
    // bytes without parsing blocks, so the count relies on the coded data not holding the same
    // four bytes by chance.
    for (auto at = stream.begin();
         (at = std::search(at, stream.end(), marker, marker + 4)) != stream.end(); at += 4)
        ++count;
    return count;
}

/// Line art as the Sub filter leaves it: white paper with black frames, lines that run
/// through several rows, and a few marks, three bytes to a pixel, each row led by its filter
/// byte.
Bytes lineArtRows(int width, int height)
{
    RgbImage image = fixtures::solid(width, height, 255, 255, 255);
    // Points outside the picture are dropped, so the shapes below need no clipping of their own;
    // the slanted line, for one, would leave a picture that is tall and narrow.
    auto ink = [&](int x, int y) {
        if (x >= 0 && x < width && y >= 0 && y < height)
            std::memset(image.row(y) + 3 * x, 0, 3);
    };
    for (int y = 0; y < height; ++y) {
        ink(width / 10, y);
        ink(width - width / 10, y);
        // A slanted line that moves one pixel right every two rows: at width 640 it starts at x =
        // 213 and stands at 362 in row 299. Copies of it from the row above are therefore shifted
        // by a pixel in every other row.
        ink(width / 3 + y / 2, y);
        // Horizontal bars three rows thick, repeating every 37 rows: rows 0 to 2, 37 to 39, 74 to
        // 76 and so on.
        if (y % 37 < 3)
            for (int x = width / 10; x < width - width / 10; ++x)
                ink(x, y);
    }
    // The remainders scatter the marks without a random generator, so the same size gives the same
    // picture. The largest product, 199 * 104729, is about 20.8 million and fits an int.
    for (int mark = 0; mark < 200; ++mark)
        ink((mark * 7919) % width, (mark * 104729) % height);
    return subFiltered(image);
}

// Takes the low eight bits of each number. The standard fixes the sequence of mt19937, so a seed
// gives the same bytes on every platform.
Bytes randomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = std::uint8_t(random());
    return bytes;
}

/// Inflates raw deflate data with zlib. With whole, the data must be one whole stream that ends
/// where the bytes do; otherwise it must end on a byte boundary with every byte delivered, the
/// stream not ended.
Bytes inflateRaw(std::span<const std::uint8_t> stream, std::size_t expectedSize, bool whole)
{
    Bytes out(expectedSize + 1);
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate data, with no header and no checksum,
    // and a window of 2^15 bytes.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // A stream that goes on has no final block, so Z_FINISH could not succeed on it. Z_SYNC_FLUSH
    // delivers as much as the input allows and returns Z_OK, which also shows that no block was
    // marked as the last.
    const int result = inflate(&z, whole ? Z_FINISH : Z_SYNC_FLUSH);
    EXPECT_EQ(result, whole ? Z_STREAM_END : Z_OK) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes left unread";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

/// Data for the deflater, rowBytes to a row.
struct RowsCase {
    const char* name;
    Bytes data;
    // The distance from a byte to the one above it. It need not divide the size of the data: the
    // noise case has 200000 bytes in rows of 301, so its last row is cut short.
    std::size_t rowBytes;
};

TEST(DeflaterTest, InflatesBackToItsInputWhetherTheStreamEndsOrGoesOn)
{
    Bytes halfNoise = randomBytes(150000, 3);
    // Leaves 50000 bytes of noise, then 70000 zeros, then 30000 bytes of noise.
    std::fill(halfNoise.begin() + 50000, halfNoise.begin() + 120000, std::uint8_t{0});
    const std::vector<RowsCase> cases{
        {"nothing", {}, 1},
        {"one byte", {42}, 1},
        {"three bytes", {1, 2, 3}, 3},
        // Noise goes stored, in several blocks of at most 65535 bytes.
        {"noise", randomBytes(200000, 1), 301},
        // Runs far longer than a match, a row of zeros repeating the row above.
        {"zeros", Bytes(1 << 20, 0), 4000},
        {"line art", lineArtRows(640, 300), 640 * 3 + 1},
        // Rows wider than the window: the row above is out of reach.
        {"wide rows", lineArtRows(12000, 40), 12000 * 3 + 1},
        {"pattern", subFiltered(fixtures::pattern(257, 64, 3)), 257 * 3 + 1},
        // Blocks change from stored to coded and back within one stream.
        {"noise and zeros", halfNoise, 1000},
    };
    // Shared by all cases, so state left over from one kind of data would also show up in the next
    // case.
    detail::Deflater deflater;
    for (const RowsCase& c : cases) {
        for (const bool last : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (last ? ", last" : ", going on"));
            // compress gets a bare pointer and no capacity, so the buffer must hold bound() bytes
            // beforehand. The same bound has to cover both ways of ending the stream.
            Bytes out(detail::Deflater::bound(c.data.size()));
            const std::size_t size = deflater.compress(c.data, c.rowBytes, last, out.data());
            // Must come before the resize, which would otherwise grow the buffer with zeros and
            // hide that the bound was exceeded.
            ASSERT_LE(size, out.size());
            out.resize(size);
            EXPECT_TRUE(inflateRaw(out, c.data.size(), last) == c.data) << "inflated data differ";
            if (!last) {
                // Guards the step back by four bytes below. It holds for empty input too, as the
                // closing stored block is written even then.
                ASSERT_GE(size, 4u);
                EXPECT_TRUE(std::equal(out.end() - 4, out.end(), Bytes{0, 0, 0xFF, 0xFF}.begin()))
                    << "an empty stored block ends a stream that goes on";
            }
        }
    }
}

/// Bytes made of pieces the encoder treats each its own way: runs of one byte, noise, and
/// copies of earlier bytes from near and from beyond the window's reach.
Bytes mixedBytes(std::mt19937& random)
{
    Bytes bytes;
    // A lower limit rather than an exact size, since the last piece may run past it. Zero is
    // possible and gives empty data.
    const std::size_t size = random() % 300000;
    while (bytes.size() < size) {
        switch (random() % 3) {
        case 0:
            bytes.insert(bytes.end(), 1 + random() % 2000, std::uint8_t(random() % 4));
            break;
        case 1:
            for (std::size_t n = 1 + random() % 500; n > 0; --n)
                bytes.push_back(std::uint8_t(random()));
            break;
        default:
            // Nothing to copy from yet. The break leaves the switch alone, and the loop draws
            // another kind of piece.
            if (bytes.empty())
                break;
            // Picks a distance back of 1 to 40000, or up to the bytes there are. Deflate reaches
            // back 32768 bytes, so the longer distances cannot be coded as matches. With 10 bytes
            // present, a remainder of 0 gives index 9, the last byte.
            const std::size_t from =
                bytes.size() - 1 - random() % std::min<std::size_t>(bytes.size(), 40000);
            // Copying one byte at a time lets a piece read bytes it has just appended, as a
            // deflate match does when its length exceeds its distance: from the last byte, it
            // repeats that byte n times.
            for (std::size_t n = 3 + random() % 600, at = from; n > 0; --n, ++at)
                bytes.push_back(bytes[at]);
        }
    }
    return bytes;
}

TEST(DeflaterTest, InflatesBackToItsInputForMixedData)
{
    detail::Deflater deflater;
    // One generator feeds all rounds, so a round's data depend on the draws before it. To
    // reproduce a failing round, run the earlier ones too or keep the order of the draws.
    std::mt19937 random(2026);
    for (int round = 0; round < 40; ++round) {
        const Bytes data = mixedBytes(random);
        // Rows of 1 to 50000 bytes, unrelated to how the data were built: the row length may
        // affect the size of the output but not its correctness.
        const std::size_t rowBytes = 1 + random() % 50000;
        const bool last = random() % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(data.size()) +
                     " bytes, rows of " + std::to_string(rowBytes));
        Bytes out(detail::Deflater::bound(data.size()));
        out.resize(deflater.compress(data, rowBytes, last, out.data()));
        EXPECT_TRUE(inflateRaw(out, data.size(), last) == data) << "inflated data differ";
    }
}

TEST(DeflaterTest, CompressesPageRowsAtLeastAsWellAsLibdeflateAtLevelSeven)
{
    const std::vector<RowsCase> cases{
        {"line art", lineArtRows(1200, 800), 1200 * 3 + 1},
        {"white", subFiltered(fixtures::solid(2000, 500, 255, 255, 255)), 2000 * 3 + 1},
    };
    detail::Deflater deflater;
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    const std::unique_ptr<libdeflate_compressor, Free> level7(libdeflate_alloc_compressor(7));
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(detail::Deflater::bound(c.data.size()));
        const std::size_t size = deflater.compress(c.data, c.rowBytes, true, out.data());
        // libdeflate returns 0 when the output does not fit. A buffer of its own bound rules that
        // out, so theirSize is a real size. Both sides are raw deflate, with no wrapper to allow
        // for.
        Bytes theirs(libdeflate_deflate_compress_bound(level7.get(), c.data.size()));
        const std::size_t theirSize = libdeflate_deflate_compress(
            level7.get(), c.data.data(), c.data.size(), theirs.data(), theirs.size());
        EXPECT_LE(size, theirSize);
    }
}

TEST(DeflaterTest, OneDeflaterServesOneCallAfterAnother)
{
    // Tables kept from a call on other data must not leak into the next one.
    detail::Deflater deflater;
    const Bytes first = lineArtRows(300, 100);
    const Bytes second = subFiltered(fixtures::pattern(300, 100, 9));
    // The reference comes from a fresh deflater. Comparing compressed bytes is stricter than
    // inflating them: a leftover table entry could lead to other matches that still inflate
    // correctly.
    Bytes alone(detail::Deflater::bound(second.size()));
    alone.resize(detail::Deflater().compress(second, 901, true, alone.data()));
    Bytes scratch(detail::Deflater::bound(first.size()));
    // The output is thrown away; the call is there for what it leaves in the deflater. It ends
    // with last false, so an unfinished stream must not carry over either.
    deflater.compress(first, 901, false, scratch.data());
    Bytes after(detail::Deflater::bound(second.size()));
    after.resize(deflater.compress(second, 901, true, after.data()));
    EXPECT_TRUE(after == alone);
}

TEST(DeflaterTest, AStopGivesUpBetweenBlocksAndAStopNotSetChangesNothing)
{
    // Random bytes make a block of every 32768 symbols: a megabyte makes many.
    const Bytes data = randomBytes(std::size_t{1} << 20, 11);
    detail::Deflater deflater;
    Bytes plain(detail::Deflater::bound(data.size()));
    plain.resize(deflater.compress(data, 3001, true, plain.data()));
    std::atomic<bool> stop{false};
    Bytes watched(detail::Deflater::bound(data.size()));
    // With the flag passed but not set, the output must match byte for byte the call that was
    // given no flag.
    watched.resize(deflater.compress(data, 3001, true, watched.data(), &stop));
    EXPECT_TRUE(watched == plain);

    stop = true;
    Bytes stopped(detail::Deflater::bound(data.size()));
    EXPECT_THROW(deflater.compress(data, 3001, true, stopped.data(), &stop), detail::Crew::Stopped);
    // A stopped call leaves nothing behind in the deflater's tables.
    Bytes after(detail::Deflater::bound(data.size()));
    // The flag is still true but is not passed to this call, so the deflater must run to the end
    // and must not remember the earlier stop.
    after.resize(deflater.compress(data, 3001, true, after.data()));
    EXPECT_TRUE(after == plain);
}

TEST(DeflaterTest, CodeLengthsAreHuffmansWithinTheLimitAndMakeACompleteCode)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> frequencies;
        int maxBits;
        std::vector<std::uint8_t> expected; ///< empty: only the code's soundness is checked
    };
    // Fibonacci frequencies give the deepest Huffman tree: unlimited, 30 symbols would need codes
    // of up to 29 bits and the first 19 up to 18. The limits of 15 and 7 therefore really force
    // codes to be shortened.
    std::vector<std::uint32_t> fibonacci(30);
    fibonacci[0] = fibonacci[1] = 1;
    for (std::size_t i = 2; i < fibonacci.size(); ++i)
        fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    // A single used symbol cannot make a complete code by itself, so a second one has to get a
    // length although its frequency is 0.
    std::vector<std::uint32_t> sparse(286, 0);
    sparse[65] = 9;
    // For 1, 1, 2, 3, 5 Huffman merges 1+1=2, 2+2=4, 3+4=7 and 5+7=12, which gives lengths 4, 4,
    // 3, 2, 1. Cut to three bits, four codes of 3 bits and one of 1 bit still fill the code: 4/8 +
    // 1/2 = 1. With fewer than two symbols used, the expected lengths give the lowest unused
    // symbols a code of one bit.
    const std::vector<Case> cases{
        {"huffman's own", {1, 1, 2, 3, 5}, 15, {4, 4, 3, 2, 1}},
        {"cut to three bits", {1, 1, 2, 3, 5}, 3, {3, 3, 3, 3, 1}},
        {"uniform", std::vector<std::uint32_t>(256, 4), 15, std::vector<std::uint8_t>(256, 8)},
        {"one symbol used", {0, 0, 7}, 15, {1, 0, 1}},
        {"none used", {0, 0, 0}, 7, {1, 1, 0}},
        {"fibonacci, 15 bits", fibonacci, 15, {}},
        {"fibonacci, 7 bits", {fibonacci.begin(), fibonacci.begin() + 19}, 7, {}},
        {"one of 286 used", sparse, 15, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 99 lies above every limit, so a length that codeLengths fails to write is caught by the
        // check against maxBits.
        std::vector<std::uint8_t> lengths(c.frequencies.size(), 99);
        detail::codeLengths(c.frequencies, c.maxBits, lengths);
        if (!c.expected.empty()) {
            EXPECT_EQ(lengths, c.expected);
        }
        // The Kraft sum adds 2^-length over the codes: below 1 some bit patterns mean nothing,
        // above 1 no prefix code exists. The terms are powers of two no smaller than 2^-15, so the
        // sum is exact in a double and may be compared with ==.
        double kraft = 0;
        std::size_t used = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_LE(lengths[s], c.maxBits) << "symbol " << s;
            if (c.frequencies[s] != 0) {
                EXPECT_GT(lengths[s], 0) << "symbol " << s << " has no code";
            }
            if (lengths[s] != 0) {
                kraft += std::ldexp(1.0, -lengths[s]);
                ++used;
            }
        }
        EXPECT_GE(used, 2u);
        EXPECT_EQ(kraft, 1.0) << "the code is not complete";
    }
}

TEST(SegmentedZlibTest, JoinsSegmentsIntoOneStreamOfTheFilteredRows)
{
    struct Picture {
        const char* name;
        RgbImage image;
    };
    // Noise makes libdeflate store blocks as they are; white makes long matches; the pattern
    // makes Huffman-coded blocks of literals and short matches.
    const std::vector<Picture> pictures{{"noise", fixtures::noise(301, 97, 5)},
                                        {"white", fixtures::solid(640, 120, 255, 255, 255)},
                                        {"pattern", fixtures::pattern(257, 64, 3)},
                                        {"one row", fixtures::pattern(50, 1, 4)}};
    for (const unsigned threads : {1u, 2u, 3u}) {
        fixtures::ServedCrew crew(threads);
        for (const auto& picture : pictures) {
            const auto rows = std::size_t(picture.image.height);
            // Includes one segment per row and five more than there are rows; the picture of one
            // row gets more segments than rows in most of these runs.
            for (const std::size_t segments :
                 {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, rows, rows + 5}) {
                SCOPED_TRACE(std::string(picture.name) + ", " + std::to_string(segments) +
                             " segments, " + std::to_string(threads) + " threads");
                // Built anew for each run, so whatever one run does to the buffer cannot reach the
                // next.
                auto buffer = bufferOf(picture.image);
                detail::ZlibStream stream;
                detail::compressRows(buffer, segments, &crew.crew(), stream, "s.png");
                Bytes bytes;
                for (const auto& piece : stream.pieces())
                    bytes.insert(bytes.end(), piece.begin(), piece.end());
                EXPECT_EQ(bytes.size(), stream.size());
                // Two header bytes and four of Adler-32 are the least a stream can hold. The reads
                // at both ends below depend on it.
                ASSERT_GE(bytes.size(), 6u);
                EXPECT_EQ(bytes[0], 0x78);
                // The header's two bytes, read as one big-endian number, must be a multiple of 31:
                // 0x78DA is 30938, or 31 * 998. A different FLEVEL would need a different check
                // value in the same byte.
                EXPECT_EQ(bytes[1], 0xDA) << "FLEVEL 3, as zlib writes at level 7";
                const Bytes expected = subFiltered(picture.image);
                // Adler-32 starts from 1 and covers what the stream inflates to: the filter bytes
                // and filtered values, not the picture's own pixels.
                const std::uint32_t adler = libdeflate_adler32(1, expected.data(), expected.size());
                const std::uint8_t* tail = bytes.data() + bytes.size() - 4;
                // zlib stores the checksum with its highest byte first, whatever the byte order of
                // the machine.
                EXPECT_EQ(std::uint32_t(tail[0]) << 24 | std::uint32_t(tail[1]) << 16 |
                              std::uint32_t(tail[2]) << 8 | tail[3],
                          adler);
                EXPECT_TRUE(inflateWithZlib(bytes, expected.size()) == expected)
                    << "inflated rows differ";
                if (std::string(picture.name) == "white") {
                    // The segment count is capped at the number of rows: 120 white rows cut into 7
                    // segments give 6 markers, and a request for 125 gives 119.
                    EXPECT_EQ(emptyStoredBlocks(bytes), std::min(segments, rows) - 1)
                        << "one empty stored block closes every segment but the last";
                }
            }
        }
    }
}

TEST(SegmentedZlibTest, SegmentsFollowThePictureSizeAlone)
{
    SpreadBuffer small;
    small.resize(100, 100);
    SpreadBuffer a4Spread;
    a4Spread.resize(4960, 3508);
    SpreadBuffer a3Spread;
    a3Spread.resize(7016, 4960);
    EXPECT_EQ(detail::segmentsFor(small), 1u) << "a small picture is not worth cutting";
    EXPECT_GE(detail::segmentsFor(a4Spread), 8u) << "several threads share one spread";
    // The larger spread has 34799360 pixels, exactly twice the 17399680 of the smaller, so the
    // count must not already have hit a ceiling at the smaller size.
    EXPECT_GT(detail::segmentsFor(a3Spread), detail::segmentsFor(a4Spread));
}

TEST(CrewTest, RunsEveryTaskOnceWhateverThreadsServe)
{
    for (const unsigned threads : {1u, 2u, 4u}) {
        fixtures::ServedCrew crew(threads);
        for (const std::size_t count :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
            // Built at its final size, as atomics can be neither copied nor moved; the counters
            // start at zero.
            std::vector<std::atomic<int>> runs(count);
            // The counters are read right after run returns, so run must not return before its
            // tasks are done. A count of 0 must return without calling the task.
            crew.crew().run(count, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1)
                    << "task " << i << " of " << count << ", " << threads << " threads";
        }
    }
}

TEST(CrewTest, AThreadWaitingForItsTasksTakesTasksOfOtherWork)
{
    // The second task posts work of two tasks that can only end together; whichever thread
    // runs it, the other must take the second of them, even the one waiting for its own work.
    for (int attempt = 0; attempt < 20; ++attempt) {
        fixtures::ServedCrew crew(2);
        std::atomic<int> started{0};
        std::atomic<bool> together{true};
        // Task 0 returns at once, which leaves its thread free or waiting in the outer run. Task 1
        // blocks in the inner run, and its two tasks wait for each other, so both threads must be
        // inside them together.
        crew.crew().run(2, [&](std::size_t i) {
            if (i == 0)
                return;
            crew.crew().run(2, [&](std::size_t) {
                ++started;
                // Turns a deadlock into a failure: if no second thread comes, the first task gives
                // up after 20 seconds, and its thread can then run the other one itself.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (started.load() < 2) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        together = false;
                        return;
                    }
                    std::this_thread::yield();
                }
            });
        });
        // ASSERT ends the test at the first bad attempt, so the remaining ones do not each wait
        // out the deadline.
        ASSERT_TRUE(together.load()) << "no thread took the second task, attempt " << attempt;
    }
}

TEST(CrewTest, AFailingTaskStopsTheRestAndItsErrorReachesThePoster)
{
    for (const unsigned threads : {1u, 2u}) {
        fixtures::ServedCrew crew(threads);
        std::atomic<int> started{0};
        try {
            crew.crew().run(1000, [&](std::size_t i) {
                ++started;
                if (i == 3)
                    throw Error(ErrorKind::WriteFailed, "s.png", Cause::OutOfMemory);
            });
            ADD_FAILURE() << "the task's error was lost";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::WriteFailed);
            EXPECT_EQ(error.file(), "s.png");
        }
        // The bound is loose on purpose of timing: with two threads the other one may finish
        // several more tasks before the failure is noticed.
        EXPECT_LT(started.load(), 1000) << "tasks after the failure were still run";
        // The crew takes new work after a failure.
        std::atomic<int> later{0};
        crew.crew().run(10, [&](std::size_t) { ++later; });
        EXPECT_EQ(later.load(), 10);
    }
}

TEST(CrewTest, OfTasksThatFailTheFirstOneSpeaksWhicheverFailedFirst)
{
    // As when the two pages of a spread are decoded in turn: a broken left page is the one
    // named, even when the right one fails sooner.
    fixtures::ServedCrew crew(2);
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            // The delay makes task 1 likely to fail first when two threads share the work, yet the
            // error of the lower index must win. If one thread takes both in order, task 0 fails
            // first and the result is the same.
            crew.crew().run(2, [](std::size_t i) {
                if (i == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                throw Error(ErrorKind::PageInvalid, i == 0 ? "left.png" : "right.png",
                            Cause::Damaged);
            });
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.file(), "left.png");
        }
    }
}

TEST(CrewTest, OnceItsStopIsSetNoTaskStartsAndThePosterHearsIt)
{
    struct Case {
        const char* name;
        std::size_t count;
        std::optional<std::size_t> stoppingTask; ///< none: stopped before the work is posted
    };
    for (const Case& c : std::vector<Case>{{"stopped before one task", 1, std::nullopt},
                                           {"stopped before many tasks", 100, std::nullopt},
                                           {"stopped by the fourth task", 1000, 3}}) {
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            // True when the case names no stopping task, so the flag is already set when the crew
            // is built.
            std::atomic<bool> stop{!c.stoppingTask};
            fixtures::ServedCrew crew(threads, &stop);
            std::atomic<std::size_t> started{0};
            EXPECT_THROW(crew.crew().run(c.count,
                                         [&](std::size_t i) {
                                             ++started;
                                             // Comparing a number with an empty optional gives
                                             // false, so the cases without a stopping task never
                                             // set the flag here.
                                             if (i == c.stoppingTask)
                                                 stop = true;
                                         }),
                         detail::Crew::Stopped);
            if (!c.stoppingTask) {
                EXPECT_EQ(started.load(), 0u);
                continue;
            }
            // Only a task that another thread took before the stop may have started after it.
            EXPECT_GE(started.load(), *c.stoppingTask + 1);
            // Tasks start in order of index, so a stop in task 3 means tasks 0 to 3 have started.
            // One thread must then show exactly 4 starts; two threads may show 4 or 5.
            EXPECT_LT(started.load(), *c.stoppingTask + 1 + threads);
        }
    }
}

TEST(CrewTest, AFailureBeforeTheStopIsTheOneReported)
{
    for (const unsigned threads : {1u, 2u}) {
        std::atomic<bool> stop{false};
        fixtures::ServedCrew crew(threads, &stop);
        try {
            crew.crew().run(100, [&](std::size_t i) {
                if (i == 0)
                    throw Error(ErrorKind::PageInvalid, "left.png", Cause::Damaged);
                // With two threads this may run while task 0 is still on its way to throwing. The
                // error is expected to reach the poster in that order too, ahead of Stopped.
                stop = true;
            });
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.file(), "left.png");
        } catch (const detail::Crew::Stopped&) {
            ADD_FAILURE() << "the stop hid the failure, " << threads << " threads";
        }
    }
}

} // namespace
