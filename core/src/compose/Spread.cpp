// Compose: two pages side by side with the gutter between them, on white.

#include "vornel/Spread.h"

#include "compose/Composer.h"
#include "compose/Fit.h"
#include "load/Decoder.h"
#include "load/FileBytes.h"
#include "shared/Crew.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vornel {
namespace {

/// Past a spread's rows: a page stored at the end of its memory rows a byte longer than its
/// part of a spread row, and the margin keeps the last of them clear of where it goes.
constexpr std::size_t kRoomMargin = 64;

/// Copies a page row into a spread row where place shows it: place.x is where the page's
/// column 0 falls, which may lie left of the spread or leave columns past its right edge.
void copyPlaced(std::uint8_t* spreadRow, const PagePlace& place, const std::uint8_t* pageRow,
                int pageWidth)
{
    const int from = std::max(0, place.from - place.x);
    const int to = std::min(pageWidth, place.to - place.x);
    const int x = place.x;
    if (from < to && pageRow + std::size_t(from) * 3 != spreadRow + std::size_t(x + from) * 3)
        std::memcpy(spreadRow + std::size_t(x + from) * 3, pageRow + std::size_t(from) * 3,
                    std::size_t(to - from) * 3);
}

/// Columns [from, to) of a spread row.
struct Span {
    int from = 0;
    int to = 0;
};

/// Whitens what the pages leave uncovered: the gutter, the area below the lower page and what
/// creep moved the pages away from. The pages' own pixels are written once, by their decoders,
/// and never filled first.
void whitenUncoveredRow(std::uint8_t* row, int y, int width, const PagePlace& left,
                        const PagePlace* right)
{
    Span covered[2];
    int count = 0;
    if (y < left.height && left.from < left.to)
        covered[count++] = {left.from, left.to};
    if (right && y < right->height && right->from < right->to)
        covered[count++] = {right->from, right->to};
    if (count == 2 && covered[1].from < covered[0].from)
        std::swap(covered[0], covered[1]);
    int x = 0;
    for (int i = 0; i < count; ++i) {
        if (covered[i].from > x)
            std::memset(row + std::size_t(x) * 3, 0xFF, std::size_t(covered[i].from - x) * 3);
        x = std::max(x, covered[i].to);
    }
    if (x < width)
        std::memset(row + std::size_t(x) * 3, 0xFF, std::size_t(width - x) * 3);
}

void whitenUncovered(SpreadBuffer& spread, const SpreadGeometry& geometry, const PagePlace& left,
                     const PagePlace* right)
{
    for (int y = 0; y < geometry.height; ++y)
        whitenUncoveredRow(spread.row(y), y, geometry.width, left, right);
}

/// Sets columns [from, to) of a spread row width pixels wide, clipped to it, to value.
void fillColumns(std::uint8_t* row, int from, int to, int width, std::uint8_t value)
{
    from = std::max(from, 0);
    to = std::min(to, width);
    if (from < to)
        std::memset(row + std::size_t(from) * 3, value, std::size_t(to - from) * 3);
}

void whitenColumns(std::uint8_t* row, int from, int to, int width)
{
    fillColumns(row, from, to, width, 0xFF);
}

/// Draws the rows of a collation mark's bar that fall in spread rows [first, end); row(y) is
/// where spread row y is.
template <typename Row>
void drawMarkRows(const MarkRect& rect, int width, int first, int end, Row row)
{
    for (int y = std::max(first, rect.y); y < std::min(end, rect.y + rect.height); ++y)
        fillColumns(row(y), rect.x, rect.x + rect.width, width, 0);
}

/// Opens a page file for decoding, its bytes kept in bytes, at the size every page is given
/// where they are made the usual size.
std::unique_ptr<detail::PageDecoder> openPageFile(const std::filesystem::path& file,
                                                  ByteBuffer& bytes, ByteBuffer& rows,
                                                  std::optional<PageSize> usual, Half half)
{
    detail::readFileBytes(file, bytes);
    auto page = detail::openPage(bytes, file.string(), rows);
    if (!usual)
        return page;
    return detail::fitPage(std::move(page), uniformSizeOf(*usual, half != Half::Whole));
}

/// Whitens width pixels from column x, clipped to the spread, in rows firstRow to height.
void whiten(SpreadBuffer& spread, const SpreadGeometry& geometry, int x, int width, int height,
            int firstRow = 0)
{
    for (int y = firstRow; y < height; ++y)
        whitenColumns(spread.row(y), x, x + width, geometry.width);
}

/// Whitens what place shows of a blank page.
void whiten(SpreadBuffer& spread, const SpreadGeometry& geometry, const PagePlace& place)
{
    whiten(spread, geometry, place.from, place.to - place.from, place.height);
}

int floorHalf(int value)
{
    return value >= 0 ? value / 2 : -((1 - value) / 2);
}

/// Whether a decoder may write the page's rows straight to place: all of each row shows there.
bool showsWholeRows(const PagePlace& place, int pageWidth)
{
    return place.from == place.x && place.to == place.x + pageWidth;
}

} // namespace

SpreadGeometry spreadGeometry(int lw, int lh, int rw, int rh, int gutter,
                              const std::string& fileName)
{
    const std::int64_t width = std::int64_t(lw) + gutter + rw;
    const std::int64_t height = std::max(lh, rh);
    if (width <= 0)
        throw Error(ErrorKind::SpreadTooNarrow, fileName, Cause::NoWidth)
            .withSize(width, height)
            .withNumbers(gutter);
    if (!sizeWithinLimit(width, height))
        throw Error(ErrorKind::SpreadTooLarge, fileName, Cause::PixelLimit).withSize(width, height);
    return {int(width), int(height), int(std::int64_t(lw) + gutter)};
}

std::array<PagePart, 2> spreadParts(const std::optional<PagePart>& left,
                                    const std::optional<PagePart>& right, const PagePart& bothBlank,
                                    Direction direction) noexcept
{
    auto facing = [direction](const PagePart& page) {
        return PagePart{halfColumns(page.width, page.half, direction).width, page.height,
                        Half::Whole};
    };
    if (!left && !right)
        return {bothBlank, bothBlank};
    return {left ? *left : facing(*right), right ? *right : facing(*left)};
}

SpreadLayout spreadLayout(const PagePart& left, const PagePart& right, Direction direction,
                          int gutter, int shift, const std::string& fileName)
{
    const ColumnSpan leftPart = halfColumns(left.width, left.half, direction);
    const ColumnSpan rightPart = halfColumns(right.width, right.half, direction);
    SpreadLayout layout;
    layout.geometry = spreadGeometry(leftPart.width, left.height, rightPart.width, right.height,
                                     gutter, fileName);
    const SpreadGeometry& geometry = layout.geometry;
    layout.foldFrom = leftPart.width + floorHalf(gutter);
    layout.foldTo = geometry.rightX - floorHalf(gutter);
    // Only a shift is cut at the fold: without one, a negative gutter lets the right page cover
    // the left one's last columns.
    const bool cut = shift > 0;
    const int leftFrom = shift;
    const int rightFrom = geometry.rightX - shift;
    layout.left = {leftFrom - leftPart.from, std::max(leftFrom, 0),
                   std::min(leftFrom + leftPart.width, cut ? layout.foldFrom : geometry.width),
                   left.height};
    layout.right = {rightFrom - rightPart.from, std::max(rightFrom, cut ? layout.foldTo : 0),
                    std::min(rightFrom + rightPart.width, geometry.width), right.height};
    layout.left.to = std::min(layout.left.to, geometry.width);
    return layout;
}

MarkRect collationMarkRect(const SpreadLayout& layout, const CollationMark& mark) noexcept
{
    const int height = layout.geometry.height;
    const auto steps = std::int64_t(std::max<std::size_t>(mark.steps, 1));
    const int bar =
        int(std::max<std::int64_t>(1, height / std::max<std::int64_t>(2 * (steps + 1), 40)));
    const int width = std::max(2, bar / 2);
    const int x = (layout.foldFrom + layout.foldTo - width) / 2;
    const auto y = std::int64_t(bar) * (1 + std::int64_t(std::min<std::size_t>(mark.step, steps)));
    return {x, int(std::min<std::int64_t>(y, height)), width, bar};
}

void drawCollationMark(SpreadBuffer& spread, const SpreadLayout& layout,
                       const CollationMark& mark) noexcept
{
    drawMarkRows(collationMarkRect(layout, mark), spread.width(), 0, spread.height(),
                 [&](int y) { return spread.row(y); });
}

void SpreadBuffer::reset(int width, int height)
{
    resize(width, height);
    std::memset(data_.get(), 0xFF, stride_ * std::size_t(height_));
}

void SpreadBuffer::resize(int width, int height)
{
    if (!sizeWithinLimit(width, height))
        throw Error(ErrorKind::SpreadTooLarge, {}, Cause::PixelLimit).withSize(width, height);
    const std::size_t stride = std::size_t(width) * 3 + 1;
    const std::size_t bytes = stride * std::size_t(height);
    if (bytes > capacity_) {
        data_.reset();
        capacity_ = 0;
        const std::size_t capacity = bytes + kRoomMargin;
        data_ = {static_cast<std::uint8_t*>(detail::allocateLarge(capacity)),
                 detail::LargeRelease{capacity}};
        capacity_ = capacity;
    }
    width_ = width;
    height_ = height;
    stride_ = stride;
}

RgbImage SpreadBuffer::toImage() const
{
    RgbImage image;
    image.width = width_;
    image.height = height_;
    image.pixels.resize(std::size_t(width_) * std::size_t(height_) * 3);
    for (int y = 0; y < height_; ++y)
        std::memcpy(image.row(y), row(y), std::size_t(width_) * 3);
    return image;
}

void ComposeProgress::sized() noexcept
{
    sized_.store(true, std::memory_order_release);
    changed();
}

void ComposeProgress::pageRows(int page, int rows) noexcept
{
    rows_[std::size_t(page)].store(rows, std::memory_order_release);
    changed();
}

void ComposeProgress::failed() noexcept
{
    failed_.store(true, std::memory_order_release);
    changed();
}

void ComposeProgress::changed() noexcept
{
    changes_.fetch_add(1, std::memory_order_release);
    changes_.notify_all();
}

bool ComposeProgress::waitFor(int rows) const noexcept
{
    for (;;) {
        const unsigned seen = changes_.load(std::memory_order_acquire);
        if (failed_.load(std::memory_order_acquire))
            return false;
        if (sized_.load(std::memory_order_acquire) &&
            std::min(rows_[0].load(std::memory_order_acquire),
                     rows_[1].load(std::memory_order_acquire)) >= rows)
            return true;
        changes_.wait(seen, std::memory_order_acquire);
    }
}

namespace detail {

SpreadPages openSpreadPages(const SpreadFiles& pages, int gutter, PageScratch& scratch, bool apart,
                            const std::string& spreadName)
{
    SpreadPages opened;
    opened.leftBlank = !pages.left;
    auto& rightRows = apart ? scratch.rightRows : scratch.leftRows;
    const auto uniform = pages.uniformSize;
    opened.left = pages.left ? openPageFile(*pages.left, scratch.leftBytes, scratch.leftRows,
                                            uniform, pages.leftHalf)
                             : nullptr;
    opened.right = pages.right ? openPageFile(*pages.right, scratch.rightBytes, rightRows, uniform,
                                              pages.rightHalf)
                               : nullptr;
    if (!opened.left && !opened.right)
        opened.left = openPageFile(pages.blankSize, scratch.leftBytes, scratch.leftRows, uniform,
                                   Half::Whole);
    // A blank page takes the size of the part of the page it faces.
    auto part = [](const std::unique_ptr<PageDecoder>& page, Half half) {
        const PageHeader header = page->header();
        return PagePart{header.width, header.height, half};
    };
    const auto& either = opened.left ? opened.left : opened.right;
    const auto parts = spreadParts(
        pages.left ? std::optional(part(opened.left, pages.leftHalf)) : std::nullopt,
        opened.right ? std::optional(part(opened.right, pages.rightHalf)) : std::nullopt,
        part(either, Half::Whole), pages.direction);
    opened.layout =
        spreadLayout(parts[0], parts[1], pages.direction, gutter, pages.shift, spreadName);
    opened.l = either->header();
    opened.r = opened.right ? opened.right->header() : opened.l;
    return opened;
}

SpreadComposer::SpreadComposer(const SpreadFiles& pages, int gutter, SpreadBuffer& spread,
                               PageScratch& scratch, const std::string& spreadName, bool apart,
                               ComposeProgress* progress)
    : spread_(spread), progress_(progress)
{
    try {
        SpreadPages opened = openSpreadPages(pages, gutter, scratch, apart, spreadName);
        left_ = std::move(opened.left);
        right_ = std::move(opened.right);
        leftBlank_ = opened.leftBlank;
        l_ = opened.l;
        r_ = opened.r;
        layout_ = opened.layout;
        geometry_ = layout_.geometry;
        spread.resize(geometry_.width, geometry_.height);
    } catch (...) {
        if (progress)
            progress->failed();
        throw;
    }
    whitenUncovered(spread, geometry_, layout_.left, right_ ? &layout_.right : nullptr);
    // Where the pages overlap, the right one must be drawn last.
    apart_ = apart && layout_.left.to <= layout_.right.from;
    const bool plain =
        pages.leftHalf == Half::Whole && pages.rightHalf == Half::Whole && pages.shift == 0;
    if (plain && apart_ && left_ && right_ && l_.height == geometry_.height &&
        r_.height == geometry_.height && geometry_.rightX + r_.width == geometry_.width)
        offerLeftRoom();
    if (progress)
        progress->sized();
}

void SpreadComposer::offerLeftRoom()
{
    const auto room = spread_.room();
    const std::size_t stored = left_->offerRoom(room);
    if (stored == 0)
        return;
    const std::int64_t height = geometry_.height;
    const auto stride = std::int64_t(spread_.stride());
    const auto row = std::int64_t(stored) / height;
    const std::int64_t start = std::int64_t(room.size() - stored);
    // Row y goes to [y·stride + 1, y·stride + row) and is stored from start + y·row on: each
    // must end before its stored form begins. The margin between them changes linearly with
    // y, so the first and last rows decide.
    auto clear = [&](std::int64_t y) { return y * stride + row <= start + y * row; };
    if (std::int64_t(stored) % height != 0 || row != std::int64_t(l_.width) * 3 + 1 || !clear(0) ||
        !clear(height - 1)) {
        left_->offerRoom({});
        return;
    }
    storedStart_ = start;
    storedRow_ = row;
}

void SpreadComposer::awaitRoomForRight(int y)
{
    if (storedRow_ == 0)
        return;
    const std::int64_t end = std::int64_t(y + 1) * std::int64_t(spread_.stride());
    if (end <= storedStart_)
        return;
    const std::int64_t needed = (end - storedStart_ + storedRow_ - 1) / storedRow_;
    for (int done = leftRows_.load(std::memory_order_acquire); done < needed;
         done = leftRows_.load(std::memory_order_acquire))
        leftRows_.wait(done, std::memory_order_acquire);
}

void SpreadComposer::leftDelivered(int rows) noexcept
{
    if (storedRow_ == 0)
        return;
    leftRows_.store(rows, std::memory_order_release);
    leftRows_.notify_all();
}

void SpreadComposer::decode(std::size_t task)
{
    try {
        if (task == 0)
            makeLeft();
        if (task == 1 ? apart_ : !apart_)
            makeRight();
    } catch (...) {
        if (progress_)
            progress_->failed();
        throw;
    }
}

void SpreadComposer::makeLeft()
{
    RowReporter reporter(progress_, 0);
    if (leftBlank_) {
        whiten(spread_, geometry_, layout_.left);
        reporter.done(geometry_.height);
        return;
    }
    // However the page ends, the right page no longer waits for it.
    struct Released {
        SpreadComposer& composer;
        ~Released() { composer.leftDelivered(std::numeric_limits<int>::max()); }
    } released{*this};
    // Rows whose gutter the stored page covered are final once it is white again.
    const int gutter = geometry_.rightX - l_.width;
    const int firstStoredRow = int(storedStart_ / std::int64_t(spread_.stride()));
    const int reported = storedRow_ != 0 && gutter > 0 ? firstStoredRow : geometry_.height;
    // A page that shows whole inside the spread is decoded straight into it.
    if (showsWholeRows(layout_.left, l_.width))
        left_->setRowTarget(
            [this](int y) { return spread_.row(y) + std::size_t(layout_.left.x) * 3; });
    left_->decode([&](int y, const std::uint8_t* rgb) {
        copyPlaced(spread_.row(y), layout_.left, rgb, l_.width);
        leftDelivered(y + 1);
        if (y < reported)
            reporter.delivered(y);
    });
    if (reported < geometry_.height)
        whiten(spread_, geometry_, l_.width, gutter, geometry_.height, firstStoredRow);
    reporter.done(geometry_.height);
}

void SpreadComposer::makeRight()
{
    RowReporter reporter(progress_, 1);
    if (!right_) {
        // A blank right page still covers the left page's last columns under a negative gutter.
        whiten(spread_, geometry_, layout_.right);
        reporter.done(geometry_.height);
        return;
    }
    // Rows that reach into where the left page is stored wait until it has left them.
    if (showsWholeRows(layout_.right, r_.width))
        right_->setRowTarget([this](int y) {
            awaitRoomForRight(y);
            return spread_.row(y) + std::size_t(layout_.right.x) * 3;
        });
    right_->decode([&](int y, const std::uint8_t* rgb) {
        awaitRoomForRight(y);
        copyPlaced(spread_.row(y), layout_.right, rgb, r_.width);
        reporter.delivered(y);
    });
    reporter.done(geometry_.height);
}

SpreadStrips::SpreadStrips(const SpreadFiles& pages, int gutter, PageScratch& scratch,
                           const std::string& spreadName, std::optional<CollationMark> mark)
    : pages_(openSpreadPages(pages, gutter, scratch, true, spreadName))
{
    if (mark)
        mark_ = collationMarkRect(pages_.layout, *mark);
}

bool SpreadStrips::rowByRow() const noexcept
{
    return (pages_.leftBlank || pages_.left->readsRowByRow()) &&
           (!pages_.right || pages_.right->readsRowByRow());
}

bool SpreadStrips::apart() const noexcept
{
    return pages_.layout.left.to <= pages_.layout.right.from;
}

void SpreadStrips::fill(int first, int count, SpreadBuffer& buffer, int at)
{
    fill(Part::Left, first, count, buffer, at);
    fill(Part::Right, first, count, buffer, at);
    mark(first, count, buffer, at);
}

void SpreadStrips::fill(Part part, int first, int count, SpreadBuffer& buffer, int at)
{
    const SpreadLayout& layout = pages_.layout;
    const int width = layout.geometry.width;
    auto draw = [&](int y, std::uint8_t* row, const std::unique_ptr<PageDecoder>& page, bool blank,
                    const PagePlace& place, int pageWidth) {
        if (y >= place.height)
            return;
        if (blank) {
            whitenColumns(row, place.from, place.to, width);
            return;
        }
        std::uint8_t* target =
            showsWholeRows(place, pageWidth) ? row + std::size_t(place.x) * 3 : nullptr;
        copyPlaced(row, place, page->nextRow(target), pageWidth);
    };
    for (int y = first; y < first + count; ++y) {
        std::uint8_t* row = buffer.row(at + y - first);
        if (part == Part::Left) {
            whitenUncoveredRow(row, y, width, layout.left, pages_.right ? &layout.right : nullptr);
            draw(y, row, pages_.left, pages_.leftBlank, layout.left, pages_.l.width);
        } else {
            draw(y, row, pages_.right, !pages_.right, layout.right, pages_.r.width);
        }
    }
}

void SpreadStrips::mark(int first, int count, SpreadBuffer& buffer, int at) const
{
    if (mark_)
        drawMarkRows(*mark_, pages_.layout.geometry.width, first, first + count,
                     [&](int y) { return buffer.row(at + y - first); });
}

} // namespace detail

SpreadLayout composeSpread(const SpreadFiles& pages, int gutter, SpreadBuffer& spread,
                           PageScratch& scratch, const std::string& spreadName, detail::Crew* crew)
{
    detail::SpreadComposer composer(pages, gutter, spread, scratch, spreadName,
                                    crew && crew->threads() > 1, nullptr);
    if (composer.apart())
        crew->run(2, [&](std::size_t page) { composer.decode(page); });
    else
        composer.decode(0);
    return composer.layout();
}

void turnHalfway(SpreadBuffer& spread) noexcept
{
    const std::size_t width = std::size_t(spread.width());
    auto reverseRow = [width](std::uint8_t* row) {
        for (std::size_t a = 0, b = width - 1; a < b; ++a, --b)
            std::swap_ranges(row + a * 3, row + a * 3 + 3, row + b * 3);
    };
    for (int top = 0, bottom = spread.height() - 1; top <= bottom; ++top, --bottom) {
        if (top != bottom)
            std::swap_ranges(spread.row(top), spread.row(top) + width * 3, spread.row(bottom));
        reverseRow(spread.row(top));
        if (top != bottom)
            reverseRow(spread.row(bottom));
    }
}

void composeSpread(const RgbImage& left, const RgbImage& right, int gutter, SpreadBuffer& spread,
                   const std::string& spreadName)
{
    const auto geometry =
        spreadGeometry(left.width, left.height, right.width, right.height, gutter, spreadName);
    spread.reset(geometry.width, geometry.height);
    const PagePlace leftPlace{0, 0, std::min(left.width, geometry.width), left.height};
    const PagePlace rightPlace{geometry.rightX, std::max(geometry.rightX, 0), geometry.width,
                               right.height};
    for (int y = 0; y < left.height; ++y)
        copyPlaced(spread.row(y), leftPlace, left.row(y), left.width);
    for (int y = 0; y < right.height; ++y)
        copyPlaced(spread.row(y), rightPlace, right.row(y), right.width);
}

} // namespace vornel
