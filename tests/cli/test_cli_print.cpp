// vornel-impose --print against a CUPS server of the test's own: the job's document is what
// --pdf writes with the same options, its attributes follow the options, a printer of one side
// gets the fronts and then the backs, --printers lists the queues, and an unknown printer or a
// stopped server is one English line. Its usage errors stand with those of a PDF run.

#include "CliSupport.h"
#include "CupsServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using cupstest::CupsServer;
using cupstest::RecordedJob;

// ---- with a server ---------------------------------------------------------------------------

class CliCupsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the body of the test is then not run, so no test meets
        // the null server_.
        if (const auto why = CupsServer::unavailable())
            GTEST_SKIP() << "no CUPS server of the test's own: " << *why;
        // Made anew for each test: the exact counts of recorded jobs below hold only when the
        // server starts with none.
        server_ = std::make_unique<CupsServer>();
        sandbox_.copySamplePages("src");
        // Taken once the pages are in place. expectNothingWritten compares with this state, so
        // whatever a test itself adds to the sandbox must be gone by then.
        before_ = snapshot(sandbox_.root());
    }

    /// What --pdf writes with args, in a folder apart.
    std::string pdfOf(std::vector<std::string> args) const
    {
        args.insert(args.end(), {"--pdf", "expected/book.pdf", "src"});
        // The folder lasts only for this call: the PDF is read into memory before the folder goes,
        // expectNothingWritten still holds afterwards, and the next call can make the folder
        // afresh.
        sandbox_.makeFolder("expected");
        const auto outcome = runImpose(sandbox_.root(), args);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        std::string pdf = readText(sandbox_ / "expected/book.pdf");
        fs::remove_all(sandbox_ / "expected");
        return pdf;
    }

    /// Runs vornel-impose --print with args on the sample pages.
    Outcome print(std::vector<std::string> args) const
    {
        // The name of the folder, src, is also the title that the job must carry.
        args.insert(args.end(), {"--print", "src"});
        return runImpose(sandbox_.root(), args);
    }

    /// Printing leaves nothing in any folder the test can see.
    void expectNothingWritten() const { EXPECT_EQ(snapshot(sandbox_.root()), before_); }

    // Null until SetUp has found that a server can be run, and so in a skipped test.
    std::unique_ptr<CupsServer> server_;
    Sandbox sandbox_;
    std::map<std::string, std::string> before_;
};

struct PrintCase {
    const char* name;
    // Where the job must turn up. The program is not told it from here: the options in print name
    // the printer, or are empty so that the default, raw, is used.
    const char* queue;
    /// The options of the page, the PDF's and the print's alike.
    std::vector<std::string> pages;
    /// The options of the print alone.
    std::vector<std::string> print;
    const char* media;
    const char* sides;
    int copies;
    // The number in the last line of stderr. Eight pages make two sheets in saddle or side stitch,
    // so four spreads, or two when only the fronts are asked for; in pouch binding they make four
    // spreads of two pages.
    std::size_t spreads;
};

void PrintTo(const PrintCase& c, std::ostream* out)
{
    *out << c.name;
}

// CliCupsTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Printed : public CliCupsTest, public testing::WithParamInterface<PrintCase> {};

TEST_P(Printed, IsWhatThePdfOptionWritesWithTheAttributesOfTheOptions)
{
    const PrintCase& c = GetParam();
    auto args = c.pages;
    args.insert(args.end(), c.print.begin(), c.print.end());

    const auto outcome = print(args);

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    const auto jobs = server_->recordedJobs(c.queue);
    ASSERT_EQ(jobs.size(), 1u);
    // Only the end is compared, as notes on the book may come before it. The server gives out the
    // job's number, so it is read back from there.
    EXPECT_TRUE(outcome.err.ends_with("vornel-impose: printed " + std::to_string(c.spreads) +
                                      " spreads, on " + c.queue + " (job " +
                                      std::to_string(jobs[0]) + ")\n"))
        << outcome.err;
    const RecordedJob job = server_->awaitJob(c.queue, jobs[0]);
    // Only the options of the page go to pdfOf: the number of copies travels as an attribute of
    // the job and must leave the document as it is.
    EXPECT_TRUE(job.document == pdfOf(c.pages)) << "the document is not what --pdf writes";
    EXPECT_EQ(job.title, "src");
    EXPECT_EQ(job.option("media"), c.media);
    EXPECT_EQ(job.option("sides"), c.sides);
    // The spreads are already laid out at their size, so the printer must neither scale them nor
    // put several on one sheet.
    EXPECT_EQ(job.option("print-scaling"), "none");
    EXPECT_EQ(job.option("number-up"), "1");
    EXPECT_EQ(job.copies, c.copies);
    expectNothingWritten();
}

// Without --paper the media is the size of the spread itself. In the last case two pages of
// 420x594 px make 840x594 px, and at 100 dpi that is 8.4 by 5.94 inches, or 213.36 by 150.88 mm,
// written with the shorter side first. Without --duplex a printer of two sides is asked for the
// short edge.
INSTANTIATE_TEST_SUITE_P(
    Cli, Printed,
    testing::Values(PrintCase{"ShortEdgeOnA4",
                              "duplex",
                              {"--duplex", "short", "--paper", "A4"},
                              {"--printer", "duplex", "--copies", "2"},
                              "iso_a4_210x297mm",
                              "two-sided-short-edge",
                              2,
                              4},
                    PrintCase{"LongEdgeOnLetter",
                              "duplex",
                              {"--duplex", "long", "--paper", "letter", "--dpi", "150"},
                              {"--printer=duplex"},
                              "na_letter_8.5x11in",
                              "two-sided-long-edge",
                              1,
                              4},
                    PrintCase{"AsTheSheetComesGoesOverTheShortEdge",
                              "duplex",
                              {"--paper", "A5", "-b", "side"},
                              {"--printer", "duplex"},
                              "iso_a5_148x210mm",
                              "two-sided-short-edge",
                              1,
                              4},
                    PrintCase{"TestPrintOnB4",
                              "duplex",
                              {"--dummy", "--duplex", "long", "--paper", "B4", "-j", "1"},
                              {"--printer", "duplex", "--copies", "3"},
                              "jis_b4_257x364mm",
                              "two-sided-long-edge",
                              3,
                              4},
                    PrintCase{"FrontsAloneOnTheDefault",
                              "raw",
                              {"--sides", "fronts", "--pad", "end", "--paper", "B5"},
                              {},
                              "jis_b5_182x257mm",
                              "one-sided",
                              1,
                              2},
                    PrintCase{"BookOfSignaturesWithCreepAndMarks",
                              "duplex",
                              {"--signature", "1", "--creep", "3px", "-g", "10",
                               "--collation-marks", "--duplex", "long", "--paper", "A4"},
                              {"--printer", "duplex"},
                              "iso_a4_210x297mm",
                              "two-sided-long-edge",
                              1,
                              4},
                    PrintCase{"PouchAtTheSpreadsSize",
                              "raw",
                              {"-b", "pouch", "--dpi", "100", "-d", "left"},
                              {},
                              "custom_150.88x213.36mm_150.88x213.36mm",
                              "one-sided",
                              1,
                              4}));

TEST_F(CliCupsTest, APrinterOfOneSideGetsTheFrontsThenTheBacks)
{
    const auto outcome = print({"--paper", "A4"});

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto jobs = server_->recordedJobs("raw");
    // The order counts: jobs[0] is taken for the fronts, 1a and 2a, and jobs[1] for the backs, 1b
    // and 2b.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(outcome.err,
              "vornel-impose: raw prints one side only: the fronts go first, then the backs as a "
              "second job\n"
              "vornel-impose: printed the fronts, 2 spreads, on raw (job " +
                  std::to_string(jobs[0]) +
                  ")\n"
                  "vornel-impose: printed the backs, 2 spreads, on raw (job " +
                  std::to_string(jobs[1]) + ")\n");
    const RecordedJob fronts = server_->awaitJob("raw", jobs[0]);
    const RecordedJob backs = server_->awaitJob("raw", jobs[1]);
    EXPECT_TRUE(fronts.document == pdfOf({"--paper", "A4", "--sides", "fronts"}));
    EXPECT_TRUE(backs.document == pdfOf({"--paper", "A4", "--sides", "backs"}));
    EXPECT_EQ(fronts.option("sides"), "one-sided");
    EXPECT_EQ(backs.option("sides"), "one-sided");
    expectNothingWritten();
}

// The fronts and the backs of a book of two signatures of a sheet are those of its signatures:
// pages 1 to 4 on the first sheet, 5 to 8 on the second.
TEST_F(CliCupsTest, ABookOnAPrinterOfOneSideGetsItsFrontsThenItsBacks)
{
    const std::vector<std::string> book = {"--signatures", "1,1", "-g", "6"};
    auto args = book;
    args.insert(args.end(), {"--paper", "A4"});

    const auto outcome = print(args);

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto jobs = server_->recordedJobs("raw");
    ASSERT_EQ(jobs.size(), 2u);
    // --sides and its value go last so that args.back() can turn fronts into backs below and leave
    // the rest alone.
    args.insert(args.end(), {"--sides", "fronts"});
    EXPECT_TRUE(server_->awaitJob("raw", jobs[0]).document == pdfOf(args));
    args.back() = "backs";
    EXPECT_TRUE(server_->awaitJob("raw", jobs[1]).document == pdfOf(args));
    // Makes sure the comparisons above can tell signatures apart: the backs here hold pages 3 and
    // 2, then 7 and 6, while one signature of two sheets has 7 and 2, then 5 and 4. Were
    // --signatures ignored by both --print and --pdf, only this line would fail.
    EXPECT_NE(pdfOf(args), pdfOf({"--paper", "A4", "--sides", "backs", "-g", "6"}));
    expectNothingWritten();
}

TEST_F(CliCupsTest, APaperThePrinterDoesNotListIsSaidBeforeTheJob)
{
    // Pouch binding prints on one side of the paper, so a printer that cannot turn the sheet still
    // gets one job, not fronts and backs.
    const auto outcome = print({"-b", "pouch", "--paper", "A4", "--printer", "letter"});

    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with(
        "vornel-impose: letter does not list the paper iso_a4_210x297mm; printing all the same\n"))
        << outcome.err;
    EXPECT_EQ(server_->recordedJobs("letter").size(), 1u);
}

TEST_F(CliCupsTest, PrintersAreListedOneALine)
{
    const auto outcome = runImpose(sandbox_.root(), {"--printers"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // The columns are the queue, whether it prints on both sides, its paper, and the word default
    // on the default queue alone. raw has no paper to tell and shows -; the other lines end
    // without a tab.
    EXPECT_EQ(outcome.out, "duplex\tyes\tiso_a4_210x297mm\n"
                           "letter\tno\tna_letter_8.5x11in\n"
                           "raw\tno\t-\tdefault\n");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(CliCupsTest, AnUnknownPrinterIsOneLineWithTheWordsOfCups)
{
    const auto outcome = print({"--printer", "nowhere"});

    EXPECT_EQ(outcome.exitCode, 1);
    // The words in brackets are those of CUPS, so this comparison depends on its wording and on
    // its messages being in English.
    EXPECT_EQ(outcome.err, "vornel-impose: cannot print on nowhere: CUPS has no such printer "
                           "(The printer or class does not exist.)\n");
    EXPECT_TRUE(server_->activeJobs().empty());
    expectNothingWritten();
}

TEST_F(CliCupsTest, AStoppedServerIsOneLineThatSaysCupsDoesNotAnswer)
{
    server_->stop();
    // Stops at the opening bracket, since the reason that follows is not fixed by this test.
    // Printing puts the name of the printer before these words, while --printers has none to name.
    const std::string noAnswer = "CUPS does not answer at " + server_->address() + " (";

    const auto printed = print({"--printer", "duplex"});
    const auto listed = runImpose(sandbox_.root(), {"--printers"});

    EXPECT_EQ(printed.exitCode, 1);
    EXPECT_TRUE(printed.err.starts_with("vornel-impose: cannot print on duplex: " + noAnswer))
        << printed.err;
    EXPECT_EQ(lineCount(printed.err), 1u);
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.err.starts_with("vornel-impose: " + noAnswer)) << listed.err;
    EXPECT_EQ(lineCount(listed.err), 1u);
    expectNothingWritten();
}

} // namespace
