#pragma once

// Shared: what this process may use of the machine, threads and memory, as its affinity mask,
// its cgroup's limits and the system's own count allow.

#include <cstdint>

namespace vornel {

/// The threads this process may keep busy at once: the processors of its affinity mask, or its
/// cgroup's CPU quota rounded up where that is lower; at least 1.
unsigned usableThreads() noexcept;

/// The bytes of memory this process may still take: what the system counts as available, or
/// what its cgroup's memory limit leaves where that is lower.
std::uint64_t availableMemory() noexcept;

} // namespace vornel
