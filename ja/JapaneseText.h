#pragma once

// The windows' Japanese words for the engine's errors and the file names they show.

#include <vornel/Error.h>

#include <QString>

#include <string>

namespace ja {

/// A file name or path as the user reads it: its bytes decoded as UTF-8, with a replacement
/// character wherever they are not valid UTF-8.
QString displayName(const std::string& bytes);

/// Why, in Japanese, from the cause code alone; empty for Cause::None.
QString causeText(const vornel::Error& error);

/// The error told in Japanese: what failed, the file, and why; a library's own words, where it
/// gave any, on a line of their own after it.
QString errorText(const vornel::Error& error);

} // namespace ja
