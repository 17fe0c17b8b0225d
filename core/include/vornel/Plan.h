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

/// A page of a spread: an index into the plan's page list, or nothing for a blank page.
using PageSlot = std::optional<std::size_t>;

/// One spread of a plan: its file name, the pages on its left and right as composed (before
/// any turn), the sheet side it is, and how far it is turned when written.
struct PlannedSpread {
    std::string outputName;
    PageSlot left;
    PageSlot right;
    std::size_t sheet = 1; ///< counted from 1
    Side side = Side::Single;
    int rotation = 0; ///< degrees the written spread is turned: 0 or 180
    friend bool operator==(const PlannedSpread&, const PlannedSpread&) = default;
};

/// What a run makes: the page files and every spread, in the order they are written.
struct Plan {
    /// The folder of the page files.
    std::filesystem::path source;
    /// The page file names, in page order, as the bytes the folder listing returned.
    std::vector<std::string> pages;
    std::vector<PlannedSpread> spreads;
    /// The reading positions (counted from 1) of the blank pages that padding added.
    std::vector<std::size_t> blanks;
    Binding binding = Binding::Saddle;
    Direction direction = Direction::Right;

    /// The file of page index.
    std::filesystem::path pageFile(std::size_t index) const { return source / pages.at(index); }
};

/// Whether a binding prints every sheet on both sides (saddle and side stitch).
bool printedOnBothSides(Binding binding) noexcept;

/// The number of pages a booklet of pageCount pages reads as: pageCount made up to a whole
/// number of sheets (4 pages for saddle and side stitch, 2 for pouch binding and the four-panel
/// layout) unless padding is None.
std::size_t paddedPageCount(Binding binding, std::size_t pageCount, Padding padding) noexcept;

/// The plan of the pages in source, padded, imposed by binding and placed by direction, the
/// spreads named by names in the order of the whole booklet (one name per spread of
/// paddedPageCount pages, before sides are chosen). Saddle and side stitch print each sheet on
/// both sides, first spread front, second back; pouch binding and the four-panel layout print
/// one side a sheet. Throws Error(PlanMismatch) unless names holds one name per spread, and
/// Error(PrintOptionsInvalid) for duplex or side choices that the binding or each other rule
/// out.
Plan makePlan(std::filesystem::path source, std::vector<std::string> pages,
              const std::vector<std::string>& names, Binding binding, Direction direction,
              const PrintOptions& print = {});

} // namespace vornel
