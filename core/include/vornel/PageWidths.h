#pragma once

// Load: the sizes of pages read from their headers, before a run decodes them.

#include <filesystem>
#include <string>
#include <vector>

namespace vornel {

/// The width in pixels of each page file in folder as its header gives it, 0 for a page whose
/// header cannot be read (the run tells why at its spread). Reads of each file no more than its
/// header needs.
std::vector<int> readPageWidths(const std::filesystem::path& folder,
                                const std::vector<std::string>& pages);

} // namespace vornel
