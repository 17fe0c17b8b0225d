// Faults in the middle of a run of vornel-impose: the destination turning read-only, a full
// disk, a page changed under the run, an interrupt and a kill. Whatever happens, the spreads
// written before the fault stay whole, no final name holds a partial spread, no temporary file
// is left, and a failure ends with exit status 1 and one line naming the file and the cause.

#include "CliSupport.h"

#include "vornel/Image.h"
#include "vornel/Writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using vornel::RgbImage;

constexpr uid_t kNobody = 65534;
/// Far longer than any of these runs takes on a busy machine; reached only when one hangs.
constexpr auto kPatience = std::chrono::seconds(60);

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

/// Tells when a file appears under a final name, one not starting with '.', in a folder.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    /// Waits for the first final name; false when none came in time.
    bool waitForFinalName()
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        alignas(inotify_event) char buffer[4096];
        while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && event->name[0] != '.')
                    return true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int fd_;
};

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
    Sandbox sandbox;
    Book book(sandbox, 16, {0, 1, 2, 3, 4, 5, 6, 7}, 600);
    Launch launch;
    // Root writes into any folder; for another user the permission counts.
    if (::geteuid() == 0) {
        ASSERT_NO_FATAL_FAILURE(handOverToNobody(sandbox, book));
        launch.user = kNobody;
    }
    FolderWatch watch(book.dst);

    RunningImpose run(sandbox.root(), {"-j", GetParam(), "src", "dst"}, launch);
    ASSERT_TRUE(watch.waitForFinalName());
    fs::permissions(book.dst, fs::perms(0555));
    const auto outcome = run.wait();
    fs::permissions(book.dst, fs::perms(0755));

    const std::size_t written = book.leadingSpreads();
    ASSERT_GE(written, 1u);
    ASSERT_LT(written, book.spreads.size()) << outcome.err;
    expectFailure(outcome, "dst/" + book.spreads[written].name, "Permission denied");
    expectFirstSpreadsOnly(book, written);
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

    const auto outcome =
        RunningImpose(sandbox.root(), {"-j", "1", "-f", format, "src", "dst"}, launch).wait();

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
    // One worker and large early spreads keep the run busy long after the first spread is in
    // place; the changed page belongs to the sixth spread.
    Sandbox sandbox;
    Book book(sandbox, 16, {0, 1, 2, 3, 4}, 500);
    const std::string victim = book.spreads[5].right;
    FolderWatch watch(book.dst);

    RunningImpose run(sandbox.root(), {"-j", "1", "src", "dst"});
    ASSERT_TRUE(watch.waitForFinalName());
    GetParam().change(book.src / victim);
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
    Sandbox sandbox;
    Book book(sandbox, 16, {0, 1, 2, 3, 4, 5, 6, 7}, 600);
    FolderWatch watch(book.dst);

    RunningImpose run(sandbox.root(), {"-j", GetParam().jobs, "src", "dst"});
    ASSERT_TRUE(watch.waitForFinalName());
    run.signal(GetParam().signal);
    const auto outcome = run.wait();

    const std::size_t written = book.leadingSpreads();
    ASSERT_GE(written, 1u);
    ASSERT_LT(written, book.spreads.size()) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "vornel-impose: interrupted after " + std::to_string(written) + " of " +
                               std::to_string(book.spreads.size()) + " spreads\n");
    expectFirstSpreadsOnly(book, written);
}

INSTANTIATE_TEST_SUITE_P(Cli, Interrupted,
                         testing::Values(Interrupt{"SigintOneJob", SIGINT, "1"},
                                         Interrupt{"SigintTwoJobs", SIGINT, "2"},
                                         Interrupt{"SigtermThreeJobs", SIGTERM, "3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The process is killed -----------------------------------------------------------------

struct KillAfter {
    int milliseconds;
    const char* format;
};

void PrintTo(const KillAfter& c, std::ostream* out)
{
    *out << c.milliseconds << " ms " << c.format;
}

class KilledAfterADelay : public testing::TestWithParam<KillAfter> {};

TEST_P(KilledAfterADelay, LeavesOnlyWholeSpreadsUnderFinalNames)
{
    Sandbox sandbox;
    Book book(sandbox, 16, {0, 1, 2, 3, 4, 5, 6, 7}, 600, GetParam().format);

    RunningImpose run(sandbox.root(), {"-f", GetParam().format, "src", "dst"});
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().milliseconds));
    run.signal(SIGKILL);
    const auto outcome = run.wait();

    // A fast machine may finish the run before the longest delays; what it leaves must be whole
    // either way. The traced kills below land mid-run for certain.
    EXPECT_TRUE(outcome.exitCode == 128 + SIGKILL || outcome.exitCode == 0) << outcome.exitCode;
    expectWholeSpreadsAndOnlyUnfinishedStrays(book, book.leadingSpreads());
}

INSTANTIATE_TEST_SUITE_P(Cli, KilledAfterADelay,
                         testing::Values(KillAfter{0, "png"}, KillAfter{20, "png"},
                                         KillAfter{60, "tiff"}, KillAfter{110, "png"},
                                         KillAfter{200, "png"}),
                         [](const auto& info) {
                             return std::to_string(info.param.milliseconds) + "ms" +
                                    info.param.format;
                         });

/// System calls that a kill may be aimed at.
const std::set<long> kWriteCalls{SYS_write};
const std::set<long> kLinkCalls{SYS_linkat};


/// Resumes a traced program until it enters one of calls for the count-th time, and leaves it
/// stopped there, before the call does anything; false when the program ended first.
bool runToCall(pid_t pid, const std::set<long>& calls, int count)
{
    int pending = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, pending) != 0)
            return false;
        int status = 0;
        if (::waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status))
            return false;
        pending = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pending = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
            return false;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && calls.count(long(info.entry.nr)) &&
            --count == 0)
            return true;
    }
}

struct CallStep {
    const std::set<long>* calls;
    int count;
};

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
        ASSERT_TRUE(runToCall(run.pid(), *step.calls, step.count));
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
                    KillAtACall{"WhileWritingTheThirdSpread", {{&kLinkCalls, 2}, {&kWriteCalls, 2}},
                                2},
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
    ASSERT_TRUE(runToCall(run.pid(), kLinkCalls, 2));
    fs::permissions(book.dst, fs::perms(0555));
    ASSERT_EQ(::ptrace(PTRACE_DETACH, run.pid(), nullptr, 0), 0);
    const auto outcome = run.wait();
    fs::permissions(book.dst, fs::perms(0755));

    expectFailure(outcome, "dst/1b.png", "Permission denied");
    expectFirstSpreadsOnly(book, 1);
}

} // namespace
