// Shared: what this process may use of the machine, threads and memory, as its affinity mask,
// its cgroup's limits and the system's own count allow.

#include "vornel/Machine.h"

#include "shared/Limits.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace vornel {
namespace detail {
namespace {

namespace fs = std::filesystem;

/// The unified hierarchy of cgroup v2, which has no controller name of its own.
constexpr std::string_view kUnified;
/// A v1 memory limit this high is the kernel's way of setting none.
constexpr std::uint64_t kNoMemoryLimit = std::uint64_t{1} << 62;
/// The most processors an affinity mask is asked for.
constexpr int kMaxProcessors = 1 << 16;

std::optional<std::string> firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    return line;
}

std::optional<std::uint64_t> wholeNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> numberIn(const fs::path& file)
{
    const auto line = firstLine(file);
    return line ? wholeNumber(*line) : std::nullopt;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos)
            return parts;
        at = end + 1;
    }
}

bool lists(std::string_view commaList, std::string_view name)
{
    const auto names = split(commaList, ',');
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// A path as the mount table writes it, with space, tab, newline and backslash as octal escapes.
std::string unescaped(std::string_view field)
{
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4) {
            int value = 0;
            const auto digits = field.substr(i + 1, 3);
            if (std::from_chars(digits.data(), digits.data() + 3, value, 8).ptr ==
                digits.data() + 3) {
                path.push_back(char(value));
                i += 3;
                continue;
            }
        }
        path.push_back(field[i]);
    }
    return path;
}

/// The process's cgroup in the hierarchy of controller, as /proc/self/cgroup names it.
std::optional<std::string> cgroupOf(const fs::path& cgroupFile, std::string_view controller)
{
    std::ifstream in(cgroupFile);
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string_view view(line);
        const auto id = view.substr(0, first);
        const auto controllers = view.substr(first + 1, second - first - 1);
        const bool found =
            controller.empty() ? id == "0" && controllers.empty() : lists(controllers, controller);
        if (found)
            return line.substr(second + 1);
    }
    return std::nullopt;
}

/// Where a cgroup hierarchy is mounted: the cgroup shown at the mount point, and the point.
struct CgroupMount {
    fs::path root;
    fs::path point;
};

std::optional<CgroupMount> mountOf(const fs::path& mountInfo, std::string_view controller)
{
    std::ifstream in(mountInfo);
    for (std::string line; std::getline(in, line);) {
        // ID, parent, device, root, mount point, options, optional fields, "-", type, source,
        // super options.
        const auto fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 6 || fields.end() - dash < 4)
            continue;
        const std::string_view type = dash[1];
        const bool found =
            controller.empty() ? type == "cgroup2" : type == "cgroup" && lists(dash[3], controller);
        if (found)
            return CgroupMount{unescaped(fields[3]), unescaped(fields[4])};
    }
    return std::nullopt;
}

/// The folders of the process's cgroup and of each cgroup above it that the mount shows,
/// nearest first; none where the hierarchy is not mounted.
std::vector<fs::path> cgroupFolders(const LimitFiles& files, std::string_view controller)
{
    const auto cgroup = cgroupOf(files.cgroup, controller);
    const auto mount = cgroup ? mountOf(files.mountInfo, controller) : std::nullopt;
    if (!mount)
        return {};
    // A cgroup that is the mount's root, or outside it, is the one the mount point stands for,
    // as in a container that sees only its own cgroup.
    const fs::path point = mount->point.lexically_normal();
    const fs::path below = fs::path(*cgroup).lexically_relative(mount->root);
    const bool outside = below.empty() || below == "." || *below.begin() == "..";
    std::vector<fs::path> folders;
    for (fs::path folder = outside ? point : (point / below).lexically_normal();;
         folder = folder.parent_path()) {
        folders.push_back(folder);
        if (folder == point || folder == folder.parent_path())
            return folders;
    }
}

template <typename Value>
std::optional<Value> lowest(std::optional<Value> a, std::optional<Value> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

/// The threads that cpu.max ("max 100000" or "200000 100000") pays for.
std::optional<unsigned> threadsOfCpuMax(const fs::path& file)
{
    const auto line = firstLine(file);
    if (!line)
        return std::nullopt;
    const auto parts = split(*line, ' ');
    if (parts.size() != 2)
        return std::nullopt;
    const auto quota = wholeNumber(parts[0]);
    const auto period = wholeNumber(parts[1]);
    if (!quota || !period || *period == 0)
        return std::nullopt;
    return unsigned(std::clamp<std::uint64_t>((*quota + *period - 1) / *period, 1, ~0u));
}

/// The threads that cfs_quota_us over cfs_period_us pays for; a quota of -1 sets none.
std::optional<unsigned> threadsOfCfsQuota(const fs::path& folder)
{
    const auto quota = numberIn(folder / "cpu.cfs_quota_us");
    const auto period = numberIn(folder / "cpu.cfs_period_us");
    if (!quota || !period || *period == 0)
        return std::nullopt;
    return unsigned(std::clamp<std::uint64_t>((*quota + *period - 1) / *period, 1, ~0u));
}

/// What a memory limit leaves beside the memory used, where the limit is set.
std::optional<std::uint64_t> memoryLeft(const fs::path& limitFile, const fs::path& usageFile)
{
    const auto limit = numberIn(limitFile);
    if (!limit || *limit >= kNoMemoryLimit)
        return std::nullopt;
    return *limit - std::min(*limit, numberIn(usageFile).value_or(0));
}

unsigned affinityThreads() noexcept
{
    for (int processors = 1024; processors <= kMaxProcessors; processors *= 2) {
        const std::size_t bytes = CPU_ALLOC_SIZE(processors);
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(
            CPU_ALLOC(processors), [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set)
            break;
        if (::sched_getaffinity(0, bytes, set.get()) == 0)
            return unsigned(std::max(1, CPU_COUNT_S(bytes, set.get())));
        if (errno != EINVAL)
            break;
    }
    return unsigned(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

} // namespace

std::optional<unsigned> quotaThreads(const LimitFiles& files)
{
    std::optional<unsigned> threads;
    for (const auto& folder : cgroupFolders(files, kUnified))
        threads = lowest(threads, threadsOfCpuMax(folder / "cpu.max"));
    for (const auto& folder : cgroupFolders(files, "cpu"))
        threads = lowest(threads, threadsOfCfsQuota(folder));
    return threads;
}

std::optional<std::uint64_t> cgroupMemoryLeft(const LimitFiles& files)
{
    std::optional<std::uint64_t> left;
    for (const auto& folder : cgroupFolders(files, kUnified))
        left = lowest(left, memoryLeft(folder / "memory.max", folder / "memory.current"));
    for (const auto& folder : cgroupFolders(files, "memory"))
        left = lowest(
            left, memoryLeft(folder / "memory.limit_in_bytes", folder / "memory.usage_in_bytes"));
    return left;
}

std::optional<std::uint64_t> memoryAvailable(const LimitFiles& files)
{
    std::ifstream in(files.memInfo);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name, unit;
        std::uint64_t kib = 0;
        if (fields >> name >> kib >> unit && name == "MemAvailable:" && unit == "kB")
            return kib * 1024;
    }
    return std::nullopt;
}

unsigned threadsWithin(unsigned affinity, std::optional<unsigned> quota) noexcept
{
    return std::max(1u, quota ? std::min(affinity, *quota) : affinity);
}

} // namespace detail

unsigned usableThreads() noexcept
{
    const unsigned affinity = detail::affinityThreads();
    try {
        return detail::threadsWithin(affinity, detail::quotaThreads({}));
    } catch (const std::exception&) {
        return detail::threadsWithin(affinity, std::nullopt);
    }
}

std::uint64_t availableMemory() noexcept
{
    const auto free = std::uint64_t(std::max(0L, ::sysconf(_SC_AVPHYS_PAGES))) *
                      std::uint64_t(std::max(1L, ::sysconf(_SC_PAGESIZE)));
    try {
        const detail::LimitFiles files;
        const auto system = detail::memoryAvailable(files).value_or(free);
        return detail::lowest(std::optional(system), detail::cgroupMemoryLeft(files)).value();
    } catch (const std::exception&) {
        return free;
    }
}

} // namespace vornel
