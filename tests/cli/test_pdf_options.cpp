// vornel-impose --pdf, --dpi and --paper: usage errors (and those of --print), runs that write one PDF (read back with
// poppler's pdfinfo), the scaled-paper warning, progress, and failed, full-disk and interrupted
// runs that leave no PDF; the English words of the PDF errors.

#include "CliSupport.h"
#include "Wording.h"

#include "vornel/Error.h"
#include "vornel/Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/syscall.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using vornel::Cause;
using vornel::Error;
using vornel::ErrorKind;

/// What pdfinfo says of a PDF: its page count and the first page's MediaBox, in points.
struct PdfFacts {
    // No case expects -1 pages, so a PDF that pdfinfo cannot read fails the page count check
    // instead of passing by chance.
    int pages = -1;
    // Width and height are the differences of the box's corners; they stay 0 when no MediaBox line
    // is read.
    double width = 0;
    double height = 0;
};

/// pdfinfo's account of pdf; pages stays -1 when pdfinfo is missing or cannot read it.
PdfFacts pdfFacts(const fs::path& pdf)
{
    PdfFacts facts;
    // The option -box makes pdfinfo add the page boxes to its account, which it leaves out by
    // default. The single quotes keep a path with spaces one argument, and pdfinfo's complaints
    // are dropped, so a file it cannot read shows up as missing lines alone.
    FILE* info = ::popen(("pdfinfo -box '" + pdf.string() + "' 2>/dev/null").c_str(), "r");
    // popen gives null when the pipe or the shell's process cannot be made. A missing pdfinfo is
    // no such failure: the shell still starts, the stream is empty and the loop below ends at
    // once.
    if (!info)
        return facts;
    char line[512];
    while (std::fgets(line, sizeof line, info)) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // A space in a sscanf format matches any run of blanks, so the padded columns of pdfinfo
        // are read whatever their width. A line that does not begin with "Pages:" stores nothing
        // and leaves the count as it was.
        if (std::sscanf(line, "Pages: %d", &facts.pages) == 1)
            continue;
        // The four numbers go to locals first, so a line that holds only some of them leaves the
        // facts untouched.
        if (std::sscanf(line, "MediaBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1) == 4) {
            // Subtracting the corners gives the right size for a box that does not start at 0, 0
            // as well.
            facts.width = x1 - x0;
            facts.height = y1 - y0;
        }
    }
    ::pclose(info);
    return facts;
}

// True when the shell finds pdfinfo and it ends with 0. A shell that cannot find a command ends
// with 127, which makes the result of system differ from 0. PdfRun asks this first and skips its
// cases on false.
bool pdfinfoPresent()
{
    return std::system("pdfinfo -v >/dev/null 2>&1") == 0;
}

// ---- usage errors ----------------------------------------------------------------------------

struct UsageCase {
    // Also becomes the last part of the test's name, through the lambda given to the suite: it
    // must be unique in the suite and made of letters, digits and underscores.
    const char* name;
    // The whole command line after the program's name, in the order given, since some cases depend
    // on an option standing last or a value following it.
    std::vector<std::string> args;
    // The reason alone. The test puts the program's name before it and the line that points to
    // --help after it.
    const char* message;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter of a
// failed case; without it the bytes of the struct would be printed.
void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.name;
}

class PdfUsage : public testing::TestWithParam<UsageCase> {};

// Runs one wrong command line in a folder where the source and the destination both exist, so the
// refusal has to come from the arguments. Standard error is compared whole: a second message or a
// warning beside the expected one fails the case too.
TEST_P(PdfUsage, ExitsTwoWithTheReasonAndWritesNothing)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    // Cases that name dst find it there, so a missing folder cannot be the cause of the error.
    sandbox.makeFolder("dst");
    // Taken after the folders are set up and before the run, so that any difference found at the
    // end is the program's doing.
    const auto before = snapshot(sandbox.root());

    const auto outcome = runImpose(sandbox.root(), GetParam().args);

    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, std::string("vornel-impose: ") + GetParam().message +
                               "\nTry 'vornel-impose --help'.\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(snapshot(sandbox.root()), before);
}

// The sample pages are 420 × 594 pixels: a spread is 201.6 × 142.56 points at 300 dpi.
INSTANTIATE_TEST_SUITE_P(
    Cli, PdfUsage,
    testing::Values(
        UsageCase{"DpiWithoutPdf", {"--dpi", "150", "src", "dst"}, "--dpi needs --pdf or --print"},
        UsageCase{
            "PaperWithoutPdf", {"--paper", "A4", "src", "dst"}, "--paper needs --pdf or --print"},
        UsageCase{"PdfBesideADestination",
                  {"--pdf", "b.pdf", "src", "dst"},
                  "--pdf FILE takes the place of DEST: give SOURCE alone"},
        UsageCase{"PdfWithoutASource", {"--pdf", "b.pdf"}, "expected SOURCE"},
        UsageCase{"PdfWithoutAValue", {"src", "--pdf"}, "option '--pdf' needs a value"},
        UsageCase{"DpiZero",
                  {"--pdf", "b.pdf", "--dpi", "0", "src"},
                  "invalid value '0' for --dpi: a whole number from 1 to 10000"},
        UsageCase{"DpiPastTheLimit",
                  {"--pdf", "b.pdf", "--dpi=10001", "src"},
                  "invalid value '10001' for --dpi: a whole number from 1 to 10000"},
        UsageCase{"DpiNegative",
                  {"--pdf", "b.pdf", "--dpi", "-300", "src"},
                  "invalid value '-300' for --dpi: a whole number from 1 to 10000"},
        UsageCase{"DpiWithAFraction",
                  {"--pdf", "b.pdf", "--dpi", "299.5", "src"},
                  "invalid value '299.5' for --dpi: a whole number from 1 to 10000"},
        UsageCase{"PaperUnknown",
                  {"--pdf", "b.pdf", "--paper", "A6", "src"},
                  "invalid value 'A6' for --paper: A3, A4, A5, B4, B5, Letter, Legal or "
                  "WIDTHxHEIGHTmm such as 210x297mm"},
        UsageCase{"PaperWithoutItsUnit",
                  {"--pdf", "b.pdf", "--paper", "210x297", "src"},
                  "invalid value '210x297' for --paper: A3, A4, A5, B4, B5, Letter, Legal or "
                  "WIDTHxHEIGHTmm such as 210x297mm"},
        UsageCase{"PaperOfOneSide",
                  {"--pdf", "b.pdf", "--paper", "210mm", "src"},
                  "invalid value '210mm' for --paper: A3, A4, A5, B4, B5, Letter, Legal or "
                  "WIDTHxHEIGHTmm such as 210x297mm"},
        UsageCase{"PaperSideNoNumber",
                  {"--pdf", "b.pdf", "--paper", "210x.mm", "src"},
                  "invalid value '210x.mm' for --paper: A3, A4, A5, B4, B5, Letter, Legal or "
                  "WIDTHxHEIGHTmm such as 210x297mm"},
        UsageCase{"PaperTooNarrowForAPdfPage",
                  {"--pdf", "b.pdf", "--paper", "1x297mm", "src"},
                  "invalid value '1x297mm' for --paper: a paper side from 1.06 to 5080 mm"},
        UsageCase{"PaperTooLongForAPdfPage",
                  {"--pdf", "b.pdf", "--paper", "210x5081mm", "src"},
                  "invalid value '210x5081mm' for --paper: a paper side from 1.06 to 5080 mm"},
        // 14.17 points square: the spreads would be shown at 7 %.
        UsageCase{"PaperShowingTheSpreadsBelowTenPercent",
                  {"--pdf", "b.pdf", "--paper", "5X5MM", "src"},
                  "invalid value '5x5mm' for --paper: spread 1a would be shown at 7 % of its "
                  "size, below 10 %"},
        UsageCase{"ScaleWithoutPdf",
                  {"--scale", "fit", "--paper", "A4", "src", "dst"},
                  "--paper needs --pdf or --print"},
        UsageCase{"ScaleNoneWithoutPdf",
                  {"--scale", "none", "src", "dst"},
                  "--scale needs --pdf or --print"},
        UsageCase{"FitWithoutAPaper",
                  {"--pdf", "b.pdf", "--scale", "fit", "src"},
                  "--scale fit needs --paper"},
        UsageCase{"ScaleUnknown",
                  {"--pdf", "b.pdf", "--scale", "up", "--paper", "A4", "src"},
                  "invalid value 'up' for --scale: none or fit"},
        UsageCase{"MarginWithoutFit",
                  {"--pdf", "b.pdf", "--paper", "A4", "--margin", "10", "src"},
                  "--margin needs --scale fit"},
        UsageCase{"MarginNegative",
                  {"--pdf", "b.pdf", "--scale", "fit", "--paper", "A4", "--margin", "-1", "src"},
                  "invalid value '-1' for --margin: millimetres from 0 to 1000"},
        UsageCase{"MarginLeavingNoPaper",
                  {"--pdf", "b.pdf", "--scale", "fit", "--paper", "A5", "--margin", "74", "src"},
                  "invalid value '74' for --margin: it leaves none of the paper A5"},
        UsageCase{
            "MarksWithoutPdf", {"--marks", "trim", "src", "dst"}, "--marks needs --pdf or --print"},
        UsageCase{"MarksUnknown",
                  {"--pdf", "b.pdf", "--marks", "trim,crop", "src"},
                  "invalid value 'trim,crop' for --marks: trim, fold or trim,fold"},
        UsageCase{"MarksEmpty",
                  {"--pdf", "b.pdf", "--marks=", "src"},
                  "invalid value '' for --marks: trim, fold or trim,fold"},
        UsageCase{
            "BleedWithoutPdf", {"--bleed", "3", "src", "dst"}, "--bleed needs --pdf or --print"},
        UsageCase{"BleedPastTheLimit",
                  {"--pdf", "b.pdf", "--bleed", "100.5", "src"},
                  "invalid value '100.5' for --bleed: millimetres from 0 to 100"},
        UsageCase{"PrintBesideADestination",
                  {"--print", "src", "dst"},
                  "--print sends the booklet to a printer in place of DEST: give SOURCE alone"},
        UsageCase{"PrinterBesideADestination",
                  {"--printer", "duplex", "src", "dst"},
                  "--print sends the booklet to a printer in place of DEST: give SOURCE alone"},
        UsageCase{"PrintWithoutASource", {"--print"}, "expected SOURCE"},
        UsageCase{"PrintAndPdf",
                  {"--print", "--pdf", "b.pdf", "src"},
                  "--print and --pdf cannot be given together"},
        UsageCase{"PrinterAndPdf",
                  {"--pdf", "b.pdf", "--printer=duplex", "src"},
                  "--print and --pdf cannot be given together"},
        UsageCase{"PrintAndList",
                  {"--print", "-n", "src"},
                  "--print and --list cannot be given together"},
        UsageCase{"PrintAndPlan",
                  {"--print", "--plan", "src"},
                  "--print and --plan cannot be given together"},
        UsageCase{"CopiesWithoutPrint", {"--copies", "2", "src", "dst"}, "--copies needs --print"},
        UsageCase{"NoCopies",
                  {"--print", "--copies", "0", "src"},
                  "invalid value '0' for --copies: a whole number from 1 to 9999"},
        UsageCase{"TooManyCopies",
                  {"--print", "--copies=10000", "src"},
                  "invalid value '10000' for --copies: a whole number from 1 to 9999"},
        UsageCase{"PrinterWithoutAName",
                  {"--printer=", "src"},
                  "invalid value '' for --printer: the name of a printer"},
        UsageCase{"PrintersWithASource",
                  {"--printers", "src"},
                  "--printers lists the printers: give no SOURCE"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- runs ------------------------------------------------------------------------------------

struct RunCase {
    const char* name;
    // How many of the sample pages are copied, from the first on. It must not pass the number of
    // names samplePageNames gives, as it bounds an index into them.
    std::size_t pages;
    // Options that come before "--pdf b.pdf src", which the test adds itself.
    std::vector<std::string> options;
    // All of standard error, warnings first and the closing line last; empty for a quiet run.
    const char* err;
    // One PDF page for each spread written: 8 pages make 4 spreads, and the backs alone make 2.
    int pdfPages;
    // Size of the first PDF page in points, rounded to two decimals.
    double width;
    double height;
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class PdfRun : public testing::TestWithParam<RunCase> {};

// Copies the first pages into a fresh source folder, runs the program with the case's options and
// reads the PDF back with pdfinfo, so that page count and size are judged by another program than
// the one that wrote them.
TEST_P(PdfRun, WritesOnePdfAndNothingElse)
{
    // Without pdfinfo the facts would keep their starting values and each case would fail for a
    // reason that has nothing to do with the program. GTEST_SKIP returns from the function it
    // stands in, so it has to stay in the test's own body.
    if (!pdfinfoPresent())
        GTEST_SKIP() << "poppler's pdfinfo is missing (tools/setup.sh installs poppler-utils)";
    Sandbox sandbox;
    const auto src = sandbox.makeFolder("src");
    const auto names = samplePageNames();
    // Only the first pages are copied, so that a case can ask for a count that needs padding, such
    // as 6 pages.
    for (std::size_t i = 0; i < GetParam().pages; ++i)
        fs::copy_file(samplePages() / names[i], src / names[i]);
    // A copy, since the parameter is const and shared; the output and the source are added to it
    // below.
    auto args = GetParam().options;
    args.insert(args.end(), {"--pdf", "b.pdf", "src"});

    const auto outcome = runImpose(sandbox.root(), args);

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, GetParam().err);
    EXPECT_EQ(outcome.out, "");
    // Two names and no third: a temporary file left beside the PDF would fail here.
    EXPECT_EQ(namesIn(sandbox.root()), (std::set<std::string>{"b.pdf", "src"}));
    const auto facts = pdfFacts(sandbox / "b.pdf");
    EXPECT_EQ(facts.pages, GetParam().pdfPages);
    // The expected sizes are rounded: 297 mm is 297 / 25.4 × 72 = 841.8898 points and stands in
    // the table as 841.89. Hence a tolerance and not equality.
    EXPECT_NEAR(facts.width, GetParam().width, 0.01);
    EXPECT_NEAR(facts.height, GetParam().height, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, PdfRun,
    testing::Values(
        RunCase{"AtThePagesSizeAt300Dpi",
                8,
                {},
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                201.6,
                142.56},
        RunCase{"AtAGivenDpiWithAGutter",
                8,
                {"--dpi", "96", "-g", "20"},
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                645,
                445.5},
        RunCase{"FormatOptionsDoNotApply",
                8,
                {"-f", "jpg", "-p", "x", "-z", "3"},
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                201.6,
                142.56},
        RunCase{"OnANamedPaperInAnyCase",
                8,
                {"--paper", "lEtTeR"},
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                792,
                612},
        RunCase{"ScaledToFitAGivenPaper",
                8,
                {"--paper", "50x40mm"},
                "vornel-impose: the spreads are scaled to 70 % to fit 50x40mm\n"
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                141.73,
                113.39},
        RunCase{"ScaledQuietly", 8, {"-q", "--paper", "50x40mm"}, "", 4, 141.73, 113.39},
        // A quarter of a point short of the paper's height, which a whole percent calls 100.
        RunCase{"ScaledAHairToFitAGivenPaper",
                8,
                {"--paper", "71.0x50.2mm"},
                "vornel-impose: the spreads are scaled to 99.81 % to fit 71.0x50.2mm\n"
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                201.26,
                142.30},
        RunCase{"PaddedWithBlankPages",
                6,
                {"--pad", "end", "--duplex", "long"},
                "vornel-impose: 6 pages + 2 blank pages at 7, 8\n"
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                201.6,
                142.56},
        RunCase{"OneSideAtATime",
                8,
                {"--sides", "backs", "--reverse-backs"},
                "vornel-impose: wrote 2 spreads to b.pdf\n",
                2,
                201.6,
                142.56},
        // 201.6 × 142.56 points on 841.89 × 595.28: the height decides, 4.1756 times.
        RunCase{"FitToA4Enlarged",
                8,
                {"--scale", "fit", "--paper", "A4"},
                "vornel-impose: pages at 418 % to fit A4\n"
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                841.89,
                595.28},
        RunCase{"FitToASmallPaperReduced",
                8,
                {"--scale", "fit", "--paper", "50x40mm"},
                "vornel-impose: pages at 70 % to fit 50x40mm\n"
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                141.73,
                113.39},
        // (595.28 - 2 × 56.69) / 142.56: 3.38 times.
        RunCase{"FitWithinAMargin",
                8,
                {"--scale", "fit", "--paper", "A4", "--margin", "20"},
                "vornel-impose: pages at 338 % to fit A4\n"
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                841.89,
                595.28},
        RunCase{"MarksWithoutAMarginAreLeftOutAndSaid",
                8,
                {"--marks", "trim,fold"},
                "vornel-impose: the paper leaves no margin for some marks on 4 sheet sides (the "
                "first: spread 1a); those marks are left out\n"
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                201.6,
                142.56},
        RunCase{"MarksAndBleedOnAPaper",
                8,
                {"--marks", "fold,trim", "--bleed", "3", "--paper", "A4"},
                "vornel-impose: wrote 4 spreads to b.pdf\n",
                4,
                841.89,
                595.28},
        RunCase{"FourPanelLayout",
                6,
                {"-b", "four-panel", "--paper", "B5"},
                "vornel-impose: wrote 3 spreads to b.pdf\n",
                3,
                728.50,
                515.91}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- pages of other sizes --------------------------------------------------------------------

struct SizesCase {
    const char* name;
    /// The pages of 30 × 40 pixels but these, 32 × 40.
    std::set<int> wider;
    // The whole command line here, source and output included, because some cases write a PDF and
    // others a folder. The test looks for "--uniform-pages" in it to decide whether to measure the
    // pictures written.
    std::vector<std::string> args;
    // All of standard error: the note on sizes, if there is one, and then the closing line.
    const char* told;
};

void PrintTo(const SizesCase& c, std::ostream* out)
{
    *out << c.name;
}

class PageSizesTold : public testing::TestWithParam<SizesCase> {};

// Makes eight plain pages of its own, since the case has to choose the size of each, and compares
// what the program says of them. Differing sizes are told but are no failure: the exit code is 0
// in each case.
TEST_P(PageSizesTold, NamesTheFirstPagesOfAnotherSizeAndCountsTheRest)
{
    const SizesCase& c = GetParam();
    Sandbox sandbox;
    const auto src = sandbox.makeFolder("src");
    sandbox.makeFolder("dst");
    // Counted from 1 so that the loop's number is both the one in wider and the one in the file's
    // name. With one digit each, p1.png to p8.png sort in page order.
    for (int page = 1; page <= 8; ++page) {
        const int width = c.wider.count(page) ? 32 : 30;
        char name[16];
        std::snprintf(name, sizeof name, "p%d.png", page);
        // Three bytes a pixel, all 99: 30 × 40 × 3 = 3600 bytes, or 3840 for a wider page. The
        // vector is built with round brackets, which mean a count and a value; braces would mean a
        // list of two bytes.
        vornel::writeImage({width, 40, std::vector<std::uint8_t>(std::size_t(width) * 40 * 3, 99)},
                           vornel::Format::Png, src / name);
    }
    const auto outcome = runImpose(sandbox.root(), c.args);

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, c.told);
    // Only a run with --uniform-pages promises spreads of one width; for the others the words were
    // all there is to check.
    if (std::count(c.args.begin(), c.args.end(), "--uniform-pages") == 0)
        return;
    // Two halves of the usual width: 2 × 30 = 60, though pages 3 and 6 came in at 32. An empty
    // folder would pass this loop unseen, but the text compared above already says that 4 spreads
    // were written.
    for (const auto& entry : fs::directory_iterator(sandbox.root() / "dst"))
        EXPECT_EQ(vornel::loadPage(entry.path()).width, 60) << entry.path();
}

// The usual size is found by counting: with pages 1, 2, 4, 7 and 8 wide, five of eight are 32x40,
// so the three narrow ones are the odd ones out. At most three names are listed: with four odd
// pages the fourth becomes "and 1 more". The end of the note depends on --uniform-pages, and -q
// drops the note together with the closing line.
INSTANTIATE_TEST_SUITE_P(
    Cli, PageSizesTold,
    testing::Values(
        SizesCase{
            "AllAlike", {}, {"--pdf", "b.pdf", "src"}, "vornel-impose: wrote 4 spreads to b.pdf\n"},
        SizesCase{"TwoOfAnotherSizeInAPdf",
                  {3, 6},
                  {"--pdf", "b.pdf", "src"},
                  "vornel-impose: 2 of 8 pages differ from the usual size 30x40: p3.png, p6.png "
                  "(spreads of unequal halves)\n"
                  "vornel-impose: wrote 4 spreads to b.pdf\n"},
        SizesCase{"TheUsualSizeIsTheMostCommonOne",
                  {1, 2, 4, 7, 8},
                  {"src", "dst"},
                  "vornel-impose: 3 of 8 pages differ from the usual size 32x40: p3.png, p5.png, "
                  "p6.png (spreads of unequal halves)\n"
                  "vornel-impose: wrote 4 spreads to dst\n"},
        // Four pages of each size: the first page's is the usual one.
        SizesCase{"TheFirstFewAreNamedAndTheRestCounted",
                  {1, 3, 5, 7},
                  {"src", "dst"},
                  "vornel-impose: 4 of 8 pages differ from the usual size 32x40: p2.png, p4.png, "
                  "p6.png and 1 more (spreads of unequal halves)\n"
                  "vornel-impose: wrote 4 spreads to dst\n"},
        SizesCase{"MadeUniform",
                  {3, 6},
                  {"--uniform-pages", "src", "dst"},
                  "vornel-impose: 2 of 8 pages differ from the usual size 30x40: p3.png, p6.png "
                  "(fitted into the usual size)\n"
                  "vornel-impose: wrote 4 spreads to dst\n"},
        SizesCase{"Quietly", {3, 6}, {"-q", "--pdf", "b.pdf", "src"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks for phrases of the help and not for its whole text, so its order, spacing and other
// options can change without touching this test.
TEST(PdfHelp, TellsThePdfOptions)
{
    Sandbox sandbox;
    const auto outcome = runImpose(sandbox.root(), {"--help"});

    EXPECT_EQ(outcome.exitCode, 0);
    // Each phrase is checked on its own and added to the failure message, so one run shows all
    // that are absent.
    for (const char* line :
         {"vornel-impose [OPTIONS] --pdf FILE SOURCE", "--pdf FILE", "--dpi N", "--paper SIZE",
          "A3, A4, A5, B4, B5 (JIS), Letter, Legal", "--uniform-pages"})
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line;
}

// ---- progress and failures ---------------------------------------------------------------------

struct ProgressCase {
    const char* name;
    // Replaces page 05.png with text that is no picture, so the spread holding it fails while
    // those before it succeed.
    bool breakPage;
    // What the terminal receives, byte for byte, with the "\r" that begins each drawing of the
    // bar.
    const char* err;
    // 0 for a whole run and 1 for a spread that failed; 2 is kept for usage errors in this file's
    // cases.
    int exitCode;
};

void PrintTo(const ProgressCase& c, std::ostream* out)
{
    *out << c.name;
}

class PdfProgress : public testing::TestWithParam<ProgressCase> {};

// Page 05.png lies on the fourth spread, 2b. A terminal turns each "\n" into "\r\n".
TEST_P(PdfProgress, IsDrawnPageByPageAndEndsItsLineOnce)
{
    Sandbox sandbox;
    const auto src = sandbox.copySamplePages("src");
    // Done after the samples are copied, so the file keeps its name and its place in the page
    // order and only its content is wrong.
    if (GetParam().breakPage)
        writeText(src / "05.png", "no picture");

    // One worker makes the spreads one after the other, which fixes the sequence of counts; with
    // several, the broken spread could fail before the third is counted. Standard error is a
    // terminal here, unlike in the other runs of this file, which expect no bar.
    const auto outcome = runImpose(sandbox.root(), {"-j", "1", "--pdf", "b.pdf", "src"},
                                   {.stdoutFile = {}, .stderrTerminal = true});

    EXPECT_EQ(outcome.exitCode, GetParam().exitCode);
    EXPECT_EQ(outcome.err, GetParam().err);
}

// The bar is 40 characters wide, so each of the four spreads adds ten: 3/4 shows 30. Each drawing
// goes over the last one by way of "\r", and the line is ended once, after the last drawing. The
// failed run ends it at 3/4, before its message, which would otherwise stand behind the bar on the
// same line.
INSTANTIATE_TEST_SUITE_P(
    Cli, PdfProgress,
    testing::Values(ProgressCase{"Whole", false,
                                 "\r[                                        ] 0/4"
                                 "\r[##########                              ] 1/4"
                                 "\r[####################                    ] 2/4"
                                 "\r[##############################          ] 3/4"
                                 "\r[########################################] 4/4\r\n"
                                 "vornel-impose: wrote 4 spreads to b.pdf\r\n",
                                 0},
                    ProgressCase{"StoppedByABrokenPage", true,
                                 "\r[                                        ] 0/4"
                                 "\r[##########                              ] 1/4"
                                 "\r[####################                    ] 2/4"
                                 "\r[##############################          ] 3/4\r\n"
                                 "vornel-impose: spread 2b failed: src/05.png: not a PNG, "
                                 "JPEG, BMP or TIFF picture\r\n",
                                 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that fails halfway must leave the PDF of an earlier run as it was. The one broken page
// makes the run fail after the output's name is already taken by a file, and both the folder's
// names and the old content are checked.
TEST(PdfFailure, KeepsAnOlderPdfAndLeavesNoOtherFile)
{
    Sandbox sandbox;
    const auto src = sandbox.copySamplePages("src");
    writeText(src / "05.png", "no picture");
    // Not a real PDF, just a text that is easy to recognise afterwards if nothing has touched the
    // file.
    writeText(sandbox / "b.pdf", "older");

    // No number of workers is given. Only one page is broken, so the message names spread 2b
    // whichever spread is made first.
    const auto outcome = runImpose(sandbox.root(), {"--pdf", "b.pdf", "src"});

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "vornel-impose: spread 2b failed: src/05.png: not a PNG, JPEG, BMP "
                           "or TIFF picture\n");
    EXPECT_EQ(namesIn(sandbox.root()), (std::set<std::string>{"b.pdf", "src"}));
    EXPECT_EQ(readText(sandbox / "b.pdf"), "older");
}

// The output is named as one of the pages to be read, so writing it would destroy a source. The
// command line itself is well formed, hence exit code 1 and no pointer to --help.
TEST(PdfFailure, PdfNamedAsAPageIsRefusedBeforeAnythingIsWritten)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    const auto before = snapshot(sandbox.root());

    const auto outcome = runImpose(sandbox.root(), {"--pdf", "src/03.png", "src"});

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err,
              "vornel-impose: src/03.png: the output would replace one of the run's pages\n");
    // Compares the whole tree, so it covers page 03.png itself as well as any new file.
    EXPECT_EQ(snapshot(sandbox.root()), before);
}

// Stands in for a full disk with a limit on the size of a file the program may write: the write
// fails partway and the older PDF has to survive it.
TEST(PdfFailure, AFullDiskLeavesNoPdf)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    writeText(sandbox / "b.pdf", "older");
    Launch launch;
    // The limit must stay below the size of the PDF of the sample pages, or the run would succeed
    // and the test would check nothing of the failure.
    launch.fileSizeLimit = 8 * 1024;

    const auto outcome = RunningImpose(sandbox.root(), {"--pdf", "b.pdf", "src"}, launch).wait();

    EXPECT_EQ(outcome.exitCode, 1);
    // "File too large" is the system's own text for EFBIG, the error of a write past the limit; on
    // a disk that is really full the text would be another.
    EXPECT_EQ(outcome.err, "vornel-impose: b.pdf: File too large\n");
    EXPECT_EQ(namesIn(sandbox.root()), (std::set<std::string>{"b.pdf", "src"}));
    EXPECT_EQ(readText(sandbox / "b.pdf"), "older");
}

// The parameter is the number of the signal sent.
class PdfInterrupted : public testing::TestWithParam<int> {};

// The program is stopped as it makes its first worker thread, after its checks and before any
// page is made, and the interrupt sent to the stopped thread, which takes it before it goes on.
TEST_P(PdfInterrupted, LeavesNoPdfAndSaysSo)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    writeText(sandbox / "b.pdf", "older");
    Launch launch;
    launch.traced = true;

    // Two workers are asked for, as the stop below is at the making of a thread.
    RunningImpose run(sandbox.root(), {"-j", "2", "--pdf", "b.pdf", "src"}, launch);
    // A thread is started with clone or clone3, depending on the C library and the kernel, so
    // either one counts. The assertion ends the test if the call is not reached, because the steps
    // after it need a stopped thread.
    ASSERT_TRUE(run.runToCall({SYS_clone, SYS_clone3}, 1));
    // Sent while the thread is held and before detach lets it go. In the other order the run could
    // be over before the signal arrived.
    run.signalStoppedThread(GetParam());
    run.detach();
    const auto outcome = run.wait();

    // An ordinary exit code and a message show that the program handles the signal itself; the
    // default action of SIGINT and SIGTERM would end it with neither.
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "vornel-impose: interrupted; b.pdf not written\n");
    EXPECT_EQ(namesIn(sandbox.root()), (std::set<std::string>{"b.pdf", "src"}));
    EXPECT_EQ(readText(sandbox / "b.pdf"), "older");
}

// The interrupt comes as the PDF's bytes are written out, after every page is made: the PDF
// is still not put in place.
TEST(PdfInterruptedWhileWritten, LeavesNoPdfAndSaysSo)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    writeText(sandbox / "b.pdf", "older");
    Launch launch;
    launch.traced = true;

    // With -q the closing line and other notes are not written, so they cannot be mistaken for the
    // PDF's write. The message about the interrupt is still expected below: -q does not silence
    // it.
    RunningImpose run(sandbox.root(), {"-q", "-j", "2", "--pdf", "b.pdf", "src"}, launch);
    // Past the first worker, the program's interrupt handling is in place; its next write is
    // the PDF's.
    ASSERT_TRUE(run.runToCall({SYS_clone, SYS_clone3}, 1));
    // Counts from the stop just made, so 1 means the first write after it. Asked for without that
    // earlier stop, it could catch a write made before the program was ready for a signal.
    ASSERT_TRUE(run.runToCall({SYS_write}, 1));
    run.signalStoppedThread(SIGINT);
    run.detach();
    const auto outcome = run.wait();

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "vornel-impose: interrupted; b.pdf not written\n");
    EXPECT_EQ(namesIn(sandbox.root()), (std::set<std::string>{"b.pdf", "src"}));
    // Part of the new PDF may have been written by now, so the old content shows that the bytes
    // did not go straight into b.pdf.
    EXPECT_EQ(readText(sandbox / "b.pdf"), "older");
}

// Both signals must lead to the same message and exit code, so the test body needs no distinction
// between them.
INSTANTIATE_TEST_SUITE_P(Cli, PdfInterrupted, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             // The parameter is a bare number with no name field; without this the
                             // two cases would be called 0 and 1.
                             return info.param == SIGINT ? "Sigint" : "Sigterm";
                         });

// ---- the words of the PDF errors -------------------------------------------------------------

struct WordingCase {
    const char* name;
    // Built by hand and not caused by a run, so that errors hard to bring about, such as a PDF
    // past 4278190080 bytes, are covered at no cost.
    Error error;
    // The text without the program's name before it or a line end after it.
    const char* text;
};

void PrintTo(const WordingCase& c, std::ostream* out)
{
    *out << c.name;
}

class PdfWording : public testing::TestWithParam<WordingCase> {};

TEST_P(PdfWording, TellsTheFileAndWhyOnOneLine)
{
    // Needs no sandbox and starts no program: the function that words an error is called directly.
    EXPECT_EQ(cli::englishText(GetParam().error), GetParam().text);
}

// The numbers carried by an error mean different things by its kind. A paper's size is in
// hundredths of a millimetre, so 21590 and 600000 read 215.9 x 6000 mm, and 6000 mm is about 17008
// points, past 14400. A spread's size is in pixels: at 1 dpi, 840 pixels are 840 × 72 = 60480
// points. For a paper too small, 7 and 10 are the percent reached and the least allowed.
INSTANTIATE_TEST_SUITE_P(
    Cli, PdfWording,
    testing::Values(
        WordingCase{
            "DpiOutOfRange",
            Error(ErrorKind::PdfSettingsInvalid, "b.pdf", Cause::DpiRange).withNumbers(0, 10000),
            "b.pdf: a resolution of 0 dpi is outside 1 to 10000 dpi"},
        WordingCase{"PaperOutOfRange",
                    Error(ErrorKind::PdfSettingsInvalid, "b.pdf", Cause::PaperRange)
                        .withSize(21590, 600000),
                    "b.pdf: a paper of 215.9 x 6000 mm has a side shorter than 3 or longer than "
                    "14400 points"},
        WordingCase{"PageSize",
                    Error(ErrorKind::PdfPageSize, "b.pdf").withSize(840, 594).withNumbers(1),
                    "b.pdf: at 1 dpi a spread of 840 x 594 pixels needs a PDF page side outside "
                    "3 to 14400 points"},
        WordingCase{"PaperTooSmall",
                    Error(ErrorKind::PaperTooSmall, "b.pdf").withSize(840, 594).withNumbers(7, 10),
                    "b.pdf: the paper would show a spread of 840 x 594 pixels at 7 % of its "
                    "size, below the 10 % allowed"},
        WordingCase{
            "PdfTooLarge",
            Error(ErrorKind::WriteFailed, "b.pdf", Cause::PdfSizeLimit).withNumbers(4278190080),
            "b.pdf: the PDF would pass 4278190080 bytes, the most a PDF is written with"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
