// Write: JPEGs of bands of a spread's rows joined into the JPEG of the whole spread.

#include "write/JpegJoin.h"

#include <cstring>

namespace vornel::detail {

namespace {

constexpr std::uint8_t kRestart0 = 0xD0;

void numberOn(std::uint8_t& marker, int by) noexcept
{
    if (marker >= kRestart0 && marker < kRestart0 + 8)
        marker = std::uint8_t(kRestart0 + (marker - kRestart0 + by) % 8);
}

} // namespace

std::array<std::uint8_t, 2> restartMarkerAfter(int row) noexcept
{
    return {0xFF, std::uint8_t(kRestart0 + row % 8)};
}

void renumberRestarts(std::span<const std::span<std::uint8_t>> spans, int mcuRowsBefore) noexcept
{
    // In coded data an FF is followed by 00 unless it begins a marker.
    bool afterFF = false;
    for (const auto span : spans) {
        if (span.empty())
            continue;
        std::uint8_t* at = span.data();
        std::uint8_t* const end = at + span.size();
        if (afterFF)
            numberOn(*at++, mcuRowsBefore);
        afterFF = false;
        while (at < end) {
            at = static_cast<std::uint8_t*>(std::memchr(at, 0xFF, std::size_t(end - at)));
            if (!at)
                break;
            if (++at == end)
                afterFF = true;
            else
                numberOn(*at++, mcuRowsBefore);
        }
    }
}

} // namespace vornel::detail
