// Shared: large buffers backed by huge pages where the system offers them.

#include "HugePages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace vornel::detail {
namespace {

/// Below two huge pages a buffer gains little, and may hold none whole.
constexpr std::size_t kSmallestBuffer = std::size_t{4} << 20;

} // namespace

void preferHugePages(void* data, std::size_t bytes) noexcept
{
    if (bytes < kSmallestBuffer)
        return;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = (std::uintptr_t(data) + page - 1) & ~(page - 1);
    const auto end = (std::uintptr_t(data) + bytes) & ~(page - 1);
    // Only advice: where it is refused, the buffer is simply given small pages.
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace vornel::detail
