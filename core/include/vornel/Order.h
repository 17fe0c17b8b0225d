#pragma once

// Plan: which pages share a spread, in the order the run writes them.

#include <cstddef>
#include <vector>

namespace vornel {

/// Binding type.
enum class Binding { Saddle, Side, Pouch, FourPanel };

/// Binding direction: with right binding a spread's first page lies on the left.
enum class Direction { Right, Left };

/// The page indexes of one spread: first and second page.
struct PagePair {
    std::size_t first = 0;
    std::size_t second = 0;
    friend bool operator==(const PagePair&, const PagePair&) = default;
};

/// The page indexes lying on the left and on the right of a spread.
struct Placement {
    std::size_t left = 0;
    std::size_t right = 0;
    friend bool operator==(const Placement&, const Placement&) = default;
};

/// Whether pageCount pages make whole sheets: a positive multiple of 4 for saddle and side
/// stitch, of 2 for pouch binding and the four-panel layout.
bool pageCountFits(Binding binding, std::size_t pageCount) noexcept;

/// The spreads in run order. Saddle stitch pairs the outermost pages first and alternates
/// which comes first; side stitch folds each run of four pages on its own; pouch binding and
/// the four-panel layout pair neighbours, the later page first. Gives pageCount / 2 pairs
/// (side stitch: 2 × (pageCount / 4)).
std::vector<PagePair> spreadOrder(Binding binding, std::size_t pageCount);

/// Which page goes left and which right: the one rule of placement, which the plan follows.
constexpr Placement place(PagePair pair, Direction direction) noexcept
{
    return direction == Direction::Right ? Placement{pair.first, pair.second}
                                         : Placement{pair.second, pair.first};
}

} // namespace vornel
