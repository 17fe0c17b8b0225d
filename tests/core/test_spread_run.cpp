#include "Fixtures.h"
#include "ServedCrew.h"

#include "compose/Composer.h"
#include "run/InStrips.h"
#include "run/InTurn.h"

#include "vornel/Error.h"
#include "vornel/Placeholder.h"
#include "vornel/Run.h"
#include "vornel/Spread.h"
#include "vornel/Writer.h"
#include "write/Encoders.h"
#include "write/OutputFile.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

namespace {

using namespace vornel;
using Bytes = std::vector<std::uint8_t>;

// Paper colour: what the gutter, the space below a lower page and a blank page must show.
const std::array<std::uint8_t, 3> kWhite{255, 255, 255};

// Takes three bytes a pixel from the row's start, so x = 2 reads bytes 6 to 8. Nothing checks x
// and y; callers must stay within the picture.
std::array<std::uint8_t, 3> pixel(const RgbImage& image, int x, int y)
{
    const std::uint8_t* p = image.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// The same for a spread. Going through row() for the start of each row keeps the tests free of any
// assumption about how the rows lie in memory.
std::array<std::uint8_t, 3> pixel(const SpreadBuffer& spread, int x, int y)
{
    const std::uint8_t* p = spread.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// The width is left + gutter + right, the height the larger of the two, and rightX the left width
// plus the gutter. So 300 + 20 + 300 = 620 with the right page at 320; a gutter of -15 between
// pages 10 wide gives 5 and a right page starting at -5, left of the spread itself.
TEST(SpreadGeometryTest, AddsTheGutterAndTakesTheHigherPage)
{
    struct Case {
        int lw, lh, rw, rh, gutter;
        int width, height, rightX;
    };
    for (const auto& c : std::vector<Case>{{300, 400, 300, 450, 20, 620, 450, 320},
                                           {300, 400, 300, 450, 0, 600, 450, 300},
                                           {300, 450, 200, 10, -50, 450, 450, 250},
                                           {10, 5, 10, 5, -15, 5, 5, -5}}) {
        const auto g = spreadGeometry(c.lw, c.lh, c.rw, c.rh, c.gutter, "s.png");
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.rightX, c.rightX);
    }
}

// A width of exactly 0 is refused as well as a negative one: 10 + 10 - 20 = 0 and 10 + 10 - 21 =
// -1. The two extreme gutters would leave the range of a 32-bit int if added up in one, so they
// prove that the sum keeps its sign: the lowest must count as too narrow and the highest as too
// large. The 16384 case asks for 32768 x 16384 pixels, which is 2 to the power 29.
TEST(SpreadGeometryTest, RefusesNoWidthAndTooManyPixels)
{
    struct Case {
        int lw, rw, height, gutter;
        ErrorKind kind;
    };
    for (const auto& c : std::vector<Case>{{10, 10, 5, -20, ErrorKind::SpreadTooNarrow},
                                           {10, 10, 5, -21, ErrorKind::SpreadTooNarrow},
                                           {10, 10, 5, INT32_MIN, ErrorKind::SpreadTooNarrow},
                                           {16384, 16384, 16384, 0, ErrorKind::SpreadTooLarge},
                                           {10, 10, 5, INT32_MAX, ErrorKind::SpreadTooLarge}}) {
        // The line after the call is reached only if nothing was thrown, so a size wrongly
        // accepted fails the test there. The error must carry the name passed in, since the
        // geometry has no other way to say which spread it means.
        try {
            spreadGeometry(c.lw, c.height, c.rw, c.height, c.gutter, "s.png");
            ADD_FAILURE() << c.gutter;
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.gutter;
            EXPECT_EQ(error.file(), "s.png");
        }
    }
}

TEST(ComposeTest, PlacesPagesUnscaledOnWhite)
{
    // The worked example, scaled down: 30 × 40 left, 30 × 45 right, gutter 2.
    const auto left = fixtures::pattern(30, 40, 1);
    const auto right = fixtures::pattern(30, 45, 2);
    // Default-made, without a size: composeSpread gives it 30 + 2 + 30 = 62 by 45 pixels.
    SpreadBuffer spread;
    composeSpread(left, right, 2, spread, "s.png");
    ASSERT_EQ(spread.width(), 62);
    ASSERT_EQ(spread.height(), 45);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 62; ++x) {
            // White is what remains when no page claims the pixel: columns 30 and 31, which are
            // the gutter, and rows 40 to 44 below the shorter left page.
            std::array<std::uint8_t, 3> expected = kWhite;
            if (x < 30 && y < 40)
                expected = pixel(left, x, y);
            else if (x >= 32)
                expected = pixel(right, x - 32, y);
            ASSERT_EQ(pixel(spread, x, y), expected) << x << ", " << y;
        }
}

// Where pages overlap, the right one must win. With a gutter of -3 it starts at 10 - 3 = 7, so
// columns 7 to 9 belong to both pages and must be blue, while column 6 is the last red one.
TEST(ComposeTest, ANegativeGutterLetsTheRightPageCoverTheLeft)
{
    const auto left = fixtures::solid(10, 4, 255, 0, 0);
    const auto right = fixtures::solid(10, 4, 0, 0, 255);
    SpreadBuffer spread;
    composeSpread(left, right, -3, spread, "s.png");
    ASSERT_EQ(spread.width(), 17);
    EXPECT_EQ(pixel(spread, 6, 0), (std::array<std::uint8_t, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(spread, 7, 0), (std::array<std::uint8_t, 3>{0, 0, 255}));
    // Beyond the left page's width: the right page begins left of the spread and is clipped.
    composeSpread(left, right, -15, spread, "s.png");
    // 10 - 15 + 10 = 5 columns, with the right page starting at -5. Its columns 5 to 9 are the
    // ones that show, and they hide the left page altogether, so both corners must be blue.
    ASSERT_EQ(spread.width(), 5);
    EXPECT_EQ(pixel(spread, 0, 0), (std::array<std::uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(pixel(spread, 4, 3), (std::array<std::uint8_t, 3>{0, 0, 255}));
}

// The first spread fills the buffer with 100 x 50 black pixels; the second needs only 9 x 3 of
// them. Uncovered pixels must be whitened anew on every use, or the old black would show through.
TEST(ComposeTest, ReusesItsBufferForSmallerSpreads)
{
    SpreadBuffer spread;
    composeSpread(fixtures::solid(50, 50, 0, 0, 0), fixtures::solid(50, 50, 0, 0, 0), 0, spread,
                  "a");
    composeSpread(fixtures::solid(4, 2, 9, 9, 9), fixtures::solid(4, 3, 9, 9, 9), 1, spread, "b");
    // Column 4 is the one-pixel gutter between pages 4 wide; row 2 lies under the left page, which
    // is only 2 high.
    EXPECT_EQ(pixel(spread, 4, 0), kWhite) << "gutter white after a black spread";
    EXPECT_EQ(pixel(spread, 0, 2), kWhite) << "below the lower page white";
}

// Guards the storage under the picture buffers, where an allocation and its release have to agree
// on how a size was rounded. The sizes lie just below, at and just above the points where the kind
// of memory may change.
TEST(LargeBufferTest, BuffersAboutTheHugePageSizesKeepEveryByte)
{
    // Sizes where a buffer leaves the heap for whole huge pages, and about a huge page.
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::vector<std::size_t> sizes{
        0, 1, kMiB / 4 - 1, kMiB / 4, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 3};
    // Buffer i is filled with the value i + 1, so bytes that stray from one buffer into another
    // are recognised by their value.
    std::vector<ByteBuffer> buffers;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        buffers.emplace_back(sizes[i], std::uint8_t(i + 1));
    // Swapping with an empty temporary gives the memory back, which clear() need not do. Every
    // second buffer goes, and those between must survive: a release that took too much would harm
    // the 1 byte, 256 KiB, 2 MiB and 5 MiB + 3 buffers checked next.
    for (std::size_t i = 0; i < sizes.size(); i += 2)
        ByteBuffer().swap(buffers[i]);
    for (std::size_t i = 1; i < sizes.size(); i += 2)
        EXPECT_EQ(std::count(buffers[i].begin(), buffers[i].end(), std::uint8_t(i + 1)),
                  std::ptrdiff_t(sizes[i]))
            << sizes[i] << " bytes";

    // Grows a byte at a time past 2 MiB, so that the contents are moved from one allocation to the
    // next many times and across the change of memory kind. Multiplying by 7 gives 256 different
    // values before the pattern repeats, which makes a shifted copy visible.
    ByteBuffer grown;
    for (std::size_t n = 0; n < 2 * kMiB + 5; ++n)
        grown.push_back(std::uint8_t(n * 7));
    // Counts the wrong bytes instead of checking each with a macro, so damage shows as one failure
    // rather than as up to two million.
    std::size_t wrong = 0;
    for (std::size_t n = 0; n < grown.size(); ++n)
        wrong += grown[n] != std::uint8_t(n * 7);
    EXPECT_EQ(wrong, 0u);

    // A spread's every byte of memory may be written, however its size rounds.
    SpreadBuffer spread;
    // 1000 x 700 pixels take 2,100,000 bytes, just over the 2,097,152 of 2 MiB; 3001 x 1000 take
    // 9,003,000 and have an odd row length. The second size also makes the same buffer grow.
    for (const auto& [width, height] : {std::pair{1000, 700}, std::pair{3001, 1000}}) {
        spread.resize(width, height);
        const auto room = spread.room();
        // Writes to the whole of what room() offers, not just the pixels, because decoders may use
        // the rest as working space. If room() promised more than was allocated, this would write
        // outside the buffer.
        std::memset(room.data(), 0x5A, room.size());
        EXPECT_EQ(room.back(), 0x5A);
    }
}

TEST(ComposeTest, PagesFromFilesComposeAsDecodedPictures)
{
    // The file path writes each page's pixels once and whitens only what they leave uncovered;
    // it must give what composing the decoded pictures on a white spread gives.
    fixtures::TempDir dir;
    const auto tall = fixtures::pattern(23, 31, 1);
    const auto low = fixtures::pattern(17, 12, 2);
    writeImage(tall, Format::Png, dir / "tall.png");
    writeImage(low, Format::Bmp, dir / "low.bmp");
    // Both buffers and the scratch are kept through many cases of different widths, so remains of
    // an earlier spread would show up as a difference.
    SpreadBuffer fromFiles;
    SpreadBuffer reference;
    // With two threads, pages side by side decode at once; overlapping ones in turn.
    for (const unsigned threads : {1u, 2u}) {
        fixtures::ServedCrew crew(threads);
        PageScratch scratch;
        // The pages are 23 and 17 wide, so the gutters give pages touching, apart and overlapping.
        // At -23 a tall left page is covered from column 0 on, and at -30 the right page begins
        // left of the spread, at -7 or -13 depending on which page is left.
        for (int gutter : {0, 5, -4, -23, -30}) {
            // Swapping the pages puts the uncovered rows once under the right page and once under
            // the left, and each side also gets to be the PNG and the BMP.
            for (const bool tallLeft : {true, false}) {
                const auto& leftImage = tallLeft ? tall : low;
                const auto& rightImage = tallLeft ? low : tall;
                composeSpread({dir / (tallLeft ? "tall.png" : "low.bmp"),
                               dir / (tallLeft ? "low.bmp" : "tall.png"), dir / "tall.png"},
                              gutter, fromFiles, scratch, "s.png", &crew.crew());
                composeSpread(leftImage, rightImage, gutter, reference, "s.png");
                EXPECT_EQ(fromFiles.toImage(), reference.toImage())
                    << "gutter " << gutter << (tallLeft ? ", tall page left" : ", tall page right")
                    << ", " << threads << " threads";
            }
        }
    }
}

/// A JPEG of samples made by libjpeg itself, of as many components a pixel as settings says.
void writeJpegPage(const std::filesystem::path& file, int width, int height,
                   fixtures::LibjpegSettings settings, int seed)
{
    // The pattern holds three bytes a pixel, whatever the number of components in the file.
    const auto picture = fixtures::pattern(width, height, seed);
    std::vector<std::uint8_t> samples;
    // Takes as many samples a pixel as the JPEG is to hold. One component keeps just the red
    // value; with four, c = 3 comes round to red again (3 % 3 = 0) and adds 40 (3 / 3 = 1), so the
    // fourth channel differs from the first. The cast wraps beyond 255: 230 + 40 becomes 14.
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3)
        for (int c = 0; c < settings.components; ++c)
            samples.push_back(std::uint8_t(picture.pixels[i + std::size_t(c % 3)] + 40 * (c / 3)));
    fixtures::writeBytes(file, fixtures::encodeJpegWithLibjpeg(width, height, samples, settings));
}

// The reference is composed whole without a crew and, where wanted, marked afterwards. The same
// files then go through SpreadStrips at several strip heights, and each strip is compared with the
// matching rows of the reference.
TEST(ComposeTest, ASpreadMadeInStripsHoldsWhatComposingItWholeGives)
{
    // Row by row from the top, each page read as the strips reach it, a spread must come out
    // as composed whole, however its pages lie and whatever a JPEG holds.
    fixtures::TempDir dir;
    writeJpegPage(dir / "tall.jpg", 41, 37, {}, 1);
    // A progressive file spreads the detail of each block over several scans, so its first rows
    // are not final until the later scans are read. Strips must give the right rows all the same.
    fixtures::LibjpegSettings progressive;
    progressive.progressive = true;
    writeJpegPage(dir / "low.jpg", 29, 20, progressive, 2);
    fixtures::LibjpegSettings grey;
    grey.components = 1;
    writeJpegPage(dir / "grey.jpg", 33, 37, grey, 3);
    fixtures::LibjpegSettings cmyk;
    cmyk.components = 4;
    writeJpegPage(dir / "cmyk.jpg", 30, 25, cmyk, 4);
    // Twice as wide as a usual page, to be used for both sides: the left half of its 80 columns
    // for one page and the right half for the other.
    writeJpegPage(dir / "wide.jpg", 80, 37, {}, 5);
    writeImage(fixtures::pattern(20, 30, 6), Format::Png, dir / "page.png");
    using Page = std::optional<std::filesystem::path>;
    // An empty page stands for a blank side, which has no file at all.
    const Page none;
    // The defaults describe the plain case, so a line of the table names a shift or halves only
    // where it tests them.
    struct Case {
        const char* label;
        Page left, right;
        int gutter = 0;
        int shift = 0;
        Half leftHalf = Half::Whole;
        Half rightHalf = Half::Whole;
    };
    // The gutters are picked against the widths: tall.jpg is 41 wide, so -41 puts the right page
    // at column 0 and leaves 41 - 41 + 30 = 30 columns. A shift of 5 exceeds its gutter of 2. The
    // blank cases need a size from elsewhere: from the facing page, or for two blanks from the
    // third file given.
    const std::vector<Case> cases{
        {"tall page left", dir / "tall.jpg", dir / "low.jpg", 0},
        {"tall page right, progressive left", dir / "low.jpg", dir / "tall.jpg", 7},
        {"grey page overlapping", dir / "tall.jpg", dir / "grey.jpg", -10},
        {"right page covering the left", dir / "tall.jpg", dir / "cmyk.jpg", -41},
        {"CMYK and grey", dir / "cmyk.jpg", dir / "grey.jpg", 2},
        {"crept towards the fold", dir / "tall.jpg", dir / "low.jpg", 6, 3},
        {"crept past the gutter", dir / "grey.jpg", dir / "tall.jpg", 2, 5},
        {"halves of a wide picture", dir / "wide.jpg", dir / "wide.jpg", 0, 0, Half::Left,
         Half::Right},
        {"blank left page", none, dir / "tall.jpg", 4},
        {"blank right page", dir / "low.jpg", none, 0},
        {"both blank", none, none, 3},
    };
    PageScratch scratch;
    SpreadBuffer whole;
    SpreadBuffer strip;
    for (const Case& c : cases) {
        // The third file, tall.jpg, is there for the case of two blank pages, which have no other
        // source for their size.
        const SpreadFiles files{c.left,      c.right,          dir / "tall.jpg", c.leftHalf,
                                c.rightHalf, Direction::Right, c.shift};
        // Runs each case without and with a collation mark. A mark may cross the border between
        // strips, so its parts must join up exactly as when drawn in one go.
        for (const auto& mark :
             {std::optional<CollationMark>{}, std::optional(CollationMark{1, 3})}) {
            const SpreadLayout layout =
                composeSpread(files, c.gutter, whole, scratch, "s.jpg", nullptr);
            // The whole spread gets its mark as a separate step after composing, whereas
            // SpreadStrips is told of it when made. Both must end up with the same pixels.
            if (mark)
                drawCollationMark(whole, layout, *mark);
            // Read after composing, since the buffer takes its size from each case.
            const int width = whole.width();
            // Whole strips, or each part on its own, the right one first where the pages are
            // apart, as threads make them at once.
            for (const auto& [rows, inParts] : std::vector<std::pair<int, bool>>{
                     {16, false}, {7, false}, {1, false}, {16, true}}) {
                SCOPED_TRACE(std::string(c.label) + (mark ? ", marked" : "") + ", strips of " +
                             std::to_string(rows) + " rows" + (inParts ? " in parts" : ""));
                // Strips are read from the top down, so each pass needs a new SpreadStrips; a
                // scratch of its own keeps it from leaning on what the pass before left there.
                PageScratch own;
                detail::SpreadStrips strips(files, c.gutter, own, "s.jpg", mark);
                // Must hold before any strip is asked for. All pages in the table are JPEG or
                // blank, which can be read row by row; the PNG case at the end cannot.
                ASSERT_TRUE(strips.rowByRow());
                ASSERT_EQ(strips.layout().left, layout.left);
                ASSERT_EQ(strips.layout().right, layout.right);
                // Pages that merely touch count as apart: with a gutter of 0 the left page ends
                // where the right one starts, and no column belongs to both. Only then may the two
                // sides be filled in either order.
                EXPECT_EQ(strips.apart(), layout.left.to <= layout.right.from);
                using Part = detail::SpreadStrips::Part;
                for (int first = 0; first < whole.height(); first += rows) {
                    // The last strip may be shorter: 37 rows in strips of 16 come as 16, 16 and 5.
                    const int count = std::min(rows, whole.height() - first);
                    // Into the buffer's last rows, as a ring of strips is filled.
                    strip.resize(width, rows + 3);
                    // A fill without a part does both pages and the mark in one call, so nothing
                    // has to follow it.
                    if (!inParts) {
                        strips.fill(first, count, strip, 3);
                    } else {
                        // Pages that overlap must be filled left first, because the right page
                        // covers the left one. Apart, the right side goes first here to show that
                        // the order does not matter.
                        const bool rightFirst = strips.apart();
                        strips.fill(rightFirst ? Part::Right : Part::Left, first, count, strip, 3);
                        strips.fill(rightFirst ? Part::Left : Part::Right, first, count, strip, 3);
                        // Filling by parts leaves out the mark, as neither side knows whether the
                        // other is done. It has to come after both, or a page would be written
                        // over it.
                        strips.mark(first, count, strip, 3);
                    }
                    // Compares only the width x 3 bytes of pixels in a row, not anything that may
                    // lie beyond them. Row i of the strip sits at 3 + i in the buffer and at first
                    // + i in the whole spread.
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(std::memcmp(strip.row(3 + i), whole.row(first + i),
                                              std::size_t(width) * 3),
                                  0)
                            << "row " << first + i;
                }
            }
        }
    }
    // One PNG page is enough to make the spread unfit for strips, even beside a JPEG. The caller
    // is told through rowByRow() and no error is thrown.
    PageScratch own;
    EXPECT_FALSE(detail::SpreadStrips({dir / "tall.jpg", dir / "page.png", dir / "tall.jpg"}, 0,
                                      own, "s.jpg", std::nullopt)
                     .rowByRow());
}

TEST(ComposeTest, StripsComposedAndEncodedOnOneThreadOrTwoGiveTheWholeSpreadsJpeg)
{
    // On two or three threads the pages are read into strips while the strips before are
    // encoded; a page cut short fails the spread on any thread, and nothing waits for a step
    // that never comes.
    fixtures::TempDir dir;
    writeJpegPage(dir / "left.jpg", 300, 700, {}, 1);
    writeJpegPage(dir / "right.jpg", 280, 650, {}, 2);
    // Keeps the first two thirds of the file, so that the header and the size are still read and
    // the failure comes only once strips are under way.
    auto cut = fixtures::readBytes(dir / "right.jpg");
    cut.resize(cut.size() * 2 / 3);
    fixtures::writeBytes(dir / "cut.jpg", cut);
    const SpreadFiles files{dir / "left.jpg", dir / "right.jpg", dir / "left.jpg"};
    PageScratch scratch;
    SpreadBuffer spread;
    // The reference: composed without a crew and encoded as a single picture. Strips must give the
    // very same bytes, not merely the same pixels.
    composeSpread(files, 12, spread, scratch, "s.jpg", nullptr);
    writeImage(spread.toImage(), Format::Jpeg, dir / "whole.jpg");
    const auto whole = fixtures::readBytes(dir / "whole.jpg");
    // Makes one spread in strips and writes it as made.jpg. The order of the declarations matters:
    // the writer uses the output file and the buffer, and the encoder uses the writer, so each
    // must outlive the next.
    auto make = [&](const SpreadFiles& pages, unsigned threads) {
        fixtures::ServedCrew crew(threads);
        detail::Directory folder(dir.path());
        detail::OutputFile output(folder, "made.jpg");
        ByteBuffer buffer;
        detail::FdWriter out(output.fd(), "made.jpg", buffer);
        PageScratch own;
        detail::SpreadStrips strips(pages, 12, own, "s.jpg", std::nullopt);
        // The encoder needs the size of the finished spread before its first row, and the strips
        // know it from the layout without any page having been decoded in full.
        const auto& geometry = strips.layout().geometry;
        detail::JpegStripEncoder encoder(geometry.width, geometry.height, out, "made.jpg");
        SpreadBuffer ring;
        detail::encodeInStrips(strips, encoder, ring, crew.crew());
        // Flushing comes before committing, or the last buffered bytes would be missing from the
        // file put in place. If encodeInStrips throws, neither is reached and made.jpg is not
        // committed.
        out.flush();
        output.commit();
    };
    for (const unsigned threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // Repeated because the way the threads interleave differs from run to run. Good and cut
        // pages alternate, so a good spread is also made right after one that failed.
        for (int attempt = 0; attempt < 5; ++attempt) {
            make(files, threads);
            ASSERT_TRUE(fixtures::readBytes(dir / "made.jpg") == whole);
            try {
                make({dir / "left.jpg", dir / "cut.jpg", dir / "left.jpg"}, threads);
                ADD_FAILURE() << "a page cut short was read";
            } catch (const Error& error) {
                // The error must name the page that was cut and not the spread, whichever thread
                // came upon it.
                EXPECT_EQ(error.kind(), ErrorKind::PageInvalid);
                EXPECT_EQ(error.file(), (dir / "cut.jpg").string());
            }
        }
    }
}

// Appends one PNG chunk: the length of the data, four letters of type, the data and a checksum,
// with the numbers in big-endian order. An empty chunk such as IEND thus takes 4 + 4 + 0 + 4 = 12
// bytes.
void putChunk(Bytes& png, const char* type, const Bytes& data)
{
    const auto length = std::uint32_t(data.size());
    png.insert(png.end(), {std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                           std::uint8_t(length >> 8), std::uint8_t(length)});
    // Remembers where the type begins, because the checksum covers the type and the data but not
    // the length before them.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const auto crc = std::uint32_t(::crc32(0, png.data() + start, uInt(png.size() - start)));
    png.insert(png.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                           std::uint8_t(crc)});
}

/// An 8-bit RGB PNG whose image data is rows as given, each led by its filter type.
Bytes pngOfStoredRows(int width, int height, const Bytes& rows)
{
    // The fixed PNG signature, then the header. Width and height are written with their two upper
    // bytes as 0, so sizes up to 65535 fit; 8 and 2 stand for eight bits a channel and RGB, and
    // the last 0 for no interlacing. The rows are not checked here: the caller must give height x
    // (1 + 3 x width) bytes.
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    putChunk(png, "IHDR",
             {0, 0, std::uint8_t(width >> 8), std::uint8_t(width), 0, 0, std::uint8_t(height >> 8),
              std::uint8_t(height), 8, 2, 0, 0, 0});
    // compressBound gives room for the worst case; compress2 then sets size to the bytes it really
    // used, and the buffer is cut to that before it becomes the chunk.
    uLongf size = compressBound(uLong(rows.size()));
    Bytes zlib(size);
    EXPECT_EQ(compress2(zlib.data(), &size, rows.data(), uLong(rows.size()), 6), Z_OK);
    zlib.resize(size);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});
    return png;
}

// Decodes a page by itself, away from any spread, to give the reference its picture. The path goes
// along only to be named in errors.
RgbImage decodedFile(const std::filesystem::path& file)
{
    return decodePage(fixtures::readBytes(file), file.string());
}

TEST(ComposeTest, PagesOfOneHeightDecodedAtOnceComposeAsDecodedPictures)
{
    // Side by side and of one height, an RGB PNG on the left inflates into the end of the
    // spread's own memory while the right page decodes beside it, each of every format.
    fixtures::TempDir dir;
    // Noise hardly compresses, so inflating it keeps a large stream of input in play while the
    // memory is shared with the right page.
    writeImage(fixtures::noise(200, 150, 3), Format::Png, dir / "left.png");
    writeImage(fixtures::pattern(200, 150, 4), Format::Png, dir / "same.png");
    writeImage(fixtures::pattern(260, 150, 5), Format::Png, dir / "wider.png");
    writeImage(fixtures::pattern(150, 150, 6), Format::Png, dir / "narrower.png");
    writeImage(fixtures::pattern(200, 150, 7), Format::Jpeg, dir / "right.jpg");
    writeImage(fixtures::pattern(200, 150, 8), Format::Bmp, dir / "right.bmp");
    // 100 x 100 pixels of three bytes are 30,000 bytes, just what 200 x 150 grey pixels of one
    // byte need.
    const auto greyNoise = fixtures::noise(100, 100, 9).pixels;
    fixtures::writeBytes(dir / "grey.png", fixtures::encodePngWithLibpng(
                                               200, 150, PNG_COLOR_TYPE_GRAY, 8, greyNoise));
    const auto left = decodedFile(dir / "left.png");
    SpreadBuffer fromFiles;
    SpreadBuffer reference;
    for (const unsigned threads : {1u, 2u}) {
        fixtures::ServedCrew crew(threads);
        PageScratch scratch;
        // The right pages share the height of 150 and differ in width, format or number of
        // channels, since each of these changes how the right side is written next to the left
        // one.
        for (const char* right :
             {"same.png", "wider.png", "narrower.png", "right.jpg", "right.bmp", "grey.png"}) {
            // No gutter here is negative: only pages that do not overlap can be decoded at the
            // same time.
            for (const int gutter : {0, 3, 41}) {
                composeSpread({dir / "left.png", dir / right, dir / "left.png"}, gutter, fromFiles,
                              scratch, "s.png", &crew.crew());
                composeSpread(left, decodedFile(dir / right), gutter, reference, "s.png");
                // firstDifference gives an empty text for equal pictures and otherwise says where
                // they part, which is more use than a plain unequal.
                EXPECT_EQ(fixtures::firstDifference(fromFiles.toImage(), reference.toImage()), "")
                    << right << ", gutter " << gutter << ", " << threads << " threads";
            }
        }
    }
}

TEST(ComposeTest, TheRightPageWaitsUntilTheLeftPageHasLeftTheRowsItReaches)
{
    // The right page starts alone: it must not write where the left page will be stored.
    fixtures::TempDir dir;
    writeImage(fixtures::noise(120, 90, 11), Format::Png, dir / "left.png");
    writeImage(fixtures::noise(120, 90, 12), Format::Png, dir / "right.png");
    // Composed beforehand from separately decoded pictures, so it does not depend on any order of
    // threads.
    SpreadBuffer reference;
    composeSpread(decodedFile(dir / "left.png"), decodedFile(dir / "right.png"), 0, reference,
                  "s.png");
    PageScratch scratch;
    SpreadBuffer spread;
    // Uses the composer directly instead of composeSpread, to choose which page starts first: page
    // 0 is the left one and page 1 the right.
    detail::SpreadComposer composer({dir / "left.png", dir / "right.png", dir / "left.png"}, 0,
                                    spread, scratch, "s.png", true, nullptr);
    std::thread right([&] { composer.decode(1); });
    // Gives the right page a head start, so that it gets to where it must wait. The expected
    // picture is the same without the pause; the pause only makes the awkward order likely.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Has to come before the join: the right page may be waiting for what this call does, and
    // joining first would then never end.
    composer.decode(0);
    right.join();
    EXPECT_EQ(fixtures::firstDifference(spread.toImage(), reference.toImage()), "");
}

TEST(ComposeTest, ALeftPageThatFailsAfterInflatingIsReportedAndFreesTheRightPage)
{
    // Its data inflates, but one row names a filter type that does not exist.
    fixtures::TempDir dir;
    const int width = 120;
    const int height = 90;
    // Each row is one filter byte and 360 bytes of pixels. PNG defines the filter types 0 to 4, so
    // the 5 at row 70 is found only when the rows are unfiltered, after the whole stream has
    // inflated and its checksums have passed.
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(y == 70 ? 5 : 0);
        rows.insert(rows.end(), std::size_t(width) * 3, std::uint8_t(y));
    }
    fixtures::writeBytes(dir / "bad.png", pngOfStoredRows(width, height, rows));
    writeImage(fixtures::noise(width, height, 13), Format::Png, dir / "right.png");
    // Two threads let the right page be under way when the left one fails. If the failure did not
    // release a waiting right page, this call would hang instead of throwing.
    fixtures::ServedCrew crew(2);
    PageScratch scratch;
    SpreadBuffer spread;
    try {
        composeSpread({dir / "bad.png", dir / "right.png", dir / "bad.png"}, 0, spread, scratch,
                      "s.png", &crew.crew());
        ADD_FAILURE() << "composed";
    } catch (const Error& error) {
        // The left page's own error has to come out, not some follow-up from the right page, which
        // is a good file.
        EXPECT_EQ(error.kind(), ErrorKind::PageInvalid);
        EXPECT_EQ(error.file(), (dir / "bad.png").string());
    }
}

TEST(ComposeTest, ABlankPageIsWhiteAndTakesTheSizeOfThePageItFaces)
{
    fixtures::TempDir dir;
    const auto tall = fixtures::pattern(23, 31, 1);
    const auto low = fixtures::pattern(17, 12, 2);
    writeImage(tall, Format::Png, dir / "tall.png");
    writeImage(low, Format::Png, dir / "low.png");
    // A white picture of the same size as another: composing it must equal leaving that side
    // blank.
    auto white = [](const RgbImage& like) {
        return fixtures::solid(like.width, like.height, 255, 255, 255);
    };
    SpreadBuffer fromFiles;
    SpreadBuffer reference;
    PageScratch scratch;
    // low.png is 17 wide, so -17 puts the right page at column 0 and hides the left one. tall.png
    // is named as the third file throughout; with one blank side the size must still come from the
    // facing page, 17 x 12, and not from tall.png.
    for (int gutter : {0, 6, -5, -17}) {
        // A blank right page still covers the left page's last columns.
        composeSpread({dir / "low.png", std::nullopt, dir / "tall.png"}, gutter, fromFiles, scratch,
                      "s.png");
        composeSpread(low, white(low), gutter, reference, "s.png");
        EXPECT_EQ(fromFiles.toImage(), reference.toImage()) << "blank right, gutter " << gutter;
        composeSpread({std::nullopt, dir / "low.png", dir / "tall.png"}, gutter, fromFiles, scratch,
                      "s.png");
        composeSpread(white(low), low, gutter, reference, "s.png");
        EXPECT_EQ(fromFiles.toImage(), reference.toImage()) << "blank left, gutter " << gutter;
        // Two blank pages take the size of the page named for it.
        composeSpread({std::nullopt, std::nullopt, dir / "tall.png"}, gutter, fromFiles, scratch,
                      "s.png");
        composeSpread(white(tall), white(tall), gutter, reference, "s.png");
        EXPECT_EQ(fromFiles.toImage(), reference.toImage()) << "both blank, gutter " << gutter;
    }
}

TEST(ComposeTest, TurningHalfwayReversesEveryPixel)
{
    // The 1 x 1 page added on the right makes the spreads 8 x 5, 7 x 4, 2 x 1 and 4 x 1. Even and
    // odd widths and heights matter because the middle row of an odd height is reversed within
    // itself, and a middle pixel stays where it is.
    for (const auto& size : {std::pair{7, 5}, std::pair{6, 4}, std::pair{1, 1}, std::pair{3, 1}}) {
        const auto picture = fixtures::pattern(size.first, size.second, 4);
        SpreadBuffer spread;
        composeSpread(picture, fixtures::solid(1, 1, 9, 9, 9), 0, spread, "t");
        const auto before = spread.toImage();
        turnHalfway(spread);
        const auto after = spread.toImage();
        // Pixel (x, y) must land at (width - 1 - x, height - 1 - y): in the 8 x 5 spread, (0, 0)
        // goes to (7, 4).
        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x)
                ASSERT_EQ(pixel(after, before.width - 1 - x, before.height - 1 - y),
                          pixel(before, x, y))
                    << x << ", " << y << " of " << before.width << " x " << before.height;
        // Turning twice must restore the spread, which also shows that no pixel was lost on the
        // way.
        turnHalfway(spread);
        EXPECT_EQ(spread.toImage(), before);
    }
}

std::string pageFileName(int i)
{
    // Appending in steps: GCC 12 warns wrongly about "p" + std::to_string(i) here.
    std::string name = "p";
    name += std::to_string(i);
    return name + ".png";
}

/// A source folder of distinct solid-colour pages and a destination folder.
class RunTest : public testing::Test {
protected:
    // Page i is 6 + i pixels wide and has a red value of 20 x i, so a page is known in a finished
    // spread by its width and its colour: page 7 is 13 wide with a red of 140.
    void SetUp() override
    {
        std::filesystem::create_directory(source());
        std::filesystem::create_directory(destination());
        for (int i = 0; i < 8; ++i)
            writeImage(fixtures::solid(6 + i, 5, std::uint8_t(20 * i), 0, 0), Format::Png,
                       source() / page(i));
    }
    std::filesystem::path source() const { return dir_ / "src"; }
    std::filesystem::path destination() const { return dir_ / "out"; }
    static std::string page(int i) { return pageFileName(i); }

    /// A saddle-stitched plan of the first two pages per name.
    Plan plan(const std::vector<std::string>& names, Direction direction = Direction::Right) const
    {
        // Two pages a name, taken in order, so four names use the eight pages of SetUp and one
        // name uses pages 0 and 1. More than four names would list pages that were not written.
        std::vector<std::string> pages;
        for (std::size_t i = 0; i < 2 * names.size(); ++i)
            pages.push_back(page(int(i)));
        return makePlan(source(), pages, names, Binding::Saddle, direction);
    }
    // Sets the destination and the number of workers and leaves the rest at its defaults; tests
    // that need a gutter set it on the copy they get.
    RunSettings settings(unsigned workers) const
    {
        RunSettings s;
        s.destination = destination();
        s.workers = workers;
        return s;
    }

    fixtures::TempDir dir_;
};

// 0 wanted means as many as may be used, other numbers are cut to that limit, and the result is at
// least 1 even if nothing is usable.
TEST(SplitTest, ARunTakesTheThreadsItIsGivenButNeverMoreThanItMayUse)
{
    struct Case {
        unsigned wanted, usable, threads;
    };
    for (const auto& c : std::vector<Case>{
             {0, 15, 15}, {4, 15, 4}, {16, 15, 15}, {0, 2, 2}, {8, 2, 2}, {1, 1, 1}, {0, 0, 1}})
        EXPECT_EQ(detail::runThreads(c.wanted, c.usable), c.threads)
            << c.wanted << " wanted, " << c.usable << " usable";
}

TEST(SplitTest, SpreadsAreMadeTwoThreadsWorthAtOnceWithinAQuarterOfTheMemory)
{
    using detail::SpreadWork;
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    // An A4 spread of 300 dpi holds some 90 MiB in the making.
    constexpr std::uint64_t a4 = 90 * MiB;
    // A quarter of this is 4096 MiB, room for 45 spreads of 90 MiB. With at most 16 threads in the
    // table, memory sets no limit in the cases that use it.
    constexpr std::uint64_t plenty = 16384 * MiB;
    // A shape lists the threads, the kind of work, the number of spreads, the bytes one spread
    // takes and the memory at hand; the fields after it are the split expected for it.
    struct Case {
        const char* label;
        detail::RunShape shape;
        unsigned spreadsAtOnce, threadsEach;
        bool encodeWhileDecoding;
        bool inStrips = false;
    };
    // Shared encoding gives a spread to each pair of threads, rounded up: 15 threads make 8
    // spreads, with 15 / 8 rounded up to 2 threads each. Memory of 8 x a4 allows a quarter, so 2
    // spreads of 8 threads. Strips need a spread for at least every other thread: 8 spreads for 15
    // threads will do, 7 will not and fall back to sharing. In strips a spread takes up to 3
    // threads, or fewer if the run has fewer.
    const std::vector<Case> cases{
        {"one thread", {1, SpreadWork::SharedEncoding, 32, a4, plenty}, 1, 1, true},
        {"two threads share one spread",
         {2, SpreadWork::SharedEncoding, 32, a4, plenty},
         1,
         2,
         true},
        {"four threads", {4, SpreadWork::SharedEncoding, 32, a4, plenty}, 2, 2, false},
        {"eight threads", {8, SpreadWork::SharedEncoding, 32, a4, plenty}, 4, 2, false},
        {"fifteen threads", {15, SpreadWork::SharedEncoding, 32, a4, plenty}, 8, 2, false},
        {"sixteen threads", {16, SpreadWork::SharedEncoding, 32, a4, plenty}, 8, 2, false},
        {"16 pages on 15 threads", {15, SpreadWork::SharedEncoding, 8, a4, plenty}, 8, 2, false},
        {"fewer spreads than pairs of threads",
         {15, SpreadWork::SharedEncoding, 3, a4, plenty},
         3,
         5,
         true},
        {"one spread", {15, SpreadWork::SharedEncoding, 1, a4, plenty}, 1, 15, true},
        {"no spread", {4, SpreadWork::SharedEncoding, 0, a4, plenty}, 1, 4, true},
        {"memory for two at a time",
         {15, SpreadWork::SharedEncoding, 32, a4, 8 * a4 + MiB},
         2,
         8,
         true},
        {"memory for less than one", {15, SpreadWork::SharedEncoding, 32, a4, a4}, 1, 15, true},
        {"memory unknown, its need negligible",
         {8, SpreadWork::SharedEncoding, 32, 0, 0},
         4,
         2,
         false},
        {"encoded on one thread", {8, SpreadWork::SerialEncoding, 32, a4, plenty}, 8, 1, false},
        {"encoded on one thread, few spreads",
         {8, SpreadWork::SerialEncoding, 3, a4, plenty},
         3,
         3,
         true},
        {"every thread on one spread", {8, SpreadWork::EveryThread, 32, a4, plenty}, 1, 8, true},
        {"no threads given", {0, SpreadWork::SharedEncoding, 32, a4, plenty}, 1, 1, true},
        {"in strips, a spread a thread",
         {8, SpreadWork::Strips, 32, a4, plenty},
         8,
         3,
         false,
         true},
        {"in strips on one thread", {1, SpreadWork::Strips, 32, a4, plenty}, 1, 1, false, true},
        {"in strips on fifteen threads",
         {15, SpreadWork::Strips, 32, a4, plenty},
         15,
         3,
         false,
         true},
        {"in strips, a spread for every other thread",
         {15, SpreadWork::Strips, 8, a4, plenty},
         8,
         3,
         false,
         true},
        {"too few spreads for strips", {15, SpreadWork::Strips, 7, a4, plenty}, 7, 3, true},
        {"one spread shared rather than in strips",
         {4, SpreadWork::Strips, 1, a4, plenty},
         1,
         4,
         true},
        {"one spread on two threads, in strips",
         {2, SpreadWork::Strips, 1, a4, plenty},
         1,
         2,
         false,
         true},
        {"one spread on one thread, in strips",
         {1, SpreadWork::Strips, 1, a4, plenty},
         1,
         1,
         false,
         true},
        {"two spreads on four threads, in strips",
         {4, SpreadWork::Strips, 2, a4, plenty},
         2,
         3,
         false,
         true},
        {"memory for strips on every other thread",
         {8, SpreadWork::Strips, 32, a4, 16 * a4 + MiB},
         4,
         3,
         false,
         true},
        {"memory for fewer, shared", {8, SpreadWork::Strips, 32, a4, 12 * a4 + MiB}, 3, 3, true},
    };
    for (const auto& c : cases) {
        const auto split = detail::splitFor(c.shape);
        // A run of 0 threads is treated as one of 1 thread, hence the max on the expected side.
        EXPECT_EQ(split.threads, std::max(1u, c.shape.threads)) << c.label;
        EXPECT_EQ(split.spreadsAtOnce, c.spreadsAtOnce) << c.label;
        EXPECT_EQ(split.threadsEach, c.threadsEach) << c.label;
        // Among the cases not made in strips, this is true where a spread is made alone or has
        // three or more threads, and false where two or more spreads run with one or two threads
        // each.
        EXPECT_EQ(split.encodeWhileDecoding, c.encodeWhileDecoding) << c.label;
        EXPECT_EQ(split.inStrips, c.inStrips) << c.label;
        EXPECT_LE(split.spreadsAtOnce, split.threads) << c.label << ": a spread a thread at most";
    }
}

// The first spread posts two tasks that can only end together. The thread that made the second
// spread at once waits for its turn, and must take the second task meanwhile: nothing else
// serves the crew while both threads hold a spread.
TEST(InTurnTest, AThreadWaitingForItsTurnTakesTasksOfTheSpreadsBeforeIt)
{
    Plan plan;
    plan.spreads.resize(2);
    plan.spreads[0].outputName = "1";
    plan.spreads[1].outputName = "2";
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The three functions are what workInTurn calls on a worker. The members are references,
        // so workers made for different threads still count in the same variables.
        struct Worker {
            detail::Crew& crew;
            std::atomic<int>& started;
            std::atomic<bool>& together;
            std::string fileOf(std::size_t) const { return "book"; }
            void make(std::size_t k)
            {
                // The second spread is done at once, which leaves its thread with nothing to do
                // but wait for the turn of the first.
                if (k == 1)
                    return;
                // Each task counts itself in and then spins until the other has started too. One
                // thread running them one after the other could never get past the first.
                crew.run(2, [&](std::size_t) {
                    ++started;
                    // Turns what would be an endless wait into a failed check after 20 seconds.
                    const auto deadline =
                        std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (started.load() < 2) {
                        if (std::chrono::steady_clock::now() > deadline) {
                            together = false;
                            return;
                        }
                        std::this_thread::yield();
                    }
                });
            }
            void finish(std::size_t) {}
        };
        // New counters for each attempt. They are declared before the crew and the turns, so they
        // are still there when those are torn down.
        std::atomic<int> started{0};
        std::atomic<bool> together{true};
        const ProgressFn noProgress;
        detail::InTurn turns(plan, noProgress, nullptr);
        detail::Crew crew(2);
        detail::workInTurn(turns, {2, 2}, crew, [&] { return Worker{crew, started, together}; });

        // Asserted, so that one failure ends the test and does not cost the 20 seconds again in
        // the attempts that remain.
        ASSERT_TRUE(together.load()) << "no thread took the second task, attempt " << attempt;
        EXPECT_EQ(turns.outcome("book").end, RunEnd::Finished);
    }
}

// A crew stopped by the cancel ends the spread it was making with Crew::Stopped.
TEST(InTurnTest, ASpreadCutShortByTheCancelIsLeftAndTheRunEndsCancelled)
{
    Plan plan;
    plan.spreads.resize(3);
    for (std::size_t k = 0; k < plan.spreads.size(); ++k)
        plan.spreads[k].outputName = std::to_string(k + 1);
    struct Worker {
        std::atomic<bool>& cancel;
        std::atomic<int>& finished;
        std::string fileOf(std::size_t) const { return "book"; }
        void make(std::size_t k)
        {
            // Sets the flag and throws in one go, as happens to a spread whose crew is stopped
            // while it works. Setting it here makes sure the cancel comes in the middle of the
            // second spread.
            if (k == 1) {
                cancel = true;
                throw detail::Crew::Stopped{};
            }
        }
        void finish(std::size_t) { ++finished; }
    };
    for (const unsigned threads : {1u, 2u}) {
        std::atomic<bool> cancel{false};
        std::atomic<int> finished{0};
        const ProgressFn noProgress;
        // The turns and the crew watch the same flag: one decides how the run ends, the other
        // stops the tasks.
        detail::InTurn turns(plan, noProgress, &cancel);
        detail::Crew crew(threads, &cancel);
        detail::workInTurn(turns, {threads, threads}, crew, [&] {
            return Worker{cancel, finished};
        });

        const RunOutcome outcome = turns.outcome("book");
        EXPECT_EQ(outcome.end, RunEnd::Cancelled) << threads << " threads";
        EXPECT_FALSE(outcome.failure) << threads << " threads";
        // The count reported must match the calls of finish(). With two threads the first spread
        // may or may not be finished when the cancel comes, so 0 and 1 are both right; the second
        // and third may never be.
        EXPECT_EQ(outcome.written, std::size_t(finished.load()));
        EXPECT_LE(finished.load(), 1);
    }
}

// Spread 0 is made last: the files of the spreads after it are held unnamed until it is in
// place, then put in place in order; after a failure, those made ahead of it are dropped.
TEST(InTurnTest, FilesMadeAheadArePutInPlaceInTurnAndDroppedAfterAFailure)
{
    constexpr std::size_t kSpreads = 4;
    Plan plan;
    plan.spreads.resize(kSpreads);
    for (std::size_t k = 0; k < kSpreads; ++k)
        plan.spreads[k].outputName = std::to_string(k);
    // make() here hands back a file that is not yet in place, and the run decides when to give it
    // its name. There is no finish(), unlike in the workers above.
    struct Worker {
        const detail::Directory& folder;
        std::atomic<std::size_t>& made;
        // Empty when no spread is to fail; comparing a number with an empty optional gives false,
        // so no spread then matches.
        std::optional<std::size_t> failing;
        std::set<std::string>& seenBeforeFirst;
        std::string fileOf(std::size_t) const { return "book"; }
        /// Waits until count of the spreads after the first are made or have failed.
        void awaitMade(std::size_t count) const
        {
            // The deadline keeps a mistake in the order from hanging the test; the checks at the
            // end then fail instead.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (made.load() < count && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        std::unique_ptr<detail::OutputFile> make(std::size_t k)
        {
            // Spread 0 holds back until the three others are made or have failed, and then records
            // which names are in the folder. None may be there, although up to three files exist
            // by then.
            if (k == 0) {
                awaitMade(kSpreads - 1);
                seenBeforeFirst = fixtures::namesIn(folder.path());
            }
            // Waits for 2 spreads, which are 1 and 3, so that 3 certainly exists when 2 fails. It
            // counts itself before throwing, as spread 0 waits for a count of 3 and would
            // otherwise sit out its deadline.
            if (k == failing) {
                // Once the spread after it is made, to be dropped.
                awaitMade(kSpreads - 2);
                ++made;
                throw Error(ErrorKind::PageInvalid, "page");
            }
            auto file = std::make_unique<detail::OutputFile>(folder, std::to_string(k));
            // Spread 0 is left out of the count, since the waits are for the spreads after it.
            if (k != 0)
                ++made;
            return file;
        }
    };
    struct Case {
        std::optional<std::size_t> failing;
        std::set<std::string> written;
    };
    // With spread 2 failing, 0 and 1 still get their names, because they come before it; 3 was
    // ready but must be dropped.
    for (const Case& c : std::vector<Case>{{std::nullopt, {"0", "1", "2", "3"}}, {2, {"0", "1"}}}) {
        SCOPED_TRACE(c.failing ? "spread 2 failing" : "no failure");
        fixtures::TempDir dir;
        const detail::Directory folder(dir.path());
        std::atomic<std::size_t> made{0};
        std::set<std::string> seenBeforeFirst;
        std::vector<std::size_t> progress;
        std::mutex progressMutex;
        // Locks because the report may come from any of the worker threads.
        const ProgressFn onProgress = [&](std::size_t done, std::size_t) {
            std::lock_guard lock(progressMutex);
            progress.push_back(done);
        };
        {
            // The block ends the turns and the crew before the folder is read, so files they still
            // held are settled by then.
            detail::InTurn turns(plan, onProgress, nullptr);
            detail::Crew crew(1);
            detail::workInTurn<detail::Finishing::Ahead>(turns, {4, 4, 1}, crew, [&] {
                return Worker{folder, made, c.failing, seenBeforeFirst};
            });
            const RunOutcome outcome = turns.outcome("book");
            EXPECT_EQ(outcome.end, c.failing ? RunEnd::Failed : RunEnd::Finished);
            EXPECT_EQ(outcome.written, c.written.size());
        }
        // The text after the check is evaluated only if the check fails, so begin() is not
        // dereferenced on an empty set.
        EXPECT_TRUE(seenBeforeFirst.empty()) << *seenBeforeFirst.begin() << " was in place first";
        EXPECT_EQ(fixtures::namesIn(dir.path()), c.written);
        // Builds 1, 2, ... up to the number written: 1 to 4 without a failure, 1 and 2 with spread
        // 2 failing. Reports out of order, doubled or missing would all differ from it.
        std::vector<std::size_t> inOrder(c.written.size());
        std::iota(inOrder.begin(), inOrder.end(), std::size_t{1});
        EXPECT_EQ(progress, inOrder);
    }
}

TEST_F(RunTest, WritesEverySpreadInOrderWithAnyNumberOfWorkers)
{
    // Four formats in one run, so the order must hold even though the spreads take different times
    // to encode.
    const std::vector<std::string> names{"1a.png", "1b.jpg", "2a.bmp", "2b.tiff"};
    for (unsigned workers : {1u, 2u, 4u}) {
        std::vector<std::size_t> reported;
        const auto outcome =
            runPlan(plan(names), settings(workers), [&](std::size_t written, std::size_t total) {
                EXPECT_EQ(total, 4u);
                reported.push_back(written);
                // Spread k is in place only after every spread before it, and no later one.
                for (std::size_t k = 0; k < names.size(); ++k)
                    EXPECT_EQ(std::filesystem::exists(destination() / names[k]), k < written);
            });
        EXPECT_EQ(outcome.end, RunEnd::Finished);
        EXPECT_EQ(outcome.written, 4u);
        EXPECT_FALSE(outcome.failure);
        EXPECT_EQ(reported, (std::vector<std::size_t>{1, 2, 3, 4}));
        EXPECT_EQ(fixtures::namesIn(destination()),
                  (std::set<std::string>(names.begin(), names.end())));
        // Saddle stitch, right binding: spread 0 is page 0 left (6 wide) and page 7 right.
        const auto first = loadPage(destination() / "1a.png");
        EXPECT_EQ(first.width, 6 + 13);
        EXPECT_EQ(pixel(first, 0, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
        EXPECT_EQ(pixel(first, 6, 0), (std::array<std::uint8_t, 3>{140, 0, 0}));
        // Clears the folder for the next number of workers. Files left over would make the check
        // of later spreads inside the progress report fail.
        for (const auto& name : names)
            std::filesystem::remove(destination() / name);
    }
}

TEST_F(RunTest, TheRunPlacesPagesAsThePlanSaysWithTheGutterOfTheSettings)
{
    auto s = settings(2);
    s.gutter = 4;
    ASSERT_EQ(runPlan(plan({"1a.png", "1b.png", "2a.png", "2b.png"}, Direction::Left), s).written,
              4u);
    // With Direction::Left the pages change sides: page 7, 13 wide, is on the left, the gutter
    // takes columns 13 to 16, and page 0 starts at 17.
    const auto first = loadPage(destination() / "1a.png");
    EXPECT_EQ(first.width, 13 + 4 + 6);
    EXPECT_EQ(pixel(first, 0, 0), (std::array<std::uint8_t, 3>{140, 0, 0}));
    EXPECT_EQ(pixel(first, 14, 0), kWhite);
    EXPECT_EQ(pixel(first, 17, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// waitFor(n) holds its caller until the spread has its size and both pages have at least n rows,
// and then gives true; a failure ends the wait with false.
TEST(ComposeProgressTest, WaitingEndsWhenBothPagesHaveTheRowsOrComposingFails)
{
    ComposeProgress progress;
    // -1 means that the wait has not ended, which tells it apart from both answers.
    std::atomic<int> answered{-1};
    std::jthread waiter([&] { answered = progress.waitFor(100) ? 1 : 0; });
    progress.sized();
    // The slower page decides: with 300 rows on the left but only 64 on the right, a wait for 100
    // must go on.
    progress.pageRows(0, 300);
    progress.pageRows(1, 64);
    // Leaves the waiter time to give a wrong answer, should it have one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(answered.load(), -1) << "ended with the right page at row 64";
    progress.pageRows(1, 128);
    waiter.join();
    EXPECT_EQ(answered.load(), 1);
    // 128 is just what the right page has, so this returns at once. After failed() even a wait for
    // no rows at all gives false.
    EXPECT_TRUE(progress.waitFor(128));
    progress.failed();
    EXPECT_FALSE(progress.waitFor(0));

    // Without sized(), a wait for 0 rows may not succeed either. The failure must release it, or a
    // page that cannot even be opened would leave the encoder waiting for good.
    ComposeProgress unsized;
    std::jthread giving([&] { answered = unsized.waitFor(0) ? 1 : 0; });
    unsized.failed();
    giving.join();
    EXPECT_EQ(answered.load(), 0) << "a failure before the spread had its size";
}

/// Pages of every kind a run decodes, large enough that their spreads are compressed and
/// encoded in several parts while the pages still decode: PNG, interlaced PNG (its rows come
/// at the end), JPEG, BMP (bottom row first), TIFF; of different heights.
/// A page of paper white but for a band of pattern and one of noise, seed placing them.
RgbImage mostlyWhitePage(int width, int height, int seed)
{
    // White paper is the base because long white stretches compress and encode quite differently
    // from patterns and noise, and a spread should contain all of them.
    RgbImage page = fixtures::solid(width, height, 255, 255, 255);
    const auto pattern = fixtures::pattern(width, 80, seed);
    const auto noise = fixtures::noise(width, 40, std::uint32_t(seed));
    const std::size_t rowBytes = std::size_t(width) * 3;
    // The height must be above 200. The bands take 160 rows from top, which is at most height -
    // 201, so they always fit. For seed 3 and height 1200, 291 % 1000 = 291: the pattern fills
    // rows 291 to 370 and the noise rows 411 to 450, with white between.
    const int top = (seed * 97) % (height - 200);
    for (int y = 0; y < 80; ++y)
        std::memcpy(page.row(top + y), pattern.row(y), rowBytes);
    for (int y = 0; y < 40; ++y)
        std::memcpy(page.row(top + 120 + y), noise.row(y), rowBytes);
    return page;
}

/// Pages of every kind a run decodes, large enough that their spreads are compressed and
/// encoded in several parts while the pages still decode: PNG, interlaced PNG (its rows come
/// at the end), JPEG, BMP (bottom row first), TIFF; of different heights.
std::vector<std::string> writeMixedPages(const std::filesystem::path& folder)
{
    writeImage(mostlyWhitePage(1100, 1300, 1), Format::Png, folder / "0.png");
    const auto interlaced = mostlyWhitePage(900, 1250, 2);
    fixtures::writeBytes(folder / "1.png",
                         fixtures::encodePngWithLibpng(900, 1250, 2, 8, interlaced.pixels, true));
    writeImage(mostlyWhitePage(1000, 1200, 3), Format::Jpeg, folder / "2.jpg");
    writeImage(mostlyWhitePage(1200, 1100, 4), Format::Bmp, folder / "3.bmp");
    writeImage(mostlyWhitePage(1000, 1300, 5), Format::Tiff, folder / "4.tif");
    writeImage(fixtures::noise(300, 900, 6), Format::Png, folder / "5.png");
    writeImage(mostlyWhitePage(1000, 1000, 7), Format::Jpeg, folder / "6.jpg");
    writeImage(mostlyWhitePage(800, 1300, 8), Format::Bmp, folder / "7.bmp");
    // The order of the names is the order of the pages in the plan, so it also settles which
    // formats face each other: in a saddle-stitched plan 0.png meets 7.bmp, and 2.jpg meets 5.png.
    return {"0.png", "1.png", "2.jpg", "3.bmp", "4.tif", "5.png", "6.jpg", "7.bmp"};
}

TEST_F(RunTest, EveryNumberOfThreadsWritesWhatOneThreadWrites)
{
    const auto pages = writeMixedPages(source());
    struct Case {
        const char* extension;
        int gutter;
    };
    for (const Case& c : std::vector<Case>{
             {"png", 0}, {"png", -60}, {"jpg", 0}, {"jpg", -60}, {"bmp", 20}, {"tiff", 0}}) {
        SCOPED_TRACE(std::string(c.extension) + ", gutter " + std::to_string(c.gutter));
        std::vector<std::string> names;
        for (const char* name : {"1a.", "1b.", "2a.", "2b."})
            names.push_back(name + std::string(c.extension));
        const auto planned = makePlan(source(), pages, names, Binding::Saddle, Direction::Right);
        // Filled while workers is 1, which therefore has to be the first number in the loop below;
        // the later rounds compare their files with it byte by byte.
        std::vector<std::vector<std::uint8_t>> oneThread;
        for (const unsigned workers : {1u, 2u, 3u}) {
            auto s = settings(workers);
            s.gutter = c.gutter;
            const auto outcome = runPlan(planned, s);
            ASSERT_EQ(outcome.end, RunEnd::Finished) << workers << " workers";
            for (std::size_t k = 0; k < names.size(); ++k) {
                auto written = fixtures::readBytes(destination() / names[k]);
                if (workers == 1)
                    oneThread.push_back(std::move(written));
                else
                    EXPECT_TRUE(written == oneThread[k])
                        << names[k] << ", " << workers << " workers";
                // Each round must write its own file, and not be judged by one left from the round
                // before.
                std::filesystem::remove(destination() / names[k]);
            }
        }
    }
}

TEST_F(RunTest, JpegPagesMadeInStripsGiveTheBytesOfTheWholeSpread)
{
    // JPEG pages into JPEG spreads are made a strip at a time, one of them a PNG page whose
    // spread is made whole; each file must be what encoding the composed spread gives.
    const auto folder = dir_ / "jpeg";
    std::filesystem::create_directory(folder);
    std::vector<std::string> pages;
    for (int i = 0; i < 8; ++i) {
        // Page 5 is a PNG picture under a JPEG name: the run takes the pages as JPEG ones.
        pages.push_back(std::to_string(i) + ".jpg");
        // Widths from 300 to 440 and heights of 400, 390 and 380, so facing pages often differ in
        // height. Page 5 falls into spread 2, next to page 2, so the other three spreads consist
        // of JPEG pages alone.
        const auto picture = mostlyWhitePage(300 + 20 * i, 400 - 10 * (i % 3), i);
        writeImage(picture, i == 5 ? Format::Png : Format::Jpeg, folder / pages.back());
    }
    const std::vector<std::string> names{"1a.jpg", "1b.jpg", "2a.jpg", "2b.jpg"};
    const auto planned = makePlan(folder, pages, names, Binding::Saddle, Direction::Right);
    for (const int gutter : {0, 24, -50}) {
        // The references are made anew for each gutter, with no crew and no strips, and encoded as
        // whole pictures.
        std::vector<Bytes> whole;
        PageScratch scratch;
        SpreadBuffer spread;
        for (const PlannedSpread& p : planned.spreads) {
            // Both slots can be dereferenced: eight pages fill two saddle-stitched sheets, so no
            // side is blank.
            composeSpread(
                {planned.pageFile(*p.left), planned.pageFile(*p.right), planned.pageFile(0)},
                gutter, spread, scratch, p.outputName, nullptr);
            // Goes beside the destination, not into it, where it could be taken for a file of the
            // run.
            writeImage(spread.toImage(), Format::Jpeg, dir_ / "whole.jpg");
            whole.push_back(fixtures::readBytes(dir_ / "whole.jpg"));
        }
        for (const unsigned workers : {1u, 2u, 4u}) {
            SCOPED_TRACE("gutter " + std::to_string(gutter) + ", " + std::to_string(workers) +
                         " workers");
            auto s = settings(workers);
            s.gutter = gutter;
            ASSERT_EQ(runPlan(planned, s).end, RunEnd::Finished);
            for (std::size_t k = 0; k < names.size(); ++k) {
                EXPECT_TRUE(fixtures::readBytes(destination() / names[k]) == whole[k]) << names[k];
                std::filesystem::remove(destination() / names[k]);
            }
        }
    }
}

TEST_F(RunTest, TheFirstFailureStopsTheRunAndLeavesNothingOfIt)
{
    const std::vector<std::string> names{"1a.png", "1b.png", "2a.png", "2b.png"};
    // Large and hard to compress, so that decoding takes a while and the cut at two thirds comes
    // well after the first rows.
    writeImage(fixtures::noise(1200, 1400, 8), Format::Png, dir_ / "large.png");
    auto cutShort = fixtures::readBytes(dir_ / "large.png");
    cutShort.resize(cutShort.size() * 2 / 3);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> page;
    };
    // A page that is no picture fails before its spread is begun; one cut short fails while its
    // top may already be compressed.
    for (const Case& c : std::vector<Case>{{"not a picture", {'n', 'o', 't', ' ', 'p', 'n', 'g'}},
                                           {"cut short", cutShort}}) {
        // Spread 2 (pages 2 and 5) meets the broken page.
        fixtures::writeBytes(source() / page(5), c.page);
        for (unsigned workers : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
            const auto outcome = runPlan(plan(names), settings(workers));
            EXPECT_EQ(outcome.end, RunEnd::Failed);
            ASSERT_TRUE(outcome.failure);
            // Spreads count from 0, so 2 is "2a.png". The two before it must be complete even when
            // another worker met the broken page first, and spread 3 must leave nothing although
            // it may have been made already.
            EXPECT_EQ(outcome.failedSpread, 2u);
            EXPECT_EQ(outcome.failure->spread(), "2a.png");
            EXPECT_EQ(outcome.written, 2u);
            EXPECT_EQ(outcome.failure->kind(), ErrorKind::PageInvalid);
            EXPECT_EQ(outcome.failure->file(), (source() / page(5)).string());
            EXPECT_EQ(fixtures::namesIn(destination()),
                      (std::set<std::string>{"1a.png", "1b.png"}));
            // The folder has just been shown to hold these two files only, so removing them
            // empties it for the next round.
            std::filesystem::remove(destination() / "1a.png");
            std::filesystem::remove(destination() / "1b.png");
        }
    }
}

TEST_F(RunTest, AJpegSpreadWhosePageFailsAfterItsFirstBandsAreWrittenLeavesNoFile)
{
    // The left page is done at once, so that bands of the spread are encoded and written while
    // the right page decodes, until its data ends early.
    writeImage(fixtures::noise(16, 16, 1), Format::Jpeg, source() / page(0));
    // 4000 rows against 16 on the left: for most of the spread's height only the right page is
    // still missing. The files keep their .png names although they hold JPEG data.
    writeImage(fixtures::noise(64, 4000, 2), Format::Jpeg, source() / page(1));
    auto right = fixtures::readBytes(source() / page(1));
    // Nine tenths of the data stay, so the error comes near the end, when much of the spread may
    // have been encoded.
    right.resize(right.size() * 9 / 10);
    fixtures::writeBytes(source() / page(1), right);
    for (unsigned workers : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const auto outcome = runPlan(plan({"1a.jpg"}), settings(workers));
        EXPECT_EQ(outcome.end, RunEnd::Failed);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind(), ErrorKind::PageInvalid);
        EXPECT_EQ(outcome.failure->file(), (source() / page(1)).string());
        // Bands already encoded do not count as a written spread, and no partial file may remain
        // under any name.
        EXPECT_EQ(outcome.written, 0u);
        EXPECT_TRUE(fixtures::namesIn(destination()).empty());
    }
}

TEST_F(RunTest, AMissingPageAndAnUnknownExtensionFailTheirSpread)
{
    // Page 7 belongs to spread 0, next to page 0, so the run fails at its first spread and the
    // folder must stay empty.
    std::filesystem::remove(source() / page(7));
    auto outcome = runPlan(plan({"1a.png", "1b.png", "2a.png", "2b.png"}), settings(2));
    EXPECT_EQ(outcome.end, RunEnd::Failed);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failedSpread, 0u);
    EXPECT_EQ(outcome.failure->kind(), ErrorKind::PageUnreadable);
    EXPECT_EQ(outcome.failure->cause(), Cause::System);
    // The system's own error number must come through, so that a missing file can be told from one
    // that may not be read.
    EXPECT_EQ(outcome.failure->systemError(), ENOENT);
    EXPECT_TRUE(fixtures::namesIn(destination()).empty());
    // An extension with no encoder shows up as a failure to write the spread. The run ends as
    // Failed and not as Refused, so this is not part of the check made before a run.
    outcome = runPlan(plan({"1a.gif"}), settings(1));
    EXPECT_EQ(outcome.end, RunEnd::Failed);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind(), ErrorKind::WriteFailed);
    EXPECT_EQ(outcome.failure->cause(), Cause::NoFormat);
}

TEST_F(RunTest, AGutterThatLeavesALaterSpreadNoWidthIsRefusedBeforeWriting)
{
    // Every spread's pages add up to 19 pixels; widening pages 0 and 7 makes spread 0 fit a
    // gutter of -30 that spread 1 (pages 6 and 1) cannot take.
    writeImage(fixtures::solid(40, 5, 0, 0, 0), Format::Png, source() / page(0));
    writeImage(fixtures::solid(40, 5, 0, 0, 0), Format::Png, source() / page(7));
    auto s = settings(2);
    s.gutter = -30;
    const Plan names = plan({"1a.png", "1b.png", "2a.png", "2b.png"});
    // refusal() gives the same verdict without running anything. Both outcomes go through the same
    // checks, so the two cannot drift apart.
    const auto refused = refusal(names, s);
    ASSERT_TRUE(refused);
    for (const RunOutcome& outcome : {*refused, runPlan(names, s)}) {
        EXPECT_EQ(outcome.end, RunEnd::Refused);
        EXPECT_EQ(outcome.failedSpread, 1u);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind(), ErrorKind::SpreadTooNarrow);
        EXPECT_EQ(outcome.failure->cause(), Cause::NoWidth);
        EXPECT_EQ(outcome.failure->number(), -30);
        // The width that would have resulted, 19 - 30 = -11, is reported as it is, negative, next
        // to the gutter asked for.
        EXPECT_EQ(outcome.failure->width(), 12 + 7 - 30);
        EXPECT_EQ(outcome.failure->file(), (destination() / "1b.png").string());
        EXPECT_EQ(outcome.failure->spread(), "1b.png");
    }
    // Spread 0 would have fitted with 80 - 30 = 50 pixels. That it is missing too shows that the
    // whole plan is checked before the first file is written.
    EXPECT_TRUE(fixtures::namesIn(destination()).empty());
    // A gutter every spread survives goes ahead.
    s.gutter = -10;
    // With -10 the narrowest spreads still keep 19 - 10 = 9 columns.
    EXPECT_FALSE(refusal(names, s));
    EXPECT_EQ(runPlan(names, s).written, 4u);
}

TEST_F(RunTest, CancellingKeepsWhatIsWrittenAndNothingElse)
{
    std::atomic<bool> cancel{false};
    const auto outcome = runPlan(
        plan({"1a.png", "1b.png", "2a.png", "2b.png"}), settings(2),
        [&](std::size_t written, std::size_t) {
            // The cancel is set from within the first report. The second worker may have the next
            // spread under way or even done by then, and it still must not be put in place.
            if (written == 1)
                cancel = true;
        },
        &cancel);
    EXPECT_EQ(outcome.end, RunEnd::Cancelled);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.written, 1u);
    EXPECT_EQ(fixtures::namesIn(destination()), std::set<std::string>{"1a.png"});
}

TEST_F(RunTest, ACancelWhileASpreadIsMadeLeavesItUnfinishedAndIsNoFailure)
{
    // JPEG spreads are made a spread to a thread: the second, of large pages that hardly
    // compress, is still being made when the first is in place and the cancel comes.
    for (const int page : {2, 3})
        writeImage(fixtures::noise(1200, 1700, std::uint32_t(page)), Format::Png,
                   source() / this->page(page));
    // Set at the first report, whatever its numbers. The spread in the making must then be given
    // up: the run ends as Cancelled without a failure, and the unfinished file is gone.
    std::atomic<bool> cancel{false};
    const auto outcome = runPlan(
        plan({"1a.jpg", "1b.jpg"}), settings(2), [&](std::size_t, std::size_t) { cancel = true; },
        &cancel);
    EXPECT_EQ(outcome.end, RunEnd::Cancelled);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.written, 1u);
    EXPECT_EQ(fixtures::namesIn(destination()), std::set<std::string>{"1a.jpg"});
}

TEST_F(RunTest, AMissingDestinationRefusesTheRun)
{
    auto s = settings(1);
    // This folder is never created. The run must refuse and not create it, and it reports the
    // system's reason.
    s.destination = dir_ / "nowhere";
    const auto outcome = runPlan(plan({"1a.png"}), s);
    EXPECT_EQ(outcome.end, RunEnd::Refused);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind(), ErrorKind::DestinationMissing);
    EXPECT_EQ(outcome.failure->systemError(), ENOENT);
    EXPECT_EQ(outcome.written, 0u);
}

TEST_F(RunTest, RefusesToWriteOverItsOwnPagesBeforeWritingAnything)
{
    // Kept to prove afterwards that the page was not touched.
    const auto before = fixtures::readBytes(source() / page(3));
    // Names that land on pages of the run when the destination is the source folder.
    auto s = settings(1);
    s.destination = source();
    // The second name is that of page 3 in the same folder, so writing it would destroy a page the
    // run still has to read. The first name is harmless and must not be written either, since the
    // refusal covers the whole plan.
    const Plan names = plan({"x.png", "p3.png", "y.png", "z.png"});
    const auto outcome = runPlan(names, s);
    EXPECT_EQ(outcome.end, RunEnd::Refused);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind(), ErrorKind::OutputIsPage);
    EXPECT_EQ(outcome.failure->file(), (source() / "p3.png").string());
    EXPECT_EQ(outcome.failedSpread, 1u);
    EXPECT_EQ(fixtures::readBytes(source() / page(3)), before);
    EXPECT_FALSE(std::filesystem::exists(source() / "x.png"));
    // The same folder reached through a link is still the same folder.
    std::filesystem::create_directory_symlink(source(), dir_ / "alias");
    // The path now differs from the source path though the folder is the same, so comparing the
    // paths as text would miss it.
    s.destination = dir_ / "alias";
    EXPECT_EQ(runPlan(names, s).end, RunEnd::Refused);
}

TEST_F(RunTest, RefusesNamesThatLeaveTheDestination)
{
    struct Case {
        std::string name;
        Cause cause;
    };
    // The names fail for different reasons, and each reason must be told apart. The one with a NUL
    // needs its length of 7 spelled out, or the string would end after "1a"; 256 letters are one
    // more than the 255 that common file systems allow.
    for (const auto& c : std::vector<Case>{{"../1a.png", Cause::HoldsSeparator},
                                           {"sub/1a.png", Cause::HoldsSeparator},
                                           {"", Cause::NotAFileName},
                                           {".", Cause::NotAFileName},
                                           {"..", Cause::NotAFileName},
                                           {std::string("1a\0.png", 7), Cause::HoldsNul},
                                           {std::string(256, 'a'), Cause::NameTooLong}}) {
        // The faulty name comes second, behind a good one, so a run that checked names only as it
        // reached them would already have written 1a.png.
        const auto outcome = runPlan(plan({"1a.png", c.name}), settings(1));
        EXPECT_EQ(outcome.end, RunEnd::Refused) << c.name;
        EXPECT_EQ(outcome.written, 0u);
        EXPECT_EQ(outcome.failedSpread, 1u) << c.name;
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind(), ErrorKind::OutputNameInvalid) << c.name;
        EXPECT_EQ(outcome.failure->cause(), c.cause) << c.name;
    }
    EXPECT_TRUE(fixtures::namesIn(destination()).empty());
    // This is where "../1a.png" would have ended up, one level above the destination.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "1a.png"));
}

TEST_F(RunTest, ReplacesALinkPlantedUnderAnOutputNameWithoutFollowingIt)
{
    fixtures::writeBytes(dir_ / "victim.txt", {'k', 'e', 'e', 'p'});
    // The link stands under the very name the run will write. Opening that name for writing would
    // follow the link and overwrite victim.txt; the finished file has to replace the link itself.
    std::filesystem::create_symlink(dir_ / "victim.txt", destination() / "1a.png");
    ASSERT_EQ(runPlan(plan({"1a.png"}), settings(1)).written, 1u);
    EXPECT_EQ(fixtures::readBytes(dir_ / "victim.txt"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(std::filesystem::is_symlink(destination() / "1a.png"));
    // Pages 0 and 1 side by side, so a real spread now stands where the link was.
    EXPECT_EQ(loadPage(destination() / "1a.png").width, 6 + 7);
}

} // namespace

namespace {

/// The darkest channel value within the rectangle of a picture.
int darkest(const RgbImage& image, int x0, int y0, int x1, int y1)
{
    // Starts at the lightest value, so an empty rectangle gives 255. The ends x1 and y1 are not
    // included, and the rectangle must lie within the picture.
    int value = 255;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                value = std::min<int>(value, image.row(y)[x * 3 + c]);
    return value;
}

TEST(TestPrintTest, PlaceholdersTakeThePagesSizesAndSayWhatTheyStandFor)
{
    fixtures::TempDir dir;
    std::vector<std::string> pages;
    // Each page has a size of its own, so a placeholder that took the size of the wrong page would
    // change the spread. The pages are black, which the placeholders must not copy.
    for (int i = 0; i < 6; ++i) {
        pages.push_back(pageFileName(i));
        writeImage(fixtures::solid(120 + 10 * i, 200 + 5 * i, 0, 0, 0), Format::Png,
                   dir / pages.back());
    }
    const Plan plan = makePlan(dir.path(), pages, {"1a", "1b", "2a", "2b"}, Binding::Saddle,
                               Direction::Right, PrintOptions{Padding::BeforeBack});
    // Six pages on two sheets leave two of eight places empty. BeforeBack puts them ahead of the
    // last page, so places 6 and 7 are blank, the fifth page stays fifth and the sixth moves to
    // place 8.
    ASSERT_EQ(plan.blanks, (std::vector<std::size_t>{6, 7}));
    EXPECT_EQ(readingPosition(plan, 4), 5u);
    EXPECT_EQ(readingPosition(plan, 5), 8u);
    SpreadBuffer pictures;
    SpreadBuffer placeholders;
    PageScratch scratch;
    for (std::size_t k = 0; k < plan.spreads.size(); ++k) {
        const auto& spread = plan.spreads[k];
        // A slot without a page becomes an empty file, which composeSpread takes as a blank side.
        auto file = [&](PageSlot slot) {
            return slot ? std::optional(plan.pageFile(*slot)) : std::nullopt;
        };
        // The spread with the real pictures serves only for its size: the test print must match it
        // in width and height, blank sides included.
        composeSpread({file(spread.left), file(spread.right), plan.pageFile(0)}, 7, pictures,
                      scratch, "s");
        composeTestSpread(plan, k, 7, {U"\u8868", U"\u88cf", U"\u767d\u7d19"}, placeholders,
                          scratch, "s");
        EXPECT_EQ(placeholders.width(), pictures.width()) << k;
        EXPECT_EQ(placeholders.height(), pictures.height()) << k;
        // Each placeholder: an arrow at the top middle; its number dark, "白紙" pale.
        const auto image = placeholders.toImage();
        // A blank left side is as wide as the page it faces: blank beside page 1, it takes 120 +
        // 10 = 130. This gives the column where the left placeholder ends; the right one begins 7
        // further on, after the gutter.
        const int leftWidth =
            spread.left ? 120 + 10 * int(*spread.left) : 120 + 10 * int(spread.right.value_or(0));
        for (const auto& [slot, x0, x1] : {std::tuple{spread.left, 0, leftWidth},
                                           std::tuple{spread.right, leftWidth + 7, image.width}}) {
            // The arrow is looked for in a strip 6 pixels wide around the middle of the page, near
            // the top. Any value below 100 there counts as dark ink.
            const int middle = (x0 + x1) / 2;
            EXPECT_LT(darkest(image, middle - 3, 10, middle + 3, 40), 100) << "arrow, spread " << k;
            // The text is sought below the arrow, 5 pixels in from the sides. A number must be
            // dark and the word for a blank side no darker than 140; the gap between the limits
            // keeps smoothed edges from blurring the two.
            const int ink = darkest(image, x0 + 5, 50, x1 - 5, 120);
            if (slot)
                EXPECT_LT(ink, 100) << "number, spread " << k;
            else
                EXPECT_GE(ink, 140) << "blank, spread " << k;
        }
    }
}

} // namespace

// ---- pages of other sizes than the usual one --------------------------------------------------

namespace {

// One plan by its page sizes, with the size that should win and the indices, counted from 0 and
// rising, of the pages that differ from it.
struct SurveyCase {
    const char* name;
    /// Each page's size; {0, 0} writes a file that is no picture.
    std::vector<std::pair<int, int>> sizes;
    std::pair<int, int> usual;
    std::vector<std::size_t> differing;
};

// GoogleTest finds this by the type of its argument and prints a failing case by name; without it,
// it would fall back on a less readable form.
void PrintTo(const SurveyCase& c, std::ostream* out)
{
    *out << c.name;
}

// Has nothing of its own; it only ties the test to its table of cases.
class PageSizeSurveyTest : public testing::TestWithParam<SurveyCase> {};

TEST_P(PageSizeSurveyTest, FindsTheMostCommonSizeAndThePagesOfAnother)
{
    const SurveyCase& c = GetParam();
    fixtures::TempDir folder;
    Plan plan;
    plan.source = folder.path();
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        // Counting from 10 keeps the names at two digits. The survey reads page sizes from the
        // files, so the plan needs just a source folder and page names, and no spreads.
        const std::string name = "p" + std::to_string(10 + i) + ".png";
        const auto [width, height] = c.sizes[i];
        if (width == 0)
            fixtures::writeBytes(folder.path() / name, {'n', 'o'});
        else
            writeImage(fixtures::solid(width, height, 9, 9, 9), Format::Png, folder.path() / name);
        plan.pages.push_back(name);
    }

    // Must come back normally even with files that are no pictures: a survey is not the place to
    // fail, since the run reports such pages itself.
    const PageSizeSurvey survey = surveyPageSizes(plan);

    EXPECT_EQ(std::pair(survey.usualWidth, survey.usualHeight), c.usual);
    EXPECT_EQ(survey.differing, c.differing);
}

// In the second case 30 x 40 occurs three times, so pages 0 and 3 differ, the latter by a single
// row. In the tie both sizes occur twice and page 0 decides, which leaves pages 1 and 2.
// Unreadable pages neither count nor appear as differing, and with nothing readable the usual size
// is 0 x 0. The case names become part of the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Run, PageSizeSurveyTest,
    testing::Values(
        SurveyCase{"AllAlike", {{30, 40}, {30, 40}, {30, 40}, {30, 40}}, {30, 40}, {}},
        SurveyCase{"MostCommonIsNotTheFirst",
                   {{50, 40}, {30, 40}, {30, 40}, {30, 41}, {30, 40}},
                   {30, 40},
                   {0, 3}},
        SurveyCase{
            "TieGoesToTheEarliestPage", {{40, 30}, {30, 40}, {30, 40}, {40, 30}}, {40, 30}, {1, 2}},
        SurveyCase{"WidthAndHeightBothCount", {{30, 40}, {40, 30}, {30, 40}}, {30, 40}, {1}},
        SurveyCase{"UnreadablePagesAreLeftToTheRun",
                   {{30, 40}, {0, 0}, {30, 40}, {20, 20}},
                   {30, 40},
                   {3}},
        SurveyCase{"NoReadablePage", {{0, 0}, {0, 0}}, {0, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
