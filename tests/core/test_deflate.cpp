#include "Fixtures.h"
#include "ServedCrew.h"

#include "Deflate.h"
#include "vornel/Error.h"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace vornel;
using Bytes = std::vector<std::uint8_t>;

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
        rows.push_back(1);
        for (std::size_t x = 0; x < rowBytes; ++x)
            rows.push_back(std::uint8_t(image.row(y)[x] - (x >= 3 ? image.row(y)[x - 3] : 0)));
    }
    return rows;
}

/// Inflates a whole zlib stream with zlib itself; fails the test unless the stream ends exactly
/// where its bytes do and its Adler-32 holds.
Bytes inflateWithZlib(std::span<const std::uint8_t> stream, std::size_t expectedSize)
{
    Bytes out(expectedSize + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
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
    for (auto at = stream.begin();
         (at = std::search(at, stream.end(), marker, marker + 4)) != stream.end(); at += 4)
        ++count;
    return count;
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
            for (const std::size_t segments :
                 {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, rows, rows + 5}) {
                SCOPED_TRACE(std::string(picture.name) + ", " + std::to_string(segments) +
                             " segments, " + std::to_string(threads) + " threads");
                auto buffer = bufferOf(picture.image);
                detail::ZlibStream stream;
                detail::compressRows(buffer, segments, &crew.crew(), stream, "s.png");
                const auto bytes = stream.bytes();
                ASSERT_GE(bytes.size(), 6u);
                EXPECT_EQ(bytes[0], 0x78);
                EXPECT_EQ(bytes[1], 0xDA) << "FLEVEL 3, as zlib writes at level 7";
                const Bytes expected = subFiltered(picture.image);
                const std::uint32_t adler = libdeflate_adler32(1, expected.data(), expected.size());
                const std::uint8_t* tail = bytes.data() + bytes.size() - 4;
                EXPECT_EQ(std::uint32_t(tail[0]) << 24 | std::uint32_t(tail[1]) << 16 |
                              std::uint32_t(tail[2]) << 8 | tail[3],
                          adler);
                EXPECT_TRUE(inflateWithZlib(bytes, expected.size()) == expected)
                    << "inflated rows differ";
                if (std::string(picture.name) == "white") {
                    EXPECT_EQ(emptyStoredBlocks(bytes), std::min(segments, rows) - 1)
                        << "one empty stored block closes every segment but the last";
                }
            }
        }
    }
}

TEST(SegmentedZlibTest, SegmentsForOneThreadIsOneAndGrowsWithThreadsAndSize)
{
    SpreadBuffer small;
    small.resize(100, 100);
    SpreadBuffer a4Spread;
    a4Spread.resize(4960, 3508);
    EXPECT_EQ(detail::segmentsFor(a4Spread, 1), 1u);
    EXPECT_EQ(detail::segmentsFor(small, 4), 1u) << "a small picture is not worth cutting";
    EXPECT_GT(detail::segmentsFor(a4Spread, 2), 2u) << "more segments than threads, for balance";
    EXPECT_GE(detail::segmentsFor(a4Spread, 4), detail::segmentsFor(a4Spread, 2));
}

TEST(CrewTest, RunsEveryTaskOnceWhateverThreadsServe)
{
    for (const unsigned threads : {1u, 2u, 4u}) {
        fixtures::ServedCrew crew(threads);
        for (const std::size_t count :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
            std::vector<std::atomic<int>> runs(count);
            crew.crew().run(count, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1)
                    << "task " << i << " of " << count << ", " << threads << " threads";
        }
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

} // namespace
