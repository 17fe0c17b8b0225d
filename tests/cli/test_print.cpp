// Printing choices: blank padding, duplex, one side at a time, and what a run of them lists,
// tells and writes; usage errors for choices that do not go together.

#include "CliSupport.h"

#include "vornel/Image.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace clitest;

/// The first count sample pages in root/src.
void copyPages(const Sandbox& sandbox, std::size_t count)
{
    // The names are taken in samplePageNames order, so the first count of them are 01.png, 02.png
    // and so on. count must not exceed the number of sample names, since pages[i] is read for each
    // i below it.
    const auto folder = sandbox.makeFolder("src");
    const auto pages = samplePageNames();
    for (std::size_t i = 0; i < count; ++i)
        fs::copy_file(samplePages() / pages[i], folder / pages[i]);
}

// One run with --list. listing is the whole of standard output: for each spread its file name,
// left page and right page, separated by tabs, with "-" for a blank page. note is the whole of
// standard error, and is empty when no blank was added.
struct ListCase {
    const char* name;
    std::size_t pages;
    std::vector<std::string> options;
    std::string listing;
    std::string note;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the bytes of the struct. It must stay in the namespace of ListCase to be
// found.
void PrintTo(const ListCase& c, std::ostream* out)
{
    *out << c.name;
}

class PaddedList : public testing::TestWithParam<ListCase> {};

TEST_P(PaddedList, ShowsBlankPagesAndSaysWhereTheyAre)
{
    Sandbox sandbox;
    copyPages(sandbox, GetParam().pages);
    auto args = GetParam().options;
    // The options go first and the source folder last. No output folder is named, because a
    // listing writes no spreads.
    args.insert(args.end(), {"--list", "src"});

    const auto outcome = runImpose(sandbox.root(), args);

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, GetParam().listing);
    EXPECT_EQ(outcome.err, GetParam().note);
}

// Saddle sets the first page beside the last and works inwards. Six pages padded at the end make
// eight places, 7 and 8 blank: 1a takes 1 and 8, so "01.png -", and 1b takes 7 and 2, so "-
// 02.png". With before-back the sixth page moves to place 8 and the blanks to 6 and 7, so 1a pairs
// 06.png with 01.png. Pouch fills up to an even count, hence one blank for three pages. In the
// last case the backs come last sheet first, 2b before 1b.
INSTANTIATE_TEST_SUITE_P(
    Cli, PaddedList,
    testing::Values(ListCase{"SixSaddleAtTheEnd",
                             6,
                             {"--pad", "end"},
                             "1a.png\t01.png\t-\n1b.png\t-\t02.png\n2a.png\t03.png\t06.png\n"
                             "2b.png\t05.png\t04.png\n",
                             "vornel-impose: 6 pages + 2 blank pages at 7, 8\n"},
                    ListCase{"SixSaddleBeforeTheBackLeftBinding",
                             6,
                             {"--pad", "before-back", "-d", "left"},
                             "1a.png\t06.png\t01.png\n1b.png\t02.png\t-\n2a.png\t-\t03.png\n"
                             "2b.png\t04.png\t05.png\n",
                             "vornel-impose: 6 pages + 2 blank pages at 6, 7\n"},
                    ListCase{"ThreePouchOneBlank",
                             3,
                             {"--pad=end", "-b", "pouch"},
                             "1.png\t02.png\t01.png\n2.png\t-\t03.png\n",
                             "vornel-impose: 3 pages + 1 blank page at 4\n"},
                    ListCase{"OnePageSaddleThreeBlanks",
                             1,
                             {"--pad", "end"},
                             "1a.png\t01.png\t-\n1b.png\t-\t-\n",
                             "vornel-impose: 1 page + 3 blank pages at 2, 3, 4\n"},
                    ListCase{"EightNeedNoBlank",
                             8,
                             {"--pad", "before-back", "--sides", "backs", "--reverse-backs"},
                             "2b.png\t05.png\t04.png\n1b.png\t07.png\t02.png\n",
                             ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With eight places, 1a holds page 1 and blank 8, and 1b holds blank 7 and page 2, so one run
// shows a blank beside a page on a front and on a back.
TEST(PaddedRun, WritesBlankPagesWhiteAndTurnsBacksForTheLongEdge)
{
    Sandbox sandbox;
    copyPages(sandbox, 6);
    const auto dst = sandbox.makeFolder("dst");

    const auto outcome =
        runImpose(sandbox.root(), {"--pad", "end", "--duplex", "long", "-f", "bmp", "src", "dst"});

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(namesIn(dst), (std::set<std::string>{"1a.bmp", "1b.bmp", "2a.bmp", "2b.bmp"}));
    // 1b holds a blank left page and page 2 right; turned, page 2 lies on the left, upside down.
    const auto back = vornel::loadPage(dst / "1b.bmp");
    const auto page2 = vornel::loadPage(samplePages() / "02.png");
    const auto front = vornel::loadPage(dst / "1a.bmp");
    // These two checks must be fatal: the loops below index rows and columns of back by the size
    // of page 2, and would read outside a smaller picture.
    ASSERT_EQ(back.width, 2 * page2.width);
    ASSERT_EQ(back.height, page2.height);
    for (int y = 0; y < page2.height; ++y)
        for (int x = 0; x < page2.width; ++x) {
            // A half turn sends pixel (x, y) of the page to (width - 1 - x, height - 1 - y). The
            // page's top-left pixel (0, 0) is therefore looked for in the bottom row of the
            // spread, at the last column of its left half.
            const auto* turned = back.row(page2.height - 1 - y) + (page2.width - 1 - x) * 3;
            ASSERT_TRUE(std::equal(turned, turned + 3, page2.row(y) + x * 3)) << x << ", " << y;
            const auto* blank = back.row(y) + (page2.width + x) * 3;
            // The AND of the three channels is 255 only if each of them is 255, so this one
            // comparison demands pure white.
            ASSERT_EQ(blank[0] & blank[1] & blank[2], 255) << "blank at " << x << ", " << y;
        }
    // Fronts are never turned: page 1 lies as it is on the left of 1a.
    const auto page1 = vornel::loadPage(samplePages() / "01.png");
    for (int y = 0; y < page1.height; ++y)
        ASSERT_TRUE(std::equal(page1.row(y), page1.row(y) + page1.width * 3, front.row(y)));
}

// message is the text expected straight after the program's name. It may be just the start of the
// reason, since the test searches for it and does not compare the whole of standard error.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrintUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(PrintUsage, ExitsTwoWithTheReasonAndWritesNothing)
{
    Sandbox sandbox;
    copyPages(sandbox, 8);
    sandbox.makeFolder("dst");
    // Taken after src and dst are made, so that a difference later can only come from the run
    // itself.
    const auto before = snapshot(sandbox.root());

    const auto outcome = runImpose(sandbox.root(), GetParam().args);

    // Exit code 2 marks a refused command line; a run that fails on a spread gives 1, as the tests
    // of broken pages expect.
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.err.find(std::string("vornel-impose: ") + GetParam().message),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(snapshot(sandbox.root()), before);
}

// Eight pages fill every binding used here, so the choices alone are at fault and not the page
// count. --reverse-backs with pouch is answered with its own need for --sides backs, not with a
// word about the binding. The last case gives a value to a switch that takes none.
INSTANTIATE_TEST_SUITE_P(
    Cli, PrintUsage,
    testing::Values(UsageCase{"UnknownPadding",
                              {"--pad", "middle", "src", "dst"},
                              "invalid value 'middle' for --pad: none, end or before-back"},
                    UsageCase{"UnknownDuplex",
                              {"--duplex", "flip", "src", "dst"},
                              "invalid value 'flip' for --duplex: none, short or long"},
                    UsageCase{"UnknownSides",
                              {"--sides", "odd", "src", "dst"},
                              "invalid value 'odd' for --sides: all, fronts or backs"},
                    UsageCase{"DuplexForPouch",
                              {"-b", "pouch", "--duplex", "long", "src", "dst"},
                              "--duplex needs saddle or side stitch"},
                    UsageCase{"ShortDuplexForFourPanel",
                              {"-b", "four-panel", "--duplex", "short", "src", "dst"},
                              "--duplex needs saddle or side stitch"},
                    UsageCase{"SidesForPouch",
                              {"-b", "pouch", "--sides", "fronts", "src", "dst"},
                              "--sides needs saddle or side stitch"},
                    UsageCase{"ReverseBacksForPouch",
                              {"-b", "pouch", "--reverse-backs", "src", "dst"},
                              "--reverse-backs needs --sides backs"},
                    UsageCase{"ReverseWithoutBacks",
                              {"--sides", "fronts", "--reverse-backs", "src", "dst"},
                              "--reverse-backs needs --sides backs"},
                    UsageCase{"ListAndPlan",
                              {"--list", "--plan", "src"},
                              "--list and --plan cannot be given together"},
                    UsageCase{"ReverseBacksTakesNoValue",
                              {"--reverse-backs=yes", "src", "dst"},
                              "option '--reverse-backs' takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the refusals above: naming the neutral value of --duplex or --sides must not
// count as using the choice, so a command line that spells out both still works with a one-sided
// binding.
TEST(PrintChoicesForOneSidedBindings, NoneAndAllAreAccepted)
{
    Sandbox sandbox;
    copyPages(sandbox, 8);
    for (const char* binding : {"pouch", "four-panel"}) {
        const auto outcome = runImpose(
            sandbox.root(), {"-b", binding, "--duplex", "none", "--sides", "all", "--list", "src"});
        EXPECT_EQ(outcome.exitCode, 0) << binding << ": " << outcome.err;
    }
}

} // namespace

namespace {

TEST(TestPrint, HasTheGeometryOfTheRealRunAndShowsPlaceholders)
{
    Sandbox sandbox;
    copyPages(sandbox, 6);
    const auto real = sandbox.makeFolder("real");
    const auto dummy = sandbox.makeFolder("dummy");
    // Both runs share these options, so that --dummy is the only difference between them apart
    // from the output folder.
    const std::vector<std::string> print{"--pad", "before-back", "--duplex", "long", "-f", "bmp"};
    auto args = print;
    args.insert(args.end(), {"src", "real"});
    ASSERT_EQ(runImpose(sandbox.root(), args).exitCode, 0);
    args = print;
    args.insert(args.end(), {"--dummy", "src", "dummy"});
    const auto outcome = runImpose(sandbox.root(), args);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    EXPECT_EQ(namesIn(dummy), namesIn(real));
    for (const auto& name : namesIn(real)) {
        const auto page = vornel::loadPage(real / name);
        const auto placeholder = vornel::loadPage(dummy / name);
        EXPECT_EQ(placeholder.width, page.width) << name;
        EXPECT_EQ(placeholder.height, page.height) << name;
        // Of the eight places only 6 and 7 are blank, and they fall on different spreads (2a and
        // 1b). Each spread thus holds at least one sample page, and a placeholder for it has to
        // differ from the real spread.
        EXPECT_NE(placeholder.pixels, page.pixels) << name << " shows the pages themselves";
        // This counts channel values, three to a pixel, and not whole pixels. A single value below
        // 100 is enough to show that something was drawn on the light ground.
        const auto dark = std::count_if(placeholder.pixels.begin(), placeholder.pixels.end(),
                                        [](std::uint8_t value) { return value < 100; });
        EXPECT_GT(dark, 0) << name << " has no number or arrow";
    }
}

TEST(TestPrint, MakesAPdfOfTheRealPagesSizes)
{
    Sandbox sandbox;
    copyPages(sandbox, 5);
    // The same command is run twice, and only the run for test.pdf gets --dummy, put in front of
    // the other options.
    for (const auto* pdf : {"real.pdf", "test.pdf"}) {
        std::vector<std::string> args{"--pad", "end", "--dpi", "150", "--pdf", pdf, "src"};
        if (std::string(pdf) == "test.pdf")
            args.insert(args.begin(), "--dummy");
        const auto outcome = runImpose(sandbox.root(), args);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    EXPECT_NE(readText(sandbox.root() / "real.pdf"), readText(sandbox.root() / "test.pdf"));
    // Same page count and sizes: the PDF's page boxes are written alike for both.
    auto boxes = [](const std::string& pdf) {
        // Collects each page box as raw text, from "/MediaBox" up to but not including the next
        // "]". The search goes on one character after the last hit, so it moves forward and ends
        // at npos.
        std::vector<std::string> found;
        for (std::size_t at = pdf.find("/MediaBox"); at != std::string::npos;
             at = pdf.find("/MediaBox", at + 1))
            found.push_back(pdf.substr(at, pdf.find(']', at) - at));
        return found;
    };
    const auto realBoxes = boxes(readText(sandbox.root() / "real.pdf"));
    // Five pages and three blanks make eight places, two to a spread, so four boxes. Checking the
    // count first also keeps the comparison below from passing on two empty lists.
    EXPECT_EQ(realBoxes.size(), 4u);
    EXPECT_EQ(boxes(readText(sandbox.root() / "test.pdf")), realBoxes);
}

} // namespace
