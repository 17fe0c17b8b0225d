#pragma once

#include "vornel/Image.h"
#include "vornel/Order.h"
#include "vornel/Pages.h"
#include "vornel/Pdf.h"
#include "vornel/Plan.h"
#include "vornel/Print.h"

#include <filesystem>
#include <optional>
#include <string>

namespace cli {

inline constexpr const char* kVersion = "1.0.0";
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
/// The most threads a run may be given.
inline constexpr int kMaxJobs = 256;
/// The widest margin and bleed taken, in millimetres.
inline constexpr double kMaxMargin = 1000;
inline constexpr double kMaxBleed = 100;

struct Options {
    vornel::Binding binding = vornel::Binding::Saddle;
    vornel::Direction direction = vornel::Direction::Right;
    int gutter = 0;
    vornel::Format format = vornel::Format::Png;
    std::string prefix;
    std::optional<int> digits;
    unsigned jobs = 0;
    vornel::PageOrder pageOrder = vornel::PageOrder::Name;
    vornel::PrintOptions print;
    bool listOnly = false;
    bool planOnly = false;
    /// Numbered placeholder pages in place of the page images.
    bool testPrint = false;
    /// Every page made the booklet's usual size (--uniform-pages).
    bool uniformPages = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::filesystem::path source;
    std::filesystem::path destination;
    /// The PDF written in place of spread files in a destination folder (--pdf).
    std::optional<std::filesystem::path> pdf;
    /// The pages' resolution in a PDF (--dpi).
    std::optional<int> dpi;
    /// The paper of a PDF (--paper), and its name as the user is told it.
    std::optional<vornel::Paper> paper;
    std::string paperName;
    /// How each sheet side is sized on the paper (--scale), within a margin (--margin).
    std::optional<vornel::PdfScale> scale;
    std::optional<double> margin;
    /// Trim and fold marks around the pages (--marks), and the pages' bleed (--bleed).
    vornel::PdfMarks marks;
    std::optional<double> bleed;
    /// Print the booklet through CUPS in place of writing files (--print, --printer).
    bool toPrinter = false;
    /// The destination; empty for CUPS's default one.
    std::string printer;
    std::optional<int> copies;
    /// List CUPS's destinations and do nothing else (--printers).
    bool listPrinters = false;
    /// Signatures, collation marks and two-page pictures (--signature, --signatures,
    /// --collation-marks, --wide); the creep and the page widths are filled in for the run.
    vornel::BookOptions book;
    /// Whether --wide was given, so that wide pages kept by default are told of.
    bool wideGiven = false;
    /// The thickness of a sheet (--creep) in pixels, or in millimetres for the resolution.
    double creep = 0;
    bool creepInMillimetres = false;
    /// --signatures as typed, for the messages about it.
    std::string signaturesText;
};

/// The creep in pixels: millimetres at the resolution of --dpi (300 by default).
double creepPixels(const Options& options);

/// The resolution a run takes: --dpi, or 300.
int dpiOf(const Options& options);

struct ParseResult {
    Options options;
    std::string error; ///< a usage error; empty when the command line is sound
};

/// Reads the command line; whole numbers follow the typed-number rule ($10 is 16).
ParseResult parseOptions(int argc, const char* const* argv);

/// The output name extension of a format, as the first program writes it ("tiff", not "tif").
std::string extensionText(vornel::Format format);

std::string helpText();

} // namespace cli
