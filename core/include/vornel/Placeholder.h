#pragma once

// Compose: the numbered placeholder pages of a test print, in place of the page images.

#include "vornel/Order.h"
#include "vornel/Plan.h"
#include "vornel/Spread.h"

#include <cstddef>
#include <optional>
#include <string>

namespace vornel {

/// The words a test print shows, given by the front end: the engine draws them from its glyph
/// table (digits and the few characters the front ends use) and words nothing itself.
struct TestPrintWords {
    std::u32string front; ///< after the sheet number on a sheet's front
    std::u32string back;  ///< after the sheet number on a sheet's back
    std::u32string blank; ///< in place of the number on a blank page
};

/// What a placeholder page says: its reading position (from 1; a blank page says the blank
/// word instead), its sheet and side, and which way the booklet reads.
struct PlaceholderLabel {
    std::size_t position = 0; ///< 0 for a blank page
    std::size_t sheet = 1;
    Side side = Side::Single;
    Direction direction = Direction::Right;
};

/// Draws a placeholder page of width × height at column x of the spread: a frame, the large
/// reading position (or the blank word), the sheet number with the front or back word, an arrow
/// pointing up and an arrow in the reading direction.
void drawPlaceholder(SpreadBuffer& spread, int x, int width, int height,
                     const PlaceholderLabel& label, const TestPrintWords& words);

/// drawPlaceholder of a placeholder width pixels wide whose column 0 lies at place.x, shown
/// only where place shows it.
void drawPlaceholder(SpreadBuffer& spread, const PagePlace& place, int width,
                     const PlaceholderLabel& label, const TestPrintWords& words);

/// The reading position (from 1) of page index in the plan, or of its half: blank pages and the
/// halves of split pages take their places.
std::size_t readingPosition(const Plan& plan, std::size_t page, Half half = Half::Whole);

/// Composes a spread of placeholders for the plan's spread k: each has the size of the part of
/// the page it stands for (read from its header, or the usual size uniformSize where pages are made
/// the usual size; a blank one that of the part it faces, as composeSpread gives it), placed and
/// white around them as in a spread of the pages themselves. Gives the layout.
SpreadLayout composeTestSpread(const Plan& plan, std::size_t k, int gutter,
                               const TestPrintWords& words, SpreadBuffer& spread,
                               PageScratch& scratch, const std::string& spreadName,
                               std::optional<PageSize> uniformSize = std::nullopt);

} // namespace vornel
