// --list: one line per spread in run order (name, left page, right page), nothing written.

#include "CliSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;

// Runs the program on a sandbox of sample pages and compares exit status, stdout and stderr with
// the text each case spells out. The parameterized tests take a case struct, append the folder
// arguments where the test supplies them, and launch the program from the sandbox root, so the
// paths in the arguments stay relative. Listings are tab-separated lines of spread name, left page
// and right page, compared whole, so a changed order, separator or line end fails. Later tests
// cover how pages are selected and sorted, the stderr note about number order, the plan output,
// and a stdout that cannot be written.
struct ListCase {
    const char* name;
    std::vector<std::string> options;
    const char* listing;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ListCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ListCase& c, std::ostream* out)
{
    *out << c.name;
}

class List : public testing::TestWithParam<ListCase> {};

TEST_P(List, PrintsEverySpreadAndWritesNothing)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    sandbox.makeFolder("dst");
    // Taken after both folders exist, so the comparison at the end sees only what the run itself
    // changed, in src as well as in dst.
    const auto before = snapshot(sandbox.root());
    // A copy, because the parameter is const and shared; the folders go last, behind the options
    // of the case.
    auto args = GetParam().options;
    args.insert(args.end(), {"src", "dst"});

    const auto outcome = runImpose(sandbox.root(), args);

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, GetParam().listing);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(snapshot(sandbox.root()), before);
}

// With eight pages, saddle stitch pairs the ends inwards: 01 with 08, 07 with 02, 03 with 06, 05
// with 04, the sides swapping from front (a) to back (b). Side stitch does the same within each
// group of four, so 1a holds 01 and 04 and 2a starts again at 05. Pouch and four-panel pair
// neighbours and name one spread per sheet, without a or b. Direction left mirrors every pair.
// Case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cli, List,
    testing::Values(
        ListCase{"SaddleRight",
                 {"--list"},
                 "1a.png\t01.png\t08.png\n1b.png\t07.png\t02.png\n"
                 "2a.png\t03.png\t06.png\n2b.png\t05.png\t04.png\n"},
        ListCase{"SaddleLeft",
                 {"-n", "-d", "left"},
                 "1a.png\t08.png\t01.png\n1b.png\t02.png\t07.png\n"
                 "2a.png\t06.png\t03.png\n2b.png\t04.png\t05.png\n"},
        ListCase{"SideRight",
                 {"-n", "-b", "side"},
                 "1a.png\t01.png\t04.png\n1b.png\t03.png\t02.png\n"
                 "2a.png\t05.png\t08.png\n2b.png\t07.png\t06.png\n"},
        ListCase{"SideLeft",
                 {"-n", "-b", "side", "--direction=left"},
                 "1a.png\t04.png\t01.png\n1b.png\t02.png\t03.png\n"
                 "2a.png\t08.png\t05.png\n2b.png\t06.png\t07.png\n"},
        ListCase{"PouchRight",
                 {"-nbpouch"},
                 "1.png\t02.png\t01.png\n2.png\t04.png\t03.png\n"
                 "3.png\t06.png\t05.png\n4.png\t08.png\t07.png\n"},
        ListCase{"PouchLeft",
                 {"-n", "-b", "pouch", "-d", "left"},
                 "1.png\t01.png\t02.png\n2.png\t03.png\t04.png\n"
                 "3.png\t05.png\t06.png\n4.png\t07.png\t08.png\n"},
        ListCase{"FourPanelRight",
                 {"-n", "-b", "four-panel"},
                 "1.png\t02.png\t01.png\n2.png\t04.png\t03.png\n"
                 "3.png\t06.png\t05.png\n4.png\t08.png\t07.png\n"},
        ListCase{"FourPanelLeft",
                 {"-n", "-b", "four-panel", "-d", "left"},
                 "1.png\t01.png\t02.png\n2.png\t03.png\t04.png\n"
                 "3.png\t05.png\t06.png\n4.png\t07.png\t08.png\n"},
        ListCase{"PrefixDigitsAndFormat",
                 {"-n", "-b", "pouch", "-p", "book-", "-z", "3", "-f", "tiff"},
                 "book-001.tiff\t02.png\t01.png\nbook-002.tiff\t04.png\t03.png\n"
                 "book-003.tiff\t06.png\t05.png\nbook-004.tiff\t08.png\t07.png\n"},
        ListCase{"DigitsInHexAndJpeg",
                 {"-n", "-z", "$2", "-f", "jpg"},
                 "01a.jpg\t01.png\t08.png\n01b.jpg\t07.png\t02.png\n"
                 "02a.jpg\t03.png\t06.png\n02b.jpg\t05.png\t04.png\n"},
        ListCase{
            "DigitsAtTheBound",
            {"-n", "-b", "pouch", "-z", "64", "-f", "bmp"},
            "0000000000000000000000000000000000000000000000000000000000000001.bmp\t02.png\t01.png\n"
            "0000000000000000000000000000000000000000000000000000000000000002.bmp\t04.png\t03.png\n"
            "0000000000000000000000000000000000000000000000000000000000000003.bmp\t06.png\t05.png\n"
            "0000000000000000000000000000000000000000000000000000000000000004.bmp\t08.png\t07."
            "png\n"},
        ListCase{"QuietFlagsGrouped",
                 {"-nq", "-b", "side", "-d", "left"},
                 "1a.png\t04.png\t01.png\n1b.png\t02.png\t03.png\n"
                 "2a.png\t08.png\t05.png\n2b.png\t06.png\t07.png\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Listing works with the destination argument left out, and the run must not create a folder of
// its own in its place.
TEST(ListWithoutDestination, NeedsOnlyTheSource)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");

    const auto outcome = runImpose(sandbox.root(), {"-n", "-b", "pouch", "src"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "1.png\t02.png\t01.png\n2.png\t04.png\t03.png\n"
                           "3.png\t06.png\t05.png\n4.png\t08.png\t07.png\n");
    // The sandbox root held only src before the run, so any additional entry here was made by the
    // program.
    EXPECT_EQ(namesIn(sandbox.root()), std::set<std::string>{"src"});
}

// Pages are listed by name ignoring case, digits compared as characters; other extensions,
// upper-case extensions and folders are no pages.
TEST(ListPageSelection, SortsByNameAndSkipsWhatIsNoPage)
{
    // The four real pages sort as 10.tiff, 2.bmp, a.png, B.jpg. Saddle stitch then gives 10.tiff
    // with B.jpg and a.png with 2.bmp. A case-sensitive sort would put B.jpg before a.png, and a
    // numeric one 2.bmp before 10.tiff, so either would change the listing.
    Sandbox sandbox;
    const auto src = sandbox.makeFolder("src");
    const auto pages = samplePageNames();
    const std::vector<std::string> names{"B.jpg", "10.tiff", "a.png", "2.bmp"};
    for (std::size_t i = 0; i < names.size(); ++i)
        fs::copy_file(samplePages() / pages[i], src / names[i]);
    // The content is that of a real sample page, so only the upper-case extension can be what
    // keeps it out.
    fs::copy_file(samplePages() / pages[4], src / "c.PNG");
    writeText(src / "d.txt", "no page");
    // A folder whose name would pass as a page, so the extension alone must not decide.
    sandbox.makeFolder("src/e.png");

    const auto outcome = runImpose(sandbox.root(), {"--list", "src"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "1a.png\t10.tiff\tB.jpg\n1b.png\ta.png\t2.bmp\n");
}

struct NumberOrderCase {
    const char* name;
    std::vector<std::string> options;
    const char* listing;
    // The whole expected stderr; empty means that the run must stay silent.
    const char* messages;
};

void PrintTo(const NumberOrderCase& c, std::ostream* out)
{
    *out << c.name;
}

class NumberOrder : public testing::TestWithParam<NumberOrderCase> {};

// The note names p10 and p2 because the character 1 sorts before 2, although 10 is the larger
// number. It is advice, not a failure: the runs that print it still exit with 0.
constexpr const char* kNumberOrderNote =
    "vornel-impose: p10.png comes before p2.png: names compare digit by digit; --sort natural "
    "orders numbers as numbers\n";

// Pages numbered p1 … p12 without zero padding.
TEST_P(NumberOrder, ListsThePagesInTheOrderAsked)
{
    Sandbox sandbox;
    const auto src = sandbox.makeFolder("src");
    // Needed by ByNameImageRun, the case that does not list but writes its spreads here.
    sandbox.makeFolder("dst");
    const auto samples = samplePageNames();
    // There are fewer samples than pages, so the index wraps round and some pages share a picture.
    // That does no harm, as the expectations look at names only.
    for (std::size_t i = 0; i < 12; ++i)
        fs::copy_file(samplePages() / samples[i % samples.size()],
                      src / std::string("p").append(std::to_string(i + 1)).append(".png"));
    auto args = GetParam().options;
    args.insert(args.end(), {"src", "dst"});

    const auto outcome = runImpose(sandbox.root(), args);

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, GetParam().listing);
    EXPECT_EQ(outcome.err, GetParam().messages);
}

// By name the order is p1, p10, p11, p12, p2 … p9, so the outermost saddle pair is p1 with p9 and
// the next p8 with p10. Natural order gives p1 with p12, then p11 with p2. The note is expected
// when sorting by name, whether by default or asked for, and is absent under -q and under natural
// sort. ByNameImageRun writes the note out again because kNumberOrderNote is a pointer, which
// cannot be joined to the literal that follows; keep the two texts in step.
INSTANTIATE_TEST_SUITE_P(
    Cli, NumberOrder,
    testing::Values(NumberOrderCase{"ByName",
                                    {"--list"},
                                    "1a.png\tp1.png\tp9.png\n1b.png\tp8.png\tp10.png\n"
                                    "2a.png\tp11.png\tp7.png\n2b.png\tp6.png\tp12.png\n"
                                    "3a.png\tp2.png\tp5.png\n3b.png\tp4.png\tp3.png\n",
                                    kNumberOrderNote},
                    NumberOrderCase{"ByNameAsked",
                                    {"--list", "--sort", "name", "-b", "pouch"},
                                    "1.png\tp10.png\tp1.png\n2.png\tp12.png\tp11.png\n"
                                    "3.png\tp3.png\tp2.png\n4.png\tp5.png\tp4.png\n"
                                    "5.png\tp7.png\tp6.png\n6.png\tp9.png\tp8.png\n",
                                    kNumberOrderNote},
                    NumberOrderCase{"ByNameQuiet",
                                    {"-nq", "-b", "side"},
                                    "1a.png\tp1.png\tp12.png\n1b.png\tp11.png\tp10.png\n"
                                    "2a.png\tp2.png\tp5.png\n2b.png\tp4.png\tp3.png\n"
                                    "3a.png\tp6.png\tp9.png\n3b.png\tp8.png\tp7.png\n",
                                    ""},
                    NumberOrderCase{"Natural",
                                    {"--list", "--sort", "natural"},
                                    "1a.png\tp1.png\tp12.png\n1b.png\tp11.png\tp2.png\n"
                                    "2a.png\tp3.png\tp10.png\n2b.png\tp9.png\tp4.png\n"
                                    "3a.png\tp5.png\tp8.png\n3b.png\tp7.png\tp6.png\n",
                                    ""},
                    NumberOrderCase{"NaturalSideStitch",
                                    {"-n", "--sort=natural", "-b", "side", "-d", "left"},
                                    "1a.png\tp4.png\tp1.png\n1b.png\tp2.png\tp3.png\n"
                                    "2a.png\tp8.png\tp5.png\n2b.png\tp6.png\tp7.png\n"
                                    "3a.png\tp12.png\tp9.png\n3b.png\tp10.png\tp11.png\n",
                                    ""},
                    NumberOrderCase{"NaturalFourPanel",
                                    {"-n", "--sort", "natural", "-b", "four-panel"},
                                    "1.png\tp2.png\tp1.png\n2.png\tp4.png\tp3.png\n"
                                    "3.png\tp6.png\tp5.png\n4.png\tp8.png\tp7.png\n"
                                    "5.png\tp10.png\tp9.png\n6.png\tp12.png\tp11.png\n",
                                    ""},
                    NumberOrderCase{
                        "ByNameImageRun",
                        {"-f", "bmp"},
                        "",
                        "vornel-impose: p10.png comes before p2.png: names compare digit by digit; "
                        "--sort natural orders numbers as numbers\n"
                        "vornel-impose: wrote 6 spreads to dst\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plan run says it too, and its sheets hold the pages as they are sorted.
TEST(NumberOrderPlan, SaysTheOrderOnStderr)
{
    // Four pages are enough to tell the orders apart: by name p1, p10, p2, p3, so the outer pair
    // is p1 with p3; naturally p1, p2, p3, p10, so it is p1 with p10.
    Sandbox sandbox;
    const auto src = sandbox.makeFolder("src");
    for (const char* name : {"p1.png", "p2.png", "p3.png", "p10.png"})
        fs::copy_file(samplePages() / samplePageNames()[0], src / name);

    const auto byName = runImpose(sandbox.root(), {"--plan", "src"});
    const auto natural = runImpose(sandbox.root(), {"--plan", "--sort", "natural", "src"});

    EXPECT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_EQ(byName.err, kNumberOrderNote);
    // Only this fragment of the plan is checked, but it is matched as text, so key order and
    // spacing count.
    EXPECT_NE(byName.out.find(R"("left": "p1.png", "right": "p3.png")"), std::string::npos)
        << byName.out;
    EXPECT_EQ(natural.exitCode, 0) << natural.err;
    EXPECT_EQ(natural.err, "");
    EXPECT_NE(natural.out.find(R"("left": "p1.png", "right": "p10.png")"), std::string::npos)
        << natural.out;
}

} // namespace

// Declared after the unnamed namespace has closed. The clitest names still resolve, since the
// using directive inside that namespace reaches the enclosing scope too.
struct UnwritableCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UnwritableCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnwritableOutput : public testing::TestWithParam<UnwritableCase> {};

// A script that reads the listing must not take a lost listing for success.
TEST_P(UnwritableOutput, IsAFailureToldOnStderr)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");

    // On Linux every write to /dev/full fails as if the disk were full. Output this short may sit
    // in a buffer until it is flushed, so the error may not show before the very end of the run.
    const auto outcome = runImpose(sandbox.root(), GetParam().args, {.stdoutFile = "/dev/full"});

    // Any non-zero status will do, and below only the message prefix is checked, so the wording of
    // the cause is left open.
    EXPECT_NE(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.err.starts_with("vornel-impose: ")) << outcome.err;
}

// One case for each kind of text printed here: the listing, the help and the version. The last two
// need no source folder.
INSTANTIATE_TEST_SUITE_P(Cli, UnwritableOutput,
                         testing::Values(UnwritableCase{"List", {"--list", "src"}},
                                         UnwritableCase{"Help", {"--help"}},
                                         UnwritableCase{"Version", {"--version"}}),
                         [](const auto& info) { return std::string(info.param.name); });
