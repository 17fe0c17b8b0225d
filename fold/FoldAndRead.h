#pragma once

// Fold and read: prints a plan's sheet sides on paper, folds and binds the sheets, and reads
// the booklet as a reader would. Written apart from the plan code, from the paper alone, so
// that it can prove a plan rather than repeat it.
//
// The world: a table seen from above, x to the reader's right, y away from the reader, z up.
// A sheet is two halves (panels), each 2 wide and 2 thick, so that every position stays a
// whole number; the panels never move along y, so only x and z are kept.

#include "vornel/Order.h"
#include "vornel/Plan.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vornel::proof {

/// One file of a print job: which sheet side it says it is, the pages on the left and right of
/// the image (before any turn) and how far the image is turned (0 or 180 degrees).
struct SheetSide {
    std::size_t sheet = 1;
    Side side = Side::Single;
    PageSlot left;
    PageSlot right;
    int rotation = 0;
};

/// The sheet sides of plan, in the order its files are written.
std::vector<SheetSide> sheetSides(const Plan& plan);

/// The edge a sheet is turned over between its two sides.
enum class Edge {
    Short, ///< about an upright line on the landscape sheet: left and right swap
    Long,  ///< about a level line: top and bottom swap
};

/// How a printer gives back a stack that was turned over and fed again for its backs.
enum class Restack {
    SameOrder, ///< the first back lands on the sheet of the first front
    Reversed,  ///< the first back lands on the last sheet
};

/// A direction in the world, one unit along an axis.
struct Vec {
    int x = 0;
    int y = 0;
    int z = 0;
    friend bool operator==(const Vec&, const Vec&) = default;
};

/// What is printed on one face of a panel: a page (or a blank page) and where its top points.
struct Ink {
    PageSlot page;
    Vec up;
};

/// One half of a sheet, where it lies and what its two faces carry.
struct Panel {
    std::size_t sheet = 0; ///< the sheet, counted from 1 in the order the printer took them
    int x = 0;             ///< centre across the table
    int foldX = 0;         ///< where the sheet's middle line lies
    int z = 0;             ///< centre height
    Vec frontNormal{0, 0, 1};
    Vec frontTop{0, 1, 0};
    std::optional<Ink> front;
    std::optional<Ink> back;
};

/// A sheet: its left half and its right half, as its front is seen.
using Sheet = std::array<Panel, 2>;

/// The sheets a printer gave out, in order, each laid front up with the front's top away from
/// the reader; and every file that landed elsewhere than it says (or on no sheet at all).
struct PrintedSheets {
    std::vector<Sheet> sheets;
    std::vector<std::string> misprints;
};

/// Prints every file on one side of a sheet of its own.
PrintedSheets printOneSided(const std::vector<SheetSide>& files);

/// Prints the files in pairs on the two sides of a sheet, the printer turning each sheet over
/// edge before its second side.
PrintedSheets printDuplex(const std::vector<SheetSide>& files, Edge edge);

/// Prints fronts on a sheet each, then, the stack turned over edge by hand and fed again, backs
/// on the sheets in the order restack gives them back.
PrintedSheets printFrontsThenBacks(const std::vector<SheetSide>& fronts,
                                   const std::vector<SheetSide>& backs, Edge edge, Restack restack);

/// How sheets go through a printer.
enum class Feed {
    OneSided,        ///< one side of a sheet each file
    Duplex,          ///< both sides of a sheet, the printer turning it itself
    FrontsThenBacks, ///< one side at a time: the fronts, then the stack again for the backs
};

/// A printer and how it is used.
struct Printer {
    Feed feed = Feed::Duplex;
    Edge edge = Edge::Short;              ///< the edge sheets are turned over for their backs
    Restack restack = Restack::SameOrder; ///< only for Feed::FrontsThenBacks
};

/// Prints jobs as printer does: one job for OneSided and Duplex, the fronts and then the backs
/// for FrontsThenBacks. Throws std::invalid_argument for another number of jobs.
PrintedSheets print(const std::vector<std::vector<SheetSide>>& jobs, const Printer& printer);

/// A page as a reader sees it: which page (nothing for a blank or unprinted page) and whether
/// it stands upright.
struct SeenPage {
    PageSlot page;
    bool upright = true;
    friend bool operator==(const SeenPage&, const SeenPage&) = default;
};

/// Folds and binds sheets as binding does, lays the booklet with its spine on the side of
/// direction, and gives every page from the front cover to the back cover in reading order.
std::vector<SeenPage> foldAndRead(const std::vector<Sheet>& sheets, Binding binding,
                                  Direction direction);

/// The reading a booklet of pageCount pages should give: the pages in order, upright, with
/// blank pages at the reading positions (from 1) in blanks.
std::vector<SeenPage> intendedReading(std::size_t pageCount,
                                      const std::vector<std::size_t>& blanks);

/// A reading as text: page numbers from 1, "-" for a blank page, "~" before a page upside
/// down; e.g. "1 2 ~3 -".
std::string describe(const std::vector<SeenPage>& reading);

} // namespace vornel::proof
