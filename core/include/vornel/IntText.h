#pragma once

// Before the run: whole numbers typed by the user (gutter, digit count).

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornel {

/// Reads typed text as a whole number: leading blanks, an optional sign, then decimal digits
/// within the 32-bit signed range or hexadecimal digits after "$", "x", "X", "0x" or "0X"
/// (32 bits, two's complement); nothing may follow.
std::optional<std::int32_t> tryReadInt(std::string_view text);

/// As tryReadInt, but throws Error(NotAnInteger) naming the text.
std::int32_t readInt(std::string_view text);

/// As tryReadInt, giving fallback for text that is no whole number.
std::int32_t readIntOr(std::string_view text, std::int32_t fallback) noexcept;

} // namespace vornel
