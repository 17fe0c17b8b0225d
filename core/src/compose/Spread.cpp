// Compose: two pages side by side with the gutter between them, on white.

#include "vornel/Spread.h"

#include "compose/Composer.h"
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

/// Copies a page row into a spread row, clipped to the spread: x is where the page's column 0
/// falls, which may lie left of the spread or leave columns past its right edge.
void copyClipped(std::uint8_t* spreadRow, int spreadWidth, int x, const std::uint8_t* pageRow,
                 int pageWidth)
{
    const int from = std::max(0, -x);
    const int to = std::min(pageWidth, spreadWidth - x);
    if (from < to && pageRow + std::size_t(from) * 3 != spreadRow + std::size_t(x + from) * 3)
        std::memcpy(spreadRow + std::size_t(x + from) * 3, pageRow + std::size_t(from) * 3,
                    std::size_t(to - from) * 3);
}

/// Columns [from, to) of a spread row.
struct Span {
    int from = 0;
    int to = 0;
};

/// Whitens what the pages leave uncovered: the gutter and the area below the lower page. The
/// pages' own pixels are written once, by their decoders, and never filled first.
void whitenUncovered(SpreadBuffer& spread, const SpreadGeometry& geometry, int lw, int lh, int rw,
                     int rh)
{
    const int width = geometry.width;
    for (int y = 0; y < geometry.height; ++y) {
        Span covered[2];
        int count = 0;
        if (y < lh)
            covered[count++] = {0, std::min(lw, width)};
        if (y < rh)
            covered[count++] = {std::max(geometry.rightX, 0),
                                std::min(geometry.rightX + rw, width)};
        if (count == 2 && covered[1].from < covered[0].from)
            std::swap(covered[0], covered[1]);
        std::uint8_t* row = spread.row(y);
        int x = 0;
        for (int i = 0; i < count; ++i) {
            if (covered[i].from > x)
                std::memset(row + std::size_t(x) * 3, 0xFF, std::size_t(covered[i].from - x) * 3);
            x = std::max(x, covered[i].to);
        }
        if (x < width)
            std::memset(row + std::size_t(x) * 3, 0xFF, std::size_t(width - x) * 3);
    }
}

/// Opens a page file for decoding, its bytes kept in bytes.
std::unique_ptr<detail::PageDecoder> openPageFile(const std::filesystem::path& file,
                                                  ByteBuffer& bytes, ByteBuffer& rows)
{
    detail::readFileBytes(file, bytes);
    return detail::openPage(bytes, file.string(), rows);
}

/// Whitens width pixels from column x, clipped to the spread, in rows firstRow to height.
void whiten(SpreadBuffer& spread, const SpreadGeometry& geometry, int x, int width, int height,
            int firstRow = 0)
{
    const int from = std::max(x, 0);
    const int to = std::min(x + width, geometry.width);
    if (from >= to)
        return;
    for (int y = firstRow; y < height; ++y)
        std::memset(spread.row(y) + std::size_t(from) * 3, 0xFF, std::size_t(to - from) * 3);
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

SpreadComposer::SpreadComposer(const SpreadFiles& pages, int gutter, SpreadBuffer& spread,
                               PageScratch& scratch, const std::string& spreadName, bool apart,
                               ComposeProgress* progress)
    : spread_(spread), progress_(progress), leftBlank_(!pages.left)
{
    try {
        auto& rightRows = apart ? scratch.rightRows : scratch.leftRows;
        left_ =
            pages.left ? openPageFile(*pages.left, scratch.leftBytes, scratch.leftRows) : nullptr;
        right_ = pages.right ? openPageFile(*pages.right, scratch.rightBytes, rightRows) : nullptr;
        if (!left_ && !right_)
            left_ = openPageFile(pages.blankSize, scratch.leftBytes, scratch.leftRows);
        // A blank page takes the size of the page it faces.
        l_ = left_ ? left_->header() : right_->header();
        r_ = right_ ? right_->header() : l_;
        geometry_ = spreadGeometry(l_.width, l_.height, r_.width, r_.height, gutter, spreadName);
        spread.resize(geometry_.width, geometry_.height);
    } catch (...) {
        if (progress)
            progress->failed();
        throw;
    }
    whitenUncovered(spread, geometry_, l_.width, l_.height, right_ ? r_.width : 0,
                    right_ ? r_.height : 0);
    // Where the pages overlap, the right one must be drawn last.
    apart_ = apart && geometry_.rightX >= l_.width;
    if (apart_ && left_ && right_ && l_.height == geometry_.height &&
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
        whiten(spread_, geometry_, 0, l_.width, l_.height);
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
    // A page that lies whole inside the spread is decoded straight into it.
    if (l_.width <= geometry_.width)
        left_->setRowTarget([this](int y) { return spread_.row(y); });
    left_->decode([&](int y, const std::uint8_t* rgb) {
        copyClipped(spread_.row(y), geometry_.width, 0, rgb, l_.width);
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
        whiten(spread_, geometry_, geometry_.rightX, r_.width, r_.height);
        reporter.done(geometry_.height);
        return;
    }
    // Rows that reach into where the left page is stored wait until it has left them.
    if (geometry_.rightX >= 0 && geometry_.rightX + r_.width <= geometry_.width)
        right_->setRowTarget([this](int y) {
            awaitRoomForRight(y);
            return spread_.row(y) + std::size_t(geometry_.rightX) * 3;
        });
    right_->decode([&](int y, const std::uint8_t* rgb) {
        awaitRoomForRight(y);
        copyClipped(spread_.row(y), geometry_.width, geometry_.rightX, rgb, r_.width);
        reporter.delivered(y);
    });
    reporter.done(geometry_.height);
}

} // namespace detail

void composeSpread(const SpreadFiles& pages, int gutter, SpreadBuffer& spread, PageScratch& scratch,
                   const std::string& spreadName, detail::Crew* crew)
{
    detail::SpreadComposer composer(pages, gutter, spread, scratch, spreadName,
                                    crew && crew->threads() > 1, nullptr);
    if (composer.apart()) {
        crew->run(2, [&](std::size_t page) { composer.decode(page); });
        return;
    }
    composer.decode(0);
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
    for (int y = 0; y < left.height; ++y)
        copyClipped(spread.row(y), geometry.width, 0, left.row(y), left.width);
    for (int y = 0; y < right.height; ++y)
        copyClipped(spread.row(y), geometry.width, geometry.rightX, right.row(y), right.width);
}

} // namespace vornel
