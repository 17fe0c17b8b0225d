#pragma once

// Write: JPEGs of bands of a spread's rows joined into the JPEG of the whole spread.

#include <array>
#include <cstdint>
#include <span>

namespace vornel::detail {

/// The restart marker that ends MCU row row (from 0) of a JPEG with one after every MCU row.
std::array<std::uint8_t, 2> restartMarkerAfter(int row) noexcept;

/// Numbers the restart markers in the coded data held by spans, one after the other, on by
/// mcuRowsBefore (modulo 8), for a band that follows that many MCU rows each ended by a marker.
/// A marker's FF may end one span and its number begin the next.
void renumberRestarts(std::span<const std::span<std::uint8_t>> spans, int mcuRowsBefore) noexcept;

} // namespace vornel::detail
