// Real runs on the sample pages: the files written, their size and pixels, a failing spread,
// and byte-for-byte repeatability.

#include "CliSupport.h"

#include "vornel/Image.h"
#include "vornel/Writer.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using vornel::RgbImage;

// An expected output file and the source pages on its left and right half, as seen by the reader
// of the spread and not in page order.
struct Spread {
    std::string name;
    std::string left;
    std::string right;
};

// A set, because namesIn also gives one: the order in which a case lists its spreads does not
// matter to the comparison.
std::set<std::string> spreadNames(const std::vector<Spread>& spreads)
{
    std::set<std::string> names;
    for (const auto& spread : spreads)
        names.insert(spread.name);
    return names;
}

/// Checks that file holds the two pages with the gutter between them; JPEG only close to it.
void expectSpread(const fs::path& file, const fs::path& leftPage, const fs::path& rightPage,
                  int gutter, bool lossy)
{
    // The file is named in each failure below, since one test calls this helper for several
    // spreads. A failing ASSERT leaves only the helper, and the caller goes on to its next spread.
    SCOPED_TRACE(file.string());
    const RgbImage left = vornel::loadPage(leftPage);
    const RgbImage right = vornel::loadPage(rightPage);
    const RgbImage expected = expectedSpread(left, right, gutter);
    const RgbImage spread = vornel::loadPage(file);
    // The size is checked before the pixels, so that a wrong width is reported as such. A negative
    // gutter makes the pages overlap: two pages of 420 pixels with a gutter of -20 give 420 - 20 +
    // 420 = 820.
    ASSERT_EQ(spread.width, left.width + gutter + right.width);
    ASSERT_EQ(spread.height, std::max(left.height, right.height));
    if (!lossy) {
        EXPECT_TRUE(spread == expected);
        return;
    }
    // The pages swapped would differ by far more than the JPEG loss.
    const double loss = meanDifference(spread, expected);
    // The first limit bounds the mean loss; the second asks that the swapped spread be more than
    // three times as far away. A spread with left and right exchanged cannot pass both.
    EXPECT_LT(loss, 1.5);
    EXPECT_LT(loss * 3, meanDifference(spread, expectedSpread(right, left, gutter)));
}

// gutter is kept apart from options because it is needed twice: as the value of -g and to build
// the expected spread.
struct RunCase {
    const char* name;
    std::vector<std::string> options;
    int gutter;
    std::vector<Spread> spreads;
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class Run : public testing::TestWithParam<RunCase> {};

// Runs the program on all eight sample pages, then checks its messages, the set of files in dst,
// the pixels of each spread, and that src still holds just the sample names.
TEST_P(Run, WritesExactlyTheSpreadsWithThePagesInPlace)
{
    Sandbox sandbox;
    const auto src = sandbox.copySamplePages("src");
    const auto dst = sandbox.makeFolder("dst");
    auto args = GetParam().options;
    args.insert(args.end(), {"-g", std::to_string(GetParam().gutter), "src", "dst"});

    const auto outcome = runImpose(sandbox.root(), args);

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    // Quiet is read from the arguments, so a case must spell it "-q" here; "--quiet" would not be
    // recognised by this line.
    const bool quiet = std::ranges::find(args, "-q") != args.end();
    EXPECT_EQ(outcome.err, quiet ? "" : "vornel-impose: wrote 4 spreads to dst\n");
    // Equality of the two sets also rules out extra files in dst, such as a temporary one left
    // behind.
    EXPECT_EQ(namesIn(dst), spreadNames(GetParam().spreads));
    // One run writes one format, so the first name decides for all. Only ".jpg" is compared with a
    // tolerance; the other formats must match pixel for pixel.
    const bool lossy = GetParam().spreads.front().name.ends_with(".jpg");
    for (const auto& spread : GetParam().spreads)
        expectSpread(dst / spread.name, src / spread.left, src / spread.right, GetParam().gutter,
                     lossy);
    const auto pages = samplePageNames();
    EXPECT_EQ(namesIn(src), std::set<std::string>(pages.begin(), pages.end()));
}

// Saddle pairs pages across the whole book, 1 with 8 and 7 with 2. Side stitch does so within each
// group of four, so 1a and 1b use pages 1 to 4 and 2a and 2b use 5 to 8. Pouch and four-panel take
// neighbours, 1 with 2 and 3 with 4. Left binding swaps the halves. With "-p out- -z 2" the number
// is padded to two digits, giving out-01a.png. The cases with -j 1 and -j 8 must give the same
// kind of result whatever the number of jobs.
INSTANTIATE_TEST_SUITE_P(Cli, Run,
                         testing::Values(RunCase{"SaddleRightPng",
                                                 {},
                                                 0,
                                                 {{"1a.png", "01.png", "08.png"},
                                                  {"1b.png", "07.png", "02.png"},
                                                  {"2a.png", "03.png", "06.png"},
                                                  {"2b.png", "05.png", "04.png"}}},
                                         RunCase{"SideLeftJpeg",
                                                 {"-b", "side", "-d", "left", "-f", "jpg"},
                                                 10,
                                                 {{"1a.jpg", "04.png", "01.png"},
                                                  {"1b.jpg", "02.png", "03.png"},
                                                  {"2a.jpg", "08.png", "05.png"},
                                                  {"2b.jpg", "06.png", "07.png"}}},
                                         RunCase{"PouchRightBmp",
                                                 {"-b", "pouch", "-f", "bmp"},
                                                 24,
                                                 {{"1.bmp", "02.png", "01.png"},
                                                  {"2.bmp", "04.png", "03.png"},
                                                  {"3.bmp", "06.png", "05.png"},
                                                  {"4.bmp", "08.png", "07.png"}}},
                                         RunCase{"FourPanelLeftTiffOverlapping",
                                                 {"-b", "four-panel", "-d", "left", "-f", "tiff"},
                                                 -20,
                                                 {{"1.tiff", "01.png", "02.png"},
                                                  {"2.tiff", "03.png", "04.png"},
                                                  {"3.tiff", "05.png", "06.png"},
                                                  {"4.tiff", "07.png", "08.png"}}},
                                         RunCase{"SaddleLeftPrefixedQuietOneJob",
                                                 {"-q", "-d", "left", "-p", "out-", "-z", "2", "-j",
                                                  "1"},
                                                 7,
                                                 {{"out-01a.png", "08.png", "01.png"},
                                                  {"out-01b.png", "02.png", "07.png"},
                                                  {"out-02a.png", "06.png", "03.png"},
                                                  {"out-02b.png", "04.png", "05.png"}}},
                                         RunCase{"SideRightManyJobs",
                                                 {"-b", "side", "-j", "8", "-f", "bmp"},
                                                 3,
                                                 {{"1a.bmp", "01.png", "04.png"},
                                                  {"1b.bmp", "03.png", "02.png"},
                                                  {"2a.bmp", "05.png", "08.png"},
                                                  {"2b.bmp", "07.png", "06.png"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// pageCount pages are copied, and must fill the binding without padding, as no case asks for
// --pad. err is the whole of standard error.
struct SummaryCase {
    const char* name;
    std::size_t pageCount;
    std::vector<std::string> options;
    const char* err;
};

void PrintTo(const SummaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class Summary : public testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, CountsTheSpreadsWritten)
{
    Sandbox sandbox;
    const auto src = sandbox.makeFolder("src");
    const auto pages = samplePageNames();
    for (std::size_t i = 0; i < GetParam().pageCount; ++i)
        fs::copy_file(samplePages() / pages[i], src / pages[i]);
    const auto dst = sandbox.makeFolder("dst");
    auto args = GetParam().options;
    args.insert(args.end(), {"src", "dst"});

    const auto outcome = runImpose(sandbox.root(), args);

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, GetParam().err);
    // Each spread takes two pages, so 6 pages in pouch binding give 3 files. This ties the number
    // in the message to what is really in dst.
    EXPECT_EQ(namesIn(dst).size(), GetParam().pageCount / 2);
}

// The first two cases hold the singular "1 spread" for both one-sided bindings, the others the
// plural. Four saddle pages are one sheet but two spreads, 1a and 1b, and it is spreads that are
// counted.
INSTANTIATE_TEST_SUITE_P(
    Cli, Summary,
    testing::Values(
        SummaryCase{"OneSpread", 2, {"-b", "pouch"}, "vornel-impose: wrote 1 spread to dst\n"},
        SummaryCase{"OneFourPanelSpread",
                    2,
                    {"-b", "four-panel", "-f", "bmp"},
                    "vornel-impose: wrote 1 spread to dst\n"},
        SummaryCase{"TwoSpreads", 4, {}, "vornel-impose: wrote 2 spreads to dst\n"},
        SummaryCase{"ThreeSpreads", 6, {"-b", "pouch"}, "vornel-impose: wrote 3 spreads to dst\n"}),
    [](const auto& info) { return std::string(info.param.name); });

/// A crop of the top-left corner of a picture, or the picture made taller with white below.
RgbImage resized(const RgbImage& page, int width, int height)
{
    RgbImage result;
    result.width = width;
    result.height = height;
    // Everything starts white, so rows or columns the page does not reach need no further work.
    // The cast makes the product a std::size_t before it is multiplied, which keeps it from
    // overflowing int.
    result.pixels.assign(std::size_t(width) * height * 3, 255);
    // Only the part common to both sizes is copied. For a page of 420 x 594 made 420 x 700, rows 0
    // to 593 come from the page and rows 594 to 699 stay white; for 300 x 400 the loop ends at row
    // 399.
    for (int y = 0; y < std::min(height, page.height); ++y)
        std::copy_n(page.row(y), std::size_t(std::min(width, page.width)) * 3, result.row(y));
    return result;
}

// The parameter is the gutter, so the alignment at the top is tested with pages touching, apart
// and overlapping.
class PagesOfDifferentSizes : public testing::TestWithParam<int> {};

// Page 8 made smaller (it meets page 1 in spread 1a) and page 6 taller (it meets page 3 in 2a);
// they are stored as BMP and TIFF, which the extension list accepts like PNG.
TEST_P(PagesOfDifferentSizes, MeetAtTheTopWithWhiteBelowTheLowerPage)
{
    Sandbox sandbox;
    const auto src = sandbox.copySamplePages("src");
    const auto dst = sandbox.makeFolder("dst");
    vornel::writeImage(resized(vornel::loadPage(src / "08.png"), 300, 400), vornel::Format::Bmp,
                       src / "08.bmp");
    vornel::writeImage(resized(vornel::loadPage(src / "06.png"), 420, 700), vornel::Format::Tiff,
                       src / "06.tiff");
    // The PNG originals must go once their replacements are written, or the folder would hold ten
    // pages and the pairs would shift. The new files keep the stems 06 and 08 and with them their
    // places in the page order.
    fs::remove(src / "08.png");
    fs::remove(src / "06.png");
    const int gutter = GetParam();

    const auto outcome =
        runImpose(sandbox.root(), {"-q", "-g", std::to_string(gutter), "src", "dst"});

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(namesIn(dst), (std::set<std::string>{"1a.png", "1b.png", "2a.png", "2b.png"}));
    // The expected spreads are built from the replaced files in src. With a gutter of -30, 1a is
    // 420 - 30 + 300 = 690 pixels wide and as high as page 1, while 2a takes its height of 700
    // from page 6.
    expectSpread(dst / "1a.png", src / "01.png", src / "08.bmp", gutter, false);
    expectSpread(dst / "2a.png", src / "03.png", src / "06.tiff", gutter, false);
}

INSTANTIATE_TEST_SUITE_P(Cli, PagesOfDifferentSizes, testing::Values(0, 16, -30));

/// Bytes that are no picture a page may be.
enum class Garbage { Text, Empty, Truncated, LyingBmpSize };

// page is read only for Truncated, which needs the real file; the other kinds are made from
// nothing.
std::string garbage(Garbage kind, const fs::path& page)
{
    switch (kind) {
    case Garbage::Text:
        return "this is no picture\n";
    case Garbage::Empty:
        return {};
    case Garbage::Truncated: {
        const std::string bytes = readText(page);
        // Half of the bytes keeps the beginning of the file, so it still looks like a picture at
        // first and the damage shows only further in.
        return bytes.substr(0, bytes.size() / 2);
    }
    case Garbage::LyingBmpSize: {
        // Headers of a 24-bit BMP of 100000 × 100000 pixels, and no pixels at all.
        std::string bmp(54, '\0');
        // Writes value in little-endian order, as BMP stores its numbers: 100000 is 0x000186A0 and
        // becomes the bytes A0 86 01 00.
        auto put32 = [&](std::size_t at, std::uint32_t value) {
            for (int i = 0; i < 4; ++i)
                bmp[at + i] = char(value >> (8 * i));
        };
        bmp[0] = 'B';
        bmp[1] = 'M';
        // The file size and the offset of the pixels are both 54, the 14 bytes of the file header
        // and the 40 of the information header. Width and height follow at 18 and 22, then one
        // plane and 24 bits per pixel. The pixels promised would take 100000 x 100000 x 3 bytes,
        // about 30 GB, so a reader that believes the header asks for far more than the file holds.
        put32(2, 54);
        put32(10, 54);
        put32(14, 40);
        put32(18, 100000);
        put32(22, 100000);
        bmp[26] = 1;
        bmp[28] = 24;
        return bmp;
    }
    }
    // Reached only for a value that is none of the enumerators; each named kind returns inside the
    // switch.
    return {};
}

// failingSpread is the spread that holds page, and written lists the spreads before it in output
// order. The two must agree with saddle binding to the right, which these runs use by default.
struct BrokenCase {
    const char* name;
    const char* page;
    Garbage garbage;
    std::vector<std::string> jobs;
    const char* failingSpread;
    std::set<std::string> written;
};

void PrintTo(const BrokenCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrokenPage : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenPage, StopsTheRunAtItsSpreadLeavingOnlyTheSpreadsBefore)
{
    Sandbox sandbox;
    const auto src = sandbox.copySamplePages("src");
    const auto dst = sandbox.makeFolder("dst");
    // The argument is evaluated before writeText is entered, so a truncated page is read whole
    // before its file is overwritten.
    writeText(src / GetParam().page, garbage(GetParam().garbage, src / GetParam().page));
    // Taken after the damage is done: the comparison at the end asks whether the run changed the
    // source folder, broken page included.
    const auto pagesBefore = snapshot(src);
    auto args = GetParam().jobs;
    args.insert(args.end(), {"src", "dst"});

    const auto outcome = runImpose(sandbox.root(), args);

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(lineCount(outcome.err), 1u) << outcome.err;
    const std::string lead = std::string("vornel-impose: spread ") + GetParam().failingSpread +
                             " failed: src/" + GetParam().page + ": ";
    EXPECT_TRUE(outcome.err.starts_with(lead)) << outcome.err;
    // The one extra character allows for the line break, so at least one character of a cause must
    // follow the lead.
    EXPECT_GT(outcome.err.size(), lead.size() + 1) << "no cause given";
    EXPECT_EQ(outcome.out, "");
    // Exactly the spreads before the failing one: nothing of it, of later ones, nor any
    // temporary file.
    EXPECT_EQ(namesIn(dst), GetParam().written);
    EXPECT_EQ(snapshot(src), pagesBefore);
}

// Pages 1 and 8 meet in 1a, so nothing may be written; 3 and 6 meet in 2a, after 1a and 1b; page 4
// is in 2b, the last. The truncated page is run with one job and with four and must leave the same
// files, so a spread that several jobs could finish early must not appear past the failing one. An
// empty jobs list leaves the number to the program.
INSTANTIATE_TEST_SUITE_P(
    Cli, BrokenPage,
    testing::Values(BrokenCase{"FirstPageText", "01.png", Garbage::Text, {"-j", "1"}, "1a.png", {}},
                    BrokenCase{
                        "EighthPageEmpty", "08.png", Garbage::Empty, {"-j", "4"}, "1a.png", {}},
                    BrokenCase{"ThirdPageTruncatedOneJob",
                               "03.png",
                               Garbage::Truncated,
                               {"-j", "1"},
                               "2a.png",
                               {"1a.png", "1b.png"}},
                    BrokenCase{"ThirdPageTruncatedFourJobs",
                               "03.png",
                               Garbage::Truncated,
                               {"-j", "4"},
                               "2a.png",
                               {"1a.png", "1b.png"}},
                    BrokenCase{"SixthPageLyingSize",
                               "06.png",
                               Garbage::LyingBmpSize,
                               {"-j", "2"},
                               "2a.png",
                               {"1a.png", "1b.png"}},
                    BrokenCase{"FourthPageTextJobsPerCore",
                               "04.png",
                               Garbage::Text,
                               {},
                               "2b.png",
                               {"1a.png", "1b.png", "2a.png"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Page 3 belongs to 2a, so the run writes 1a and 1b and then fails on a name that already exists
// in dst. The older 2a.png must keep its content, and 2b.png must not appear.
TEST(BrokenPageRun, KeepsAnOlderFileOfTheFailingSpreadsName)
{
    Sandbox sandbox;
    const auto src = sandbox.copySamplePages("src");
    const auto dst = sandbox.makeFolder("dst");
    writeText(src / "03.png", "this is no picture\n");
    writeText(dst / "2a.png", "an older spread");

    const auto outcome = runImpose(sandbox.root(), {"src", "dst"});

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(namesIn(dst), (std::set<std::string>{"1a.png", "1b.png", "2a.png"}));
    EXPECT_EQ(readText(dst / "2a.png"), "an older spread");
}

// message is only the start of standard error; whatever the program adds after it is left open.
struct UnmakeableCase {
    const char* name;
    std::vector<std::string> options;
    const char* message;
};

void PrintTo(const UnmakeableCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnmakeableSpread : public testing::TestWithParam<UnmakeableCase> {};

// The sample spreads are 840 pixels wide before the gutter.
TEST_P(UnmakeableSpread, FailsTheFirstSpreadAndWritesNothing)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    const auto dst = sandbox.makeFolder("dst");
    auto args = GetParam().options;
    args.insert(args.end(), {"src", "dst"});

    const auto outcome = runImpose(sandbox.root(), args);

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(lineCount(outcome.err), 1u) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with(GetParam().message)) << outcome.err;
    EXPECT_TRUE(namesIn(dst).empty());
}

// The gutter is added to 840: -840 leaves 0 pixels, and 64661 gives 65501, too wide for the JPEG
// case. "$" introduces a hexadecimal number, and $80000000 is read as the signed 32-bit value
// -2147483648. $7FFFFFFF is 2147483647, and the message must show the true sum 2147484487, which
// no longer fits in 32 signed bits; a sum made in int would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cli, UnmakeableSpread,
    testing::Values(
        UnmakeableCase{"NoWidthLeft",
                       {"-g", "-840"},
                       "vornel-impose: spread 1a.png failed: dst/1a.png: the gutter -840"},
        UnmakeableCase{"SmallestGutter",
                       {"-g", "$80000000"},
                       "vornel-impose: spread 1a.png failed: dst/1a.png: the gutter -2147483648"},
        UnmakeableCase{"LargestGutter",
                       {"-g", "$7FFFFFFF", "-f", "bmp"},
                       "vornel-impose: spread 1a.bmp failed: dst/1a.bmp: 2147484487 x 594"},
        UnmakeableCase{"WiderThanJpegAllows",
                       {"-g", "64661", "-f", "jpg"},
                       "vornel-impose: spread 1a.jpg failed: dst/1a.jpg: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Source and output are one folder here. The outputs 1a.png to 2b.png differ from the page names
// 01.png to 08.png, so no page would be overwritten.
TEST(RunIntoSource, IsAllowedWhenNoOutputIsAPage)
{
    Sandbox sandbox;
    const auto src = sandbox.copySamplePages("src");
    const auto pagesBefore = snapshot(src);

    const auto outcome = runImpose(sandbox.root(), {"-q", "src", "src"});

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // A second, untouched copy supplies the page names, because src by now holds the spreads as
    // well.
    auto expected = namesIn(sandbox.copySamplePages("pages"));
    expected.insert({"1a.png", "1b.png", "2a.png", "2b.png"});
    EXPECT_EQ(namesIn(src), expected);
    const auto pagesAfter = snapshot(src);
    // The content of each page is compared through its digest, and at() throws, failing the test,
    // if a page has vanished.
    for (const auto& [name, digest] : pagesBefore)
        EXPECT_EQ(pagesAfter.at(name), digest) << name;
}

// terminal says whether standard error is a terminal for the run. exitCode has a default, so only
// the refused case has to give it.
struct ProgressCase {
    const char* name;
    bool terminal;
    std::vector<std::string> options;
    // The exact text, bar included. The bar has 40 cells, so each of the four spreads fills 10
    // more; every state starts with "\r" to overdraw the one before, and only the full bar ends
    // the line.
    const char* err;
    int exitCode = 0;
};

void PrintTo(const ProgressCase& c, std::ostream* out)
{
    *out << c.name;
}

class Progress : public testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, IsDrawnOnlyOnATerminalAndNotWhenQuietNorForARefusedRun)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    sandbox.makeFolder("dst");
    auto args = GetParam().options;
    // BMP is set for every case, which is why the refused run names 1a.bmp.
    args.insert(args.end(), {"-f", "bmp", "src", "dst"});

    const auto outcome =
        runImpose(sandbox.root(), args, {.stdoutFile = {}, .stderrTerminal = GetParam().terminal});

    EXPECT_EQ(outcome.exitCode, GetParam().exitCode);
    EXPECT_EQ(outcome.err, GetParam().err);
}

// A terminal turns each "\n" into "\r\n".
INSTANTIATE_TEST_SUITE_P(
    Cli, Progress,
    testing::Values(ProgressCase{"Terminal",
                                 true,
                                 {},
                                 "\r[                                        ] 0/4"
                                 "\r[##########                              ] 1/4"
                                 "\r[####################                    ] 2/4"
                                 "\r[##############################          ] 3/4"
                                 "\r[########################################] 4/4\r\n"
                                 "vornel-impose: wrote 4 spreads to dst\r\n"},
                    ProgressCase{"TerminalQuiet", true, {"--quiet"}, ""},
                    ProgressCase{"Pipe", false, {}, "vornel-impose: wrote 4 spreads to dst\n"},
                    ProgressCase{"PipeQuiet", false, {"-q"}, ""},
                    // Refused before it starts: no bar is begun for a run that never begins.
                    ProgressCase{"TerminalRefused",
                                 true,
                                 {"-g", "-840"},
                                 "vornel-impose: spread 1a.bmp failed: dst/1a.bmp: the gutter -840 "
                                 "leaves a width of 0 pixels\r\n",
                                 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the value given to -f; each format is tested by itself, as each has its own
// encoded bytes.
class Repeatability : public testing::TestWithParam<const char*> {};

TEST_P(Repeatability, SameSettingsGiveTheSameBytes)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    for (const char* folder : {"first", "second", "oneJob"})
        sandbox.makeFolder(folder);
    const std::vector<std::string> settings{"-q", "-g", "12", "-f", GetParam()};
    // extra is taken by value, so it can be built up into the full command line: the common
    // settings in front, then the run's own options, then the folders. Only the exit code is
    // handed back.
    auto runInto = [&](const std::string& folder, std::vector<std::string> extra) {
        extra.insert(extra.begin(), settings.begin(), settings.end());
        extra.insert(extra.end(), {"src", folder});
        return runImpose(sandbox.root(), extra).exitCode;
    };

    ASSERT_EQ(runInto("first", {}), 0);
    ASSERT_EQ(runInto("second", {}), 0);
    // The first two runs leave the number of jobs to the program and this one fixes it at 1, so
    // the bytes must depend neither on the run nor on how the work is shared out.
    ASSERT_EQ(runInto("oneJob", {"-j", "1"}), 0);

    const auto names = namesIn(sandbox / "first");
    // Guards the loops below, which would compare nothing if the first folder were empty.
    EXPECT_EQ(names.size(), 4u);
    for (const char* other : {"second", "oneJob"}) {
        ASSERT_EQ(namesIn(sandbox / other), names);
        // The comparison is wrapped in EXPECT_TRUE so that a failure prints the folder and file
        // name and not the bytes of two pictures.
        for (const auto& name : names)
            EXPECT_TRUE(readText(sandbox / "first" / name) == readText(sandbox / other / name))
                << other << "/" << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, Repeatability, testing::Values("png", "jpg", "bmp", "tiff"));

} // namespace
