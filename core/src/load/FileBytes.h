#pragma once

// Load: a page file read whole, within the page file size limit.

#include "vornel/Memory.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vornel::detail {

/// Reads a whole page file into bytes (reusing its memory); throws Error(PageUnreadable) for a
/// file that cannot be opened or read, or that passes the page file size limit.
void readFileBytes(const std::filesystem::path& file, ByteBuffer& bytes);

/// Reads at most the first most bytes of a page file into bytes, with the checks of
/// readFileBytes; true when they are the whole file.
bool readFileStart(const std::filesystem::path& file, ByteBuffer& bytes, std::size_t most);

/// Makes a reused buffer size bytes long, its old contents kept only where it need not grow.
/// A buffer that must grow lets its old memory go first, so that the pages of a run never hold
/// an old buffer and its larger successor at once, and takes room for spare bytes more.
void resizeScratch(ByteBuffer& buffer, std::size_t size, std::size_t spare = 0);

} // namespace vornel::detail
