#pragma once

// Write: a PDF written to its file as its pages come.

#include "vornel/Error.h"
#include "write/OutputFile.h"
#include "write/PdfImage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::detail {

/// The largest PDF written: its cross-reference offsets stay within 32 bits, which every
/// reader counts in.
inline constexpr std::uint64_t kMaxPdfBytes = (std::uint64_t{1} << 32) - (std::uint64_t{1} << 24);

/// A rectangle on a PDF page, in points from the page's lower left corner.
struct PdfRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

/// A page of a spread on a PDF page: its picture, or nothing for a blank page, drawn white.
struct PdfPlacedPage {
    PdfRect where;
    const PdfImage* image = nullptr;
    /// The part of the picture that shows, when not all of it does.
    std::optional<PdfRect> clip{};
};

/// A thin line on a PDF page, from (x1, y1) to (x2, y2), solid or dashed.
struct PdfLine {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    bool dashed = false;
};

/// What one PDF page shows.
struct PdfPageLayout {
    double width = 0; ///< the page, in points
    double height = 0;
    /// Whether everything is turned 180 degrees about the page's centre.
    bool turned = false;
    /// Where the spread lies: nothing shows outside it.
    PdfRect spread;
    /// The left page, then the right page, which covers the left one where they overlap. Both
    /// may show one picture, which the PDF then holds once.
    std::array<PdfPlacedPage, 2> pages;
    /// The pages as they are to be cut and as they were drawn beyond that, when either is asked
    /// for; turned with the page.
    std::optional<PdfRect> trimBox;
    std::optional<PdfRect> bleedBox;
    /// Marks drawn outside the spread, turned with the page.
    std::vector<PdfLine> marks;
    /// A collation mark: a black bar drawn over the pages.
    std::optional<PdfRect> collationMark{};
};

/// A PDF written to a file descriptor page by page: each page and its pictures go out when the
/// page is added, so no page is held in memory; the page tree, the catalogue and the
/// cross-reference table follow the last page. The first failed write stops every later one
/// and is thrown by finish(), which names the PDF and not a page.
class PdfWriter {
public:
    /// A PDF, written to fd, that asks viewers not to scale it when printing; fileName names it
    /// in errors.
    PdfWriter(int fd, std::string fileName);
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    /// Writes a page and its pictures. Throws Error(WriteFailed, Cause::PdfSizeLimit) when the
    /// PDF would pass kMaxPdfBytes.
    void addPage(const PdfPageLayout& layout);

    /// Writes what follows the pages; false when cancel was set before it was all written.
    /// Throws Error(WriteFailed) for the first write that failed.
    bool finish(const std::atomic<bool>* cancel);

private:
    /// Starts the next object, numbered and placed at the current offset; returns its number.
    unsigned beginObject();
    void beginObject(unsigned number);
    unsigned imageObject(const PdfImage& image);
    /// The page's drawing: its spread's outline as the clip, then each page's picture by the name
    /// /X1, /X2 of its pictures in order, or white, then the mark in black.
    unsigned contentObject(const PdfPageLayout& layout);
    /// Puts bytes after those put before, unless a write has failed: the first failure is kept
    /// for finish().
    void put(std::span<const std::uint8_t> bytes);
    void put(std::string_view text);

    std::string file_;
    ByteBuffer buffer_;
    FdWriter out_;
    std::optional<Error> failure_;
    /// Where each object starts, by its number less one.
    std::vector<std::uint64_t> objects_;
    std::vector<unsigned> pages_;
};

} // namespace vornel::detail
