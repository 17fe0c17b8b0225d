#pragma once

// Write: a JPEG file without the stray bytes before its markers, which readers warn of.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vornel::detail {

/// Leaves out of a JPEG file, in place, the bytes that libjpeg skips with a warning on its way
/// from the end of a marker segment to the next marker: any bytes but FF, and FF 00 pairs. All
/// else stays byte for byte, the FF bytes that pad a marker included, and so do stray bytes at
/// the end of coded data, which cannot be told from it. Returns the size of what is kept.
std::size_t leaveOutStrayBytes(std::span<std::uint8_t> jpeg) noexcept;

} // namespace vornel::detail
