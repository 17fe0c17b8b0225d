#pragma once

// The command line's English words for the engine's errors.

#include "vornel/Error.h"

#include <string>

namespace cli {

/// The error told in English on one line: "file: why", or only why when it names no file.
std::string englishText(const vornel::Error& error);

} // namespace cli
