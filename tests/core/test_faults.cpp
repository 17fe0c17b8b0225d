// Faults of the destination and the pages during a run: whatever happens, the spreads written
// before the fault stay intact, no final name holds a partial file and no temporary file is
// left behind, and the failure names the file and the cause.
#include "Fixtures.h"

#include "vornel/Error.h"
#include "vornel/Run.h"
#include "vornel/Writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace vornel;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

/// Tells the parent "written|failing spread|file|system error number".
void report(int fd, const RunOutcome& outcome)
{
    std::string text = std::to_string(outcome.written) + "|";
    if (outcome.failure)
        text += std::to_string(outcome.failedSpread.value_or(SIZE_MAX)) + "|" +
                outcome.failure->file() + "|" + std::to_string(outcome.failure->systemError());
    [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
}

std::string pageName(int i)
{
    std::string name = "p";
    name += std::to_string(i);
    name += ".png";
    return name;
}

class FaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::permissions(dir_.path(), fs::perms(0755));
        fs::create_directory(source());
        fs::create_directory(destination());
    }

    fs::path source() const { return dir_ / "src"; }
    fs::path destination() const { return dir_ / "out"; }

    /// Eight pages; those listed in large are noise that compresses badly.
    Plan makePages(const std::set<int>& large = {})
    {
        std::vector<std::string> pages;
        for (int i = 0; i < 8; ++i) {
            pages.push_back(pageName(i));
            const auto image = large.count(i) ? fixtures::noise(300, 300, std::uint32_t(i + 1))
                                              : fixtures::solid(40, 60, std::uint8_t(i * 30), 9, 9);
            writeImage(image, Format::Png, source() / pages.back());
        }
        // Spreads in order: pages (0,7), (6,1), (2,5), (4,3).
        return makePlan(source(), pages, {"1a.png", "1b.png", "2a.png", "2b.png"}, Binding::Saddle,
                        Direction::Right);
    }

    RunSettings settings() const
    {
        RunSettings s;
        s.destination = destination();
        s.workers = 1;
        return s;
    }

    /// Every file in the destination is a whole spread under a final name.
    void expectOnlyWholeSpreads(const std::set<std::string>& names)
    {
        EXPECT_EQ(fixtures::namesIn(destination()), names);
        for (const auto& name : names)
            EXPECT_NO_THROW(loadPage(destination() / name)) << name;
    }

    fixtures::TempDir dir_;
};

TEST_F(FaultTest, DestinationTurnsReadOnlyInTheMiddle)
{
    // The child enters the test's folder before it turns into another user and runs on paths
    // from there: that user may be unable to pass through the folders above it, such as a
    // private temporary folder.
    auto plan = makePages();
    plan.source = "src";
    auto s = settings();
    s.destination = "out";
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(destination().c_str(), kNobody, kNobody), 0);
    }
    const int folder = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const auto [code, text] = fixtures::inChild([&](int fd) {
        if (::fchdir(folder) != 0)
            return 3;
        // Root writes anywhere; as an ordinary user the permission counts.
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            return 3;
        const auto outcome = runPlan(plan, s, [&](std::size_t written, std::size_t) {
            if (written == 2)
                ::chmod("out", 0555);
        });
        report(fd, outcome);
        return 0;
    });
    ::close(folder);
    ASSERT_EQ(code, 0) << text;
    EXPECT_EQ(text, "2|2|out/2a.png|" + std::to_string(EACCES));
    ::chmod(destination().c_str(), 0755);
    expectOnlyWholeSpreads({"1a.png", "1b.png"});
}

TEST_F(FaultTest, DiskFillsUp)
{
    // Spreads 0 and 1 are tiny; spread 2 holds pages 2 and 5 of noise, larger than the limit.
    const auto plan = makePages({2, 5});
    const auto [code, text] = fixtures::inChild([&](int fd) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        report(fd, runPlan(plan, settings()));
        return 0;
    });
    ASSERT_EQ(code, 0) << text;
    EXPECT_EQ(text, "2|2|" + (destination() / "2a.png").string() + "|" + std::to_string(EFBIG));
    expectOnlyWholeSpreads({"1a.png", "1b.png"});
}

TEST_F(FaultTest, DiskFillsUpWhileAJpegSpreadIsWrittenBandByBand)
{
    // One spread on two threads is encoded in bands, each written once the bands above it are.
    writeImage(fixtures::noise(300, 900, 1), Format::Png, source() / pageName(0));
    writeImage(fixtures::noise(300, 900, 2), Format::Png, source() / pageName(1));
    const auto plan = makePlan(source(), {pageName(0), pageName(1)}, {"1a.jpg"}, Binding::Saddle,
                               Direction::Right);
    auto twoThreads = settings();
    twoThreads.workers = 2;
    const auto [code, text] = fixtures::inChild([&](int fd) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        report(fd, runPlan(plan, twoThreads));
        return 0;
    });
    ASSERT_EQ(code, 0) << text;
    EXPECT_EQ(text, "0|0|" + (destination() / "1a.jpg").string() + "|" + std::to_string(EFBIG));
    expectOnlyWholeSpreads({});
}

TEST_F(FaultTest, APageChangesBetweenListingAndReading)
{
    struct Case {
        std::string label;
        std::function<void(const fs::path&)> change;
        ErrorKind kind;
    };
    const std::vector<Case> cases{
        {"deleted", [](const fs::path& page) { fs::remove(page); }, ErrorKind::PageUnreadable},
        {"garbage",
         [](const fs::path& page) {
             fixtures::writeBytes(page, {0x89, 'P', 'N', 'G', 1, 2});
         },
         ErrorKind::PageInvalid},
        {"truncated",
         [](const fs::path& page) {
             auto bytes = fixtures::readBytes(page);
             bytes.resize(bytes.size() / 2);
             fixtures::writeBytes(page, bytes);
         },
         ErrorKind::PageInvalid},
        {"folder",
         [](const fs::path& page) {
             fs::remove(page);
             fs::create_directory(page);
         },
         ErrorKind::PageUnreadable},
    };
    for (const auto& c : cases) {
        const auto plan = makePages({5});
        const auto victim = source() / "p5.png";
        const auto outcome = runPlan(plan, settings(), [&](std::size_t written, std::size_t) {
            if (written == 1)
                c.change(victim);
        });
        EXPECT_EQ(outcome.end, RunEnd::Failed) << c.label;
        ASSERT_TRUE(outcome.failure) << c.label;
        EXPECT_EQ(outcome.failedSpread, 2u) << c.label;
        EXPECT_EQ(outcome.failure->spread(), "2a.png") << c.label;
        EXPECT_EQ(outcome.failure->kind(), c.kind) << c.label;
        EXPECT_EQ(outcome.failure->file(), victim.string()) << c.label;
        expectOnlyWholeSpreads({"1a.png", "1b.png"});
        fs::remove_all(victim);
        for (const auto& name : fixtures::namesIn(destination()))
            fs::remove(destination() / name);
    }
}

TEST_F(FaultTest, AKilledRunLeavesNoPartialFile)
{
    // The run dies as a spread takes its name; the other worker is then most likely still
    // writing its own spread of noise, which encodes slowly.
    std::vector<std::string> pages;
    for (int i = 0; i < 8; ++i) {
        pages.push_back(pageName(i));
        writeImage(fixtures::noise(900, 900, std::uint32_t(i + 7)), Format::Png,
                   source() / pages.back());
    }
    const std::vector<std::string> names{"1a.png", "1b.bmp", "2a.tiff", "2b.jpg"};
    const auto plan = makePlan(source(), pages, names, Binding::Saddle, Direction::Right);
    for (const std::size_t killedAt : {1u, 2u, 3u}) {
        SCOPED_TRACE("killed as spread " + std::to_string(killedAt) + " took its name");
        for (const auto& name : fixtures::namesIn(destination()))
            fs::remove(destination() / name);
        const pid_t pid = ::fork();
        if (pid == 0) {
            auto s = settings();
            s.workers = 2;
            runPlan(plan, s, [&](std::size_t written, std::size_t) {
                if (written == killedAt)
                    ::kill(::getpid(), SIGKILL);
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::set<std::string> written(names.begin(), names.begin() + killedAt);
        std::set<std::string> finals;
        for (const auto& name : fixtures::namesIn(destination()))
            // Where unnamed files exist nothing else is left; elsewhere a stray file says so.
            if (!name.starts_with(".vornel-unfinished-"))
                finals.insert(name);
        EXPECT_EQ(finals, written);
        for (const auto& name : finals)
            EXPECT_NO_THROW(loadPage(destination() / name)) << name;
    }
}

} // namespace
