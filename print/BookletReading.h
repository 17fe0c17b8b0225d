#pragma once

// The booklet as its reader will hold it: the print jobs printed as the choices feed the
// sheets, folded, bound and read by the same fold-and-read simulation that proves the plans.

#include "FoldAndRead.h"
#include "PrintChoices.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

/// The printer and the way the choices use it for booklet.
vornel::proof::Printer printerFor(const Booklet& booklet, const PrintChoices& choices);

/// What reading the printed booklet gives.
struct BookletReading {
    /// Every page from the front cover to the back cover.
    std::vector<vornel::proof::SeenPage> pages;
    /// The sheet sides that would land elsewhere than they say.
    std::vector<std::string> misprints;
};

/// Prints jobs as choices feed them, gathers the sheets into the signatures of the plans, folds
/// each on its own, stacks and binds them, and reads the booklet.
BookletReading readBooklet(const std::vector<PrintJob>& jobs, const Booklet& booklet,
                           const PrintChoices& choices);

/// Two pages a reader sees at once, as they lie: each side holds a reading position (from 0),
/// or nothing where a cover lies alone.
struct Opening {
    std::optional<std::size_t> left;
    std::optional<std::size_t> right;
    friend bool operator==(const Opening&, const Opening&) = default;
};

/// The openings of count pages bound on direction's side: the front cover alone, then the
/// facing pages, then the back cover alone when nothing faces it.
std::vector<Opening> openings(std::size_t count, vornel::Direction direction);
