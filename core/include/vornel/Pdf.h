#pragma once

// Run: every sheet side of a plan as a page of one PDF for printing, written by several workers.

#include "vornel/Placeholder.h"
#include "vornel/Plan.h"
#include "vornel/Run.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vornel {

/// A sheet of paper in millimetres; each sheet side is put on it upright or on its side.
struct Paper {
    double width = 0;
    double height = 0;
    friend bool operator==(const Paper&, const Paper&) = default;
};

/// A paper known by its name.
struct NamedPaper {
    std::string_view name;
    Paper size;
};

/// The papers known by name; B4 and B5 are the Japanese (JIS) sizes.
inline constexpr std::array<NamedPaper, 7> kPapers{{
    {"A3", {297, 420}},
    {"A4", {210, 297}},
    {"A5", {148, 210}},
    {"B4", {257, 364}},
    {"B5", {182, 257}},
    {"Letter", {215.9, 279.4}},
    {"Legal", {215.9, 355.6}},
}};

/// The resolutions a PDF run takes, in pixels per inch.
inline constexpr int kMinPdfDpi = 1;
inline constexpr int kMaxPdfDpi = 10000;
/// The shortest and longest side of a PDF page, in points (1/72 inch).
inline constexpr double kMinPdfPageSide = 3;
inline constexpr double kMaxPdfPageSide = 14400;
/// The smallest part of its size at which a paper may show a spread.
inline constexpr double kMinPaperScale = 0.10;

/// Whether both sides of paper make a PDF page side.
bool paperWithinLimits(const Paper& paper) noexcept;

/// How a sheet side is sized on its paper.
enum class PdfScale {
    None, ///< at its size at the resolution, scaled down only where it does not fit
    Fit,  ///< as large as the paper allows within the margin, up or down
};

/// The marks drawn in the paper's margin around a sheet side.
struct PdfMarks {
    /// Lines at the corners of every trimmed page.
    bool trim = false;
    /// Dashed lines above and below every spine.
    bool fold = false;
    friend bool operator==(const PdfMarks&, const PdfMarks&) = default;
};

/// How each sheet side of a plan becomes a page of a PDF, wherever the PDF goes.
struct PdfPageSettings {
    int gutter = 0;
    /// The resolution of the pages: a spread of w pixels is w / dpi inches wide.
    int dpi = 300;
    /// The paper every sheet side is put on; nullopt makes each PDF page the spread's size.
    std::optional<Paper> paper;
    /// How a sheet side is sized on the paper; Fit needs a paper.
    PdfScale scale = PdfScale::None;
    /// With PdfScale::Fit, the millimetres of paper left blank on every edge.
    double margin = 0;
    PdfMarks marks;
    /// The millimetres of every page beyond its trim on its outer edges (none at the spine), at
    /// the page's size at the resolution; the PDF's trim box lies that far inside the pages.
    double bleed = 0;
    /// Threads preparing pages, one spread each; 0 means every processor the process may use,
    /// and never more than those.
    unsigned workers = 0;
    /// A test print, in these words: numbered placeholders of the pages' sizes in place of the
    /// page images.
    std::optional<TestPrintWords> testPrint;
    /// Every page made the booklet's usual size, each page of another size fitted into it.
    bool uniformPages = false;
};

struct PdfSettings : PdfPageSettings {
    /// The PDF file; its folder must exist.
    std::filesystem::path file;
};

/// What a PDF run did: written is the number of PDF pages in place, all of them or none.
struct PdfOutcome : RunOutcome {
    /// The smallest part of its size at which the paper shows a spread; 1 without a paper or
    /// when every spread fits.
    double smallestScale = 1;
    /// The largest such part, above 1 where PdfScale::Fit enlarges a spread.
    double largestScale = 1;
    /// The sheet sides whose paper leaves too little margin for some of their marks, and the
    /// first of them.
    std::size_t sidesWithoutMarkRoom = 0;
    std::optional<std::size_t> firstSideWithoutMarkRoom;
};

/// Why writing plan as a PDF with settings would be refused before anything is written: a
/// resolution or paper out of range, a file name that is no plain name, a folder that does not
/// exist, a file that is one of the plan's pages, a spread with no width, or (read from the
/// page headers) a spread that needs a PDF page of a size no PDF page has, or that the paper
/// would show below kMinPaperScale. Pages that cannot be read are left to the run.
std::optional<RunOutcome> pdfRefusal(const Plan& plan, const PdfSettings& settings) noexcept;

/// Writes one PDF page per spread of plan, in plan order, with up to settings.workers workers
/// preparing pages; the PDF is put in place under its name only when whole. A JPEG page a PDF
/// shows as it is goes in as its own bytes, any other page as lossless Flate-compressed RGB;
/// the pages lie as composeSpread places them, a back with rotation 180 is turned by the page's
/// transformation, and viewers are asked not to scale the PDF when printing. The first failure
/// or a cancel stops the run and leaves no PDF and no temporary file; a plan of no spreads
/// writes nothing. Every outcome, refusal included, is returned.
PdfOutcome writePdf(const Plan& plan, const PdfSettings& settings, const ProgressFn& progress = {},
                    const std::atomic<bool>* cancel = nullptr) noexcept;

} // namespace vornel
