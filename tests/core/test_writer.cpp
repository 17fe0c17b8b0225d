/*
 * These tests write pictures through writeImage and take the resulting bytes apart by hand, so
 * that the layout of a file is checked as well as its pixels. The byte readers and the PNG chunk
 * walker at the top serve the format tests below them. WriterTest gives a test its own temporary
 * folder, and its write helper returns a file's bytes and leaves the folder empty again. Tests
 * with a crew compare its output byte for byte with a file written without one. The last test
 * makes a write fail and looks at what remains in the folder.
 */
#include "Fixtures.h"
#include "ServedCrew.h"

#include "write/JpegJoin.h"

#include "vornel/Error.h"
#include "vornel/Naming.h"
#include "vornel/Writer.h"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using namespace vornel;
using Bytes = std::vector<std::uint8_t>;

// Three bytes are widened to 32 unsigned bits before they are shifted, so a first byte of 0x80 or
// more does not reach a sign bit. The bytes 00 00 00 0D give 13, the length of an IHDR. Four bytes
// must be readable at p.
std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Starts at the last byte, the most significant, and shifts it up as the lower ones join: 36 00 00
// 00 gives 0x36, which is 54. The result holds 32 bits, so bytes may be at most 4.
std::uint32_t littleEndian(const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

struct Chunk {
    std::string type;
    Bytes data;
};

// Walks from the length of one chunk to the next and returns the chunks in file order, their
// checksums compared on the way. A mismatch is reported as a test failure, but the walk goes on.
std::vector<Chunk> pngChunks(const Bytes& file)
{
    std::vector<Chunk> chunks;
    // The first chunk follows the 8 bytes of the PNG signature.
    std::size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. An IEND without
    // data is exactly that long, hence <= and not <.
    while (at + 12 <= file.size()) {
        const std::uint32_t length = bigEndian32(&file[at]);
        Chunk chunk{std::string(reinterpret_cast<const char*>(&file[at + 4]), 4),
                    Bytes(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + length)};
        // The checksum covers the type and the data but not the length field, so it starts at
        // offset 4 and runs over 4 + length bytes.
        const std::uint32_t crc = libdeflate_crc32(0, &file[at + 4], 4 + length);
        EXPECT_EQ(crc, bigEndian32(&file[at + 8 + length])) << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    // Bytes left over after the last whole chunk show up here, as the loop stops short of them.
    EXPECT_EQ(at, file.size());
    return chunks;
}

class WriterTest : public testing::Test {
protected:
    // The folder must be empty before the call, as the check allows no name but the new one; a
    // temporary file left by the writer fails it too. Removing the file at the end lets a test
    // call this repeatedly. Tests that keep several files side by side call writeImage themselves.
    Bytes write(const RgbImage& image, Format format, const std::string& name)
    {
        writeImage(image, format, dir_ / name);
        EXPECT_EQ(fixtures::namesIn(dir_.path()), std::set<std::string>{name});
        auto bytes = fixtures::readBytes(dir_ / name);
        std::filesystem::remove(dir_ / name);
        return bytes;
    }
    fixtures::TempDir dir_;
};

/// The zlib stream of a PNG file, checked to be laid out as the writer lays it out: IHDR of an
/// 8-bit truecolour picture of width × height, IDAT chunks of 65535 bytes but the last, IEND.
Bytes zlibOfPng(const Bytes& file, int width, int height)
{
    EXPECT_GE(file.size(), 8u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8),
              (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    const auto chunks = pngChunks(file);
    // EXPECT only records a failure, and ASSERT cannot be used in a function that returns a value.
    // The return below therefore keeps the later accesses to the first and last chunk within
    // bounds.
    EXPECT_GE(chunks.size(), 3u);
    if (chunks.size() < 3)
        return {};
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
    const Bytes& ihdr = chunks.front().data;
    EXPECT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(bigEndian32(&ihdr[0]), std::uint32_t(width));
    EXPECT_EQ(bigEndian32(&ihdr[4]), std::uint32_t(height));
    // After the two sides come 8 bits per sample, colour type 2 for RGB, and zeros for
    // compression, filter method and no interlacing.
    EXPECT_EQ(Bytes(ihdr.begin() + 8, ihdr.end()), (Bytes{8, 2, 0, 0, 0}));
    Bytes zlib;
    // Leaves out the first and the last chunk, so any type other than IDAT between IHDR and IEND
    // is a failure.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT");
        EXPECT_LE(chunks[i].data.size(), 65535u);
        // True for each IDAT but the last. With five chunks the IDATs are 1 to 3, and for i = 3
        // the test 5 < 5 exempts the short one.
        if (i + 2 < chunks.size()) {
            EXPECT_EQ(chunks[i].data.size(), 65535u) << "only the last IDAT may be short";
        }
        zlib.insert(zlib.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    return zlib;
}

// Inflates the joined IDAT data with libdeflate, undoes the filter by hand and compares every byte
// with the picture. Decoding the whole file at the end checks the same pixels through decodePage.
TEST_F(WriterTest, PngHoldsOnlyHeaderDataAndEndWithSubFilteredRows)
{
    // Noise: the compressed data spans several IDAT chunks.
    const auto image = fixtures::noise(700, 300, 12345);
    const auto file = write(image, Format::Png, "s.png");
    const Bytes zlib = zlibOfPng(file, 700, 300);
    EXPECT_GT(zlib.size(), 3 * 65535u) << "expected several IDAT chunks";

    const std::size_t rowBytes = 700 * 3;
    // One filter byte precedes the 2100 bytes of a row, so the stream must inflate to 300 × 2101 =
    // 630300 bytes.
    Bytes filtered(300 * (rowBytes + 1));
    auto* inflater = libdeflate_alloc_decompressor();
    std::size_t actual = 0;
    ASSERT_EQ(libdeflate_zlib_decompress(inflater, zlib.data(), zlib.size(), filtered.data(),
                                         filtered.size(), &actual),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(inflater);
    ASSERT_EQ(actual, filtered.size());
    for (int y = 0; y < 300; ++y) {
        const std::uint8_t* row = &filtered[std::size_t(y) * (rowBytes + 1)];
        ASSERT_EQ(row[0], 1) << "row " << y << " is not Sub-filtered";
        for (std::size_t x = 0; x < rowBytes; ++x) {
            // The Sub filter stores the difference from the same channel one pixel, or 3 bytes, to
            // the left; the first pixel has no neighbour and counts 0.
            const std::uint8_t left = x >= 3 ? image.row(y)[x - 3] : 0;
            // The sum is cut to 8 bits because the filter works modulo 256: with 250 on the left
            // and a pixel of 4, the stored byte is 10, and 10 + 250 = 260 becomes 4 again.
            ASSERT_EQ(std::uint8_t(row[1 + x] + left), image.row(y)[x]) << x << ", " << y;
        }
    }
    EXPECT_EQ(decodePage(file, "s.png"), image);
}

TEST_F(WriterTest, PngIsCompressedInSegmentsThatAreTheSameBytesOnAnyNumberOfThreads)
{
    // Large enough to be cut into segments; half noise, half flat, so that segments differ.
    auto image = fixtures::noise(1800, 1700, 99);
    // The picture has 1800 × 1700 × 3 = 9180000 bytes, and half of them end exactly after row 850.
    std::fill(image.pixels.begin() + std::ptrdiff_t(image.pixels.size() / 2), image.pixels.end(),
              std::uint8_t{250});
    writeImage(image, Format::Png, dir_ / "alone.png");
    const auto alone = fixtures::readBytes(dir_ / "alone.png");
    const Bytes zlib = zlibOfPng(alone, image.width, image.height);
    ASSERT_GE(zlib.size(), 2u);
    EXPECT_EQ(zlib[0], 0x78);
    EXPECT_EQ(zlib[1], 0xDA);
    // The length 0 and its complement FFFF of a stored deflate block without data. Such a block
    // ends on a byte boundary, where separately compressed segments can be joined; finding one
    // shows that there was more than one segment.
    static constexpr std::uint8_t emptyStoredBlock[4] = {0x00, 0x00, 0xFF, 0xFF};
    EXPECT_NE(std::search(zlib.begin(), zlib.end(), emptyStoredBlock, emptyStoredBlock + 4),
              zlib.end())
        << "written in one segment";
    EXPECT_EQ(fixtures::firstDifference(decodePage(alone, "alone.png"), image), "");
    for (const unsigned threads : {1u, 2u, 3u}) {
        fixtures::ServedCrew crew(threads);
        writeImage(image, Format::Png, dir_ / "s.png", &crew.crew());
        EXPECT_TRUE(fixtures::readBytes(dir_ / "s.png") == alone) << threads << " threads";
    }
}

// The file written without a crew is the reference, and those made with 2 and 3 threads must equal
// it byte for byte. At 4:2:0 sampling an MCU row is 16 lines high, so 17 lines make two rows, the
// second with a single line, and 261 lines make 17 rows, the last with 5.
TEST_F(WriterTest, JpegMadeInBandsOnSeveralThreadsIsTheJpegOfOneCompressor)
{
    struct Case {
        const char* name;
        RgbImage image;
    };
    // Heights of one MCU row, of a partial last one, of fewer MCU rows than a band, and of
    // more than eight (the restart markers' numbers wrap); bands that shrink down to a last
    // one of a single partial MCU row; bands whose bytes take several chunks of memory.
    const std::vector<Case> cases{{"one MCU row", fixtures::pattern(200, 16, 1)},
                                  {"partial last row", fixtures::pattern(300, 17, 2)},
                                  {"three rows", fixtures::noise(64, 40, 3)},
                                  {"many rows", fixtures::noise(640, 480, 4)},
                                  {"tall", fixtures::pattern(97, 1003, 5)},
                                  {"last band one partial row", fixtures::noise(120, 261, 7)},
                                  {"large bands", fixtures::noise(1600, 800, 6)}};
    for (const Case& c : cases) {
        writeImage(c.image, Format::Jpeg, dir_ / "one.jpg", nullptr);
        const auto alone = fixtures::readBytes(dir_ / "one.jpg");
        for (const unsigned threads : {2u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            fixtures::ServedCrew crew(threads);
            writeImage(c.image, Format::Jpeg, dir_ / "bands.jpg", &crew.crew());
            EXPECT_TRUE(fixtures::readBytes(dir_ / "bands.jpg") == alone);
        }
        // JPEG loses detail, so only the sides are compared with the source picture and not its
        // pixels.
        const auto decoded = decodePage(alone, "one.jpg");
        EXPECT_EQ(decoded.width, c.image.width);
        EXPECT_EQ(decoded.height, c.image.height);
    }
}

// Tries all 105 ways to cut the 13 bytes into three spans, empty ones included. A cut at 2 parts
// an FF from its D0, so the renumbering has to remember an FF across spans, even across an empty
// one.
TEST(JpegJoinTest, RestartMarkersAreNumberedOnWhereverTheBytesAreSplit)
{
    // Markers 0, 7 and 5, a stuffed FF 00, and an FF that ends the data.
    const Bytes data{0x12, 0xFF, 0xD0, 0x34, 0xFF, 0x00, 0xFF, 0xD7, 0x56, 0xFF, 0xD5, 0x78, 0xFF};
    // Restart numbers run modulo 8: 0 + 11 gives 3, 7 + 11 = 18 gives 2, and 5 + 11 = 16 gives 0.
    // The stuffed FF 00 and the final FF stay as they are.
    const Bytes onByEleven{0x12, 0xFF, 0xD3, 0x34, 0xFF, 0x00, 0xFF,
                           0xD2, 0x56, 0xFF, 0xD0, 0x78, 0xFF};
    for (std::size_t a = 0; a <= data.size(); ++a)
        for (std::size_t b = a; b <= data.size(); ++b) {
            // The spans are changed in place, so each split starts from a fresh copy.
            Bytes bytes = data;
            const std::vector<std::span<std::uint8_t>> spans{
                {bytes.data(), a}, {bytes.data() + a, b - a}, {bytes.data() + b, data.size() - b}};
            detail::renumberRestarts(spans, 11);
            EXPECT_EQ(bytes, onByEleven) << "split at " << a << " and " << b;
        }
}

TEST_F(WriterTest, PngZlibHeaderDeclaresLevelSeven)
{
    // FLEVEL 3 with a 32 KiB window: what zlib itself writes at level 7, whatever the content.
    for (const auto& image : {fixtures::noise(300, 200, 7), fixtures::solid(1, 1, 0, 0, 0)}) {
        const auto chunks = pngChunks(write(image, Format::Png, "z.png"));
        ASSERT_GE(chunks.size(), 3u);
        const Bytes& idat = chunks[1].data;
        ASSERT_GE(idat.size(), 2u);
        // 0x78 means deflate with a window of 2^(7 + 8) = 32768 bytes. The top two bits of 0xDA
        // are the level 3, and its low bits make 0x78DA = 30938 a multiple of 31, as zlib
        // requires.
        EXPECT_EQ(idat[0], 0x78);
        EXPECT_EQ(idat[1], 0xDA);
        EXPECT_EQ(decodePage(write(image, Format::Png, "z.png"), "z.png"), image);
    }
}

// Reads the marker segments up to the scan and checks them against fixed values, so a changed
// quality, sampling or table layout shows up even if the picture still decodes.
TEST_F(WriterTest, JpegIsBaselineJfifQuality90With420Sampling)
{
    const auto image = fixtures::pattern(64, 48, 2);
    const auto file = write(image, Format::Jpeg, "s.jpg");
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);
    // IJG quality 90 scales the standard luminance table by 20%: 16 → 3, 11 → 2.
    std::vector<std::uint8_t> markers;
    std::vector<Bytes> tables;
    Bytes frame;
    std::size_t at = 2;
    // Starts after the two bytes of the start marker and stops at DA, the start of scan, as
    // compressed data without a length of its own follows that segment.
    while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA) {
        const std::uint8_t marker = file[at + 1];
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        // The length counts its own two bytes but not the marker. The body thus begins at 4 and
        // ends at 2 + length, and the next marker stands there too.
        const Bytes body(file.begin() + long(at) + 4, file.begin() + long(at) + 2 + long(length));
        markers.push_back(marker);
        if (marker == 0xE0) {
            // The explicit count of 5 keeps the closing zero byte in the comparison.
            EXPECT_EQ(std::string(body.begin(), body.begin() + 5), std::string("JFIF\0", 5));
        }
        if (marker == 0xDB)
            tables.push_back(body);
        if (marker == 0xC0)
            frame = body;
        at += 2 + length;
    }
    EXPECT_EQ(markers.front(), 0xE0) << "JFIF header first";
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1) << "baseline frame";
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC2), 0) << "not progressive";
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC4), 4) << "standard Huffman tables";
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0][0], 0) << "8-bit luminance table 0";
    // Scaling rounds as (value × 20 + 50) / 100, cut to a whole number: 16 gives 370 / 100, so 3,
    // and 11 gives 270 / 100, so 2.
    EXPECT_EQ(tables[0][1], 3);
    EXPECT_EQ(tables[0][2], 2);
    EXPECT_EQ(tables[1][1], 3) << "chrominance 17 scaled to 20%";
    // Precision, height, width and component count take 6 bytes, and three components of 3 bytes
    // each make 15. Within a component the sampling is the second byte, hence the offsets 7, 10
    // and 13.
    ASSERT_EQ(frame.size(), 15u);
    EXPECT_EQ(frame[0], 8);
    EXPECT_EQ(frame[5], 3) << "three components";
    EXPECT_EQ(frame[7], 0x22) << "Y sampled 2 × 2";
    EXPECT_EQ(frame[10], 0x11);
    EXPECT_EQ(frame[13], 0x11);
    const auto decoded = decodePage(file, "s.jpg");
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(decoded.height, 48);
}

TEST_F(WriterTest, BmpIsThirtyTwoBitsBottomRowFirst)
{
    const auto image = fixtures::pattern(5, 3, 4);
    const auto file = write(image, Format::Bmp, "s.bmp");
    // A 14-byte file header and a 40-byte info header make 54, and 60 bytes of pixels follow. Rows
    // of 4-byte pixels need no padding.
    ASSERT_EQ(file.size(), 54u + 5 * 3 * 4);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(littleEndian(&file[2], 4), file.size());
    EXPECT_EQ(littleEndian(&file[6], 4), 0u);
    EXPECT_EQ(littleEndian(&file[10], 4), 54u);
    EXPECT_EQ(littleEndian(&file[14], 4), 40u);
    EXPECT_EQ(littleEndian(&file[18], 4), 5u);
    EXPECT_EQ(littleEndian(&file[22], 4), 3u) << "positive height: bottom row first";
    EXPECT_EQ(littleEndian(&file[26], 2), 1u);
    EXPECT_EQ(littleEndian(&file[28], 2), 32u);
    EXPECT_EQ(littleEndian(&file[30], 4), 0u) << "uncompressed";
    EXPECT_EQ(littleEndian(&file[46], 4), 0u) << "no colour table";
    const std::uint8_t* bottomLeft = &file[54];
    // Pixels are stored as blue, green, red, so the channels are compared in reverse; row 2 is the
    // last of the three.
    EXPECT_EQ(bottomLeft[0], image.row(2)[2]);
    EXPECT_EQ(bottomLeft[1], image.row(2)[1]);
    EXPECT_EQ(bottomLeft[2], image.row(2)[0]);
}

TEST_F(WriterTest, TiffIsOneLzwRgbImage)
{
    const auto image = fixtures::pattern(33, 17, 6);
    writeImage(image, Format::Tiff, dir_ / "s.tiff");
    TIFF* tiff = TIFFOpen((dir_ / "s.tiff").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    // A tag that is missing from the file leaves its variable at 0, which none of the checks below
    // accept.
    std::uint16_t compression = 0, samples = 0, bits = 0, photometric = 0;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(compression, COMPRESSION_LZW);
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    Bytes row(33 * 3);
    // Rows are read from the top in order, as LZW data can only be decoded forwards.
    for (std::uint32_t y = 0; y < 17; ++y) {
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
        EXPECT_EQ(0, std::memcmp(row.data(), image.row(int(y)), row.size())) << "row " << y;
    }
    EXPECT_EQ(TIFFReadDirectory(tiff), 0) << "only one image";
    TIFFClose(tiff);
}

// The last two names have no ending to go by: one lacks the dot, the other has nothing after it.
TEST_F(WriterTest, FormatFollowsTheNameIgnoringCase)
{
    struct Case {
        std::string name;
        std::optional<Format> format;
    };
    for (const auto& c : std::vector<Case>{{"a.png", Format::Png},
                                           {"a.PNG", Format::Png},
                                           {"a.jpg", Format::Jpeg},
                                           {"a.JPEG", Format::Jpeg},
                                           {"a.bmp", Format::Bmp},
                                           {"a.tif", Format::Tiff},
                                           {"a.TIFF", Format::Tiff},
                                           {"a.gif", std::nullopt},
                                           {"png", std::nullopt},
                                           {"a.", std::nullopt}})
        EXPECT_EQ(formatForName(c.name), c.format) << c.name;
}

// The format is passed apart from the name, so a JPEG write can be aimed at an existing PNG file.
// At 65501 the width is one above the limit, and the write must throw before the old bytes are
// touched.
TEST_F(WriterTest, AFailedWriteLeavesNoFileAndKeepsTheOldOne)
{
    const auto image = fixtures::pattern(8, 8, 1);
    writeImage(image, Format::Png, dir_ / "keep.png");
    const auto before = fixtures::readBytes(dir_ / "keep.png");
    // A JPEG side above 65500 cannot be written: the old file stays and no temporary remains.
    RgbImage wide{65501, 1, Bytes(65501 * 3, 0)};
    EXPECT_THROW(writeImage(wide, Format::Jpeg, dir_ / "keep.png"), Error);
    EXPECT_EQ(fixtures::readBytes(dir_ / "keep.png"), before);
    EXPECT_EQ(fixtures::namesIn(dir_.path()), std::set<std::string>{"keep.png"});
}

} // namespace
