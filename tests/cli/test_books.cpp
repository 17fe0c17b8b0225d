// Books on the command line: --signature, --signatures, --collation-marks, --creep and --wide;
// their usage errors, what the run tells, the listing of halves, and the spreads written.

#include "CliSupport.h"

#include "vornel/Image.h"
#include "vornel/Writer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using vornel::RgbImage;

/// count sample pages under numbered names, those in wide two-page pictures, in a new folder
/// src.
void writePages(const Sandbox& sandbox, std::size_t count,
                const std::vector<std::size_t>& wide = {})
{
    // The indices in wide count from 0 while the page names count from 1, so {3} makes 04.png the
    // two-page picture.
    copySamplePagesAs(sandbox.makeFolder("src"), numberedPageNames(count), wide);
}

// Numbers count from 1: the name is the last in a list of that many, so 5 gives 05.png, as
// writePages spells it. With 0 the list would be empty and back() undefined.
std::string pageName(std::size_t number)
{
    return numberedPageNames(number).back();
}

// ---- options that change nothing
// -----------------------------------------------------------------

class NothingChanged : public testing::TestWithParam<std::vector<std::string>> {};

// A creep of 0, one signature and wide pages kept write what no option writes, byte for byte.
TEST_P(NothingChanged, WritesWhatNoOptionWrites)
{
    for (const bool pdf : {false, true}) {
        SCOPED_TRACE(pdf ? "PDF" : "spread files");
        Sandbox sandbox;
        // Page 4 is a two-page picture so that --wide keep has something to keep; eight pages are
        // a multiple of 4, so the run needs no padding.
        writePages(sandbox, 8, {3});
        std::map<std::string, std::string> written[2];
        for (int i = 0; i < 2; ++i) {
            const std::string dst = "dst" + std::to_string(i);
            sandbox.makeFolder(dst);
            std::vector<std::string> args = {"-q", "-g", "6"};
            if (i == 1)
                args.insert(args.end(), GetParam().begin(), GetParam().end());
            // The PDF has the same name in both folders, since snapshot keys entries by their path
            // below the folder and the two maps must have equal keys.
            if (pdf)
                args.insert(args.end(), {"--pdf", dst + "/book.pdf", "src"});
            else
                args.insert(args.end(), {"src", dst});
            const auto outcome = runImpose(sandbox.root(), args);
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            EXPECT_EQ(outcome.err, "");
            written[i] = snapshot(sandbox / dst);
        }
        EXPECT_EQ(written[0], written[1]);
        // Two runs that wrote nothing would compare equal as well, so the folder must hold
        // something.
        EXPECT_FALSE(written[0].empty());
    }
}

// Eight pages fill two sheets, so --signatures 2 spells out the whole book as one signature, and
// --signature 2000 allows more sheets than there are.
INSTANTIATE_TEST_SUITE_P(Cli, NothingChanged,
                         testing::Values(std::vector<std::string>{"--creep", "0px"},
                                         std::vector<std::string>{"--creep", "0mm"},
                                         std::vector<std::string>{"--signature", "0"},
                                         std::vector<std::string>{"--signature", "2000"},
                                         std::vector<std::string>{"--signatures", "2"},
                                         std::vector<std::string>{"--wide", "keep"}));

// ---- what the run tells ------------------------------------------------------------------------

struct NoteCase {
    // Also becomes part of the test's name, so it must be unique and free of spaces and
    // punctuation.
    const char* name;
    std::size_t pageCount;
    // Indices from 0. In the first case 4 is 05.png, which would fall on pages 5 and 6, the two
    // sides of one leaf; a blank at 5 puts its halves on 6 and 7, which face each other. Nine
    // whole pages, two halves and the blank make 12 pages: three sheets, six spreads.
    std::vector<std::size_t> widePages;
    std::vector<std::string> args;
    int exitCode;
    const char* err;
};

// Found by googletest through the namespace of the argument; without it a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const NoteCase& c, std::ostream* out)
{
    *out << c.name;
}

class Notes : public testing::TestWithParam<NoteCase> {};

TEST_P(Notes, TellWhatTheBookTookAndWhatItLeavesToTheUser)
{
    const NoteCase& c = GetParam();
    Sandbox sandbox;
    writePages(sandbox, c.pageCount, c.widePages);
    sandbox.makeFolder("dst");
    auto args = c.args;
    args.insert(args.end(), {"src", "dst"});

    const auto outcome = runImpose(sandbox.root(), args);

    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.err, c.err);
}

// In the case of the gutter used up, 24 pages make six sheets in two signatures of three. Creep
// moves the pages of sheets 1, 2 and 3 of a signature by 0, 3 and 6 px, and half of the 4 px
// gutter takes up 2 of them. Sheets 2 and 3 so lose 1 and 4 px, in both signatures: four sheets,
// at most 4 px. In the case of the short count, eight files with 04.png split give nine pages, no
// multiple of 4.
INSTANTIATE_TEST_SUITE_P(
    Cli, Notes,
    testing::Values(
        NoteCase{"PicturesSplitAndAWideCoverKept",
                 10,
                 {0, 4},
                 {"--wide", "split", "--pad", "end"},
                 0,
                 "vornel-impose: split 1 two-page picture into halves: 05.png at 6, 7 after a "
                 "blank page at 5\n"
                 "vornel-impose: 01.png, the front cover, is wide and stays whole\n"
                 "vornel-impose: 10 pages + 1 blank page at 5\n"
                 "vornel-impose: 1 of 10 pages differ from the usual size 420x594: 01.png "
                 "(spreads of unequal halves)\n"
                 "vornel-impose: wrote 6 spreads to dst\n"},
        NoteCase{"PicturesOnTheFirstPageOfAnOpening",
                 9,
                 {1, 5, 8},
                 {"--wide", "split", "-d", "left"},
                 0,
                 "vornel-impose: split 2 two-page pictures into halves: 02.png at 2, 3; 06.png at "
                 "8, 9 after a blank page at 7\n"
                 "vornel-impose: 09.png, the back cover, is wide and stays whole\n"
                 "vornel-impose: 9 pages + 1 blank page at 7\n"
                 "vornel-impose: 1 of 9 pages differ from the usual size 420x594: 09.png "
                 "(spreads of unequal halves)\n"
                 "vornel-impose: wrote 6 spreads to dst\n"},
        NoteCase{"WidePagesFoundWithoutWide",
                 10,
                 {0, 4},
                 {"--pad", "end"},
                 0,
                 "vornel-impose: 10 pages + 2 blank pages at 11, 12\n"
                 "vornel-impose: 2 of 10 pages differ from the usual size 420x594: 01.png, "
                 "05.png (spreads of unequal halves)\n"
                 "vornel-impose: wrote 6 spreads to dst\n"
                 "vornel-impose: 2 pages are at least 1.5 times as wide as the usual page (420 "
                 "px): --wide split splits two-page pictures into halves\n"},
        NoteCase{"WidePagesKeptAsAsked",
                 8,
                 {4},
                 {"--wide", "keep"},
                 0,
                 "vornel-impose: 1 of 8 pages differ from the usual size 420x594: 05.png (spreads "
                 "of unequal halves)\n"
                 "vornel-impose: wrote 4 spreads to dst\n"},
        NoteCase{"HalvesThatLeaveTheCountShort",
                 8,
                 {3},
                 {"--wide", "split"},
                 1,
                 "vornel-impose: 9 pages with the two-page pictures split: saddle stitch needs a "
                 "multiple of 4 pages\n"},
        NoteCase{"SignaturesAndTheGutterUsedUp",
                 24,
                 {},
                 {"--signature", "3", "--creep", "3px", "-g", "4"},
                 0,
                 "vornel-impose: 2 signatures of 3, 3 sheets\n"
                 "vornel-impose: wrote 12 spreads to dst\n"
                 "vornel-impose: the creep uses up the 4 px gutter on 4 sheets, from sheet 2: up "
                 "to 4 px of a page is cut at the fold\n"},
        NoteCase{"QuietTellsNothing",
                 10,
                 {0, 4},
                 {"-q", "--wide", "split", "--pad", "end", "--creep", "9px"},
                 0,
                 ""}),
    [](const testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

// ---- listing
// -------------------------------------------------------------------------------------

TEST(BookList, ShowsHalvesOfPictures)
{
    Sandbox sandbox;
    // 04.png becomes pages 4 and 5, which makes nine pages, and --pad end adds blanks at 10, 11
    // and 12.
    writePages(sandbox, 8, {3});

    const auto outcome =
        runImpose(sandbox.root(), {"-n", "-q", "--wide", "split", "--pad", "end", "src"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // A line gives the spread, its left page and its right page, with - for a blank. The two page
    // numbers add up to 13: 2b has page 9, which is 08.png since the split moved the later files
    // on by one, beside page 4, the right half, which is read first.
    EXPECT_EQ(outcome.out, "1a.png\t01.png\t-\n"
                           "1b.png\t-\t02.png\n"
                           "2a.png\t03.png\t-\n"
                           "2b.png\t08.png\t04.png (right half)\n"
                           "3a.png\t04.png (left half)\t07.png\n"
                           "3b.png\t06.png\t05.png\n");
}

// ---- the spreads written
// ---------------------------------------------------------------------------

/// The part of page that half shows: its columns from from, width wide.
RgbImage columns(const RgbImage& page, int from, int width)
{
    // The samples, three to a pixel, must have their full size before the copy writes into them.
    // The cast stands first so that the product is worked out in size_t. from + width must not
    // pass the page's width, which is not checked.
    RgbImage part{width, page.height,
                  std::vector<std::uint8_t>(std::size_t(width) * page.height * 3)};
    for (int y = 0; y < page.height; ++y)
        std::copy_n(page.row(y) + 3 * from, 3 * width, part.row(y));
    return part;
}

// Twelve pages of one signature, a sheet 0.1 mm thick at 600 dpi: 2.362 pixels, so the second
// sheet moves its pages 2 pixels and the third 5 (4.72 rounded).
TEST(BookRun, WritesEachSheetsPagesMovedByItsCreep)
{
    Sandbox sandbox;
    writePages(sandbox, 12);
    const auto dst = sandbox.makeFolder("dst");

    // Half of the 12 px gutter is 6, more than the largest shift of 5, so no page is cut at the
    // fold here.
    const auto outcome = runImpose(
        sandbox.root(), {"-q", "-g", "12", "--creep", "0.1mm", "--dpi", "600", "src", "dst"});

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // left and right are page numbers from 1 that add up to 13; the two sides of a sheet share one
    // shift.
    struct Sheet {
        const char* name;
        int left;
        int right;
        int shift;
    };
    for (const Sheet& sheet :
         {Sheet{"1a.png", 1, 12, 0}, Sheet{"1b.png", 11, 2, 0}, Sheet{"2a.png", 3, 10, 2},
          Sheet{"2b.png", 9, 4, 2}, Sheet{"3a.png", 5, 8, 5}, Sheet{"3b.png", 7, 6, 5}}) {
        SCOPED_TRACE(sheet.name);
        const auto expected = expectedSpread(
            vornel::loadPage(sandbox / "src" / pageName(sheet.left)),
            vornel::loadPage(sandbox / "src" / pageName(sheet.right)), 12, sheet.shift);
        EXPECT_TRUE(vornel::loadPage(dst / sheet.name) == expected);
    }
}

// Ten pages whose second and fifth are two-page pictures: the second's halves are pages 2 and 3,
// on the first two sheets, the right half read first; the fifth's are
// pages 6 and 7, the centre of the one signature, drawn as the picture itself without the
// gutter.
TEST(BookRun, DrawsTheCentrePictureWholeAndTheHalvesOfOthers)
{
    Sandbox sandbox;
    // Indices 1 and 4 are 02.png and 05.png. Eight single pages and four halves make 12 pages, so
    // the run needs neither a blank nor --pad.
    writePages(sandbox, 10, {1, 4});
    const auto dst = sandbox.makeFolder("dst");

    const auto outcome =
        runImpose(sandbox.root(), {"-q", "-g", "20", "--wide", "split", "src", "dst"});

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Takes the number of the file, not of the page in the book: 09.png is page 11, as two
    // pictures before it take two pages each.
    auto page = [&](std::size_t number) {
        return vornel::loadPage(sandbox / "src" / pageName(number));
    };
    // 3b holds pages 7 and 6, the left and the right half of 05.png, so the spread must be as wide
    // as the picture, without the 20 px of the gutter.
    EXPECT_TRUE(vornel::loadPage(dst / "3b.png") == page(5)) << "the centre picture";
    // 1b holds pages 11 and 2: 09.png on the left, columns 420 to 839 of 02.png on the right.
    EXPECT_TRUE(vornel::loadPage(dst / "1b.png") ==
                expectedSpread(page(9), columns(page(2), 420, 420), 20))
        << "the right half";
    EXPECT_TRUE(vornel::loadPage(dst / "2a.png") ==
                expectedSpread(columns(page(2), 0, 420), page(8), 20))
        << "the left half";
}

} // namespace
