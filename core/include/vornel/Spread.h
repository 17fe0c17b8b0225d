#pragma once

// Compose: two pages side by side with the gutter between them, on white.

#include "vornel/Image.h"
#include "vornel/Memory.h"
#include "vornel/Plan.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vornel {

namespace detail {
class Crew;
}

/// Where the pages of a spread lie.
struct SpreadGeometry {
    int width = 0;
    int height = 0;
    int rightX = 0; ///< left edge of the right page: left width + gutter
};

/// The geometry of a spread of a left page lw × lh and a right page rw × rh with the gutter
/// between them. Throws Error(SpreadTooNarrow) when the width is not positive and
/// Error(SpreadTooLarge) beyond the pixel limit; fileName names the spread in the error.
SpreadGeometry spreadGeometry(int lw, int lh, int rw, int rh, int gutter,
                              const std::string& fileName);

/// A spread under construction, kept and reused by one worker. Each row holds one spare byte
/// in front of its pixels, so that a PNG row can be filtered in place with its filter byte.
class SpreadBuffer {
public:
    /// Makes the buffer width × height and white, reusing its memory where it suffices.
    void reset(int width, int height);
    /// Makes the buffer width × height, its pixels undefined, reusing its memory.
    void resize(int width, int height);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    std::size_t stride() const noexcept { return stride_; }
    /// Pixel 0 of row y; row(y)[-1] is the spare byte.
    std::uint8_t* row(int y) noexcept { return data_.get() + std::size_t(y) * stride_ + 1; }
    const std::uint8_t* row(int y) const noexcept
    {
        return data_.get() + std::size_t(y) * stride_ + 1;
    }
    /// The whole buffer, spare bytes included.
    std::span<std::uint8_t> raw() noexcept { return {data_.get(), stride_ * std::size_t(height_)}; }
    /// All of its memory: the rows and a little more past them.
    std::span<std::uint8_t> room() noexcept { return {data_.get(), capacity_}; }

    /// A copy of the pixels as a packed picture, for tests and previews.
    RgbImage toImage() const;

private:
    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 1;
    std::size_t capacity_ = 0;
    std::unique_ptr<std::uint8_t[], detail::LargeRelease> data_;
};

/// Reusable memory of one worker: the bytes of both page files and the rows of their
/// decoders. Pages decoded one after the other share the left page's rows.
struct PageScratch {
    ByteBuffer leftBytes;
    ByteBuffer rightBytes;
    ByteBuffer leftRows;
    ByteBuffer rightRows;
};

/// The page files of a spread. A blank page (no file) is white and has the size of the page it
/// faces; when both are blank, the size of the page in blankSize.
struct SpreadFiles {
    std::optional<std::filesystem::path> left;
    std::optional<std::filesystem::path> right;
    std::filesystem::path blankSize;
};

/// What a reader of page sizes gives for a spread's left and right page: a blank page takes the
/// size of the page it faces, or of page 0 when both are blank, as composeSpread gives them.
template <typename SizeOf> auto pageSizes(const PlannedSpread& spread, SizeOf&& sizeOf)
{
    const std::size_t left = spread.left.value_or(spread.right.value_or(0));
    const std::size_t right = spread.right.value_or(spread.left.value_or(0));
    return std::pair(sizeOf(left), sizeOf(right));
}

/// How far the composing of a spread has come, for work that takes its rows as they become final
/// (the encoding of its top while its bottom still decodes). One composing at a time.
class ComposeProgress {
public:
    /// The spread has its size; no row of a page is final yet.
    void sized() noexcept;
    /// The first rows rows of page (0 left, 1 right) are final, or the whole page's with rows
    /// past its height.
    void pageRows(int page, int rows) noexcept;
    /// Composing has failed: waiting ends.
    void failed() noexcept;
    /// Waits until the spread has its size and its first rows rows are final (its geometry
    /// alone with rows 0); false when composing failed.
    bool waitFor(int rows) const noexcept;

private:
    void changed() noexcept;

    std::atomic<bool> sized_{false};
    std::atomic<bool> failed_{false};
    std::array<std::atomic<int>, 2> rows_{};
    /// Counts every change, for waiting threads to sleep on.
    mutable std::atomic<unsigned> changes_{0};
};

/// Loads both pages and composes them into spread: left page at x 0, right page at
/// left width + gutter (covering the left page's last columns when the gutter is negative),
/// both top-aligned and unscaled, white elsewhere. With a crew of more than one thread, pages
/// that do not overlap decode at the same time. Throws Error naming the failing file.
void composeSpread(const SpreadFiles& pages, int gutter, SpreadBuffer& spread, PageScratch& scratch,
                   const std::string& spreadName, detail::Crew* crew = nullptr);

/// Turns the spread 180 degrees in place, for a back printed on a sheet turned over its long
/// edge.
void turnHalfway(SpreadBuffer& spread) noexcept;

/// composeSpread on pictures already decoded.
void composeSpread(const RgbImage& left, const RgbImage& right, int gutter, SpreadBuffer& spread,
                   const std::string& spreadName);

} // namespace vornel
