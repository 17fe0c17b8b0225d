// Before the run: whole numbers typed by the user (gutter, digit count).

#include "vornel/IntText.h"

#include "vornel/Error.h"

#include <limits>
#include <string>

namespace vornel {
namespace {

// Turns typed text into a signed 32-bit number. tryReadInt() strips leading spaces and one sign,
// then lets the prefix choose between hexadecimal and decimal digits; either reader gives nothing
// for empty, foreign or too large input. readInt() turns that into a thrown Error, readIntOr()
// into the fallback.
int hexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint32_t> readHex(std::string_view digits) noexcept
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + unsigned(d);
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit sum cannot wrap however long the text is.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> readDecimal(std::string_view digits, bool negative) noexcept
{
    if (digits.empty())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" is read, "2147483648" is refused.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? 0 - value : value);
}

} // namespace

std::optional<std::int32_t> tryReadInt(std::string_view text)
{
    std::size_t i = 0;
    // Spaces are skipped only here: one after the sign or the digits makes the text unreadable.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view rest = text.substr(i);
    std::size_t prefix = 0;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        prefix = 1;
    else if (rest.starts_with("0x") || rest.starts_with("0X"))
        prefix = 2;
    if (prefix == 0)
        return readDecimal(rest, negative);
    const auto value = readHex(rest.substr(prefix));
    if (!value)
        return std::nullopt;
    // Hexadecimal text is a 32-bit pattern read as two's complement; the sign negates it.
    const std::uint32_t bits = negative ? 0u - *value : *value;
    // "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1.
    return static_cast<std::int32_t>(bits);
}

std::int32_t readInt(std::string_view text)
{
    if (const auto value = tryReadInt(text))
        return *value;
    throw Error(ErrorKind::NotAnInteger, std::string(text));
}

std::int32_t readIntOr(std::string_view text, std::int32_t fallback) noexcept
{
    return tryReadInt(text).value_or(fallback);
}

} // namespace vornel
