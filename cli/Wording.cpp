/*
 * Turns an engine error into one line of English for the terminal. englishText puts the file or
 * printer name in front and takes the reason from causeText, which words the specific cause and
 * falls back to kindText when the error has none. The numeric fields of an Error have no fixed
 * meaning: number, expected, width and height are read according to the kind or cause, so each
 * case must match what the raiser of that error stored. The small helpers at the top format
 * lengths and add the words a library, the system or CUPS supplied.
 */
#include "Wording.h"

#include "vornel/Image.h"
#include "vornel/Pdf.h"
#include "vornel/Print.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace cli {
namespace {

using vornel::Cause;
using vornel::Error;
using vornel::ErrorKind;

// Joins the two sides as plain integers, such as "1200 x 1700", and adds no unit. The callers use
// it for pixel sizes and write the unit themselves; a paper size goes through millimetres instead.
std::string size(const Error& error)
{
    return std::to_string(error.width()) + " x " + std::to_string(error.height());
}

/// A length in points, without a fraction where it has none.
std::string points(double value)
{
    char text[32];
    // %g keeps six significant digits and drops trailing zeros, so 72.0 gives "72" and 0.5 gives
    // "0.5". From a million upwards it would switch to exponent form.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

/// A length given in hundredths of a millimetre, in millimetres: "215.9", "297".
std::string millimetres(std::int64_t hundredths)
{
    char text[32];
    // The cast comes before the division, so the fraction survives: 21590 gives "215.9", where
    // integer division would give 215. Six significant digits show hundredths exactly below 10000
    // mm.
    std::snprintf(text, sizeof text, "%g", double(hundredths) / 100);
    return text;
}

/// A decoder's or library's own words, or a plain sentence where it gave none.
std::string detailOr(const Error& error, const char* fallback)
{
    // The fallback becomes a std::string, so it must not be null.
    return error.detail().empty() ? fallback : error.detail();
}

// Words a failed system call from its saved error number. With a detail the system's text follows
// in brackets, as in "detail (No such file or directory)"; without one it stands alone.
std::string systemText(const Error& error)
{
    // Copied at once, because a later strerror call may overwrite the buffer it returns.
    const std::string system = std::strerror(error.systemError());
    if (error.detail().empty())
        return system;
    return error.detail() + " (" + system + ")";
}

/// A sentence followed by CUPS's own words in brackets, where it gave any.
std::string withCupsWords(const std::string& text, const Error& error)
{
    return error.detail().empty() ? text : text + " (" + error.detail() + ")";
}

/// Why, for an error that carries no cause beyond its kind.
std::string kindText(const Error& error)
{
    // Each case returns, and there is no default, so a compiler that checks enum switches can
    // point out a newly added kind that has no words here.
    switch (error.kind()) {
    case ErrorKind::NotAnInteger:
        return "not a whole number";
    case ErrorKind::DigitsOutOfRange:
        // For this kind number is the digit count asked for and expected is the limit.
        return "a zero-padding digit count of " + std::to_string(error.number()) +
               " passes the limit of " + std::to_string(error.expected());
    case ErrorKind::FolderMissing:
        return "no such folder";
    case ErrorKind::FolderUnreadable:
        return "cannot list the folder";
    case ErrorKind::PageUnreadable:
        return "cannot read the file";
    case ErrorKind::PageInvalid:
        return "not a picture that can be read";
    case ErrorKind::PageTooLarge:
        return "the picture is too large";
    case ErrorKind::SpreadTooLarge:
        return "the spread is too large";
    case ErrorKind::SpreadTooNarrow:
        return "the spread has no width";
    case ErrorKind::OutputNameInvalid:
        return "not a file name";
    case ErrorKind::OutputIsPage:
        return "the output would replace one of the run's pages";
    case ErrorKind::DestinationMissing:
        return "not an existing folder";
    case ErrorKind::WriteFailed:
        return "cannot write the file";
    case ErrorKind::PlanMismatch:
        return "the output names do not match the spreads";
    case ErrorKind::PrintOptionsInvalid:
        return "these printing choices do not go together";
    case ErrorKind::BookOptionsInvalid:
        return "these signatures do not make the book";
    case ErrorKind::PdfSettingsInvalid:
        return "no PDF can be made with this resolution or paper";
    case ErrorKind::PdfPageSize:
        // Here number is the resolution and the size is in pixels, while the limits are in points,
        // 72 to the inch.
        return "at " + std::to_string(error.number()) + " dpi a spread of " + size(error) +
               " pixels needs a PDF page side outside " + points(vornel::kMinPdfPageSide) + " to " +
               points(vornel::kMaxPdfPageSide) + " points";
    case ErrorKind::PaperTooSmall:
        // Both number and expected are whole percentages here: the scale the paper would give and
        // the least one accepted.
        return "the paper would show a spread of " + size(error) + " pixels at " +
               std::to_string(error.number()) + " % of its size, below the " +
               std::to_string(error.expected()) + " % allowed";
    case ErrorKind::CopiesInvalid:
        return std::to_string(error.number()) + " copies is outside 1 to " +
               std::to_string(error.expected());
    case ErrorKind::PrintFailed:
        return "cannot print";
    }
    // Reached only by a kind that has no case above.
    return "failed";
}

// Prefers the cause, which is more exact than the kind. A cause that needs figures takes them from
// the error, so the same accessor can mean pixels in one case and hundredths of a millimetre in
// another.
std::string causeText(const Error& error)
{
    switch (error.cause()) {
    case Cause::None:
        return kindText(error);
    case Cause::System:
        return systemText(error);
    case Cause::NotRegularFile:
        return "not a regular file";
    case Cause::FileTooLarge:
        return "the file is larger than " + std::to_string(vornel::kMaxPageFileBytes) + " bytes";
    case Cause::EmptyFile:
        return "the file is empty";
    case Cause::UnknownFormat:
        return "not a PNG, JPEG, BMP or TIFF picture";
    case Cause::Damaged:
        return detailOr(error, "the picture is broken or cut short");
    case Cause::Unsupported:
        return detailOr(error, "a kind of picture that cannot be read");
    case Cause::NoPixels:
        // The size shows which side is zero, for example "0 x 600".
        return "the picture has no pixels (" + size(error) + ")";
    case Cause::PixelLimit:
        return size(error) + " pixels passes the limit of " + std::to_string(vornel::kMaxPixels) +
               " pixels or " + std::to_string(vornel::kMaxSide) + " pixels a side";
    case Cause::JpegSideLimit:
        return "a JPEG side may not pass " + std::to_string(vornel::kMaxJpegSide) + " pixels";
    case Cause::NoWidth:
        // number is the gutter and width is what remains after it, not the width of a picture.
        return "the gutter " + std::to_string(error.number()) + " leaves a width of " +
               std::to_string(error.width()) + " pixels";
    case Cause::OutOfMemory:
        return "out of memory";
    case Cause::Library:
        return detailOr(error, "an image library failed");
    case Cause::NoFormat:
        return "no image format has this extension";
    case Cause::NotAFileName:
        return "not a file name";
    case Cause::HoldsSeparator:
        return "a file name may not hold \"/\"";
    case Cause::HoldsNul:
        return "a file name may not hold a NUL character";
    case Cause::NameTooLong:
        return "longer than " + std::to_string(error.expected()) + " bytes";
    case Cause::NameCount:
        return std::to_string(error.number()) + " output names for " +
               std::to_string(error.expected()) + " spreads";
    case Cause::OneSidedBinding:
        return "pouch binding and the four-panel layout print one side of a sheet: no duplex, "
               "no choice of sides";
    case Cause::BacksOnly:
        return "the backs can be reversed only when the backs alone are written";
    case Cause::SaddleOnly:
        return "signatures, creep and collation marks need saddle stitch: only it nests its "
               "sheets";
    case Cause::EmptySignature:
        return "a signature needs one sheet or more";
    case Cause::SignatureCover:
        // number is what the signatures hold and expected is the book's page count. When planning
        // the page count fails with this cause, impose in main.cpp words it itself, to name the
        // --signatures option.
        return "the signatures hold " + std::to_string(error.number()) + " pages for a book of " +
               std::to_string(error.expected()) + " pages";
    case Cause::DpiRange:
        return "a resolution of " + std::to_string(error.number()) + " dpi is outside 1 to " +
               std::to_string(error.expected()) + " dpi";
    case Cause::PaperRange:
        // For this cause width and height are hundredths of a millimetre, so 21000 x 29700 reads
        // "210 x 297"; the limits stay in points.
        return "a paper of " + millimetres(error.width()) + " x " + millimetres(error.height()) +
               " mm has a side shorter than " + points(vornel::kMinPdfPageSide) +
               " or longer than " + points(vornel::kMaxPdfPageSide) + " points";
    case Cause::ScaleNeedsPaper:
        return "a sheet side can fit the paper only when a paper is given";
    case Cause::MarginRange:
        return "a margin of " + millimetres(error.number()) +
               " mm leaves no paper to put a sheet side on";
    case Cause::BleedRange:
        return "a bleed of " + millimetres(error.number()) +
               " mm is negative or leaves nothing of a page";
    case Cause::PdfSizeLimit:
        // number is the size limit itself, not the size the PDF would have reached.
        return "the PDF would pass " + std::to_string(error.number()) +
               " bytes, the most a PDF is written with";
    case Cause::NoServer:
        // The server's name is asked for while the sentence is built; it is not taken from the
        // error.
        return withCupsWords("CUPS does not answer at " + vornel::printServer(), error);
    case Cause::NoPrinter:
        // For a printing error file() holds the printer's name, so an empty one means that no
        // printer was named and the default was looked for.
        return withCupsWords(error.file().empty() ? "CUPS has no default printer"
                                                  : "CUPS has no such printer",
                             error);
    case Cause::OneSidedPrinter:
        return "the printer prints one side only: the fronts and the backs go as two jobs";
    case Cause::JobRefused:
        return withCupsWords("CUPS refused the job", error);
    case Cause::JobAborted:
        return withCupsWords("the job was aborted", error);
    case Cause::JobStopped:
        return withCupsWords("the printer stopped; the job waits in CUPS", error);
    case Cause::JobHeld:
        return withCupsWords("the job is held in CUPS", error);
    }
    // A cause without a case above is worded by its kind, just like Cause::None.
    return kindText(error);
}

} // namespace

std::string englishText(const Error& error)
{
    // A print error names a printer where others name a file, so it gets its own opening: "cannot
    // print on Office: CUPS refused the job". Without a printer name it goes on to the next test
    // and gives the reason alone.
    if (error.kind() == ErrorKind::PrintFailed && !error.file().empty())
        return "cannot print on " + error.file() + ": " + causeText(error);
    if (error.file().empty())
        return causeText(error);
    return error.file() + ": " + causeText(error);
}

} // namespace cli
