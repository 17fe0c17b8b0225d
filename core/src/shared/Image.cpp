// Pictures and their limits, shared by every step of a run.

#include "vornel/Image.h"

namespace vornel {

bool sizeWithinLimit(std::int64_t width, std::int64_t height) noexcept
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           std::uint64_t(width) * std::uint64_t(height) <= kMaxPixels;
}

} // namespace vornel
