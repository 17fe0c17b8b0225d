// Spreads of books, pixel for pixel: pages moved toward the fold by creep within a spread of
// unchanged size and cut at the fold, halves of two-page pictures, a picture drawn whole across
// the centre of a signature, collation marks; composed on one thread and on two, and written by
// whole runs.

#include "Fixtures.h"
#include "ServedCrew.h"

#include "vornel/Error.h"
#include "vornel/Placeholder.h"
#include "vornel/Plan.h"
#include "vornel/Run.h"
#include "vornel/Spread.h"
#include "vornel/Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace vornel;

RgbImage white(int width, int height)
{
    return fixtures::solid(width, height, 255, 255, 255);
}

/// The columns of page that half shows: a picture split in its middle, the odd column going to
/// the half read first (the right one for right binding).
RgbImage partOf(const RgbImage& page, Half half, Direction direction)
{
    if (half == Half::Whole)
        return page;
    // Rounded up, so the half read first gets the odd column. A picture 81 wide splits into 41 and
    // 40: bound right, the left half is columns 0 to 39 and the right one 40 to 80; bound left,
    // the left half is columns 0 to 40.
    const int readFirst = (page.width + 1) / 2;
    const int leftWidth = direction == Direction::Right ? page.width - readFirst : readFirst;
    const int from = half == Half::Left ? 0 : leftWidth;
    const int width = half == Half::Left ? leftWidth : page.width - leftWidth;
    RgbImage part{width, page.height,
                  std::vector<std::uint8_t>(std::size_t(width) * page.height * 3)};
    for (int y = 0; y < page.height; ++y)
        std::copy_n(page.row(y) + 3 * from, 3 * width, part.row(y));
    return part;
}

/// What a spread of the parts left and right with gutter (0 or more) between them must hold once
/// creep moves both shift pixels toward the fold: the spread as wide as without creep, white
/// where the pages moved away, and each page cut where it would cross the middle of the gutter.
RgbImage expectedSpread(const RgbImage& left, const RgbImage& right, int gutter, int shift)
{
    // Shift is left out on purpose of the sum: creep moves pages inside the spread and must not
    // change its width.
    const int width = left.width + gutter + right.width;
    RgbImage spread = white(width, std::max(left.height, right.height));
    // Without a shift the limits are the whole spread and nothing is cut. With one, pages of 40
    // and a gutter of 10 meet at column 45. For a left page of 41 and a gutter of 7 the left part
    // ends before 41 + 3 = 44 and the right one starts at 41 + 7 - 3 = 45, so the middle column 44
    // stays white.
    const int leftEnd = shift > 0 ? left.width + gutter / 2 : width;
    const int rightStart = shift > 0 ? left.width + gutter - gutter / 2 : 0;
    auto put = [&](const RgbImage& page, int offset, int from, int to) {
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) {
                // The column in the spread. Pixels outside the limits are dropped one by one, so a
                // page moved by more than its own width simply leaves white: 10 wide and moved by
                // 30 in a spread of 22, it draws nothing.
                const int at = x + offset;
                if (at >= std::max(from, 0) && at < std::min(to, width))
                    std::copy_n(page.row(y) + 3 * x, 3, spread.row(y) + 3 * at);
            }
    };
    // The left page moves right and the right page moves left. For pages of 40, a gutter of 10 and
    // a shift of 8, the left one covers 8 to 47 and is cut after 44, and the right one starts at
    // 42 and shows from 45.
    put(left, shift, 0, leftEnd);
    put(right, left.width + gutter - shift, rightStart, width);
    return spread;
}

enum class PageKind { Png, Jpeg, Bmp, Blank };

// One side of a spread. Width and height stay 0 for a blank, which has no file and takes its size
// from the page it faces.
struct TestPage {
    PageKind kind;
    int width = 0;
    int height = 0;
    Half half = Half::Whole;
};

// Gutter and shift are in pixels, and the shift applies to each of the two pages. One side at most
// may be blank, because the expected size comes from the other.
struct BookSpreadCase {
    const char* name;
    TestPage left;
    TestPage right;
    Direction direction;
    int gutter;
    int shift;
    /// Both sides show one page file, as the two halves of a picture at a signature's centre.
    bool onePicture = false;
};

void PrintTo(const BookSpreadCase& c, std::ostream* out)
{
    *out << c.name;
}

/// Writes page as file and gives it as it decodes, or nothing for a blank.
std::optional<RgbImage> writePage(const TestPage& page, const fs::path& file, int seed)
{
    if (page.kind == PageKind::Blank)
        return std::nullopt;
    const Format format = page.kind == PageKind::Png    ? Format::Png
                          : page.kind == PageKind::Jpeg ? Format::Jpeg
                                                        : Format::Bmp;
    // The test names its files .png for JPEG and BMP pages as well, so loading them back cannot
    // depend on the extension.
    writeImage(fixtures::pattern(page.width, page.height, seed), format, file);
    // Loaded back instead of returning the pattern itself, because JPEG changes pixel values and
    // the spread must match what a reader gets.
    return loadPage(file);
}

class BookSpread : public testing::TestWithParam<BookSpreadCase> {};

TEST_P(BookSpread, HoldsItsPagesMovedAndCutAsTheyFold)
{
    const BookSpreadCase& c = GetParam();
    fixtures::TempDir dir;
    const auto left = writePage(c.left, dir / "left.png", 1);
    const fs::path rightFile = dir / (c.onePicture ? "left.png" : "right.png");
    // With onePicture the right side reuses the left file and its pixels; of c.right only the half
    // still counts.
    const auto right = c.onePicture ? left : writePage(c.right, rightFile, 2);
    const auto leftPart =
        left ? partOf(*left, c.left.half, c.direction) : std::optional<RgbImage>();
    const auto rightPart =
        right ? partOf(*right, c.right.half, c.direction) : std::optional<RgbImage>();
    // A blank page is white, the size of the part it faces.
    const RgbImage& facing = leftPart ? *leftPart : *rightPart;
    // When the left side is blank, rightPart is dereferenced without a test, so a case with two
    // blanks must not be added.
    const RgbImage expected = expectedSpread(
        leftPart ? *leftPart : white(rightPart->width, rightPart->height),
        rightPart ? *rightPart : white(facing.width, facing.height), c.gutter, c.shift);
    // A blank side has no path, while the third path names a page that exists, the left one if
    // there is one. For one picture both sides give the same file.
    SpreadFiles files{left ? std::optional(dir / "left.png") : std::nullopt,
                      right ? std::optional(rightFile) : std::nullopt,
                      dir / (left ? "left.png" : "right.png"),
                      c.left.half,
                      c.right.half,
                      c.direction,
                      c.shift};
    // The expected picture is computed once, outside the loop: the number of threads must not
    // change a pixel.
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // With one thread nobody but the test works; with two, a second thread serves the crew.
        // The destructor closes the crew and joins that thread at the end of each pass, before the
        // next crew is made.
        fixtures::ServedCrew crew(threads);
        SpreadBuffer spread;
        PageScratch scratch;
        const SpreadLayout layout =
            composeSpread(files, c.gutter, spread, scratch, "s", &crew.crew());
        EXPECT_EQ(fixtures::firstDifference(spread.toImage(), expected), "");
        // The reported width has to agree with the pixels, and both leave out the creep.
        EXPECT_EQ(layout.geometry.width, expected.width);
    }
}

// A cut begins where the shift passes half the gutter. A gutter of 10 leaves 5 pixels a page, so
// shifts of 3 and 5 lose nothing and 8 cuts 3 columns from each page; a gutter of 7 leaves 3, and
// a shift of 4 cuts one. Page fields that are left out mean a whole page.
INSTANTIATE_TEST_SUITE_P(Books, BookSpread,
                         testing::Values(BookSpreadCase{"NoCreep",
                                                        {PageKind::Png, 40, 60},
                                                        {PageKind::Png, 40, 60},
                                                        Direction::Right,
                                                        10,
                                                        0},
                                         BookSpreadCase{"CreepWithinTheGutter",
                                                        {PageKind::Png, 40, 60},
                                                        {PageKind::Png, 40, 60},
                                                        Direction::Right,
                                                        10,
                                                        3},
                                         BookSpreadCase{"CreepThatUsesUpTheGutter",
                                                        {PageKind::Png, 40, 60},
                                                        {PageKind::Png, 40, 60},
                                                        Direction::Right,
                                                        10,
                                                        5},
                                         BookSpreadCase{"CreepCutAtTheFold",
                                                        {PageKind::Png, 40, 60},
                                                        {PageKind::Png, 40, 60},
                                                        Direction::Left,
                                                        10,
                                                        8},
                                         BookSpreadCase{"CreepAcrossAnOddGutter",
                                                        {PageKind::Bmp, 41, 50},
                                                        {PageKind::Png, 38, 64},
                                                        Direction::Right,
                                                        7,
                                                        4},
                                         BookSpreadCase{"CreepWithoutAGutter",
                                                        {PageKind::Jpeg, 48, 40},
                                                        {PageKind::Jpeg, 48, 56},
                                                        Direction::Right,
                                                        0,
                                                        2},
                                         BookSpreadCase{"CreepBesideABlankPage",
                                                        {PageKind::Blank},
                                                        {PageKind::Bmp, 40, 60},
                                                        Direction::Right,
                                                        6,
                                                        4},
                                         BookSpreadCase{"CreepPastAWholePage",
                                                        {PageKind::Png, 10, 20},
                                                        {PageKind::Png, 10, 20},
                                                        Direction::Right,
                                                        2,
                                                        30},
                                         BookSpreadCase{"RightHalfBesideAPage",
                                                        {PageKind::Png, 81, 60, Half::Right},
                                                        {PageKind::Png, 40, 60},
                                                        Direction::Right,
                                                        5,
                                                        0},
                                         BookSpreadCase{"LeftHalfOfALeftBoundPicture",
                                                        {PageKind::Jpeg, 40, 60},
                                                        {PageKind::Png, 81, 60, Half::Left},
                                                        Direction::Left,
                                                        5,
                                                        0},
                                         BookSpreadCase{"HalvesOfTwoPicturesMoved",
                                                        {PageKind::Bmp, 81, 60, Half::Left},
                                                        {PageKind::Png, 80, 50, Half::Right},
                                                        Direction::Right,
                                                        4,
                                                        3},
                                         BookSpreadCase{"BlankFacingAHalf",
                                                        {PageKind::Png, 81, 60, Half::Right},
                                                        {PageKind::Blank},
                                                        Direction::Right,
                                                        3,
                                                        1},
                                         BookSpreadCase{"OnePictureWhole",
                                                        {PageKind::Png, 81, 60, Half::Left},
                                                        {PageKind::Png, 81, 60, Half::Right},
                                                        Direction::Right,
                                                        0,
                                                        0,
                                                        true},
                                         BookSpreadCase{"OnePictureMovedAndCut",
                                                        {PageKind::Jpeg, 81, 60, Half::Left},
                                                        {PageKind::Jpeg, 81, 60, Half::Right},
                                                        Direction::Left,
                                                        0,
                                                        2,
                                                        true}),
                         [](const testing::TestParamInfo<BookSpreadCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- whole runs ------------------------------------------------------------------------------

std::string pageName(int number)
{
    // Two digits keep the order of names equal to the order of pages up to 99. The longest int
    // takes 11 characters, so with .png and the final zero 16 bytes always suffice.
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", number);
    return name;
}

/// A folder of pages of widths (each 60 high, all different), and a folder for the spreads.
struct Book {
    fixtures::TempDir dir;
    std::vector<std::string> pages;
    // Holds the pages as they load back, in the order of pages, so the page indices in a plan's
    // spreads can be used here directly.
    std::vector<RgbImage> decoded;

    explicit Book(const std::vector<int>& widths)
    {
        fs::create_directory(dir / "src");
        fs::create_directory(dir / "out");
        for (std::size_t i = 0; i < widths.size(); ++i) {
            pages.push_back(pageName(int(i) + 1));
            // The seed differs from page to page, so pages of equal width still differ and a
            // swapped one shows.
            writeImage(fixtures::pattern(widths[i], 60, int(i) + 1), Format::Png,
                       dir / "src" / pages.back());
            decoded.push_back(loadPage(dir / "src" / pages.back()));
        }
    }

    Plan plan(const BookOptions& book, const PrintOptions& print = {}) const
    {
        // Adds the widths of the real pages to a copy of the options. The page count and the plan
        // are both made from this copy, so that they agree on which pages are split.
        BookOptions withWidths = book;
        for (const RgbImage& page : decoded)
            withWidths.pageWidths.push_back(page.width);
        // Has to be known before the names are made: splitting wide pages and padding both change
        // the count, and each spread, taking two pages, needs one name.
        const std::size_t count =
            plannedPageCount(Binding::Saddle, pages.size(), print, withWidths);
        std::vector<std::string> names;
        // The names run 1a, 1b, 2a, 2b and so on, two to a number: k = 5 gives 3b.
        for (std::size_t k = 0; k < count / 2; ++k)
            names.push_back(std::to_string(k / 2 + 1) + (k % 2 ? "b" : "a") + ".png");
        return makePlan(dir / "src", pages, names, Binding::Saddle, Direction::Right, print,
                        withWidths);
    }

    // Reads a file that exists only after runPlan has written the plan's spreads.
    RgbImage written(const PlannedSpread& spread)
    {
        return loadPage(dir / "out" / spread.outputName);
    }

    RunSettings settings(int gutter, Format format = Format::Png) const
    {
        RunSettings settings;
        settings.destination = dir / "out";
        settings.gutter = gutter;
        settings.format = format;
        settings.workers = 2;
        return settings;
    }
};

// Half a turn: pixel (x, y) goes to (width - 1 - x, height - 1 - y). Starting from a copy only
// supplies the size, since each pixel is overwritten.
RgbImage turned(const RgbImage& image)
{
    RgbImage turned = image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            std::copy_n(image.row(y) + 3 * x, 3,
                        turned.row(image.height - 1 - y) + 3 * (image.width - 1 - x));
    return turned;
}

struct CreepRunCase {
    const char* name;
    Format format;
    Duplex duplex;
};

class CreepRun : public testing::TestWithParam<CreepRunCase> {};

// Sixteen pages in two signatures of two sheets and 3 pixels of creep: the inner sheet of each
// moves its pages 3 pixels toward the fold on both its sides, the outer ones not at all.
TEST_P(CreepRun, WritesEachSheetsPagesMovedByTheCreepOfItsPlaceInItsSignature)
{
    // Sixteen pages fill four sheets exactly, so no spread has a blank side and both page indices
    // can be dereferenced below.
    Book book(std::vector<int>(16, 40));
    BookOptions options;
    options.sheetsPerSignature = 2;
    options.creep = 3;
    const Plan plan = book.plan(options, {Padding::None, GetParam().duplex});
    const RunOutcome outcome = runPlan(plan, book.settings(8, GetParam().format));
    ASSERT_EQ(outcome.end, RunEnd::Finished);
    // A gutter of 8 leaves 4 pixels a page, more than the creep of 3, so no spread may be reported
    // as cut.
    EXPECT_EQ(outcome.cutAtFold, std::vector<std::size_t>{});
    for (const PlannedSpread& spread : plan.spreads) {
        SCOPED_TRACE(spread.outputName);
        // Sheets count from 1 and two make a signature, so sheets 2 and 4 are the inner ones and
        // move by 3, while 1 and 3 give 0. Creep starts again with each signature.
        const int shift = (spread.sheet - 1) % 2 == 1 ? 3 : 0;
        RgbImage expected =
            expectedSpread(book.decoded[*spread.left], book.decoded[*spread.right], 8, shift);
        // The spread is built upright and turned as a whole afterwards, so shift and cut need no
        // second rule for turned sides.
        if (spread.rotation == 180)
            expected = turned(expected);
        EXPECT_EQ(fixtures::firstDifference(book.written(spread), expected), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Books, CreepRun,
    testing::Values(CreepRunCase{"Png", Format::Png, Duplex::ShortEdge},
                    CreepRunCase{"Bmp", Format::Bmp, Duplex::ShortEdge},
                    CreepRunCase{"PngLongEdge", Format::Png, Duplex::LongEdge}),
    [](const testing::TestParamInfo<CreepRunCase>& info) { return std::string(info.param.name); });

TEST(CreepRun, ThatUsesUpTheGutterSaysWhichSpreads)
{
    // Twelve pages make three sheets in one signature and six spreads, two to a sheet: indices 4
    // and 5 are the two sides of the innermost sheet.
    Book book(std::vector<int>(12, 40));
    BookOptions options;
    options.creep = 3;
    const Plan plan = book.plan(options);
    // Sheets 2 and 3 move 3 and 6 pixels: a gutter of 6 leaves 3 a page, which the third
    // sheet passes.
    const RunOutcome outcome = runPlan(plan, book.settings(6));
    ASSERT_EQ(outcome.end, RunEnd::Finished);
    EXPECT_EQ(outcome.cutAtFold, (std::vector<std::size_t>{4, 5}));
    // Each page may move 6 / 2 = 3 pixels before it meets the fold. Sheet 3 moves 6 and loses 3;
    // sheet 2 moves exactly 3, which touches the fold but is no cut.
    EXPECT_EQ(foldCut(plan.spreads[4], 6), 3);
    EXPECT_EQ(foldCut(plan.spreads[2], 6), 0);
    // Indices 4 and 7 are pages 5 and 8, which share one side of the innermost sheet; bound right,
    // the lower number is on the left.
    EXPECT_EQ(fixtures::firstDifference(book.written(plan.spreads[4]),
                                        expectedSpread(book.decoded[4], book.decoded[7], 6, 6)),
              "");
}

// A comic of ten pages whose second and fifth are two-page pictures: their halves read as pages
// 2 and 3, on two sheets, and 6 and 7, the centre of the booklet's one signature.
TEST(TwoPagePictures, TheCentreOfASignatureIsThePictureWholeAndOtherHalvesFaceEachOther)
{
    // Indices count from 0, so entries 1 and 4 are the second and the fifth page. One is odd and
    // one even in width, which covers both ways of splitting.
    std::vector<int> widths(10, 40);
    widths[1] = 81;
    widths[4] = 80;
    Book book(widths);
    BookOptions options;
    options.wide = WidePages::Split;
    const Plan plan = book.plan(options);
    ASSERT_EQ(plan.split, (std::vector<std::size_t>{1, 4}));
    // Ten files with two of them split read as twelve pages, which fill three sheets, so no blank
    // is needed.
    ASSERT_EQ(plan.blanks, std::vector<std::size_t>{});
    ASSERT_EQ(runPlan(plan, book.settings(30)).end, RunEnd::Finished);
    std::size_t whole = 0;
    for (const PlannedSpread& spread : plan.spreads) {
        SCOPED_TRACE(spread.outputName);
        // Only the spread at the centre has no gutter. Both its sides name the same page, and the
        // written file must equal that picture, with neither the 30 pixels of gutter nor a seam
        // between the halves.
        if (!spread.gutter) {
            ++whole;
            EXPECT_EQ(spread.left, spread.right);
            EXPECT_EQ(fixtures::firstDifference(book.written(spread), book.decoded[*spread.left]),
                      "");
            continue;
        }
        // Gives the half that the spread names, for right binding as Book::plan sets it: page 2,
        // 81 wide, yields 40 columns on the left and 41 on the right. A blank is white in the size
        // of the part it faces.
        auto part = [&](PageSlot page, Half half, PageSlot facing, Half facingHalf) {
            if (page)
                return partOf(book.decoded[*page], half, Direction::Right);
            const RgbImage size =
                partOf(book.decoded[facing.value_or(0)], facingHalf, Direction::Right);
            return white(size.width, size.height);
        };
        EXPECT_EQ(
            fixtures::firstDifference(
                book.written(spread),
                expectedSpread(part(spread.left, spread.leftHalf, spread.right, spread.rightHalf),
                               part(spread.right, spread.rightHalf, spread.left, spread.leftHalf),
                               30, 0)),
            "");
    }
    // Page 5 reads as 6 and 7 and falls on the centre. The halves of page 2 lie on different
    // sheets, so they must not be joined.
    EXPECT_EQ(whole, 1u);
}

TEST(TwoPagePictures, TestPrintPlaceholdersTakeTheSizesOfTheHalves)
{
    // Eight files with one split read as nine pages. Padding at the end then adds blanks up to
    // twelve, so the loop below also compares spreads with a blank side.
    std::vector<int> widths(8, 40);
    widths[3] = 81;
    Book book(widths);
    BookOptions options;
    options.wide = WidePages::Split;
    options.creep = 2;
    const Plan plan = book.plan(options, {Padding::End});
    const TestPrintWords words{U"\u8868", U"\u88cf", U"\u767d\u7d19"};
    SpreadBuffer pictures;
    SpreadBuffer placeholders;
    PageScratch scratch;
    for (std::size_t k = 0; k < plan.spreads.size(); ++k) {
        const PlannedSpread& spread = plan.spreads[k];
        auto file = [&](PageSlot slot) {
            return slot ? std::optional(plan.pageFile(*slot)) : std::nullopt;
        };
        // The real spread, composed from the files with the same gutter, halves and shift that the
        // plan holds. A blank slot passes no file.
        const auto picture =
            composeSpread({file(spread.left), file(spread.right), plan.pageFile(0), spread.leftHalf,
                           spread.rightHalf, plan.direction, spread.shift},
                          gutterOf(spread, 5), pictures, scratch, "s");
        // Uses a buffer of its own but the same scratch, so what the real spread left there must
        // not affect the placeholder.
        const auto placeholder = composeTestSpread(plan, k, 5, words, placeholders, scratch, "s");
        // Only the layout is compared, since a placeholder does not show the picture's pixels.
        // Width, left part and right part must agree, or a test print would fold differently from
        // the real one.
        EXPECT_EQ(placeholder.geometry.width, picture.geometry.width) << k;
        EXPECT_EQ(placeholder.left, picture.left) << k;
        EXPECT_EQ(placeholder.right.from, picture.right.from) << k;
        EXPECT_EQ(placeholder.right.to, picture.right.to) << k;
    }
    // The halves of page 4 read as pages 4 and 5, and the page after them as 6.
    EXPECT_EQ(readingPosition(plan, 3, Half::Right), 4u);
    // Bound right, the right half is read first, so it is 4 and this one 5. The split moves the
    // later pages on by one: index 4, the fifth file, reads as 6.
    EXPECT_EQ(readingPosition(plan, 3, Half::Left), 5u);
    EXPECT_EQ(readingPosition(plan, 4), 6u);
}

// ---- collation marks ---------------------------------------------------------------------------

/// The black pixels of a picture, as a box: x, y, width, height; all zero when there are none.
std::array<int, 4> blackBox(const RgbImage& image)
{
    // The box starts inside out, with minima at the far edges and maxima at -1. The first black
    // pixel sets all four, and a maximum still at -1 means that there was none.
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.row(y) + 3 * x;
            // Only pure black counts. The pages' grey of 200 and the white paper are passed over.
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    if (x1 < 0)
        return {0, 0, 0, 0};
    // Both ends belong to the box, hence the 1 added: columns 53 to 57 are 5 wide.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Pages of a pale grey, so that only the marks are black: each signature's outermost front
// carries a bar across the middle of the gutter, one bar lower for each signature.
TEST(CollationMarks, MakeAStaircaseAcrossTheFoldsOfTheOutermostFronts)
{
    fixtures::TempDir dir;
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "out");
    std::vector<std::string> pages;
    // Two sheets of four pages make 8 pages a signature, so 24 pages give three signatures and
    // twelve spreads.
    for (int i = 1; i <= 24; ++i) {
        pages.push_back(pageName(i));
        writeImage(fixtures::solid(50, 120, 200, 200, 200), Format::Png,
                   dir / "src" / pages.back());
    }
    BookOptions options;
    options.sheetsPerSignature = 2;
    options.collationMarks = true;
    std::vector<std::string> names;
    // One name for each spread: 24 pages, two to a spread.
    for (int k = 0; k < 12; ++k)
        names.push_back(std::to_string(k) + ".png");
    const Plan plan =
        makePlan(dir / "src", pages, names, Binding::Saddle, Direction::Right, {}, options);
    RunSettings settings;
    settings.destination = dir / "out";
    settings.gutter = 10;
    ASSERT_EQ(runPlan(plan, settings).end, RunEnd::Finished);

    std::vector<std::array<int, 4>> bars;
    for (const PlannedSpread& spread : plan.spreads) {
        const auto box = blackBox(loadPage(dir / "out" / spread.outputName));
        // With two sheets a signature the outermost ones are sheets 1, 3 and 5, and only their
        // fronts carry a mark.
        const bool outermostFront = spread.side == Side::Front && (spread.sheet - 1) % 2 == 0;
        // The box's width is 0 where nothing is black, so this also checks that the other nine
        // spreads have no mark.
        EXPECT_EQ(box[2] > 0, outermostFront) << spread.outputName;
        if (outermostFront)
            bars.push_back(box);
    }
    ASSERT_EQ(bars.size(), 3u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto& bar = bars[i];
        // The middle of the gutter lies at 50 + 10 / 2 = 55. Halving in whole numbers admits both
        // even and odd widths: a bar from 53 passes at 4 pixels wide and at 5.
        EXPECT_EQ(bar[0] + bar[2] / 2, 55) << "across the fold";
        EXPECT_GT(bar[3], 0);
        if (i > 0) {
            // Each bar starts on the row where the one before ended, with no gap and no overlap.
            // With a top of 10 and a height of 6, for example, the next ones would start at 16 and
            // 22.
            EXPECT_EQ(bar[1], bars[i - 1][1] + bars[i - 1][3]) << "one bar lower";
            EXPECT_EQ(bar[3], bars[0][3]);
        }
    }
    // The first bar must leave at least one row free at the top edge.
    EXPECT_GT(bars[0][1], 0);
    // Pages are 120 high, so half is 60. Top plus height is the first row below the bar, and 60
    // itself is therefore allowed.
    EXPECT_LE(bars.back()[1] + bars.back()[3], 60) << "within the upper half";
}

} // namespace
