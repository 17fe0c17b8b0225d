#pragma once

// The steps of a run, each in its own files: folder -> list (Pages) -> plan (Order, Naming,
// Plan) -> load (Decoder) -> compose (Spread) -> write (Writer) -> run (Run, BackgroundRun).
// This header holds what every step shares: the picture, its limits and the file formats.
// A file includes only files of its own step or of steps before it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornel {

/// The largest number of pixels of a page or a spread (2^28: 16384 × 16384).
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
/// The largest side of a page or a spread: a picture one pixel wide and millions of rows high
/// costs far more per pixel than its pixel count says.
inline constexpr std::int64_t kMaxSide = std::int64_t{1} << 20;
/// The largest side of a JPEG file.
inline constexpr int kMaxJpegSide = 65500;
/// The largest page file that is read.
inline constexpr std::uint64_t kMaxPageFileBytes = std::uint64_t{1} << 30;

/// Whether width × height is a size that a page or spread may have.
bool sizeWithinLimit(std::int64_t width, std::int64_t height) noexcept;

/// An 8-bit RGB picture, rows packed (stride = width × 3).
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* row(int y) const { return pixels.data() + std::size_t(y) * width * 3; }
    std::uint8_t* row(int y) { return pixels.data() + std::size_t(y) * width * 3; }
    friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

/// Load: decodes a page from its bytes, the decoder chosen by the content (PNG, JPEG, BMP, TIFF);
/// transparency is laid over white. Throws Error naming fileName for broken, truncated or
/// oversized content.
RgbImage decodePage(std::span<const std::uint8_t> bytes, const std::string& fileName);

/// Reads and decodes a page file. Throws Error naming the file.
RgbImage loadPage(const std::filesystem::path& file);

/// Spread file formats.
enum class Format { Png, Jpeg, Bmp, Tiff };

} // namespace vornel
