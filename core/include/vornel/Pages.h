#pragma once

// Folder -> list: the page files of a folder, sorted as the user expects.

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornel {

/// The extensions of every page file the decoders read.
inline constexpr std::array<std::string_view, 5> kPageExtensions{".png", ".jpg", ".bmp", ".tif",
                                                                 ".tiff"};

/// The extension of a file name: from its last "." on, the dot included; empty without one.
std::string_view extensionOf(std::string_view fileName) noexcept;

/// Names (without folder) of the regular files directly in folder whose extension equals one
/// of extensions exactly, in the order the file system lists them. Throws Error
/// (FolderMissing, FolderUnreadable).
std::vector<std::string> listPageFiles(const std::filesystem::path& folder,
                                       std::span<const std::string_view> extensions);

/// Sorts names by the user's locale ignoring case, digits compared as characters; names that
/// still compare equal are ordered by their bytes.
void sortPageNames(std::vector<std::string>& names);

/// listPageFiles, then sortPageNames.
std::vector<std::string> listPages(const std::filesystem::path& folder,
                                   std::span<const std::string_view> extensions);

} // namespace vornel
