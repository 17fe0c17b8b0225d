#pragma once

// The plan of a run as JSON, for scripts.

#include "vornel/Plan.h"

#include <string>

namespace cli {

/// {"pages": N, "blanks": [...], "sheets": [{"sheet", "side", "name", "left", "right",
/// "rotate"}...]} in the order the files are written; null for a blank page, and left and right
/// as composed, before any turn. Names that are not valid UTF-8 show U+FFFD in place of the
/// bytes that are not.
std::string planJson(const vornel::Plan& plan);

} // namespace cli
