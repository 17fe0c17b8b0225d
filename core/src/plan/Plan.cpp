// Plan: the whole of a run as plain data, made before any pixel is touched.

#include "vornel/Plan.h"

#include "vornel/Error.h"
#include "vornel/Image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace vornel {
namespace {

std::size_t sheetUnit(Binding binding)
{
    return printedOnBothSides(binding) ? 4 : 2;
}

/// A reading position of the book: a page, or half of one, or a blank page.
struct ReadingSlot {
    PageSlot page;
    Half half = Half::Whole;
};

/// The most common of the known widths, the earliest page's of two as common, as the run's
/// survey of page sizes settles a tie; 0 when none is known.
int mostCommonWidth(const std::vector<int>& widths)
{
    // Each width's count, and the first page that has it.
    std::map<int, std::pair<std::size_t, std::size_t>> counts;
    for (std::size_t page = 0; page < widths.size(); ++page)
        if (widths[page] > 0)
            ++counts.try_emplace(widths[page], 0, page).first->second.first;
    int usual = 0;
    std::pair<std::size_t, std::size_t> best{0, 0};
    for (const auto& [width, seen] : counts)
        if (usual == 0 || seen.first > best.first ||
            (seen.first == best.first && seen.second < best.second)) {
            usual = width;
            best = seen;
        }
    return usual;
}

bool isWide(int width, int usual)
{
    return usual > 0 && 2 * std::int64_t(width) >= 3 * std::int64_t(usual);
}

/// The book read from cover to cover, with what making it up took.
struct Reading {
    std::vector<ReadingSlot> slots;
    std::vector<std::size_t> blanks;
    std::vector<std::size_t> pictureBlanks;
    std::vector<std::size_t> widePages;
    std::vector<std::size_t> split;
    int usualWidth = 0;
};

/// The pages in reading order, a two-page picture as its halves, the half read first on the
/// first page of an opening (an even position), after a blank where it would begin on the
/// second; a wide cover stays whole.
Reading pictureReading(std::size_t pageCount, Direction direction, const BookOptions& book)
{
    Reading reading;
    reading.usualWidth = mostCommonWidth(book.pageWidths);
    const Half first = direction == Direction::Right ? Half::Right : Half::Left;
    const Half second = direction == Direction::Right ? Half::Left : Half::Right;
    for (std::size_t i = 0; i < pageCount; ++i) {
        const bool wide =
            i < book.pageWidths.size() && isWide(book.pageWidths[i], reading.usualWidth);
        if (wide)
            reading.widePages.push_back(i);
        const bool cover = i == 0 || i + 1 == pageCount;
        if (!wide || cover || book.wide != WidePages::Split) {
            reading.slots.push_back({i});
            continue;
        }
        if ((reading.slots.size() + 1) % 2 != 0) {
            reading.slots.push_back({});
            reading.pictureBlanks.push_back(reading.slots.size());
        }
        reading.slots.push_back({i, first});
        reading.slots.push_back({i, second});
        reading.split.push_back(i);
    }
    return reading;
}

std::size_t sheetsOf(const std::vector<std::size_t>& signatures)
{
    return std::accumulate(signatures.begin(), signatures.end(), std::size_t{0});
}

/// The pages the book is made up to: those of the signatures given, else whole sheets where
/// padding asks for them. Throws Error(BookOptionsInvalid) when the signatures do not hold
/// exactly the book's pages, or (with padding) fewer.
std::size_t madeUpCount(Binding binding, std::size_t count, Padding padding,
                        const BookOptions& book)
{
    if (book.signatureSizes.empty())
        return paddedPageCount(binding, count, padding);
    const std::size_t held = 4 * sheetsOf(book.signatureSizes);
    if (held < count || (padding == Padding::None && held != count))
        throw Error(ErrorKind::BookOptionsInvalid, {}, Cause::SignatureCover)
            .withNumbers(std::int64_t(held), std::int64_t(count));
    return held;
}

/// Blanks up to total pages: after the last page, or before it so that the back cover stays
/// the back cover (a book of one page has no back cover before which they could go).
void padTo(Reading& reading, std::size_t total, Padding padding)
{
    const std::size_t blanks = total - reading.slots.size();
    const bool beforeBack = padding == Padding::BeforeBack && reading.slots.size() > 1;
    const std::size_t at = beforeBack ? reading.slots.size() - 1 : reading.slots.size();
    reading.slots.insert(reading.slots.begin() + std::ptrdiff_t(at), blanks, ReadingSlot{});
    for (std::size_t position = 0; position < reading.slots.size(); ++position)
        if (!reading.slots[position].page)
            reading.blanks.push_back(position + 1);
}

Reading bookReading(Binding binding, Direction direction, std::size_t pageCount, Padding padding,
                    const BookOptions& book)
{
    Reading reading = pictureReading(pageCount, direction, book);
    padTo(reading, madeUpCount(binding, reading.slots.size(), padding, book), padding);
    return reading;
}

void checkPrintOptions(Binding binding, const PrintOptions& print)
{
    if (!printedOnBothSides(binding) &&
        (print.duplex != Duplex::None || print.sides != Sides::All || print.reverseBacks))
        throw Error(ErrorKind::PrintOptionsInvalid, {}, Cause::OneSidedBinding);
    if (print.reverseBacks && print.sides != Sides::Backs)
        throw Error(ErrorKind::PrintOptionsInvalid, {}, Cause::BacksOnly);
}

void checkBookOptions(Binding binding, const BookOptions& book)
{
    const bool folded = book.sheetsPerSignature != 0 || !book.signatureSizes.empty() ||
                        book.creep != 0 || book.collationMarks;
    if (binding != Binding::Saddle && folded)
        throw Error(ErrorKind::BookOptionsInvalid, {}, Cause::SaddleOnly);
    if (std::ranges::find(book.signatureSizes, 0u) != book.signatureSizes.end())
        throw Error(ErrorKind::BookOptionsInvalid, {}, Cause::EmptySignature);
}

bool written(Side side, Sides sides)
{
    return sides == Sides::All || (sides == Sides::Fronts && side == Side::Front) ||
           (sides == Sides::Backs && side == Side::Back);
}

/// One spread in binding order: its pages as reading positions (from 0), its sheet and where
/// the sheet lies in its signature.
struct SheetSpread {
    PagePair pair;
    std::size_t sheet = 0;     ///< from 0, through the book
    std::size_t signature = 0; ///< from 0
    std::size_t depth = 0;     ///< sheets outside it in its signature
};

/// Saddle stitch nests the sheets of each signature, the signatures following one another;
/// the other bindings fold every sheet on its own, a signature each.
std::vector<SheetSpread> bindingOrder(Binding binding, std::size_t count,
                                      const std::vector<std::size_t>& signatures)
{
    std::vector<SheetSpread> spreads;
    if (binding != Binding::Saddle) {
        const bool bothSides = printedOnBothSides(binding);
        const auto order = spreadOrder(binding, count);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::size_t sheet = bothSides ? k / 2 : k;
            spreads.push_back({order[k], sheet, sheet, 0});
        }
        return spreads;
    }
    std::size_t start = 0;
    std::size_t sheet = 0;
    for (std::size_t s = 0; s < signatures.size(); ++s) {
        // One signature nests all the pages, a count short of whole sheets among them.
        const std::size_t pages =
            signatures.size() == 1 ? count : std::min(4 * signatures[s], count - start);
        const auto order = spreadOrder(Binding::Saddle, pages);
        for (std::size_t k = 0; k < order.size(); ++k)
            spreads.push_back(
                {{start + order[k].first, start + order[k].second}, sheet + k / 2, s, k / 2});
        start += pages;
        sheet += signatures[s];
    }
    return spreads;
}

std::vector<std::size_t> signaturesOf(Binding binding, std::size_t count, const BookOptions& book)
{
    if (binding != Binding::Saddle)
        return std::vector<std::size_t>(count / 2 / (printedOnBothSides(binding) ? 2 : 1), 1);
    if (!book.signatureSizes.empty())
        return book.signatureSizes;
    return signatureSizes((count + 3) / 4, book.sheetsPerSignature);
}

/// The creep of a sheet depth sheets inside its signature, kept within what a spread can be.
int shiftOf(std::size_t depth, double creep)
{
    const double shift = std::round(double(depth) * creep);
    return int(std::clamp(shift, 0.0, double(kMaxSide)));
}

/// Whether left and right are the two halves of one picture, each on its own side.
bool wholePicture(const ReadingSlot& left, const ReadingSlot& right)
{
    return left.page && left.page == right.page && left.half == Half::Left &&
           right.half == Half::Right;
}

} // namespace

bool printedOnBothSides(Binding binding) noexcept
{
    return binding == Binding::Saddle || binding == Binding::Side;
}

std::size_t paddedPageCount(Binding binding, std::size_t pageCount, Padding padding) noexcept
{
    if (padding == Padding::None)
        return pageCount;
    const std::size_t unit = sheetUnit(binding);
    return (pageCount + unit - 1) / unit * unit;
}

std::size_t plannedPageCount(Binding binding, std::size_t pageCount, const PrintOptions& print,
                             const BookOptions& book)
{
    checkBookOptions(binding, book);
    return bookReading(binding, Direction::Right, pageCount, print.padding, book).slots.size();
}

std::vector<std::size_t> signatureSizes(std::size_t sheets, std::size_t perSignature)
{
    if (sheets == 0)
        return {};
    const std::size_t count = perSignature == 0 ? 1 : (sheets + perSignature - 1) / perSignature;
    std::vector<std::size_t> sizes(count, sheets / count);
    for (std::size_t i = 0; i < sheets % count; ++i)
        ++sizes[i];
    return sizes;
}

ColumnSpan halfColumns(int width, Half half, Direction direction) noexcept
{
    const int middle = direction == Direction::Right ? width / 2 : width - width / 2;
    switch (half) {
    case Half::Whole:
        break;
    case Half::Left:
        return {0, middle};
    case Half::Right:
        return {middle, width - middle};
    }
    return {0, width};
}

int foldCut(const PlannedSpread& spread, int gutter) noexcept
{
    if (spread.shift <= 0)
        return 0;
    const int room = int(std::floor(gutterOf(spread, gutter) / 2.0));
    return std::max(0, spread.shift - room);
}

Plan makePlan(std::filesystem::path source, std::vector<std::string> pages,
              const std::vector<std::string>& names, Binding binding, Direction direction,
              const PrintOptions& print, const BookOptions& book)
{
    checkPrintOptions(binding, print);
    checkBookOptions(binding, book);
    Reading reading = bookReading(binding, direction, pages.size(), print.padding, book);
    const std::size_t count = reading.slots.size();
    const auto signatures = signaturesOf(binding, count, book);
    const auto order = bindingOrder(binding, count, signatures);
    if (names.size() != order.size())
        throw Error(ErrorKind::PlanMismatch, {}, Cause::NameCount)
            .withNumbers(std::int64_t(names.size()), std::int64_t(order.size()));
    Plan plan{std::move(source),         std::move(pages), {},
              std::move(reading.blanks), binding,          direction};
    plan.signatures = signatures;
    plan.usualWidth = reading.usualWidth;
    plan.widePages = std::move(reading.widePages);
    plan.split = std::move(reading.split);
    plan.pictureBlanks = std::move(reading.pictureBlanks);
    const bool bothSides = printedOnBothSides(binding);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Placement placed = place(order[k].pair, direction);
        const ReadingSlot& left = reading.slots[placed.left];
        const ReadingSlot& right = reading.slots[placed.right];
        PlannedSpread spread{names[k], left.page, right.page, order[k].sheet + 1, Side::Single, 0};
        spread.signature = order[k].signature + 1;
        spread.leftHalf = left.half;
        spread.rightHalf = right.half;
        spread.gutter = !wholePicture(left, right);
        if (bothSides) {
            spread.side = k % 2 == 0 ? Side::Front : Side::Back;
            if (spread.side == Side::Back && print.duplex == Duplex::LongEdge)
                spread.rotation = 180;
        }
        if (binding == Binding::Saddle) {
            spread.shift = shiftOf(order[k].depth, book.creep);
            if (book.collationMarks && order[k].depth == 0 && spread.side == Side::Front)
                spread.mark = CollationMark{order[k].signature, signatures.size()};
        }
        if (written(spread.side, print.sides))
            plan.spreads.push_back(std::move(spread));
    }
    if (print.reverseBacks)
        std::reverse(plan.spreads.begin(), plan.spreads.end());
    return plan;
}

} // namespace vornel
