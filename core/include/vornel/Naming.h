#pragma once

// Plan: the names of the spread files.

#include "vornel/Image.h"
#include "vornel/Order.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel {

/// The largest zero-padding digit count: keeps every output name well inside the 255 bytes
/// that a file name may hold.
inline constexpr std::int32_t kMaxDigits = 64;

/// The decimal form of number left-padded with "0" to digits characters (no padding when
/// digits is not above the length); throws Error(DigitsOutOfRange) when digits > kMaxDigits.
std::string padNumber(std::int32_t number, std::int32_t digits);

/// How spreads are numbered.
enum class NamingScheme {
    /// Saddle and side stitch: 1a, 1b, 2a…; pouch binding and four-panel layout: 1, 2, 3…
    ByBinding,
    /// Every binding: 1a, 1b, 2a, 2b…
    SheetSides,
};

/// What output names are made of.
struct NameSettings {
    std::string prefix;       ///< the fixed file name, empty for none
    std::int32_t digits = 1;  ///< zero-padding digit count; 1 pads nothing
    std::string extension;    ///< without the dot: "png", "jpg"…; empty gives no "."
    Binding binding = Binding::Saddle;
    NamingScheme scheme = NamingScheme::ByBinding;
};

/// The names of the spreads of pageCount pages, in run order (pageCount / 2 of them).
std::vector<std::string> outputNames(std::size_t pageCount, const NameSettings& settings);

/// The format that an output name's extension selects, ignoring case (.png, .jpg, .jpeg,
/// .bmp, .tif, .tiff); nullopt when no format has that extension.
std::optional<Format> formatForName(std::string_view fileName) noexcept;

} // namespace vornel
