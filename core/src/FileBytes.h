#pragma once

// Load: a page file read whole, within the page file size limit.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vornel::detail {

/// Reads a whole page file into bytes (reusing its memory); throws Error(PageUnreadable) for a
/// file that cannot be opened or read, or that passes the page file size limit.
void readFileBytes(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes);

} // namespace vornel::detail
