// Faults in the middle of a run of vornel-impose: the destination turning read-only, a full
// disk, a page changed under the run, an interrupt and a kill. Whatever happens, the spreads
// written before the fault stay whole, no final name holds a partial spread, no temporary file
// is left, and a failure ends with exit status 1 and one line naming the file and the cause.

#include "CliSupport.h"

#include "vornel/Image.h"
#include "vornel/Writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using vornel::RgbImage;

constexpr uid_t kNobody = 65534;

/// System calls that the tests stop the program at.
const std::set<long> kWriteCalls{SYS_write};
const std::set<long> kLinkCalls{SYS_linkat};

/// A picture of noise, which compresses so badly that writing its spread takes a while.
RgbImage noise(int side, std::uint32_t seed)
{
    RgbImage image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 3)};
    for (auto& byte : image.pixels) {
        seed = seed * 1103515245u + 12345u;
        byte = std::uint8_t(seed >> 24);
    }
    return image;
}

RgbImage plain(std::uint8_t grey)
{
    return {40, 60, std::vector<std::uint8_t>(40 * 60 * 3, grey)};
}

struct Spread {
    std::string name;
    std::string left;
    std::string right;
};

std::string pageName(int number)
{
    return (number < 10 ? "0" : "") + std::to_string(number) + ".bmp";
}

/// Saddle stitch bound on the right: the outermost pages first, the lower page on the left of
/// each sheet's front and on the right of its back; sheets named 1a, 1b, 2a, ...
std::vector<Spread> saddleSpreads(int pageCount, const std::string& extension)
{
    std::vector<Spread> spreads;
    for (int k = 0; k < pageCount / 2; ++k) {
        const std::string low = pageName(k + 1);
        const std::string high = pageName(pageCount - k);
        const std::string name = std::to_string(k / 2 + 1) + (k % 2 ? "b." : "a.") + extension;
        spreads.push_back(k % 2 ? Spread{name, high, low} : Spread{name, low, high});
    }
    return spreads;
}

/// The pages of a saddle-stitched book written by the test into src, and an empty dst.
class Book {
public:
    /// The pages of the spreads listed in large are noise of the given side, the others small
    /// and plain; pages are BMP, which is quick to write and read.
    Book(const Sandbox& sandbox, int pageCount, const std::set<std::size_t>& large, int side,
         const std::string& extension = "png")
        : src(sandbox.makeFolder("src")), dst(sandbox.makeFolder("dst")),
          spreads(saddleSpreads(pageCount, extension))
    {
        for (std::size_t k = 0; k < spreads.size(); ++k)
            for (const auto& page : {spreads[k].left, spreads[k].right}) {
                const auto seed = std::uint32_t(std::stoi(page));
                vornel::writeImage(large.count(k) ? noise(side, seed)
                                                  : plain(std::uint8_t(seed * 13)),
                                   vornel::Format::Bmp, src / page);
            }
    }

    /// The names of the first count spreads.
    std::set<std::string> firstNames(std::size_t count) const
    {
        std::set<std::string> names;
        for (std::size_t k = 0; k < count; ++k)
            names.insert(spreads[k].name);
        return names;
    }

    /// How many spreads, from the first on in run order, the destination holds.
    std::size_t leadingSpreads() const
    {
        const auto names = namesIn(dst);
        std::size_t count = 0;
        while (count < spreads.size() && names.count(spreads[count].name))
            ++count;
        return count;
    }

    fs::path src;
    fs::path dst;
    std::vector<Spread> spreads;
};

/// Whether a folder's file system offers unnamed temporary files (O_TMPFILE).
bool offersUnnamedFiles(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

/// The first count spreads are whole, with their pages in place.
void expectWholeSpreads(const Book& book, std::size_t count)
{
    for (std::size_t k = 0; k < count && k < book.spreads.size(); ++k) {
        const Spread& spread = book.spreads[k];
        SCOPED_TRACE(spread.name);
        RgbImage image;
        ASSERT_NO_THROW(image = vornel::loadPage(book.dst / spread.name));
        const auto expected = expectedSpread(vornel::loadPage(book.src / spread.left),
                                             vornel::loadPage(book.src / spread.right), 0);
        if (spread.name.ends_with(".jpg")) {
            EXPECT_EQ(image.width, expected.width);
            EXPECT_EQ(image.height, expected.height);
        } else {
            EXPECT_TRUE(image == expected);
        }
    }
}

/// The destination holds the first count spreads, each whole, and nothing else: no later
/// spread, no partial one and no temporary file.
void expectFirstSpreadsOnly(const Book& book, std::size_t count)
{
    EXPECT_EQ(namesIn(book.dst), book.firstNames(count));
    expectWholeSpreads(book, count);
}

/// After a kill: the first written spreads are whole; any other name is a hidden file that
/// says it is unfinished, and where the file system offers unnamed files there is none.
void expectWholeSpreadsAndOnlyUnfinishedStrays(const Book& book, std::size_t written)
{
    const auto spreads = book.firstNames(written);
    std::set<std::string> strays;
    for (const auto& name : namesIn(book.dst))
        if (!spreads.count(name))
            strays.insert(name);
    for (const auto& name : strays)
        EXPECT_TRUE(name.starts_with(".vornel-unfinished-")) << name;
    if (offersUnnamedFiles(book.dst)) {
        EXPECT_EQ(strays, std::set<std::string>{}) << "the destination offers unnamed files";
    }
    expectWholeSpreads(book, written);
}

/// A failed run: exit status 1 and one line naming the file and the cause.
void expectFailure(const Outcome& outcome, const std::string& file, const std::string& cause)
{
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(lineCount(outcome.err), 1u) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("vornel-impose: ")) << outcome.err;
    EXPECT_NE(outcome.err.find(file), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(cause), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

/// Lets another user read the sandbox and its pages and write the destination.
void handOverToNobody(const Sandbox& sandbox, const Book& book)
{
    fs::permissions(sandbox.root(), fs::perms(0755));
    fs::permissions(book.src, fs::perms(0755));
    for (const auto& name : namesIn(book.src))
        fs::permissions(book.src / name, fs::perms(0644));
    ASSERT_EQ(::chown(book.dst.c_str(), kNobody, kNobody), 0);
}

// ---- The destination turns read-only ------------------------------------------------------

class DestinationTurnsReadOnly : public testing::TestWithParam<const char*> {};

TEST_P(DestinationTurnsReadOnly, StopsAtTheNextSpreadAndKeepsTheOnesBefore)
{
    // The folder turns read-only as the first spread has taken its name, while the thread that
    // named it still holds the turn; other workers may have unnamed files of their own open.
    Sandbox sandbox;
    Book book(sandbox, 16, {0, 1, 2, 3, 4, 5, 6, 7}, 600);
    Launch launch;
    launch.traced = true;
    // Root writes into any folder; for another user the permission counts.
    if (::geteuid() == 0) {
        ASSERT_NO_FATAL_FAILURE(handOverToNobody(sandbox, book));
        launch.user = kNobody;
    }

    RunningImpose run(sandbox.root(), {"-j", GetParam(), "src", "dst"}, launch);
    ASSERT_TRUE(run.runToCall(kLinkCalls, 1));
    ASSERT_TRUE(run.finishCall());
    fs::permissions(book.dst, fs::perms(0555));
    run.detach();
    const auto outcome = run.wait();
    fs::permissions(book.dst, fs::perms(0755));

    expectFailure(outcome, "dst/" + book.spreads[1].name, "Permission denied");
    expectFirstSpreadsOnly(book, 1);
}

INSTANTIATE_TEST_SUITE_P(Cli, DestinationTurnsReadOnly, testing::Values("1", "3"),
                         [](const auto& info) { return std::string("Jobs") + info.param; });

// ---- The disk fills up ---------------------------------------------------------------------

class DiskFillsUp : public testing::TestWithParam<const char*> {};

TEST_P(DiskFillsUp, TheSpreadThatDoesNotFitFailsAndTheOnesBeforeStay)
{
    // Spreads 1a and 1b are small; 2a holds two pages of noise, far beyond the limit.
    Sandbox sandbox;
    const std::string format = GetParam();
    Book book(sandbox, 8, {2}, 400, format);
    Launch launch;
    launch.fileSizeLimit = 256 * 1024;

    // Quiet: the noise pages are of another size than the rest, which a run would also say.
    const auto outcome =
        RunningImpose(sandbox.root(), {"-q", "-j", "1", "-f", format, "src", "dst"}, launch).wait();

    expectFailure(outcome, "dst/2a." + format, "File too large");
    expectFirstSpreadsOnly(book, 2);
}

INSTANTIATE_TEST_SUITE_P(Cli, DiskFillsUp, testing::Values("png", "jpg", "bmp", "tiff"),
                         [](const auto& info) { return std::string(info.param); });

// ---- A page changes between listing and reading --------------------------------------------

struct PageChange {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* cause;
};

void PrintTo(const PageChange& c, std::ostream* out)
{
    *out << c.name;
}

class PageChangesUnderTheRun : public testing::TestWithParam<PageChange> {};

TEST_P(PageChangesUnderTheRun, ItsSpreadFailsNamingThePage)
{
    // The pages are listed by the time the first spread takes its name, and one worker reads
    // the sixth spread's pages only after that; the page changes in between.
    Sandbox sandbox;
    Book book(sandbox, 16, {}, 0);
    const std::string victim = book.spreads[5].right;
    Launch launch;
    launch.traced = true;

    RunningImpose run(sandbox.root(), {"-j", "1", "src", "dst"}, launch);
    ASSERT_TRUE(run.runToCall(kLinkCalls, 1));
    GetParam().change(book.src / victim);
    run.detach();
    const auto outcome = run.wait();

    expectFailure(outcome, "src/" + victim, GetParam().cause);
    EXPECT_NE(outcome.err.find(book.spreads[5].name), std::string::npos) << outcome.err;
    expectFirstSpreadsOnly(book, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, PageChangesUnderTheRun,
    testing::Values(PageChange{"Deleted", [](const fs::path& page) { fs::remove(page); },
                               "No such file or directory"},
                    PageChange{"ReplacedByGarbage",
                               [](const fs::path& page) {
                                   writeText(page, "\x17\x80garbage that is no picture\n");
                               },
                               "not a PNG, JPEG, BMP or TIFF picture"},
                    PageChange{"CutShort",
                               [](const fs::path& page) {
                                   const auto bytes = readText(page);
                                   writeText(page, bytes.substr(0, bytes.size() / 2));
                               },
                               "truncated"},
                    PageChange{"ReplacedByAFolder",
                               [](const fs::path& page) {
                                   fs::remove(page);
                                   fs::create_directory(page);
                               },
                               "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The run is interrupted ----------------------------------------------------------------

struct Interrupt {
    const char* name;
    int signal;
    const char* jobs;
};

void PrintTo(const Interrupt& c, std::ostream* out)
{
    *out << c.name;
}

class Interrupted : public testing::TestWithParam<Interrupt> {};

TEST_P(Interrupted, KeepsTheSpreadsWrittenAndSaysHowMany)
{
    // The signal reaches the thread that has just given the first spread its name while it
    // still holds the turn, so no other spread can follow.
    Sandbox sandbox;
    Book book(sandbox, 16, {0, 1, 2, 3, 4, 5, 6, 7}, 600);
    Launch launch;
    launch.traced = true;

    RunningImpose run(sandbox.root(), {"-j", GetParam().jobs, "src", "dst"}, launch);
    ASSERT_TRUE(run.runToCall(kLinkCalls, 1));
    ASSERT_TRUE(run.finishCall());
    run.signalStoppedThread(GetParam().signal);
    run.detach();
    const auto outcome = run.wait();

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "vornel-impose: interrupted after 1 of " +
                               std::to_string(book.spreads.size()) + " spreads\n");
    expectFirstSpreadsOnly(book, 1);
}

INSTANTIATE_TEST_SUITE_P(Cli, Interrupted,
                         testing::Values(Interrupt{"SigintOneJob", SIGINT, "1"},
                                         Interrupt{"SigintTwoJobs", SIGINT, "2"},
                                         Interrupt{"SigtermThreeJobs", SIGTERM, "3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The process is killed -----------------------------------------------------------------

struct CallStep {
    const std::set<long>* calls;
    int count;
};

struct KillAmongWorkers {
    const char* name;
    const char* format;
    std::vector<CallStep> steps;        ///< each counted from where the one before stopped
    std::optional<std::size_t> written; ///< spreads in place by then, where the calls tell
};

void PrintTo(const KillAmongWorkers& c, std::ostream* out)
{
    *out << c.name;
}

class KilledWhileWorkersRun : public testing::TestWithParam<KillAmongWorkers> {};

TEST_P(KilledWhileWorkersRun, LeavesOnlyWholeSpreadsUnderFinalNames)
{
    // A spread takes its name only in its turn, with the turn held: the n-th link of the run is
    // the n-th spread's, whichever worker makes it.
    Sandbox sandbox;
    Book book(sandbox, 16, {0, 1, 2, 3, 4, 5, 6, 7}, 600, GetParam().format);
    Launch launch;
    launch.traced = true;

    RunningImpose run(sandbox.root(), {"-j", "3", "-f", GetParam().format, "src", "dst"}, launch);
    for (const auto& step : GetParam().steps)
        ASSERT_TRUE(run.runToCall(*step.calls, step.count));
    run.signal(SIGKILL);
    const auto outcome = run.wait();

    EXPECT_EQ(outcome.exitCode, 128 + SIGKILL);
    if (GetParam().written) {
        EXPECT_EQ(book.leadingSpreads(), *GetParam().written);
    }
    expectWholeSpreadsAndOnlyUnfinishedStrays(book, book.leadingSpreads());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, KilledWhileWorkersRun,
    testing::Values(
        KillAmongWorkers{"AsItStarts", "png", {}, 0},
        KillAmongWorkers{"WhileTheFirstSpreadsAreWritten", "png", {{&kWriteCalls, 3}}, {}},
        KillAmongWorkers{"WhileTiffSpreadsAreWritten", "tiff", {{&kWriteCalls, 5}}, {}},
        KillAmongWorkers{"AsTheSecondSpreadIsLinked", "png", {{&kLinkCalls, 2}}, 1},
        KillAmongWorkers{
            "WhileLaterSpreadsAreWritten", "png", {{&kLinkCalls, 3}, {&kWriteCalls, 2}}, {}},
        KillAmongWorkers{"AsTheFifthTiffSpreadIsLinked", "tiff", {{&kLinkCalls, 5}}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

struct KillAtACall {
    const char* name;
    std::vector<CallStep> steps; ///< each counted from where the one before stopped
    std::size_t written;         ///< spreads in place by then
};

void PrintTo(const KillAtACall& c, std::ostream* out)
{
    *out << c.name;
}

class KilledAtACall : public testing::TestWithParam<KillAtACall> {};

TEST_P(KilledAtACall, LeavesTheSpreadsBeforeAndNothingElse)
{
    // One worker, so that every call of the run is made by the traced thread; spreads of noise
    // take several writes each.
    Sandbox sandbox;
    Book book(sandbox, 8, {0, 1, 2}, 800);
    Launch launch;
    launch.traced = true;

    RunningImpose run(sandbox.root(), {"-q", "-j", "1", "src", "dst"}, launch);
    for (const auto& step : GetParam().steps)
        ASSERT_TRUE(run.runToCall(*step.calls, step.count));
    run.signal(SIGKILL);
    const auto outcome = run.wait();

    EXPECT_EQ(outcome.exitCode, 128 + SIGKILL);
    EXPECT_EQ(book.leadingSpreads(), GetParam().written);
    expectWholeSpreadsAndOnlyUnfinishedStrays(book, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, KilledAtACall,
    testing::Values(KillAtACall{"WhileWritingTheFirstSpread", {{&kWriteCalls, 2}}, 0},
                    KillAtACall{"AsTheFirstSpreadIsLinked", {{&kLinkCalls, 1}}, 0},
                    KillAtACall{
                        "WhileWritingTheThirdSpread", {{&kLinkCalls, 2}, {&kWriteCalls, 2}}, 2},
                    KillAtACall{"AsTheThirdSpreadIsLinked", {{&kLinkCalls, 3}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DestinationTurnsReadOnlyAtACall, AsASpreadIsLinkedNothingIsLeft)
{
    // The second spread is written; the folder turns read-only just before it takes its name.
    Sandbox sandbox;
    Book book(sandbox, 8, {}, 0);
    Launch launch;
    launch.traced = true;
    if (::geteuid() == 0) {
        ASSERT_NO_FATAL_FAILURE(handOverToNobody(sandbox, book));
        launch.user = kNobody;
    }

    RunningImpose run(sandbox.root(), {"-j", "1", "src", "dst"}, launch);
    ASSERT_TRUE(run.runToCall(kLinkCalls, 2));
    fs::permissions(book.dst, fs::perms(0555));
    run.detach();
    const auto outcome = run.wait();
    fs::permissions(book.dst, fs::perms(0755));

    expectFailure(outcome, "dst/1b.png", "Permission denied");
    expectFirstSpreadsOnly(book, 1);
}

} // namespace
