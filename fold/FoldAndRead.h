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
/// the image (before any turn; each a page, half of one, or blank), how far the image is turned
/// (0 or 180 degrees), the signature it says its sheet belongs to, how far its pages are moved
/// toward the fold and the collation mark it prints on the fold, if any.
struct SheetSide {
    std::size_t sheet = 1;
    Side side = Side::Single;
    PageSlot left;
    PageSlot right;
    int rotation = 0;
    Half leftHalf = Half::Whole;
    Half rightHalf = Half::Whole;
    std::size_t signature = 1;
    int shift = 0;
    /// The step of the mark, from 0.
    std::optional<std::size_t> mark{};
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

/// What is printed on one face of a panel: a page (or half of one, or a blank page), where its
/// top points, and what the file that printed it says: its signature, its pages' shift toward
/// the fold, and the collation mark it printed across the fold.
struct Ink {
    PageSlot page;
    Vec up;
    Half half = Half::Whole;
    std::size_t signature = 1;
    int shift = 0;
    std::optional<std::size_t> mark{};
};

/// One half of a sheet, where it lies and what its two faces carry.
struct Panel {
    std::size_t sheet = 0; ///< the sheet, counted from 1 in the order the printer took them
    int x = 0;             ///< centre across the table
    int foldX = 0;         ///< where the sheet's middle line lies
    int z = 0;             ///< centre height
    /// The sheets folded around this one in its signature, 0 for the outermost; given when the
    /// sheets are gathered into signatures.
    std::size_t depth = 0;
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

/// A page as a reader sees it: which page (nothing for a blank or unprinted page) or which
/// half of it, whether it stands upright, how far it was printed toward the fold, and how many
/// sheets its signature folds around its sheet.
struct SeenPage {
    PageSlot page;
    bool upright = true;
    Half half = Half::Whole;
    int shift = 0;
    std::size_t depth = 0;
    friend bool operator==(const SeenPage&, const SeenPage&) = default;
};

/// A bound book as its reader and its binder find it.
struct BoundBook {
    /// Every page from the front cover to the back cover.
    std::vector<SeenPage> pages;
    /// Sheets that say another signature than the one they were gathered into, and a count of
    /// sheets that the signatures do not share out.
    std::vector<std::string> misbound;
    /// The collation mark on the spine of each signature, from the first to the last: the step
    /// printed across the fold on its outside, or nothing.
    std::vector<std::optional<std::size_t>> spineMarks;
};

/// Gathers the sheets into signatures of the sizes given (in sheets, in the order the sheets
/// come; none given: saddle stitch nests all the sheets in one, the other bindings fold every
/// sheet on its own), folds each signature on its own as binding does, stacks them, lays the
/// book with its spine on the side of direction, and reads it.
BoundBook bindAndRead(const std::vector<Sheet>& sheets, Binding binding, Direction direction,
                      const std::vector<std::size_t>& signatures = {});

/// The pages of bindAndRead with no signatures given.
std::vector<SeenPage> foldAndRead(const std::vector<Sheet>& sheets, Binding binding,
                                  Direction direction);

/// The reading a booklet of pageCount pages should give: the pages in order, upright, with
/// blank pages at the reading positions (from 1) in blanks, and each page in split as its two
/// halves in the order direction reads them: the right half first for right binding.
std::vector<SeenPage> intendedReading(std::size_t pageCount, const std::vector<std::size_t>& blanks,
                                      const std::vector<std::size_t>& split = {},
                                      Direction direction = Direction::Right);

/// A reading as text: page numbers from 1, "-" for a blank page, "~" before a page upside
/// down, "L" or "R" after half of a page; e.g. "1 2 ~3 - 4R 4L".
std::string describe(const std::vector<SeenPage>& reading);

} // namespace vornel::proof
