#pragma once

// Compose: a spread's composing cut into one task per page, so that threads decode its pages
// while another encodes the rows they have made final; or made a strip of rows at a time on one
// thread.

#include "load/Decoder.h"
#include "vornel/Spread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vornel::detail {

/// Tells progress of the rows of one page that are final: those from the top that have all
/// been delivered, every so many rows, as decoders may deliver rows in any order.
class RowReporter {
public:
    RowReporter(ComposeProgress* progress, int page) : progress_(progress), page_(page) {}

    void delivered(int y) noexcept
    {
        if (!progress_ || y != next_)
            return;
        ++next_;
        if (next_ % kEvery == 0)
            progress_->pageRows(page_, next_);
    }
    /// Every row of the page is final, and the rows below it were made white before.
    void done(int spreadHeight) noexcept
    {
        if (progress_)
            progress_->pageRows(page_, spreadHeight);
    }

private:
    static constexpr int kEvery = 64;
    ComposeProgress* progress_;
    int page_;
    int next_ = 0;
};

/// A spread's two pages opened and laid out. A blank left page has a decoder only for its size
/// where both pages are blank; l and r are the sizes of the pages as decoded (r is l's for a
/// blank right page).
struct SpreadPages {
    std::unique_ptr<PageDecoder> left;
    std::unique_ptr<PageDecoder> right;
    bool leftBlank = false;
    PageHeader l;
    PageHeader r;
    SpreadLayout layout;
};

/// Opens both pages of a spread and lays them out; with apart, the right page gets row memory
/// of its own. Throws Error naming the failing file.
SpreadPages openSpreadPages(const SpreadFiles& pages, int gutter, PageScratch& scratch, bool apart,
                            const std::string& spreadName);

/// A spread made a strip of rows at a time from the top, its pages read row by row as the strips
/// reach them: the spread is never whole in memory, and a thread encodes each strip while it is
/// still in its cache.
class SpreadStrips {
public:
    /// Opens both pages; throws Error naming the failing file. A collation mark is drawn over
    /// the rows it crosses.
    SpreadStrips(const SpreadFiles& pages, int gutter, PageScratch& scratch,
                 const std::string& spreadName, std::optional<CollationMark> mark);

    /// Whether both pages read row by row; only then may fill() be called.
    bool rowByRow() const noexcept;
    const SpreadLayout& layout() const noexcept { return pages_.layout; }
    /// Whether the pages do not overlap, so that their parts of a row may be made at once.
    bool apart() const noexcept;

    /// A spread row's part: the left page and all the pages leave uncovered, or the right page,
    /// which is drawn over the left one where a negative gutter makes them meet.
    enum class Part { Left, Right };

    /// Composes count rows of the spread from row first on into the rows of buffer, as wide as
    /// the spread, from row at on, with the collation mark; rows come in order from the top.
    /// Throws Error naming the failing file.
    void fill(int first, int count, SpreadBuffer& buffer, int at);
    /// Composes part of the rows as fill() does, without the mark: each part's rows in order
    /// from the top, the left part of a row before its right part unless the pages are apart.
    void fill(Part part, int first, int count, SpreadBuffer& buffer, int at);
    /// Draws the collation mark over the rows, once both their parts are made.
    void mark(int first, int count, SpreadBuffer& buffer, int at) const;

private:
    SpreadPages pages_;
    std::optional<MarkRect> mark_;
};

/// A spread's composing cut into one task per page.
class SpreadComposer {
public:
    /// Opens both pages, gives spread its size and whitens what the pages leave uncovered;
    /// with apart, pages that do not overlap get row memory of their own, to decode at once.
    /// Throws Error naming the failing file, after telling progress when there is one.
    SpreadComposer(const SpreadFiles& pages, int gutter, SpreadBuffer& spread, PageScratch& scratch,
                   const std::string& spreadName, bool apart, ComposeProgress* progress);

    /// Whether the pages may decode at once: they do not overlap and have rows of their own.
    bool apart() const noexcept { return apart_; }
    const SpreadLayout& layout() const noexcept { return layout_; }

    /// Decodes page task (0 left, 1 right) into the spread; where the pages may not decode at
    /// once, task 0 decodes both in turn and task 1 nothing. Throws Error naming the failing
    /// file, after telling progress.
    void decode(std::size_t task);

private:
    /// Lets the left page store its rows at the end of the spread's memory instead of in
    /// memory of its own, where each row it writes stays clear of the rows it has still to read:
    /// the right page then waits, row by row, until the left one has left the rows it reaches.
    void offerLeftRoom();
    void awaitRoomForRight(int y);
    void leftDelivered(int rows) noexcept;
    void makeLeft();
    void makeRight();

    SpreadBuffer& spread_;
    ComposeProgress* progress_;
    std::unique_ptr<PageDecoder> left_;
    std::unique_ptr<PageDecoder> right_;
    PageHeader l_;
    PageHeader r_;
    SpreadLayout layout_;
    SpreadGeometry geometry_;
    bool apart_ = false;
    bool leftBlank_ = false; ///< the left decoder only gives a blank page its size
    /// Where the left page's stored rows begin in the spread's memory, and the bytes of each;
    /// 0 when it keeps them in memory of its own.
    std::int64_t storedStart_ = 0;
    std::int64_t storedRow_ = 0;
    /// The left page's rows delivered so far, all of them once it has ended.
    std::atomic<int> leftRows_{0};
};

} // namespace vornel::detail
