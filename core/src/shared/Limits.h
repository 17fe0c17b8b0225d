#pragma once

// Shared: the limits a process's cgroup sets on its CPU time and memory, and the system's
// available memory, read from the files the kernel shows them in.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vornel::detail {

/// The files a process's limits are read from: the system's own, or a test's fixtures.
struct LimitFiles {
    std::filesystem::path cgroup = "/proc/self/cgroup";
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path memInfo = "/proc/meminfo";
};

/// The threads that the CPU quota of the process's cgroup, or of a cgroup above it, pays for:
/// cgroup v2's cpu.max, or v1's cpu.cfs_quota_us over cpu.cfs_period_us, rounded up and at
/// least 1, the lowest along the way; nothing where no quota is set or none can be read.
std::optional<unsigned> quotaThreads(const LimitFiles& files);

/// The bytes that the memory limit of the process's cgroup, or of a cgroup above it, still
/// leaves: v2's memory.max less memory.current, v1's memory.limit_in_bytes less
/// memory.usage_in_bytes, the lowest along the way; nothing where no limit is set.
std::optional<std::uint64_t> cgroupMemoryLeft(const LimitFiles& files);

/// The system's MemAvailable, in bytes.
std::optional<std::uint64_t> memoryAvailable(const LimitFiles& files);

/// The threads of affinity processors under a quota: the fewer of the two, at least 1.
unsigned threadsWithin(unsigned affinity, std::optional<unsigned> quota) noexcept;

} // namespace vornel::detail
