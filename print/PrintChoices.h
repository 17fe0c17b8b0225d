#pragma once

// What the print-preparation dialog asks, the booklet it asks it of, and the plans they make.

#include <vornel/Naming.h>
#include <vornel/Order.h>
#include <vornel/Pdf.h>
#include <vornel/Plan.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// How the sheets go through the printer.
enum class Feed {
    LongEdge,       ///< both sides, turned over the long edge
    ShortEdge,      ///< both sides, turned over the short edge
    OneSideAtATime, ///< the fronts, then the stack fed again for the backs
};

/// The print settings, as the user left them.
struct PrintChoices {
    vornel::Padding padding = vornel::Padding::None;
    /// An index into vornel::kPapers; nullopt puts each sheet side on a page of its own size.
    std::optional<std::size_t> paper;
    /// Every sheet side as large as the paper allows, enlarged as well as reduced.
    bool fitPaper = false;
    /// Every page made the booklet's usual size, the pages of other sizes fitted into it.
    bool uniformPages = false;
    int dpi = vornel::PdfSettings{}.dpi;
    Feed feed = Feed::ShortEdge;
    /// Backs in reverse order, for one side at a time.
    bool reverseBacks = false;
    /// Saddle stitch: sheets a signature, 0 for one signature of every sheet.
    std::size_t sheetsPerSignature = 0;
    /// Saddle stitch: the thickness of one sheet in millimetres, the creep at the resolution.
    double sheetThickness = 0;
    /// Two-page pictures split into their halves, facing each other in the bound book.
    bool splitWidePages = false;
    /// The printer chosen last; empty until one is chosen, when CUPS's default one is offered.
    std::string printer;
    int copies = 1;
};

/// The choices of this session: each dialog starts from them and leaves its own.
PrintChoices& sessionChoices();

/// The words the test print shows: front, back and blank.
const vornel::TestPrintWords& testPrintWords();

/// The booklet as the window has it.
struct Booklet {
    std::filesystem::path source;
    /// The page file names in page order, as the bytes the folder listing returned.
    std::vector<std::string> pages;
    vornel::Binding binding = vornel::Binding::Saddle;
    vornel::Direction direction = vornel::Direction::Right;
    int gutter = 0;
    /// How the spread files are named; its binding is taken from binding above.
    vornel::NameSettings naming;
    /// The format of every spread file; nullopt picks it by each name's extension.
    std::optional<vornel::Format> format;
    /// Where the image run writes its spreads.
    std::filesystem::path destination;
    /// The width of every page as its header gives it; empty until they are read.
    std::vector<int> pageWidths;
};

/// One print job: a plan and the word that tells its file apart from the others' (empty when
/// the booklet prints as one job).
struct PrintJob {
    vornel::Plan plan;
    std::string suffix;
};

/// What choices ask of the booklet as a book: signatures and creep for saddle stitch only, and
/// two-page pictures.
vornel::BookOptions bookOptions(const Booklet& booklet, const PrintChoices& choices);

/// The pages the booklet reads as without padding: its two-page pictures split as choices ask
/// and the blanks before them.
std::size_t unpaddedPageCount(const Booklet& booklet, const PrintChoices& choices);

/// Whether the page count needs the padding that choices leave out.
bool needsPadding(const Booklet& booklet, const PrintChoices& choices);

/// The number of pages of the booklet at least 1.5 times as wide as its usual page.
std::size_t widePageCount(const Booklet& booklet);

/// The padding that makes the booklet's page count fit its binding.
vornel::Padding proposedPadding() noexcept;

/// The print options of one job: sides All, or Fronts or Backs for one side at a time.
vornel::PrintOptions printOptions(const Booklet& booklet, const PrintChoices& choices,
                                  vornel::Sides sides);

/// The jobs the choices make of the booklet, in printing order: one job, or the fronts and
/// then the backs for one side at a time. Throws vornel::Error as makePlan does.
std::vector<PrintJob> printJobs(const Booklet& booklet, const PrintChoices& choices);

/// How each sheet side of the booklet becomes a PDF page with choices, for a file and a printer
/// alike; a test print shows placeholders in testPrintWords().
vornel::PdfPageSettings pageSettings(const Booklet& booklet, const PrintChoices& choices,
                                     bool testPrint);
