#pragma once

// Compose: two pages side by side with the gutter between them, on white.

#include "vornel/Image.h"
#include "vornel/Memory.h"
#include "vornel/Plan.h"

#include <algorithm>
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

/// A page as a spread takes it: the size of the whole page and the part of it that shows.
struct PagePart {
    int width = 0;
    int height = 0;
    Half half = Half::Whole;
};

/// Where a page lies in a spread: its column 0 falls on column x, and it shows in columns from
/// to to (past the last) of its first height rows.
struct PagePlace {
    int x = 0;
    int from = 0;
    int to = 0;
    int height = 0;
    friend bool operator==(const PagePlace&, const PagePlace&) = default;
};

/// A spread's geometry, its pages' shown parts side by side, and where each page lies.
struct SpreadLayout {
    SpreadGeometry geometry;
    PagePlace left;
    PagePlace right;
    /// The spread's columns that are the fold once the sheet is folded: the middle of the
    /// gutter, foldTo − foldFrom being 0 or 1.
    int foldFrom = 0;
    int foldTo = 0;
};

/// The layout of a spread of the shown parts of left and right (halves as direction splits
/// them) with the gutter between them, both moved shift pixels toward the fold and cut where
/// the shift takes them across it: the left page ends, and the right one begins, at the middle
/// of the gutter. Throws as spreadGeometry does.
SpreadLayout spreadLayout(const PagePart& left, const PagePart& right, Direction direction,
                          int gutter, int shift, const std::string& fileName);

/// Where the collation mark of a spread lies, in its pixels.
struct MarkRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const MarkRect&, const MarkRect&) = default;
};

/// A short bar across the middle of the gutter, which is the spine once the sheet is folded:
/// a staircase of mark.steps bars fills at most the spread's upper half, step 0 one bar-height
/// below the top edge and each later step a bar-height lower.
MarkRect collationMarkRect(const SpreadLayout& layout, const CollationMark& mark) noexcept;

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

/// The size of a page in pixels.
struct PageSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PageSize&, const PageSize&) = default;
};

/// The page files of a spread and how they lie. A blank page (no file) is white and has the
/// size of the part of the page it faces; when both are blank, the size of the page in
/// blankSize.
struct SpreadFiles {
    std::optional<std::filesystem::path> left;
    std::optional<std::filesystem::path> right;
    std::filesystem::path blankSize;
    Half leftHalf = Half::Whole;
    Half rightHalf = Half::Whole;
    /// Which half of a picture is the wider, as halfColumns splits it.
    Direction direction = Direction::Right;
    /// Creep: both pages moved toward the fold, as spreadLayout places them.
    int shift = 0;
    /// The booklet's usual page size, which every page is given (twice as wide for a picture
    /// shown by halves), each page of another size fitted into it; nullopt keeps every page at
    /// its own size.
    std::optional<PageSize> uniformSize = std::nullopt;
};

/// page scaled to fit inside width × height with its ratio kept, centred on white: averaged
/// over the area each pixel covers where it shrinks, interpolated linearly where it grows. A
/// page of that size is returned as it is. Throws Error(PageTooLarge) beyond the pixel limit.
RgbImage fitIntoPage(const RgbImage& page, int width, int height);

/// The size a page is given among pages made the usual size: that size, or twice its width for
/// a two-page picture shown by halves.
inline PageSize uniformSizeOf(PageSize usual, bool halves) noexcept
{
    return halves ? PageSize{usual.width * 2, usual.height} : usual;
}

/// uniformSizeOf for page of plan, shown by halves where the plan splits it; nullopt without a
/// usual size.
inline std::optional<PageSize> uniformSizeOf(const Plan& plan, std::size_t page,
                                             std::optional<PageSize> usual)
{
    if (!usual)
        return std::nullopt;
    return uniformSizeOf(*usual, std::ranges::find(plan.split, page) != plan.split.end());
}

namespace detail {

template <typename Size> std::optional<PagePart> partOf(const Size& size, Half half)
{
    if constexpr (requires { size.has_value(); }) {
        if (!size)
            return std::nullopt;
        return PagePart{size->width, size->height, half};
    } else {
        return PagePart{size.width, size.height, half};
    }
}

} // namespace detail

/// The parts of a spread's left and right page, given those of the pages that are not blank: a
/// blank page is as large as the part of the page it faces, whole, or is bothBlank when both
/// are blank.
std::array<PagePart, 2> spreadParts(const std::optional<PagePart>& left,
                                    const std::optional<PagePart>& right, const PagePart& bothBlank,
                                    Direction direction) noexcept;

/// The parts of a spread's left and right page as composeSpread makes them, sizeOf(page) giving
/// a page's size (a width and a height, or an optional of them that is empty when not known; a
/// blank page takes page 0 when both are blank); nothing when a size is not known.
template <typename SizeOf>
std::optional<std::array<PagePart, 2>> pageParts(const PlannedSpread& spread, Direction direction,
                                                 SizeOf&& sizeOf)
{
    auto part = [&](PageSlot page, Half half) {
        return page ? detail::partOf(sizeOf(*page), half) : std::nullopt;
    };
    const auto left = part(spread.left, spread.leftHalf);
    const auto right = part(spread.right, spread.rightHalf);
    if ((spread.left && !left) || (spread.right && !right))
        return std::nullopt;
    PagePart bothBlank;
    if (!left && !right) {
        const auto first = detail::partOf(sizeOf(std::size_t{0}), Half::Whole);
        if (!first)
            return std::nullopt;
        bothBlank = *first;
    }
    return spreadParts(left, right, bothBlank, direction);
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
/// both top-aligned and unscaled, white elsewhere; halves and creep as spreadLayout places them.
/// With a crew of more than one thread, pages that do not overlap decode at the same time.
/// Gives the layout; throws Error naming the failing file.
SpreadLayout composeSpread(const SpreadFiles& pages, int gutter, SpreadBuffer& spread,
                           PageScratch& scratch, const std::string& spreadName,
                           detail::Crew* crew = nullptr);

/// Turns the spread 180 degrees in place, for a back printed on a sheet turned over its long
/// edge.
void turnHalfway(SpreadBuffer& spread) noexcept;

/// Draws the collation mark of a spread of layout in black.
void drawCollationMark(SpreadBuffer& spread, const SpreadLayout& layout,
                       const CollationMark& mark) noexcept;

/// composeSpread on pictures already decoded.
void composeSpread(const RgbImage& left, const RgbImage& right, int gutter, SpreadBuffer& spread,
                   const std::string& spreadName);

} // namespace vornel
