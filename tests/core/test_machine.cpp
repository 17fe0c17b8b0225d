/*
 * Checks how many threads and how much memory a run may use under the limits of its cgroups. The
 * limit tests write a made-up view of /proc and the cgroup folders into a temporary folder and
 * pass its paths to the detail functions, so their results do not depend on the machine. The last
 * test uses the real system instead: it narrows a child's processor affinity, carries out a plan
 * there and compares the threads it sees with the two it allowed.
 */
#include "Fixtures.h"

#include "shared/Limits.h"

#include "vornel/Machine.h"
#include "vornel/Plan.h"
#include "vornel/Run.h"
#include "vornel/Writer.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vornel;
namespace fs = std::filesystem;

// 64 bits wide, so that products such as 2048 * MiB, which is 2^31, do not overflow an int.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

/// A process's view of its cgroups, written as the kernel shows it: /proc/self/cgroup, a mount
/// table whose cgroup mounts lie in the test's folder ("@" in a line stands for it), and the
/// files of the cgroup folders there.
struct CgroupView {
    // Left empty, no such file is written, which stands for a system without cgroups.
    std::string cgroup;
    std::vector<std::string> mounts;
    // Keys are paths relative to the view's root, values the whole text of the file.
    std::map<std::string, std::string> files;
};

class LimitsTest : public testing::Test {
protected:
    // Builds the view on disk and returns the paths to hand to the functions under test. The path
    // for meminfo is set but the file is not written; a test that needs it writes it itself.
    detail::LimitFiles write(const CgroupView& view)
    {
        // Cases share one folder, so the previous view has to go first, or its quota files would
        // still be found by the next case.
        fs::remove_all(dir_.path() / "view");
        const fs::path root = dir_.path() / "view";
        fs::create_directories(root);
        detail::LimitFiles files{root / "cgroup", root / "mountinfo", root / "meminfo"};
        if (!view.cgroup.empty())
            writeText(files.cgroup, view.cgroup);
        std::string mounts;
        for (std::string line : view.mounts) {
            // The mount points must be absolute paths, and the temporary folder is known only now.
            for (std::size_t at; (at = line.find('@')) != std::string::npos;)
                line.replace(at, 1, root.string());
            mounts += line + "\n";
        }
        writeText(files.mountInfo, mounts);
        for (const auto& [file, text] : view.files) {
            // An output stream does not create folders, so the cgroup's folders have to be made
            // before the file.
            fs::create_directories((root / file).parent_path());
            writeText(root / file, text);
        }
        return files;
    }

    static void writeText(const fs::path& file, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // anything reads it.
        std::ofstream(file) << text;
    }

    fixtures::TempDir dir_;
};

// In a mount table line the fourth field is the folder of the hierarchy that is mounted and the
// fifth is where it is mounted; the file system type follows the dash.
const std::string kUnifiedMount = "30 1 0:26 / @/unified rw,nosuid - cgroup2 cgroup2 rw";
// Only the subtree /docker/abc is mounted here. A process in the cgroup /docker/abc therefore
// finds its files directly in the mount point, not in a docker/abc folder below it.
const std::string kCpuMount =
    "31 1 0:27 /docker/abc @/cpu rw,nosuid - cgroup cgroup rw,cpu,cpuacct";
const std::string kCpusetMount = "32 1 0:28 / @/cpuset rw,nosuid - cgroup cgroup rw,cpuset";
const std::string kMemoryMount = "33 1 0:29 / @/memory rw,nosuid - cgroup cgroup rw,memory";

TEST_F(LimitsTest, TheCpuQuotaOfTheCgroupOrOneAboveItRoundedUp)
{
    struct Case {
        const char* label;
        CgroupView view;
        std::optional<unsigned> threads;
    };
    // The entry with number 0 and no controllers is the one for cgroup v2.
    const std::string app = "0::/user.slice/app\n";
    // The thread count is quota over period rounded up: 150000 / 100000 gives 2, and 50000 /
    // 100000 gives 1. The tightest level counts, so "max", 3 and 8 CPUs on the way up give 3. In
    // the v1 case the cpuset folder holds a quota of one CPU that must be ignored, so controller
    // names have to match whole: cpuset only begins like cpu.
    const std::vector<Case> cases{
        {"two CPUs",
         {app, {kUnifiedMount}, {{"unified/user.slice/app/cpu.max", "200000 100000\n"}}},
         2},
        {"no limit",
         {app, {kUnifiedMount}, {{"unified/user.slice/app/cpu.max", "max 100000\n"}}},
         std::nullopt},
        {"one and a half CPUs",
         {app, {kUnifiedMount}, {{"unified/user.slice/app/cpu.max", "150000 100000\n"}}},
         2},
        {"half a CPU",
         {app, {kUnifiedMount}, {{"unified/user.slice/app/cpu.max", "50000 100000"}}},
         1},
        {"a lower quota above",
         {app,
          {kUnifiedMount},
          {{"unified/user.slice/app/cpu.max", "max 100000\n"},
           {"unified/user.slice/cpu.max", "300000 100000\n"},
           {"unified/cpu.max", "800000 100000\n"}}},
         3},
        {"not a quota",
         {app, {kUnifiedMount}, {{"unified/user.slice/app/cpu.max", "lots of it\n"}}},
         std::nullopt},
        {"cgroup v1, the container's own cgroup at the mount",
         {"5:cpuset:/\n4:cpu,cpuacct:/docker/abc\n0::/\n",
          {kCpusetMount, kCpuMount},
          {{"cpuset/cpu.cfs_quota_us", "100000\n"},
           {"cpuset/cpu.cfs_period_us", "100000\n"},
           {"cpu/cpu.cfs_quota_us", "300000\n"},
           {"cpu/cpu.cfs_period_us", "100000\n"}}},
         3},
        {"cgroup v1, no quota",
         {"4:cpu,cpuacct:/docker/abc\n",
          {kCpuMount},
          {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}},
         std::nullopt},
        {"a hierarchy that is not mounted",
         {app, {kCpuMount}, {{"unified/user.slice/app/cpu.max", "200000 100000\n"}}},
         std::nullopt},
        {"no files", {"", {}, {}}, std::nullopt},
    };
    // The label tells which case failed, as the whole table runs in a single test.
    for (const auto& c : cases)
        EXPECT_EQ(detail::quotaThreads(write(c.view)), c.threads) << c.label;
}

TEST_F(LimitsTest, TheMemoryTheCgroupsLimitsLeave)
{
    struct Case {
        const char* label;
        CgroupView view;
        std::optional<std::uint64_t> left;
    };
    const std::string app = "0::/app\n";
    // What is left is limit less use, taken at each level, and the smallest result counts: 4096 -
    // 100 = 3996 MiB below and 1024 - 900 = 124 MiB above give 124. Use past the limit must give
    // 0, since an unsigned subtraction would wrap to a huge number. In v1 a missing limit shows as
    // a number close to 2^63, which must be read as none.
    const std::vector<Case> cases{
        {"v2 limit less use",
         {app,
          {kUnifiedMount},
          {{"unified/app/memory.max", std::to_string(2048 * MiB)},
           {"unified/app/memory.current", std::to_string(512 * MiB)}}},
         1536 * MiB},
        {"v2 no limit",
         {app, {kUnifiedMount}, {{"unified/app/memory.max", "max\n"}}},
         std::nullopt},
        {"v2 a tighter cgroup above",
         {app,
          {kUnifiedMount},
          {{"unified/app/memory.max", std::to_string(4096 * MiB)},
           {"unified/app/memory.current", std::to_string(100 * MiB)},
           {"unified/memory.max", std::to_string(1024 * MiB)},
           {"unified/memory.current", std::to_string(900 * MiB)}}},
         124 * MiB},
        {"v2 use past the limit",
         {app,
          {kUnifiedMount},
          {{"unified/app/memory.max", "100"}, {"unified/app/memory.current", "200"}}},
         0},
        {"v1 limit less use",
         {"7:memory:/\n",
          {kMemoryMount},
          {{"memory/memory.limit_in_bytes", std::to_string(1024 * MiB)},
           {"memory/memory.usage_in_bytes", std::to_string(256 * MiB)}}},
         768 * MiB},
        {"v1 the kernel's no limit",
         {"7:memory:/\n",
          {kMemoryMount},
          {{"memory/memory.limit_in_bytes", "9223372036854771712"}}},
         std::nullopt},
        {"no files", {"", {}, {}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::cgroupMemoryLeft(write(c.view)), c.left) << c.label;
}

TEST_F(LimitsTest, TheSystemsAvailableMemoryAndThreadsUnderAQuota)
{
    auto files = write({});
    // MemAvailable is the line that counts, not MemFree: 8192 kB are 8 MiB. It stands between
    // other lines so that it has to be found by its name.
    writeText(files.memInfo, "MemTotal:       16384 kB\nMemFree:  1024 kB\nMemAvailable:    "
                             "8192 kB\nBuffers:  12 kB\n");
    EXPECT_EQ(detail::memoryAvailable(files), 8 * MiB);
    fs::remove(files.memInfo);
    EXPECT_EQ(detail::memoryAvailable(files), std::nullopt);

    // The result is the smaller of processors and quota, and at least 1 even when the processor
    // count is reported as 0.
    EXPECT_EQ(detail::threadsWithin(8, 2), 2u);
    EXPECT_EQ(detail::threadsWithin(2, 4), 2u);
    EXPECT_EQ(detail::threadsWithin(8, std::nullopt), 8u);
    EXPECT_EQ(detail::threadsWithin(0, std::nullopt), 1u);
    // These two ask the real machine, so only lower bounds can be checked.
    EXPECT_GE(usableThreads(), 1u);
    EXPECT_GT(availableMemory(), 0u);
}

/// The first two processors of this process's affinity mask; nothing where it has fewer.
std::optional<cpu_set_t> twoOfMyProcessors()
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (::sched_getaffinity(0, sizeof mine, &mine) != 0 || CPU_COUNT(&mine) < 2)
        return std::nullopt;
    cpu_set_t two;
    CPU_ZERO(&two);
    // The processors a process may use need not start at 0 or be adjacent: a mask of 3, 5 and 6
    // gives 3 and 5.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    return two;
}

/// The threads of this process now.
std::size_t threadsNow()
{
    // The kernel keeps one folder for each thread in /proc/self/task, so the number of entries is
    // the number of threads, the calling one included.
    return std::size_t(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

TEST(UsableThreadsTest, AProcessHeldToTwoProcessorsHasTwoThreadsAndARunStartsTwo)
{
    // A quota below two CPUs would hold the run under the two threads expected here, so the test
    // is skipped then. Without a quota 2 is assumed, which does not skip.
    const unsigned quota = detail::quotaThreads({}).value_or(2);
    if (quota < 2)
        GTEST_SKIP() << "the cgroup's quota is under two CPUs";
    fixtures::TempDir dir;
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "out");
    std::vector<std::string> pages;
    // Eight pages make four spreads, more than the two threads can take on at once.
    for (int i = 0; i < 8; ++i) {
        pages.push_back("p" + std::to_string(i) + ".png");
        writeImage(fixtures::solid(40, 30, std::uint8_t(i * 30), 0, 0), Format::Png,
                   dir / "src" / pages.back());
    }
    const auto plan = makePlan(dir / "src", pages, {"1a.png", "1b.png", "2a.png", "2b.png"},
                               Binding::Saddle, Direction::Right);

    const auto two = twoOfMyProcessors();
    if (!two)
        GTEST_SKIP() << "this process has fewer than two processors";
    // The affinity is narrowed in a child process, so the other tests keep their processors. A
    // return value of 3 marks a failed system call, and the text goes back through the descriptor.
    const auto [code, text] = fixtures::inChild([&](int report) {
        if (::sched_setaffinity(0, sizeof *two, &*two) != 0)
            return 3;
        RunSettings settings;
        settings.destination = dir / "out";
        // The highest thread count seen at any progress call. The settings leave the number of
        // workers at its default, so the run has to find the limit by itself.
        std::size_t most = 0;
        const auto outcome = runPlan(
            plan, settings, [&](std::size_t, std::size_t) { most = std::max(most, threadsNow()); });
        const std::string said = std::to_string(usableThreads()) + " " + std::to_string(most) +
                                 " " + std::to_string(outcome.written);
        return ::write(report, said.data(), said.size()) == ssize_t(said.size()) ? 0 : 3;
    });
    ASSERT_EQ(code, 0) << text;
    EXPECT_EQ(text, "2 2 4") << "usable threads, the run's threads, spreads written";
}

} // namespace
