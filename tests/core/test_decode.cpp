/*
 * Checks that PNG and JPEG pages decode to 8-bit RGB, and that damaged, unknown, oversized or
 * unreadable input ends in an Error with the expected kind, cause and file name. Most inputs are
 * encoded in memory by the fixtures and then altered at byte offsets fixed by the file formats, so
 * a changed encoder setting can move what a test hits. The JPEG scan tests compare three verdicts
 * on the same bytes: the quick reading of the scan, a full decode, and the decoder's own check.
 * The quick reading may turn down a file that decodes, but must not pass one that libjpeg refuses.
 * The stray byte tests then require that removing junk leaves the decoded picture unchanged.
 */
#include "Fixtures.h"
#include "load/Decoder.h"
#include "load/JpegScan.h"
#include "write/JpegStrayBytes.h"

#include "vornel/Error.h"
#include "vornel/Image.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdio>
#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

using namespace vornel;
using Bytes = std::vector<std::uint8_t>;

/// A JPEG written with libjpeg: components 1 (grey), 3 (RGB) or 4 (CMYK, stored the way
/// Adobe writes it, inverted).
Bytes encodeJpeg(int width, int height, int components, const Bytes& samples, int quality,
                 bool progressive, int restartRows = 0, int restartUnits = 0, int lumaSampling = 2)
{
    // With both restart settings left at 0 the tests expect no restart markers. The default
    // lumaSampling of 2 gives colour pictures halved chroma and units of 16x16 pixels, on which
    // the restart counts in the tests below depend.
    return fixtures::encodeJpegWithLibjpeg(
        width, height, samples,
        {.components = components,
         .quality = quality,
         .progressive = progressive,
         .restartRows = restartRows,
         .restartUnits = restartUnits,
         .lumaSampling = lumaSampling});
}

void expectPageError(const Bytes& bytes, ErrorKind kind, Cause cause, const std::string& label)
{
    // ADD_FAILURE records the failure without throwing, so the label is reported and the caller
    // goes on to its next case. An exception of another type is not caught here and fails the
    // whole test.
    try {
        decodePage(bytes, "page.png");
        ADD_FAILURE() << label << ": decoded without an error";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), kind) << label;
        EXPECT_EQ(error.cause(), cause) << label << ": " << error.detail();
        EXPECT_EQ(error.file(), "page.png") << label;
        if (cause == Cause::Damaged) {
            EXPECT_FALSE(error.detail().empty()) << label << ": the decoder's words are kept";
        }
    }
}

TEST(DecodePngTest, LaysTransparencyOverWhite)
{
    // Opaque red, transparent black, half-transparent blue, opaque green.
    const Bytes rgba{255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 128, 0, 255, 0, 255};
    // The blue pixel has alpha 128, so white contributes 255 - 128 = 127 to red and green while
    // blue stays 255. The transparent black pixel must come out white, which shows that its hidden
    // colour is dropped.
    const auto image =
        decodePage(fixtures::encodePngWithLibpng(2, 2, PNG_COLOR_TYPE_RGBA, 8, rgba), "page.png");
    EXPECT_EQ(image.pixels, (Bytes{255, 0, 0, 255, 255, 255, 127, 127, 255, 0, 255, 0}));
}

TEST(DecodePngTest, ReadsEveryLayoutAsEightBitRgb)
{
    struct Case {
        std::string label;
        int colorType, bitDepth;
        Bytes samples; // two pixels in one row
        bool interlaced;
        Bytes rgb;
    };
    // The 16-bit samples give the same result whether the low byte is dropped or the value is
    // divided by 257 and rounded: 0xABCD becomes 0xAB either way. In grey1 the leftmost pixel is
    // the highest bit, so 0b10000000 is white, then black.
    const std::vector<Case> cases{
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, {0, 200}, false, {0, 0, 0, 200, 200, 200}},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, {0b10000000}, false, {255, 255, 255, 0, 0, 0}},
        {"grey16",
         PNG_COLOR_TYPE_GRAY,
         16,
         {0x80, 0x00, 0xFF, 0xFF},
         false,
         {128, 128, 128, 255, 255, 255}},
        {"rgb16",
         PNG_COLOR_TYPE_RGB,
         16,
         {0x12, 0x34, 0xAB, 0xCD, 0, 0, 1, 0, 2, 0, 3, 0},
         false,
         {0x12, 0xAB, 0, 1, 2, 3}},
        {"grey_alpha",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         {0, 0, 100, 255},
         false,
         {255, 255, 255, 100, 100, 100}},
        {"rgb_interlaced", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, true, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        const auto bytes =
            fixtures::encodePngWithLibpng(2, 1, c.colorType, c.bitDepth, c.samples, c.interlaced);
        const auto image = decodePage(bytes, "page.png");
        EXPECT_EQ(image.width, 2) << c.label;
        EXPECT_EQ(image.height, 1) << c.label;
        EXPECT_EQ(image.pixels, c.rgb) << c.label;
    }
}

TEST(DecodeJpegTest, ReadsGreyColourProgressiveAndCmyk)
{
    // A smooth picture: JPEG keeps it within a few levels even with halved chroma.
    vornel::RgbImage reference{40, 24, {}};
    // The largest values are 39 * 4 = 156 and 23 * 6 = 138, so the casts to a byte never wrap and
    // the gradients have no sharp edge that compression would blur.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            reference.pixels.insert(reference.pixels.end(),
                                    {std::uint8_t(x * 4), std::uint8_t(y * 6), 128});
    const auto rgb = decodePage(encodeJpeg(40, 24, 3, reference.pixels, 100, false), "p.jpg");
    EXPECT_LE(fixtures::maxDifference(rgb, reference), 8);
    // Progressive coding sends the same quantized coefficients in another order, so the two
    // decodes must match exactly, unlike the comparison with the uncompressed reference.
    const auto progressive =
        decodePage(encodeJpeg(40, 24, 3, reference.pixels, 100, true), "p.jpg");
    EXPECT_EQ(fixtures::maxDifference(progressive, rgb), 0);

    // A flat 8x8 block has nothing but its average to store, so exact equality can be asked for
    // here despite the lossy format.
    const auto grey = decodePage(encodeJpeg(8, 8, 1, Bytes(64, 90), 95, false), "g.jpg");
    EXPECT_EQ(grey.pixels, Bytes(64 * 3, 90));

    // Adobe CMYK is stored inverted: 255 means no ink. Full cyan ink on white paper is cyan.
    Bytes cmyk;
    for (int i = 0; i < 64; ++i)
        cmyk.insert(cmyk.end(), {0, 255, 255, 255});
    const auto cyan = decodePage(encodeJpeg(8, 8, 4, cmyk, 100, false), "c.jpg");
    EXPECT_LE(cyan.pixels[0], 3);
    EXPECT_GE(cyan.pixels[1], 252);
    EXPECT_GE(cyan.pixels[2], 252);
}

TEST(DecodeTest, TheContentDecidesTheDecoder)
{
    // The file name claims PNG while the bytes are JPEG. A decoder chosen by extension would throw
    // here instead of returning a width of 8.
    const auto jpeg = encodeJpeg(8, 8, 1, Bytes(64, 50), 95, false);
    EXPECT_EQ(decodePage(jpeg, "looks-like.png").width, 8);
}

TEST(DecodeTest, BrokenContentIsAnErrorNamingTheFile)
{
    const auto png = fixtures::encodePngWithLibpng(16, 16, PNG_COLOR_TYPE_RGB, 8,
                                                   fixtures::pattern(16, 16, 1).pixels);
    const auto jpeg = encodeJpeg(16, 16, 3, fixtures::pattern(16, 16, 1).pixels, 90, false);
    // Both helpers take their input by value, so each case starts from the intact file. For cut,
    // keep must not exceed the size, since resize would then pad with zeros instead of shortening.
    auto cut = [](Bytes bytes, std::size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    auto flip = [](Bytes bytes, std::size_t at) {
        bytes[at] ^= 0x40;
        return bytes;
    };
    expectPageError({}, ErrorKind::PageInvalid, Cause::EmptyFile, "empty");
    expectPageError({'h', 'e', 'l', 'l', 'o'}, ErrorKind::PageInvalid, Cause::UnknownFormat,
                    "text");
    expectPageError(cut(png, 8), ErrorKind::PageInvalid, Cause::Damaged, "png signature only");
    // The IHDR chunk ends at byte 33: 8 of signature, 4 of length, 4 of type, 13 of data and 4 of
    // checksum. Keeping 30 bytes therefore cuts into the checksum.
    expectPageError(cut(png, 30), ErrorKind::PageInvalid, Cause::Damaged, "png inside IHDR");
    expectPageError(cut(png, png.size() / 2), ErrorKind::PageInvalid, Cause::Damaged,
                    "png half the data");
    // IEND has no data and takes exactly 12 bytes, so the picture data is complete here and the
    // missing end chunk alone must be enough to refuse the page.
    expectPageError(cut(png, png.size() - 12), ErrorKind::PageInvalid, Cause::Damaged,
                    "png without IEND");
    // Byte 20 is the top byte of the height. Changing it without updating the checksum must be
    // reported as damage, not as an oversized page.
    expectPageError(flip(png, 20), ErrorKind::PageInvalid, Cause::Damaged, "png IHDR crc");
    expectPageError(flip(png, png.size() - 20), ErrorKind::PageInvalid, Cause::Damaged,
                    "png IDAT crc");
    // Two bytes hold just the start-of-image marker, which is too little to be recognised as JPEG,
    // so the cause is UnknownFormat rather than Damaged.
    expectPageError(cut(jpeg, 2), ErrorKind::PageInvalid, Cause::UnknownFormat, "jpeg marker only");
    expectPageError(cut(jpeg, 200), ErrorKind::PageInvalid, Cause::Damaged,
                    "jpeg inside the tables");
    expectPageError(cut(jpeg, jpeg.size() - 40), ErrorKind::PageInvalid, Cause::Damaged,
                    "jpeg cut in the scan");
}

/// The position of the first marker byte pair ff, second at or after from.
std::size_t markerAt(const Bytes& bytes, std::uint8_t second, std::size_t from = 2)
{
    // Starting at 2 skips the start-of-image marker. When nothing matches, the result is the size
    // of the file, not an error, so callers that index with it need the marker to exist. Coded
    // data follows each 0xFF with 0x00, so it cannot imitate a marker, but the bytes of a
    // segment's contents are searched like the rest.
    for (std::size_t i = from; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == second)
            return i;
    return bytes.size();
}

Bytes inserted(Bytes bytes, std::size_t at, const Bytes& extra)
{
    // at may equal the size, which appends; a larger value is outside what insert allows.
    bytes.insert(bytes.begin() + std::ptrdiff_t(at), extra.begin(), extra.end());
    return bytes;
}

TEST(DecodeJpegTest, WarningsThatLoseNoPictureDataDoNotRefuseThePage)
{
    const auto pattern = fixtures::pattern(32, 16, 3);
    const auto clean = encodeJpeg(32, 16, 3, pattern.pixels, 90, false);
    const auto expected = decodePage(clean, "clean.jpg");
    // An Adobe segment with a colour transform code libjpeg does not know: 3 components are
    // still read as YCbCr.
    const Bytes adobe{0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 9};
    // The JFIF segment comes first: 2 bytes of start marker, 2 of segment marker, 2 of length and
    // 5 of identifier put the major version at offset 11.
    auto jfifTwo = clean;
    ASSERT_EQ(jfifTwo[11], 1) << "JFIF major version";
    jfifTwo[11] = 2;
    struct Case {
        const char* name;
        Bytes file;
    };
    // Without a JFIF segment the Adobe segment decides the colour transform.
    ASSERT_EQ(markerAt(clean, 0xE0), 2u);
    Bytes withoutJfif = clean;
    // The length field at bytes 4 and 5 counts itself but not the marker. A length of 16 thus
    // erases bytes 2 to 19, marker included.
    withoutJfif.erase(withoutJfif.begin() + 2, withoutJfif.begin() + 4 + clean[4] * 256 + clean[5]);
    for (const auto& c :
         {Case{"junk before EOI", inserted(clean, markerAt(clean, 0xD9), {1, 2, 3})},
          Case{"unknown Adobe transform", inserted(withoutJfif, 2, adobe)},
          Case{"JFIF revision 2", jfifTwo}}) {
        // Catching the Error inside the loop names the refused case and lets the remaining ones
        // run.
        try {
            EXPECT_EQ(decodePage(c.file, "page.jpg"), expected) << c.name;
        } catch (const Error& error) {
            ADD_FAILURE() << c.name << ": refused: " << error.detail();
        }
    }
}

TEST(DecodeJpegTest, WarningsThatLosePictureDataRefuseThePage)
{
    const auto pattern = fixtures::pattern(32, 32, 5);
    // Height 32 gives two rows of 16-pixel units, so one restart per row leaves a single restart
    // marker, 0xD0, between them.
    const auto clean = encodeJpeg(32, 32, 3, pattern.pixels, 90, false, 1);
    auto wrongRestart = clean;
    // The search starts at the scan header so that the tables before it cannot match. Only the
    // marker's number changes, from 0 to 3; the coded data on both sides stays intact.
    wrongRestart[markerAt(clean, 0xD0, markerAt(clean, 0xDA)) + 1] = 0xD3;
    const auto progressive = encodeJpeg(32, 32, 3, pattern.pixels, 90, true);
    // The file ends inside the second scan of a progressive picture.
    Bytes cutProgressive(
        progressive.begin(),
        progressive.begin() +
            std::ptrdiff_t(markerAt(progressive, 0xDA, markerAt(progressive, 0xDA) + 2) + 20));
    // Besides the two-byte end marker this removes 28 bytes of coded data, so pixels are really
    // lost.
    Bytes cutBaseline(clean.begin(), clean.end() - 30);
    struct Case {
        const char* name;
        Bytes file;
    };
    for (const auto& c : {Case{"marker where a restart belongs", wrongRestart},
                          Case{"progressive scan cut short", cutProgressive},
                          Case{"baseline file cut short", cutBaseline}})
        expectPageError(c.file, ErrorKind::PageInvalid, Cause::Damaged, c.name);
}

/// What the quick reading of the scan says of a JPEG whose header is intact.
bool scanReadsCleanly(const Bytes& bytes)
{
    // The error manager must be set before jpeg_create_decompress, which may already report
    // through it. The default handler ends the process on a fatal error, so bytes whose header
    // jpeg_read_header rejects must not be passed in. The scan reading starts from the tables and
    // frame data that jpeg_read_header has filled into info.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const bool clean = vornel::detail::scanDecodesCleanly(info);
    jpeg_destroy_decompress(&info);
    return clean;
}

bool decodes(const Bytes& bytes)
{
    // Only a vornel Error counts as a refusal; any other exception escapes and fails the test.
    try {
        decodePage(bytes, "page.jpg");
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool passesCheck(const Bytes& bytes)
{
    try {
        // rows is declared before the decoder is made and so outlives it. Both openPage and check
        // may throw, and either counts as not passing.
        vornel::ByteBuffer rows;
        vornel::detail::openPage(bytes, "page.jpg", rows)->check();
        return true;
    } catch (const Error&) {
        return false;
    }
}

TEST(JpegScanTest, SoundScansOfEveryLayoutReadCleanly)
{
    // Neither side is a multiple of 8 or 16, so the last units of each row and column are partly
    // padding. With halved chroma there are 3 units across and 2 down.
    const auto pixels = fixtures::pattern(37, 29, 4).pixels;
    Bytes grey(37 * 29);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = pixels[3 * i];
    struct Case {
        const char* name;
        Bytes file;
    };
    // With 3 units to a row, a restart every 5 units falls inside the second row, so the reading
    // cannot tie restarts to row ends. A restart every 2 units falls inside both rows.
    for (const auto& c :
         {Case{"colour, halved chroma", encodeJpeg(37, 29, 3, pixels, 90, false)},
          Case{"a restart every row", encodeJpeg(37, 29, 3, pixels, 90, false, 1)},
          Case{"a restart every 2 units", encodeJpeg(37, 29, 3, pixels, 90, false, 0, 2)},
          Case{"a restart every 5 units, across rows",
               encodeJpeg(37, 29, 3, pixels, 75, false, 0, 5)},
          Case{"full chroma", encodeJpeg(37, 29, 3, pixels, 95, false, 1, 0, 1)},
          Case{"grey", encodeJpeg(37, 29, 1, grey, 90, false)},
          Case{"grey, sampled 2x2, restarts", encodeJpeg(37, 29, 1, grey, 90, false, 0, 3, 2)},
          Case{"quality 100", encodeJpeg(37, 29, 3, pixels, 100, false, 1)}}) {
        EXPECT_TRUE(scanReadsCleanly(c.file)) << c.name;
        EXPECT_TRUE(decodes(c.file)) << c.name;
    }
}

TEST(JpegScanTest, WhatItCannotShowSoundIsLeftToLibjpeg)
{
    // Six rows of units, a restart marker after each but the last.
    const auto pixels = fixtures::pattern(32, 96, 8).pixels;
    const auto clean = encodeJpeg(32, 96, 3, pixels, 90, false, 1);
    const std::size_t scan = markerAt(clean, 0xDA);
    // The scan header's length counts its own two bytes but not the marker, so marker position
    // plus 2 plus length is the first byte of coded data.
    const std::size_t dataStart = scan + 2 + clean[scan + 2] * 256 + clean[scan + 3];
    auto wrongRestart = clean;
    wrongRestart[markerAt(clean, 0xD1, scan) + 1] = 0xD2;
    // Sixty-four one bits: no Huffman code is all ones.
    Bytes badCode = clean;
    // Each 0xFF in coded data needs a stuffed 0x00 after it, or it would be read as a marker.
    // Eight such pairs give 64 one bits, far more than the 16 bits of the longest Huffman code.
    for (std::size_t i = 0; i < 8; ++i)
        badCode.insert(badCode.begin() + std::ptrdiff_t(dataStart + 4), {0xFF, 0x00});
    Bytes withoutEoi(clean.begin(), clean.end() - 2);
    // Two codes of one bit leave no room for the others: libjpeg refuses the table.
    Bytes overfullTable = clean;
    // Marker, length and table number take 5 bytes, then come 16 counts, one for each code length
    // from 1 bit up. Moving two codes from 3 bits to 1 bit keeps the total, so the segment still
    // has the right length and only the code itself is impossible.
    const std::size_t dcCounts = markerAt(clean, 0xC4) + 5;
    ASSERT_EQ(clean[dcCounts - 1], 0x00) << "the first table is the luma DC table";
    ASSERT_GE(clean[dcCounts + 2], 2);
    overfullTable[dcCounts] = 2;
    overfullTable[dcCounts + 2] = std::uint8_t(clean[dcCounts + 2] - 2);
    // Marker 0xD3 follows the fourth of the six rows, so the file ends cleanly between two rows
    // and the last two are missing.
    Bytes cut(clean.begin(), clean.begin() + std::ptrdiff_t(markerAt(clean, 0xD3, scan)));
    // The scan's last coefficient, just before its successive approximation byte.
    Bytes partialScan = clean;
    // A baseline scan covers coefficients 0 to 63, so ending at 62 makes it partial.
    partialScan[dataStart - 2] = 62;
    // The first component's quantization table, in the frame header.
    Bytes undefinedQuantization = clean;
    // The frame header has 10 bytes before its first component, whose entry is an identifier, a
    // sampling byte and then the table number, hence offset 12.
    undefinedQuantization[markerAt(clean, 0xC0) + 12] = 3;
    struct Case {
        const char* name;
        Bytes file;
        bool decodes;
    };
    for (const auto& c :
         {Case{"restart numbered out of turn", wrongRestart, false},
          Case{"a code in no table", badCode, false}, Case{"data cut at a restart", cut, false},
          Case{"no end-of-image marker", withoutEoi, false},
          Case{"a table with more codes than fit", overfullTable, false},
          Case{"a scan of some coefficients", partialScan, false},
          Case{"no quantization table", undefinedQuantization, false},
          Case{"junk before the end-of-image marker",
               inserted(clean, markerAt(clean, 0xD9, scan), {1, 2, 3}), true},
          Case{"progressive", encodeJpeg(32, 96, 3, pixels, 90, true), true}}) {
        // The quick reading must decline all these files, even the two that decode. For those the
        // check has to fall back on libjpeg, which is why passesCheck is compared with decodes and
        // not with the quick reading.
        EXPECT_FALSE(scanReadsCleanly(c.file)) << c.name;
        EXPECT_EQ(decodes(c.file), c.decodes) << c.name;
        EXPECT_EQ(passesCheck(c.file), c.decodes) << c.name;
    }
}

TEST(JpegScanTest, ACheckedPageIsRefusedExactlyWhenLibjpegRefusesIt)
{
    // Every byte of the scan changed three ways, restart markers included: the quick reading
    // may leave a file to libjpeg, but must never pass one that libjpeg refuses.
    const auto clean = encodeJpeg(40, 24, 3, fixtures::pattern(40, 24, 2).pixels, 85, false, 1);
    const std::size_t scan = markerAt(clean, 0xDA);
    const std::size_t dataStart = scan + 2 + clean[scan + 2] * 256 + clean[scan + 3];
    ASSERT_TRUE(scanReadsCleanly(clean));
    int readCleanly = 0;
    int refused = 0;
    // The last two bytes, the end-of-image marker, are left out of the loop.
    for (std::size_t at = dataStart; at < clean.size() - 2; ++at) {
        for (const std::uint8_t change : {0x01, 0x80, 0xFF}) {
            Bytes file = clean;
            // The first two changes flip the lowest or highest bit, while the third sets the byte
            // to 0xFF, which can form a marker with the byte after it. A byte that is 0xFF already
            // would give an unchanged file, which is skipped.
            file[at] = change == 0xFF ? 0xFF : std::uint8_t(file[at] ^ change);
            if (file == clean)
                continue;
            const bool libjpegDecodes = decodes(file);
            // From here to the end of the loop body, clean is this verdict and hides the unaltered
            // file of the same name.
            const bool clean = scanReadsCleanly(file);
            if (clean)
                ++readCleanly;
            if (!libjpegDecodes)
                ++refused;
            // One direction only: a file that decodes but is not read cleanly is allowed, as it
            // merely costs a full decode.
            EXPECT_FALSE(clean && !libjpegDecodes)
                << "byte " << at << " changed by " << int(change);
            // The check as a whole has no such leeway and must agree with libjpeg in both
            // directions.
            EXPECT_EQ(passesCheck(file), libjpegDecodes)
                << "byte " << at << " changed by " << int(change);
        }
    }
    // Both outcomes came up, so both ways through the check were taken.
    EXPECT_GT(readCleanly, 0);
    EXPECT_GT(refused, 0);
}

/// Whether the page's decoder, checking a file it reads, warns of a flaw that changes no pixel.
bool checkWarns(const Bytes& bytes)
{
    vornel::ByteBuffer rows;
    // The decoder is declared after rows so that it is destroyed first. warned is asked once check
    // has gone through the file; a file that check refuses throws out of this function.
    const auto decoder = vornel::detail::openPage(bytes, "page.jpg", rows);
    decoder->check();
    return decoder->warned();
}

Bytes withoutStrayBytes(Bytes bytes)
{
    // leaveOutStrayBytes works in place and returns the length to keep, so the tail must be cut
    // off afterwards. The by-value parameter leaves the caller's bytes untouched for comparison.
    bytes.resize(vornel::detail::leaveOutStrayBytes(bytes));
    return bytes;
}

TEST(JpegStrayBytesTest, AreLeftOutWhereLibjpegSkipsThemAndAllElseStays)
{
    const auto pixels = fixtures::pattern(32, 48, 6).pixels;
    const auto baseline = encodeJpeg(32, 48, 3, pixels, 90, false, 1);
    const auto progressive = encodeJpeg(32, 48, 3, pixels, 90, true);
    const std::size_t firstScan = markerAt(progressive, 0xDA);
    // The second scan's segment follows the tables of its codes, not coded data.
    const std::size_t secondScan =
        markerAt(progressive, 0xDA, markerAt(progressive, 0xC4, firstScan));
    const std::size_t tables = markerAt(baseline, 0xDB);
    struct Case {
        const char* name;
        Bytes file;
        Bytes kept;
        bool warnsBefore;
        bool warnsAfter;
    };
    // The format lets extra 0xFF bytes precede a marker as padding, so these are not stray: they
    // raise no warning and must be kept.
    const Bytes padded = inserted(baseline, tables, {0xFF, 0xFF});
    // Bytes before the marker that ends coded data cannot be told from it.
    const Bytes afterCodedData = inserted(baseline, baseline.size() - 2, Bytes(12, 5));
    const Bytes afterTheEnd = inserted(baseline, baseline.size(), {1, 2});
    for (const auto& c : {
             Case{"baseline with restarts", baseline, baseline, false, false},
             Case{"progressive", progressive, progressive, false, false},
             Case{"before a table", inserted(baseline, tables, {1, 2, 3}), baseline, true, false},
             Case{"pairs FF 00 among them", inserted(baseline, tables, {0xFF, 0x00, 7, 0xFF, 0x00}),
                  baseline, true, false},
             Case{"FF bytes that pad a marker", padded, padded, false, false},
             Case{"between two scans", inserted(progressive, secondScan, {9, 9}), progressive, true,
                  false},
             Case{"after coded data", afterCodedData, afterCodedData, true, true},
             Case{"after the end of the image", afterTheEnd, afterTheEnd, false, false},
         }) {
        EXPECT_EQ(checkWarns(c.file), c.warnsBefore) << c.name;
        const Bytes kept = withoutStrayBytes(c.file);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(checkWarns(kept), c.warnsAfter) << c.name;
        // Comparing the pictures guards against removing a byte that mattered, which the warnings
        // alone would not reveal.
        EXPECT_EQ(decodePage(kept, "kept.jpg"), decodePage(c.file, "file.jpg")) << c.name;
    }
}

TEST(JpegStrayBytesTest, AFileCutShortOrNotAJpegStaysAsItIs)
{
    const auto baseline = encodeJpeg(16, 16, 3, fixtures::pattern(16, 16, 2).pixels, 90, false);
    // Nine bytes cover the marker, the length, the table number and four entries, so the length
    // field points past the end of the file.
    const Bytes cutInATable(baseline.begin(), baseline.begin() + markerAt(baseline, 0xDB) + 9);
    // The other inputs are a lone 0xFF after the start marker, junk with no marker after it, a
    // file that does not begin with the start marker, and an empty one.
    for (const Bytes& file : {cutInATable, Bytes{0xFF, 0xD8, 0xFF}, Bytes{0xFF, 0xD8, 1, 2},
                              Bytes{'x', 0xFF, 0xD8, 1, 0xFF, 0xD9}, Bytes{}})
        EXPECT_EQ(withoutStrayBytes(file), file);
}

TEST(DecodeTest, ALyingSizeIsRefusedBeforeAnyPixelMemory)
{
    // A valid IHDR of 100000 × 100000 (10^10 pixels): the error comes from the header alone.
    auto png = fixtures::encodePngWithLibpng(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3});
    // 0x000186A0 is 100000, high byte first. Width sits at offset 16 and height at 20.
    const std::uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
    std::copy(side, side + 4, png.begin() + 16);
    std::copy(side, side + 4, png.begin() + 20);
    // The checksum covers the chunk's type and 13 data bytes, 17 in all from offset 12. It must be
    // renewed, or the page would be refused as damaged before its size is judged.
    const std::uint32_t crc = libdeflate_crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
    expectPageError(png, ErrorKind::PageTooLarge, Cause::PixelLimit, "huge png");
}

TEST(LoadPageTest, AFileThatCannotBeReadIsAnError)
{
    // A FIFO without a writer blocks a plain open for reading, so a loader that opened it that way
    // before looking at the file type would hang this test.
    fixtures::TempDir dir;
    ::mkfifo((dir / "fifo.png").c_str(), 0600);
    std::filesystem::create_directory(dir / "folder.png");
    struct Case {
        std::filesystem::path path;
        Cause cause;
        int systemError;
    };
    // Only the missing file carries an errno value. The other two exist and are refused for their
    // type, so systemError must stay 0.
    for (const auto& c : {Case{dir / "missing.png", Cause::System, ENOENT},
                          Case{dir / "fifo.png", Cause::NotRegularFile, 0},
                          Case{dir / "folder.png", Cause::NotRegularFile, 0}}) {
        try {
            loadPage(c.path);
            ADD_FAILURE() << c.path;
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::PageUnreadable) << c.path;
            EXPECT_EQ(error.cause(), c.cause) << c.path;
            EXPECT_EQ(error.systemError(), c.systemError) << c.path;
            EXPECT_EQ(error.file(), c.path.string());
        }
    }
}

} // namespace
