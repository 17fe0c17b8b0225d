// Printing a plan through a CUPS server of the test's own: the job's document is the very PDF
// that writePdf makes, its attributes come from the plan, the printer's own answer decides what
// can be asked, and a cancel, a failing job, a stopped server and an unknown printer are told as
// they are, leaving no job behind.

#include "CupsServer.h"
#include "Fixtures.h"

#include "vornel/Error.h"
#include "vornel/Naming.h"
#include "vornel/Pdf.h"
#include "vornel/Print.h"
#include "vornel/Writer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace vornel;
using cupstest::Behaviour;
using cupstest::CupsServer;
using cupstest::RecordedJob;

const TestPrintWords kWords{U"表", U"裏", U"白紙"};
// Two pages side by side make a spread of 600 by 420 pixels. At the 72 dpi these tests set, that
// is 600 / 72 * 25.4 = 211.67 mm by 420 / 72 * 25.4 = 148.17 mm, the custom size expected wherever
// a job names no paper. Changing the page size or the dpi changes those expected names.
constexpr int kPageWidth = 300;
constexpr int kPageHeight = 420;

// Looks the size up in the library's own table. A name that is not there gives a default Paper,
// not a failure, so the names in the cases must match kPapers exactly.
Paper paperNamed(std::string_view name)
{
    for (const auto& paper : kPapers)
        if (paper.name == name)
            return paper.size;
    return {};
}

// ---- without a server ------------------------------------------------------------------------

struct MediaCase {
    // The instantiations here pass no name generator, so GoogleTest numbers the cases; this name
    // reaches its output through PrintTo.
    const char* name;
    Paper paper;
    const char* media;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// MediaCase. Without it a case would be shown as raw bytes.
void PrintTo(const MediaCase& c, std::ostream* out)
{
    *out << c.name;
}

class MediaName : public testing::TestWithParam<MediaCase> {};

// Covers both the choice of a standard name and the fallback to a custom one, for papers given in
// either orientation.
TEST_P(MediaName, IsThePwgNameShortSideFirst)
{
    EXPECT_EQ(mediaName(GetParam().paper), GetParam().media);
}

// The scanned A4 comes to 209.97 by 297.01 mm and still counts as A4, while 211.5 is 1.5 mm off
// and becomes a custom size. The B sizes are the JIS ones; ISO B4 would be 250 by 353. Custom
// sizes are rounded to hundredths, so 148.166 becomes 148.17, and whole numbers carry no decimals.
INSTANTIATE_TEST_SUITE_P(
    Print, MediaName,
    testing::Values(
        MediaCase{"A4", {210, 297}, "iso_a4_210x297mm"},
        MediaCase{"A4OnItsSide", {297, 210}, "iso_a4_210x297mm"},
        MediaCase{"A3", {297, 420}, "iso_a3_297x420mm"},
        MediaCase{"A5", {148, 210}, "iso_a5_148x210mm"},
        MediaCase{"B4IsJis", {257, 364}, "jis_b4_257x364mm"},
        MediaCase{"B5IsJis", {182, 257}, "jis_b5_182x257mm"},
        MediaCase{"Letter", {215.9, 279.4}, "na_letter_8.5x11in"},
        MediaCase{"Legal", {215.9, 355.6}, "na_legal_8.5x14in"},
        MediaCase{"A4ScannedAt300Dpi", {2480 * 25.4 / 300, 3508 * 25.4 / 300}, "iso_a4_210x297mm"},
        MediaCase{"MoreThanAMillimetreOffA4", {211.5, 297}, "custom_211.5x297mm_211.5x297mm"},
        MediaCase{
            "CustomToAHundredth", {148.166, 211.667}, "custom_148.17x211.67mm_148.17x211.67mm"},
        MediaCase{"CustomWhole", {150, 100}, "custom_100x150mm_100x150mm"}));

// media is what the printer claims to support, asked the name of the paper wanted, and expected
// the verdict on the pair.
struct ListingCase {
    const char* name;
    std::vector<std::string> media;
    const char* asked;
    PaperListing expected;
};

void PrintTo(const ListingCase& c, std::ostream* out)
{
    *out << c.name;
}

class Listing : public testing::TestWithParam<ListingCase> {};

// Only media is filled in; the rest of the Printer keeps its defaults, as the verdict is expected
// to follow from the list alone.
TEST_P(Listing, ComesFromMediaSupported)
{
    Printer printer;
    printer.media = GetParam().media;
    EXPECT_EQ(paperListing(printer, GetParam().asked), GetParam().expected);
}

// The custom_min and custom_max entries are a pair that bounds the free sizes: 76.2 to 215.9 mm
// wide and 127 to 355.6 mm high.
const std::vector<std::string> kOffice{"iso_a4_210x297mm", "na_letter_8.5x11in",
                                       "custom_min_76.2x127mm", "custom_max_215.9x355.6mm"};

// An empty list gives Unknown, not NotListed, because the printer has said nothing. Names that
// differ still match when their sizes do. Against kOffice, 100 by 150 mm lies within the custom
// range, while A3 is 297 mm wide and exceeds 215.9.
INSTANTIATE_TEST_SUITE_P(
    Print, Listing,
    testing::Values(
        ListingCase{"NoneListed", {}, "iso_a4_210x297mm", PaperListing::Unknown},
        ListingCase{"Listed", kOffice, "na_letter_8.5x11in", PaperListing::Listed},
        ListingCase{"LeftOut", {"na_letter_8.5x11in"}, "iso_a4_210x297mm", PaperListing::NotListed},
        ListingCase{"SameSizeOtherName",
                    {"om_small-photo_100x150mm"},
                    "custom_100x150mm_100x150mm",
                    PaperListing::Listed},
        ListingCase{"WithinTheCustomRange", kOffice, "custom_100x150mm_100x150mm",
                    PaperListing::Listed},
        ListingCase{"PastTheCustomRange", kOffice, "iso_a3_297x420mm", PaperListing::NotListed},
        ListingCase{"NoCustomRange",
                    {"iso_a4_210x297mm"},
                    "custom_100x150mm_100x150mm",
                    PaperListing::NotListed}));

// print holds the options in declaration order, and those left out keep their defaults; an empty
// pair of braces is a plan with no print option set.
struct SidesCase {
    const char* name;
    Binding binding;
    PrintOptions print;
    JobSides expected;
};

void PrintTo(const SidesCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlanSides : public testing::TestWithParam<SidesCase> {};

// The sides are derived from the finished plan, not from the options directly, so binding and
// options are tested together.
TEST_P(PlanSides, FollowThePlan)
{
    const SidesCase& c = GetParam();
    NameSettings naming;
    naming.binding = c.binding;
    const Plan plan = makePlan("src", {"1", "2", "3", "4", "5", "6", "7", "8"},
                               outputNames(8, naming), c.binding, Direction::Right, c.print);
    EXPECT_EQ(jobSides(plan), c.expected);
}

// Printing only fronts or only backs gives a one-sided job whatever Duplex says, and so does a
// pouch binding. A saddle plan with no duplex option turns over the short edge.
INSTANTIATE_TEST_SUITE_P(
    Print, PlanSides,
    testing::Values(SidesCase{"SaddleAsTheSheetComes", Binding::Saddle, {}, JobSides::ShortEdge},
                    SidesCase{"SaddleShortEdge",
                              Binding::Saddle,
                              {Padding::None, Duplex::ShortEdge},
                              JobSides::ShortEdge},
                    SidesCase{"SideStitchLongEdge",
                              Binding::Side,
                              {Padding::None, Duplex::LongEdge},
                              JobSides::LongEdge},
                    SidesCase{"Fronts",
                              Binding::Saddle,
                              {Padding::None, Duplex::ShortEdge, Sides::Fronts},
                              JobSides::OneSided},
                    SidesCase{"BacksReversed",
                              Binding::Saddle,
                              {Padding::None, Duplex::LongEdge, Sides::Backs, true},
                              JobSides::OneSided},
                    SidesCase{"Pouch", Binding::Pouch, {}, JobSides::OneSided}));

// ---- a booklet and its PDF -------------------------------------------------------------------

/// Eight pages in a folder named "booklet", the odd ones PNG and the even ones JPEG.
class Booklet {
public:
    // The names run from 01.png to 08.jpg and enter pages_ in reading order. root_ is a member, so
    // the temporary folder already exists when the body creates source() inside it.
    Booklet()
    {
        fs::create_directory(source());
        for (int i = 1; i <= 8; ++i) {
            const bool jpeg = i % 2 == 0;
            const std::string name = "0" + std::to_string(i) + (jpeg ? ".jpg" : ".png");
            writeImage(fixtures::pattern(kPageWidth, kPageHeight, i),
                       jpeg ? Format::Jpeg : Format::Png, source() / name);
            pages_.push_back(name);
        }
    }

    // The folder's name matters: PrintedJob expects it as the title of the job.
    fs::path source() const { return root_ / "booklet"; }

    // Each call builds a new plan over the same files, so a test can ask for a second plan to
    // compare with. The default, saddle binding with no options, needs a printer of both sides.
    Plan plan(Binding binding = Binding::Saddle, PrintOptions print = {}) const
    {
        NameSettings naming;
        naming.binding = binding;
        return makePlan(source(), pages_, outputNames(pages_.size(), naming), binding,
                        Direction::Right, print);
    }

    /// The bytes writePdf writes for plan with the page settings of settings.
    std::string pdfOf(const Plan& plan, const PdfPageSettings& settings) const
    {
        PdfSettings pdf;
        // Copies only the base part that the two settings types share. A PrintSettings can
        // therefore be passed in, and the PDF is made with the same page settings as the job.
        static_cast<PdfPageSettings&>(pdf) = settings;
        // The file goes beside the source folder, not into it, so the check that printing left
        // nothing among the eight pages still holds.
        pdf.file = root_ / "expected.pdf";
        const auto outcome = writePdf(plan, pdf);
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed write is
        // recorded here and the reading goes on.
        EXPECT_EQ(outcome.end, RunEnd::Finished);
        const auto bytes = fixtures::readBytes(pdf.file);
        return std::string(bytes.begin(), bytes.end());
    }

    /// Breaks page 05 past its header, so that it fails only when its pixels are read.
    void breakFifthPage() const
    {
        const fs::path page = source() / "05.png";
        fs::resize_file(page, fs::file_size(page) / 2);
    }

private:
    fixtures::TempDir root_;
    std::vector<std::string> pages_;
};

// Gives a readable line for any outcome, also one without a failure, so it can be streamed into an
// assertion without a check. Kind and cause appear as their enum numbers.
std::string failureText(const PrintOutcome& outcome)
{
    if (!outcome.failure)
        return "no failure";
    return "kind " + std::to_string(int(outcome.failure->kind())) + ", cause " +
           std::to_string(int(outcome.failure->cause())) + ", " + outcome.failure->file() + ": " +
           outcome.failure->detail();
}

// ---- with a server ---------------------------------------------------------------------------

/// Tests that share one server, started once; a test that stops a server or a printer starts
/// its own.
class CupsTest : public testing::Test {
protected:
    // GoogleTest runs this once for each suite built on the fixture, so CupsTest, PrintedJob and
    // PrintCheckOf each get a server. With CUPS unavailable server_ stays null.
    static void SetUpTestSuite()
    {
        if (!CupsServer::unavailable())
            server_ = std::make_unique<CupsServer>();
    }

    // Ends this suite's server before the next suite starts its own in the same static pointer.
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so server() is not dereferenced while
        // server_ is null.
        if (const auto why = CupsServer::unavailable())
            GTEST_SKIP() << "no CUPS server of the test's own: " << *why;
    }

    static CupsServer& server() { return *server_; }

    // Not static, unlike the server: each test has a folder of its own, so breaking a page in one
    // cannot disturb another.
    Booklet booklet_;

private:
    static std::unique_ptr<CupsServer> server_;
};

std::unique_ptr<CupsServer> CupsTest::server_;

// The fields down to workers are what the test asks for; media, sides and duplexOption are what
// the recorded job must show.
struct JobCase {
    const char* name;
    const char* queue;
    Binding binding;
    PrintOptions print;
    // With no value settings.paper is left alone, and the job is expected to name the size of the
    // spread itself.
    std::optional<std::string_view> paper;
    bool testPrint;
    int copies;
    unsigned workers;
    const char* media;
    const char* sides;
    /// What cupsd makes of the sides on a PPD queue, or nothing.
    const char* duplexOption;
};

void PrintTo(const JobCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrintedJob : public CupsTest, public testing::WithParamInterface<JobCase> {};

// Prints with one set of settings, then passes the same set to pdfOf and compares the recorded
// document byte for byte. This works only while the same plan and settings give the same PDF each
// time, so nothing that varies from run to run may enter the file.
TEST_P(PrintedJob, IsThePdfWithTheAttributesOfThePlan)
{
    const JobCase& c = GetParam();
    const Plan plan = booklet_.plan(c.binding, c.print);
    PrintSettings settings;
    settings.printer = c.queue;
    settings.dpi = 72;
    if (c.paper)
        settings.paper = paperNamed(*c.paper);
    if (c.testPrint)
        settings.testPrint = kWords;
    settings.copies = c.copies;
    settings.workers = c.workers;
    std::vector<JobState> states;

    // The two arguments after settings are the progress callback and the cancel flag, both unused
    // here; the last callback collects each state reported for the job.
    const auto outcome = printPlan(plan, settings, {}, nullptr,
                                   [&](const JobStatus& s) { states.push_back(s.state); });

    // A print that did not finish has no record worth reading, so the test stops here and shows
    // the failure's own text.
    ASSERT_EQ(outcome.end, RunEnd::Finished) << failureText(outcome);
    EXPECT_EQ(outcome.written, plan.spreads.size());
    EXPECT_EQ(outcome.printer, c.queue);
    EXPECT_EQ(outcome.jobEnd, JobState::Completed);
    // Must be asserted first, as back() on an empty vector is undefined.
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), JobState::Completed);
    // The server is shared by all the cases, so the record is picked by queue and job number; the
    // last one on the queue might belong to another case.
    const RecordedJob job = server().awaitJob(c.queue, outcome.job);
    EXPECT_TRUE(job.document == booklet_.pdfOf(plan, settings))
        << "the document is not the PDF that writePdf writes";
    EXPECT_EQ(job.title, "booklet");
    // The job's document must not be put down among the user's pages: the folder still holds
    // exactly the eight it began with.
    EXPECT_EQ(fixtures::namesIn(booklet_.source()).size(), 8u) << "printing left a file";
    EXPECT_EQ(job.copies, c.copies);
    EXPECT_EQ(job.option("media"), c.media);
    EXPECT_EQ(job.option("sides"), c.sides);
    // The pages are already laid out for the sheet, so the queue is told neither to scale them nor
    // to place several on one side, and to deliver copies as whole sets: two copies come out as
    // all the sheets and then all of them again.
    EXPECT_EQ(job.option("print-scaling"), "none");
    EXPECT_EQ(job.option("number-up"), "1");
    EXPECT_EQ(job.option("multiple-document-handling"), "separate-documents-collated-copies");
    // Each of these would make the queue change a layout that is already finished, so they must be
    // absent, not merely switched off.
    for (const char* never : {"fit-to-page", "fitplot", "booklet", "mirror", "number-up-layout"})
        EXPECT_EQ(job.options.count(never), 0u) << never;
    // A null pointer means there is nothing to check, as on the raw queue. The text "None" is a
    // real expectation: the duplex queue must be told to print one side.
    if (c.duplexOption) {
        EXPECT_EQ(job.option("Duplex"), c.duplexOption);
    }
}

// The duplex queue lists only A4 and Letter, yet A5, B4, A3 and Legal are expected to print there:
// an unlisted paper does not stop a job. The four-panel case shows a one-sided plan on a printer
// that can do both sides, and the pouch case gets its media from the spread, 148.17 by 211.67 mm.
INSTANTIATE_TEST_SUITE_P(Print, PrintedJob,
                         testing::Values(JobCase{"ShortEdgeOnA4",
                                                 "duplex",
                                                 Binding::Saddle,
                                                 {Padding::None, Duplex::ShortEdge},
                                                 "A4",
                                                 false,
                                                 2,
                                                 0,
                                                 "iso_a4_210x297mm",
                                                 "two-sided-short-edge",
                                                 "DuplexTumble"},
                                         JobCase{"LongEdgeOnLetterOneThread",
                                                 "duplex",
                                                 Binding::Side,
                                                 {Padding::None, Duplex::LongEdge},
                                                 "Letter",
                                                 false,
                                                 1,
                                                 1,
                                                 "na_letter_8.5x11in",
                                                 "two-sided-long-edge",
                                                 "DuplexNoTumble"},
                                         JobCase{"AsTheSheetComesIsTheShortEdge",
                                                 "duplex",
                                                 Binding::Saddle,
                                                 {},
                                                 "A5",
                                                 false,
                                                 1,
                                                 0,
                                                 "iso_a5_148x210mm",
                                                 "two-sided-short-edge",
                                                 "DuplexTumble"},
                                         JobCase{"TestPrintOnB4",
                                                 "duplex",
                                                 Binding::Saddle,
                                                 {Padding::None, Duplex::LongEdge},
                                                 "B4",
                                                 true,
                                                 1,
                                                 0,
                                                 "jis_b4_257x364mm",
                                                 "two-sided-long-edge",
                                                 "DuplexNoTumble"},
                                         JobCase{"FrontsOnARawQueue",
                                                 "raw",
                                                 Binding::Saddle,
                                                 {Padding::None, Duplex::ShortEdge, Sides::Fronts},
                                                 "B5",
                                                 false,
                                                 3,
                                                 0,
                                                 "jis_b5_182x257mm",
                                                 "one-sided",
                                                 nullptr},
                                         JobCase{
                                             "BacksReversedOnARawQueue",
                                             "raw",
                                             Binding::Saddle,
                                             {Padding::None, Duplex::ShortEdge, Sides::Backs, true},
                                             "A4",
                                             true,
                                             1,
                                             0,
                                             "iso_a4_210x297mm",
                                             "one-sided",
                                             nullptr},
                                         JobCase{"PouchWithoutPaperIsTheSpreadsSize",
                                                 "raw",
                                                 Binding::Pouch,
                                                 {},
                                                 std::nullopt,
                                                 false,
                                                 1,
                                                 0,
                                                 "custom_148.17x211.67mm_148.17x211.67mm",
                                                 "one-sided",
                                                 nullptr},
                                         JobCase{"A3OverTheShortEdge",
                                                 "duplex",
                                                 Binding::Saddle,
                                                 {Padding::None, Duplex::ShortEdge},
                                                 "A3",
                                                 false,
                                                 1,
                                                 0,
                                                 "iso_a3_297x420mm",
                                                 "two-sided-short-edge",
                                                 "DuplexTumble"},
                                         JobCase{"LegalOverTheLongEdge",
                                                 "duplex",
                                                 Binding::Saddle,
                                                 {Padding::None, Duplex::LongEdge},
                                                 "Legal",
                                                 false,
                                                 1,
                                                 0,
                                                 "na_legal_8.5x14in",
                                                 "two-sided-long-edge",
                                                 "DuplexNoTumble"},
                                         JobCase{"OneSideOfTheDuplexQueue",
                                                 "duplex",
                                                 Binding::FourPanel,
                                                 {},
                                                 "A4",
                                                 false,
                                                 1,
                                                 0,
                                                 "iso_a4_210x297mm",
                                                 "one-sided",
                                                 "None"}));

// The expectations describe the three queues that the other tests rely on: raw is the default,
// prints one side and lists no paper; duplex prints both sides; letter prints one side and lists
// Letter only.
TEST_F(CupsTest, PrintersSayWhatTheyCanDo)
{
    const auto list = printers();

    ASSERT_EQ(list.size(), 3u);
    // Indexing by name keeps the test independent of the order in which the printers are returned.
    std::map<std::string, Printer> byName;
    for (const auto& printer : list)
        byName[printer.name] = printer;
    // operator[] would add an empty Printer for a missing name, and the checks below would then
    // fail on it. References into a std::map stay valid when later lookups insert.
    const Printer& raw = byName["raw"];
    EXPECT_TRUE(raw.isDefault);
    EXPECT_FALSE(raw.bothSides);
    EXPECT_TRUE(raw.media.empty());
    EXPECT_EQ(raw.description, "Recording queue raw");
    const Printer& duplex = byName["duplex"];
    EXPECT_FALSE(duplex.isDefault);
    EXPECT_TRUE(duplex.bothSides);
    EXPECT_EQ(duplex.media, (std::vector<std::string>{"iso_a4_210x297mm", "na_letter_8.5x11in"}));
    EXPECT_EQ(duplex.defaultMedia, "iso_a4_210x297mm");
    const Printer& letter = byName["letter"];
    EXPECT_FALSE(letter.bothSides);
    EXPECT_EQ(letter.media, std::vector<std::string>{"na_letter_8.5x11in"});
    EXPECT_EQ(letter.defaultMedia, "na_letter_8.5x11in");
    // An empty name asks for the default printer.
    EXPECT_EQ(printer("").name, "raw");
    EXPECT_TRUE(printer("duplex").bothSides);
}

struct CheckCase {
    const char* name;
    const char* queue;
    // The name the check must report. It differs from queue only where queue is empty and the
    // default printer is taken.
    const char* resolved;
    std::optional<std::string_view> paper;
    PaperListing listing;
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrintCheckOf : public CupsTest, public testing::WithParamInterface<CheckCase> {};

// checkPrint only reports. On the one-sided letter and raw queues it still returns a result for a
// plan that needs both sides, where printPlan refuses such a plan.
TEST_P(PrintCheckOf, SaysWhetherThePrinterListsThePaper)
{
    const CheckCase& c = GetParam();
    PrintSettings settings;
    settings.printer = c.queue;
    settings.dpi = 72;
    if (c.paper)
        settings.paper = paperNamed(*c.paper);

    const PrintCheck check = checkPrint(booklet_.plan(), settings);

    EXPECT_EQ(check.printer.name, c.resolved);
    EXPECT_EQ(check.sides, JobSides::ShortEdge);
    EXPECT_EQ(check.paper, c.listing);
    // With a paper, the media is that paper's name; without one it is the spread's own size at 72
    // dpi.
    EXPECT_EQ(check.media,
              c.paper ? mediaName(paperNamed(*c.paper)) : "custom_148.17x211.67mm_148.17x211.67mm");
}

// The spread's custom size is not listed on the letter queue, which names Letter alone. The
// default queue names no media at all, so even A4 is Unknown there and not NotListed.
INSTANTIATE_TEST_SUITE_P(
    Print, PrintCheckOf,
    testing::Values(CheckCase{"A4OnTheDuplexQueue", "duplex", "duplex", "A4", PaperListing::Listed},
                    CheckCase{"A4OnTheLetterQueue", "letter", "letter", "A4",
                              PaperListing::NotListed},
                    CheckCase{"SpreadSizeOnTheLetterQueue", "letter", "letter", std::nullopt,
                              PaperListing::NotListed},
                    CheckCase{"TheDefaultListsNothing", "", "raw", "A4", PaperListing::Unknown}));

TEST_F(CupsTest, BothSidesOnAOneSidedPrinterAreRefusedBeforeAnyJob)
{
    PrintSettings settings;
    // raw cannot print both sides, and the default saddle plan turns over the short edge, so the
    // two contradict each other.
    settings.printer = "raw";
    settings.dpi = 72;

    const auto outcome = printPlan(booklet_.plan(), settings);

    // Refused is the end of a print that was stopped before it had a job; the number 0 below says
    // the same. Once a job exists, an error ends in Failed instead.
    EXPECT_EQ(outcome.end, RunEnd::Refused);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind(), ErrorKind::PrintFailed);
    EXPECT_EQ(outcome.failure->cause(), Cause::OneSidedPrinter);
    EXPECT_EQ(outcome.failure->file(), "raw");
    EXPECT_EQ(outcome.job, 0);
    EXPECT_TRUE(server().activeJobs().empty());
}

// The way round the refusal above: each half of the plan needs one side only, so a one-sided
// printer takes both, the backs in reversed order.
TEST_F(CupsTest, FrontsAndBacksGoAsTwoJobsToAPrinterOfOneSide)
{
    PrintSettings settings;
    settings.printer = "raw";
    settings.dpi = 72;
    const Plan fronts =
        booklet_.plan(Binding::Saddle, {Padding::None, Duplex::None, Sides::Fronts});
    const Plan backs =
        booklet_.plan(Binding::Saddle, {Padding::None, Duplex::None, Sides::Backs, true});

    const auto first = printPlan(fronts, settings);
    const auto second = printPlan(backs, settings);

    ASSERT_EQ(first.end, RunEnd::Finished) << failureText(first);
    ASSERT_EQ(second.end, RunEnd::Finished) << failureText(second);
    // CUPS numbers its jobs upwards, so the smaller number shows that the fronts were queued
    // first.
    EXPECT_LT(first.job, second.job);
    EXPECT_TRUE(server().awaitJob("raw", first.job).document == booklet_.pdfOf(fronts, settings));
    EXPECT_TRUE(server().awaitJob("raw", second.job).document == booklet_.pdfOf(backs, settings));
}

/// The log lines of job that hold text.
bool logSays(const CupsServer& server, int job, const std::string& text)
{
    // The text may stand anywhere in a line, so prefixes that CUPS puts before a message do not
    // matter.
    for (const auto& line : server.jobLog(job))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

/// Sends pdf to queue as libcups does for any program, with only the media asked, as a viewer
/// would, to show what the queue does to a page larger than its paper.
int printAsAViewerWould(const std::string& queue, const std::string& pdf)
{
    // The destination, its info and the options are all owned here and are freed at the end; only
    // the job number leaves the function.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    // The list must start as null with a count of 0: cupsAddOption allocates it and returns the
    // new count, here 1.
    cups_option_t* options = nullptr;
    const int count = cupsAddOption(CUPS_MEDIA, "iso_a4_210x297mm", 0, &options);
    int job = 0;
    cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job, "viewer", count, options);
    // The final 1 marks this as the job's last document, so CUPS does not wait for another before
    // it processes the job.
    cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job, "viewer", CUPS_FORMAT_PDF, 0, nullptr,
                          1);
    cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size());
    cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info);
    cupsFreeOptions(count, options);
    cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
    return job;
}

TEST_F(CupsTest, PdftopdfDoesNotScaleAnA4BookletOnALetterQueue)
{
    PrintSettings settings;
    settings.printer = "letter";
    settings.dpi = 72;
    settings.paper = paperNamed("A4");
    // The letter queue prints one side only, so the plan has to be a one-sided one, and a pouch
    // is.
    const Plan plan = booklet_.plan(Binding::Pouch);

    const auto outcome = printPlan(plan, settings);

    ASSERT_EQ(outcome.end, RunEnd::Finished) << failureText(outcome);
    // The job is awaited before its log is searched. A4 is 297 mm high and Letter 279.4, so a
    // queue left to itself would have reason to shrink the page. The messages are matched word for
    // word and depend on how the filter phrases them.
    server().awaitJob("letter", outcome.job);
    EXPECT_TRUE(logSays(server(), outcome.job, "Print scaling mode: Do not scale"));
    EXPECT_FALSE(logSays(server(), outcome.job, "too large for output page size"));
    // The same PDF, sent without print-scaling, is fitted to Letter paper: the queue would
    // shrink the booklet if the job did not ask it not to.
    const int viewer = printAsAViewerWould("letter", booklet_.pdfOf(plan, settings));
    server().awaitJob("letter", viewer);
    EXPECT_TRUE(logSays(server(), viewer, "too large for output page size"));
}

TEST_F(CupsTest, CancelWhileThePagesAreMadeLeavesNoJob)
{
    PrintSettings settings;
    settings.printer = "duplex";
    settings.dpi = 72;
    // With one worker the spreads are not made side by side, so the cancel at the first progress
    // report comes while others are still to be made.
    settings.workers = 1;
    // Atomic, because the callback may set it on one thread while the print reads it on another.
    std::atomic<bool> cancel{false};

    const auto outcome = printPlan(
        booklet_.plan(), settings, [&](std::size_t, std::size_t) { cancel = true; }, &cancel);

    EXPECT_EQ(outcome.end, RunEnd::Cancelled) << failureText(outcome);
    // The job number exists although the pages were not finished: the job is opened before the
    // document is complete, and so a cancel has to remove it from CUPS too.
    EXPECT_GT(outcome.job, 0);
    EXPECT_EQ(outcome.jobEnd, JobState::Canceled);
    EXPECT_TRUE(server().activeJobs().empty());
    // Other tests may have printed on this shared queue, so an empty record cannot be demanded. It
    // is enough that the last number recorded is lower than this job's, as with 5 recorded and 6
    // cancelled.
    EXPECT_TRUE(server().recordedJobs("duplex").empty() ||
                server().recordedJobs("duplex").back() < outcome.job);
}

TEST_F(CupsTest, AFailingPageCancelsTheJob)
{
    PrintSettings settings;
    settings.printer = "duplex";
    settings.dpi = 72;
    // The page keeps its name and header, so the error appears only while the document is being
    // made, when the job already exists.
    booklet_.breakFifthPage();

    const auto outcome = printPlan(booklet_.plan(), settings);

    EXPECT_EQ(outcome.end, RunEnd::Failed);
    ASSERT_TRUE(outcome.failure);
    // The kind is the page's own error and not PrintFailed, so the user is told which file is bad;
    // the job itself ends as cancelled, not aborted.
    EXPECT_EQ(outcome.failure->kind(), ErrorKind::PageInvalid) << failureText(outcome);
    EXPECT_EQ(outcome.jobEnd, JobState::Canceled);
    EXPECT_TRUE(server().activeJobs().empty());
}

TEST_F(CupsTest, CopiesOutOfRangeAreRefusedBeforeCupsIsAsked)
{
    // The two values lie just outside the allowed range, one at each end.
    for (const int copies : {0, kMaxCopies + 1}) {
        PrintSettings settings;
        // This printer does not exist. Had CUPS been asked first, the failure would be about the
        // printer, so CopiesInvalid proves that the copies are checked before it.
        settings.printer = "no such printer";
        settings.copies = copies;

        const auto outcome = printPlan(booklet_.plan(), settings);

        EXPECT_EQ(outcome.end, RunEnd::Refused);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind(), ErrorKind::CopiesInvalid);
        // The error carries both the number asked for and the highest one allowed, so a message
        // can name the two.
        EXPECT_EQ(outcome.failure->number(), copies);
        EXPECT_EQ(outcome.failure->expected(), kMaxCopies);
    }
}

TEST_F(CupsTest, AnUnknownPrinterIsToldWithCupsWords)
{
    PrintSettings settings;
    settings.printer = "nowhere";
    settings.dpi = 72;

    // A pouch plan needs one side only, which rules out a refusal over the sides.
    const auto outcome = printPlan(booklet_.plan(Binding::Pouch), settings);

    EXPECT_EQ(outcome.end, RunEnd::Refused);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind(), ErrorKind::PrintFailed);
    EXPECT_EQ(outcome.failure->cause(), Cause::NoPrinter);
    EXPECT_EQ(outcome.failure->file(), "nowhere");
    // The words come from CUPS and may differ between systems, so only their presence is checked.
    EXPECT_FALSE(outcome.failure->detail().empty());
    // The same cause is told in two ways: printPlan puts it in its outcome, while printer() throws
    // it.
    try {
        printer("nowhere");
        ADD_FAILURE() << "no error for an unknown printer";
    } catch (const Error& error) {
        EXPECT_EQ(error.cause(), Cause::NoPrinter);
    }
}

/// Tests that stop a server or a printer, each on a server of its own.
class OwnCupsTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const auto why = CupsServer::unavailable())
            GTEST_SKIP() << "no CUPS server of the test's own: " << *why;
        // Reached only when CUPS is available, as GTEST_SKIP returns from SetUp. A new server for
        // each test means that stopping it or changing a queue's behaviour cannot affect another.
        server_ = std::make_unique<CupsServer>();
    }

    std::unique_ptr<CupsServer> server_;
    Booklet booklet_;
};

// ask must throw the library's Error. ADD_FAILURE does not throw, so when ask returns normally the
// handler is not entered; an exception of another type escapes and fails the test by itself.
void expectNoServer(const std::function<void()>& ask)
{
    try {
        ask();
        ADD_FAILURE() << "no error for a server that does not answer";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::PrintFailed);
        EXPECT_EQ(error.cause(), Cause::NoServer);
    }
}

TEST_F(OwnCupsTest, AStoppedServerIsToldAsNoServerNotAsNoPrinter)
{
    PrintSettings settings;
    settings.printer = "duplex";
    settings.dpi = 72;
    // Stopped after the fixture has started it, so its address is still the one in use but nothing
    // answers there.
    server_->stop();

    const auto outcome = printPlan(booklet_.plan(), settings);

    EXPECT_EQ(outcome.end, RunEnd::Refused);
    ASSERT_TRUE(outcome.failure);
    // The queue did exist on this server, so blaming the printer would mislead; the cause has to
    // name the server, while file still holds the printer asked for.
    EXPECT_EQ(outcome.failure->cause(), Cause::NoServer) << failureText(outcome);
    EXPECT_EQ(outcome.failure->file(), "duplex");
    EXPECT_EQ(printServer(), server_->address());
    // These calls have no outcome to return, so the failure reaches the caller as an exception.
    expectNoServer([] { printers(); });
    expectNoServer([] { printer(""); });
    expectNoServer([&] { checkPrint(booklet_.plan(), settings); });
}

// behaviour is what the queue is told to do with the job, end the state CUPS then gives it, and
// cause and words how the failure must tell it.
struct EndCase {
    const char* name;
    Behaviour behaviour;
    JobState end;
    Cause cause;
    const char* words;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class JobEnd : public OwnCupsTest, public testing::WithParamInterface<EndCase> {};

TEST_P(JobEnd, ThatIsNoPrintIsAFailureWithTheWordsOfCups)
{
    const EndCase& c = GetParam();
    PrintSettings settings;
    settings.printer = "duplex";
    settings.dpi = 72;
    // Set before printing, so that it is in force when the job reaches the queue.
    server_->setBehaviour("duplex", c.behaviour);

    const auto outcome = printPlan(booklet_.plan(), settings);

    EXPECT_EQ(outcome.end, RunEnd::Failed);
    // All the spreads were written, so the failure comes from the job's end in CUPS and not from
    // making the document. A print is therefore not finished once its data is sent.
    EXPECT_EQ(outcome.written, booklet_.plan().spreads.size());
    EXPECT_EQ(outcome.jobEnd, c.end);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind(), ErrorKind::PrintFailed);
    EXPECT_EQ(outcome.failure->cause(), c.cause);
    EXPECT_EQ(outcome.failure->file(), "duplex");
    // The recorder's message must arrive unchanged, so words is compared in full.
    EXPECT_EQ(outcome.failure->detail(), c.words);
    EXPECT_TRUE(server_->recordedJobs("duplex").empty());
}

// An aborted job and a stopped printer are kept apart by state and by cause. Stopped ends the wait
// as well; otherwise printPlan would not return while the printer stands still.
INSTANTIATE_TEST_SUITE_P(Print, JobEnd,
                         testing::Values(EndCase{"Aborted", Behaviour::Fail, JobState::Aborted,
                                                 Cause::JobAborted, "the recorder fails this job"},
                                         EndCase{"PrinterStopped", Behaviour::Stop,
                                                 JobState::Stopped, Cause::JobStopped,
                                                 "the recorder stops the printer"}));

TEST_F(OwnCupsTest, CancelWhileTheJobPrintsCancelsItInCups)
{
    PrintSettings settings;
    settings.printer = "duplex";
    settings.dpi = 72;
    // Holding the job keeps it in progress, which leaves time for the cancel; a queue that
    // recorded at once could finish first.
    server_->setBehaviour("duplex", Behaviour::Hold);
    std::atomic<bool> cancel{false};

    const auto outcome =
        printPlan(booklet_.plan(), settings, {}, &cancel, [&](const JobStatus& status) {
            // The cancel waits for the Processing state, so it falls after the document was handed
            // over and not while pages are being made.
            if (status.state == JobState::Processing)
                cancel = true;
        });

    EXPECT_EQ(outcome.end, RunEnd::Cancelled) << failureText(outcome);
    // Tells this case from a cancel during page making: the whole document was written, and the
    // job is still cancelled in CUPS.
    EXPECT_EQ(outcome.written, booklet_.plan().spreads.size());
    EXPECT_EQ(outcome.jobEnd, JobState::Canceled);
    EXPECT_TRUE(server_->activeJobs().empty());
    // The queue now records again, so a job left behind could be recorded; the empty record shows
    // that the cancelled one does not come out after all.
    server_->setBehaviour("duplex", Behaviour::Record);
    EXPECT_TRUE(server_->recordedJobs("duplex").empty());
}

} // namespace
