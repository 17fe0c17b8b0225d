#pragma once

// Folder -> list: the page files of a folder, sorted as the user expects.

#include <array>
#include <filesystem>
#include <optional>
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

/// How page names are put in order.
enum class PageOrder {
    /// By the user's locale ignoring case, digits compared as characters: p10 before p2.
    Name,
    /// As Name, but a run of digits compares as the number it writes: p2 before p10. Numbers
    /// of equal value (p02, p2) compare equal.
    Natural,
};

/// Sorts names in order, by the user's locale ignoring case; names that still compare equal
/// are ordered by their bytes.
void sortPageNames(std::vector<std::string>& names, PageOrder order = PageOrder::Name);

/// listPageFiles, then sortPageNames.
std::vector<std::string> listPages(const std::filesystem::path& folder,
                                   std::span<const std::string_view> extensions,
                                   PageOrder order = PageOrder::Name);

/// Two names of a list, first listed before second.
struct NamePair {
    std::string first;
    std::string second;

    bool operator==(const NamePair&) const = default;
};

/// The first pair of names, in the order of names, that are the same apart from their numbers
/// and extensions (case ignored) and yet listed with the larger number first: the earliest
/// name that a smaller number follows, and the first name after it with a smaller number.
/// A number is a run of decimal digits (any script's) read as its value; of several, the
/// leftmost that differs decides; numbers of equal value (p02, p2) are no pair. Nothing when
/// every such pair is in number order.
std::optional<NamePair> firstNumberMisorder(std::span<const std::string> names);

} // namespace vornel
