#pragma once

// Plan: the whole of a run as plain data, made before any pixel is touched.

#include "vornel/Order.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vornel {

/// Which side of a printed sheet a spread is.
enum class Side {
    Front,  ///< the first side of a sheet printed on both sides
    Back,   ///< the second side of a sheet printed on both sides
    Single, ///< a sheet printed on one side only
};

/// One spread of a plan: its file name, the pages on its left and right (indexes into the
/// plan's page list) and the sheet side it is.
struct PlannedSpread {
    std::string outputName;
    std::size_t left = 0;
    std::size_t right = 0;
    std::size_t sheet = 1; ///< counted from 1
    Side side = Side::Single;
    friend bool operator==(const PlannedSpread&, const PlannedSpread&) = default;
};

/// What a run makes: the page files and every spread, in the order they are written.
struct Plan {
    /// The folder of the page files.
    std::filesystem::path source;
    /// The page file names, in page order, as the bytes the folder listing returned.
    std::vector<std::string> pages;
    std::vector<PlannedSpread> spreads;

    /// The file of page index.
    std::filesystem::path pageFile(std::size_t index) const { return source / pages.at(index); }
};

/// The plan of the pages in source, imposed by binding and placed by direction, the spreads
/// named by names in run order. Saddle and side stitch print each sheet on both sides, first
/// spread front, second back; pouch binding and the four-panel layout print one side a sheet.
/// Throws Error(PlanMismatch) unless names holds exactly one name per spread.
Plan makePlan(std::filesystem::path source, std::vector<std::string> pages,
              const std::vector<std::string>& names, Binding binding, Direction direction);

} // namespace vornel
