#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

/// The benchmark's pages: A4 at 300 dpi.
inline constexpr int kPageWidth = 2480;
inline constexpr int kPageHeight = 3508;
/// A booklet of 64 pages: 16 sheets, 32 spreads.
inline constexpr int kPageCount = 64;

/// The two page sets, each a folder of its own: comic pages dense with ink and tone, and flat
/// pages, mostly white paper with line art and lettering.
inline constexpr std::string_view kComicSet = "comic";
inline constexpr std::string_view kFlatSet = "flat";

/// Bytes of one page and of one spread of two pages side by side, as 8-bit RGB.
inline constexpr std::uint64_t kPageBytes = std::uint64_t{kPageWidth} * kPageHeight * 3;
inline constexpr std::uint64_t kSpreadBytes = 2 * kPageBytes;

/// The file name of page number (from 1) with extension ("png", "jpg"): "001.png".
inline std::string pageFileName(int number, std::string_view extension)
{
    std::string name = std::to_string(number);
    name.insert(0, name.size() < 3 ? 3 - name.size() : 0, '0');
    return name + "." + std::string(extension);
}

} // namespace bench
