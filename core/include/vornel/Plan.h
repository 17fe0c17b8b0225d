#pragma once

// Plan: the whole of a run as plain data, made before any pixel is touched.

#include "vornel/Order.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornel {

/// Which side of a printed sheet a spread is.
enum class Side {
    Front,  ///< the first side of a sheet printed on both sides
    Back,   ///< the second side of a sheet printed on both sides
    Single, ///< a sheet printed on one side only
};

/// How a page count that does not fill the last sheet is made up with blank pages.
enum class Padding {
    None,       ///< not at all: the page count must fit the binding
    End,        ///< after the last page
    BeforeBack, ///< before the last page, so that the back cover stays the back cover
};

/// How the printer turns a sheet between its two sides.
enum class Duplex {
    None,      ///< as the sheet comes: backs are written as they are
    ShortEdge, ///< over the short edge: backs are written as they are
    LongEdge,  ///< over the long edge: every back is turned 180 degrees
};

/// Which sides of the sheets are written.
enum class Sides { All, Fronts, Backs };

/// What printing asks of a plan beyond the binding.
struct PrintOptions {
    Padding padding = Padding::None;
    Duplex duplex = Duplex::None;
    Sides sides = Sides::All;
    /// Backs in reverse order, for printers whose stack comes back reversed; only with
    /// Sides::Backs.
    bool reverseBacks = false;
    friend bool operator==(const PrintOptions&, const PrintOptions&) = default;
};

/// How pages much wider than the booklet's usual page are placed.
enum class WidePages {
    Keep,  ///< as any other page
    Split, ///< split into their two halves, which face each other in the bound book
};

/// What a book asks of a plan beyond one fold: signatures and creep (saddle stitch), and
/// two-page pictures.
struct BookOptions {
    /// Sheets a signature; 0 nests every sheet in one signature.
    std::size_t sheetsPerSignature = 0;
    /// The sheets of each signature in turn, in place of sheetsPerSignature when not empty.
    /// Their pages must cover the book; padding, when there is any, fills them up.
    std::vector<std::size_t> signatureSizes;
    /// The thickness of one sheet in pixels: the i-th sheet of a signature from the outside has
    /// its pages moved i × creep toward the fold, rounded to whole pixels.
    double creep = 0;
    /// A short bar on the spine of each signature's outermost sheet, one bar lower for each
    /// signature, so that signatures stacked in order show a staircase.
    bool collationMarks = false;
    WidePages wide = WidePages::Keep;
    /// The width of every page in pixels as its header gives it, 0 where it is not known; no
    /// widths at all when none were read.
    std::vector<int> pageWidths;
    friend bool operator==(const BookOptions&, const BookOptions&) = default;
};

/// A page of a spread: an index into the plan's page list, or nothing for a blank page.
using PageSlot = std::optional<std::size_t>;

/// Which part of its page a page slot shows: a two-page picture is placed as its two halves.
enum class Half { Whole, Left, Right };

/// A short bar on the spine of a signature's outermost sheet, the step-th (from 0) of a
/// staircase of steps.
struct CollationMark {
    std::size_t step = 0;
    std::size_t steps = 1;
    friend bool operator==(const CollationMark&, const CollationMark&) = default;
};

/// One spread of a plan: its file name, the pages on its left and right as composed (before
/// any turn), the sheet side it is, and how far it is turned when written.
struct PlannedSpread {
    std::string outputName;
    PageSlot left;
    PageSlot right;
    std::size_t sheet = 1; ///< counted from 1
    Side side = Side::Single;
    int rotation = 0;          ///< degrees the written spread is turned: 0 or 180
    std::size_t signature = 1; ///< counted from 1
    /// Creep: the pixels both pages are moved toward the fold, within a spread of unchanged
    /// size; what crosses the fold is cut there.
    int shift = 0;
    Half leftHalf = Half::Whole;
    Half rightHalf = Half::Whole;
    /// Whether the gutter lies between the pages: not on a side that holds both halves of one
    /// picture, left half on the left, which is drawn as the one picture it is.
    bool gutter = true;
    std::optional<CollationMark> mark{};
    friend bool operator==(const PlannedSpread&, const PlannedSpread&) = default;
};

/// What a run makes: the page files and every spread, in the order they are written.
struct Plan {
    /// The folder of the page files.
    std::filesystem::path source;
    /// The page file names, in page order, as the bytes the folder listing returned.
    std::vector<std::string> pages;
    std::vector<PlannedSpread> spreads;
    /// The reading positions (counted from 1) of the blank pages that padding added and of
    /// those put before a two-page picture so that its halves face each other.
    std::vector<std::size_t> blanks;
    Binding binding = Binding::Saddle;
    Direction direction = Direction::Right;
    /// The sheets of each signature, in binding order: one signature of every sheet for saddle
    /// stitch without signatures, one a sheet for the bindings that fold every sheet on its own.
    std::vector<std::size_t> signatures{};
    /// The most common page width (the earliest page's of two as common), 0 when no width is
    /// known.
    int usualWidth = 0;
    /// The pages at least 1.5 times as wide as the usual page, split or not.
    std::vector<std::size_t> widePages{};
    /// The pages placed as their two halves.
    std::vector<std::size_t> split{};
    /// The reading positions of the blanks put before a two-page picture.
    std::vector<std::size_t> pictureBlanks{};

    /// The file of page index.
    std::filesystem::path pageFile(std::size_t index) const { return source / pages.at(index); }
};

/// Whether a binding prints every sheet on both sides (saddle and side stitch).
bool printedOnBothSides(Binding binding) noexcept;

/// The number of pages a booklet of pageCount pages reads as: pageCount made up to a whole
/// number of sheets (4 pages for saddle and side stitch, 2 for pouch binding and the four-panel
/// layout) unless padding is None.
std::size_t paddedPageCount(Binding binding, std::size_t pageCount, Padding padding) noexcept;

/// The number of pages a book of pageCount pages reads as: its two-page pictures split as book
/// asks, the blanks before them, made up by padding to whole sheets or to the pages of the
/// signatures given. Throws Error(BookOptionsInvalid) as makePlan does.
std::size_t plannedPageCount(Binding binding, std::size_t pageCount, const PrintOptions& print,
                             const BookOptions& book);

/// The sizes of signatures of at most perSignature sheets (0: one signature) for sheets sheets:
/// as few as there can be, as equal as they can be, the larger first.
std::vector<std::size_t> signatureSizes(std::size_t sheets, std::size_t perSignature);

/// The columns of a page of width pixels that half shows, from and width: a picture is split
/// in its middle, an odd pixel going to the half read first (the right half for right binding).
struct ColumnSpan {
    int from = 0;
    int width = 0;
    friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};
ColumnSpan halfColumns(int width, Half half, Direction direction) noexcept;

/// The gutter between a spread's pages: gutter, or 0 for a side drawn as one picture.
inline int gutterOf(const PlannedSpread& spread, int gutter) noexcept
{
    return spread.gutter ? gutter : 0;
}

/// The pixels of each page of spread that its creep pushes across the fold, where they are cut:
/// what the shift leaves over once half the gutter is used up; 0 without creep.
int foldCut(const PlannedSpread& spread, int gutter) noexcept;

/// The plan of the pages in source, padded, imposed by binding and placed by direction, the
/// spreads named by names in the order of the whole booklet (one name per spread of
/// plannedPageCount pages, before sides are chosen). Saddle and side stitch print each sheet on
/// both sides, first spread front, second back; pouch binding and the four-panel layout print
/// one side a sheet. Saddle stitch nests the sheets of each signature, which follow one another
/// in reading order. Throws Error(PlanMismatch) unless names holds one name per spread,
/// Error(PrintOptionsInvalid) for duplex or side choices that the binding or each other rule
/// out, and Error(BookOptionsInvalid) for signatures, creep or marks on another binding than
/// saddle stitch, a signature of no sheet, or signatures whose pages do not cover the book.
Plan makePlan(std::filesystem::path source, std::vector<std::string> pages,
              const std::vector<std::string>& names, Binding binding, Direction direction,
              const PrintOptions& print = {}, const BookOptions& book = {});

} // namespace vornel
