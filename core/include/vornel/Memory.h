#pragma once

// Shared: the memory of large buffers (page files, rows, spreads, encoded bytes).

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace vornel {
namespace detail {

/// The size of the huge pages large buffers are made of.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

/// Memory for bytes bytes, at least 16-byte aligned; throws std::bad_alloc. A large buffer
/// takes whole 2 MiB pieces of address space that the system may back with huge pages: fresh
/// memory is otherwise given 4 KiB at a time, one page fault each, and on virtual machines
/// a fault costs more than filling the page.
void* allocateLarge(std::size_t bytes);
/// Gives back memory from allocateLarge(bytes).
void releaseLarge(void* data, std::size_t bytes) noexcept;

/// Gives back memory from allocateLarge(bytes) when a smart pointer lets it go.
struct LargeRelease {
    std::size_t bytes = 0;
    void operator()(void* data) const noexcept { releaseLarge(data, bytes); }
};

} // namespace detail

/// A standard allocator over allocateLarge, for the vectors that hold large buffers.
template <typename T> class LargeAllocator {
public:
    using value_type = T;

    LargeAllocator() noexcept = default;
    template <typename U> LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(detail::allocateLarge(count * sizeof(T)));
    }
    void deallocate(T* data, std::size_t count) noexcept
    {
        detail::releaseLarge(data, count * sizeof(T));
    }

    template <typename U> friend bool operator==(LargeAllocator, LargeAllocator<U>) noexcept
    {
        return true;
    }
};

/// Bytes of a page file, of decoded rows or of an encoded spread.
using ByteBuffer = std::vector<std::uint8_t, LargeAllocator<std::uint8_t>>;

} // namespace vornel
