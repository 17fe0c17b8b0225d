// Shared: the memory of large buffers, in whole huge pages where the system offers them.

#include "vornel/Memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace vornel::detail {
namespace {

/// From this size on a buffer costs fewer faults in one huge page than in small pages.
constexpr std::size_t kLargeBuffer = std::size_t{256} << 10;

// Under AddressSanitizer every buffer stays on the heap, where overruns are caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif

bool large(std::size_t bytes) noexcept
{
    return !kHeapOnly && bytes >= kLargeBuffer;
}

std::size_t wholeHugePages(std::size_t bytes) noexcept
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

} // namespace

void* allocateLarge(std::size_t bytes)
{
    if (!large(bytes))
        return ::operator new(bytes);
    if (bytes > std::size_t(-1) / 2)
        throw std::bad_alloc();
    const std::size_t size = wholeHugePages(bytes);
    // Mapped with a huge page's worth to spare, then cut down to whole aligned huge pages:
    // the system backs only those with huge pages.
    const std::size_t mapped = size + kHugePage;
    void* area =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = std::uintptr_t(area);
    const auto aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        ::munmap(area, aligned - start);
    if (const std::size_t tail = start + mapped - (aligned + size); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    // Only advice: where it is refused, the buffer is simply given small pages.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void releaseLarge(void* data, std::size_t bytes) noexcept
{
    if (!large(bytes)) {
        ::operator delete(data);
        return;
    }
    ::munmap(data, wholeHugePages(bytes));
}

} // namespace vornel::detail
