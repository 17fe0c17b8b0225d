#pragma once

// The plan of a run as JSON, for scripts.

#include "vornel/Plan.h"

#include <string>

namespace cli {

/// {"pages": N, "blanks": [...], "signatures": [sheets...], "sheets": [{"sheet", "side",
/// "name", "left", "right", "rotate", "signature", "shift"}...]} in the order the files are
/// written; null for a blank page, {"file": NAME, "half": "left" or "right"} for half of a
/// picture, and left and right as composed, before any turn; "gutter": 0 on a side drawn as one
/// picture and "mark": k (from 1) on a side with a collation mark. Names that are not valid
/// UTF-8 show U+FFFD in place of the bytes that are not.
std::string planJson(const vornel::Plan& plan);

/// "left" or "right" for half of a page, empty for a whole page.
const char* halfName(vornel::Half half) noexcept;

} // namespace cli
