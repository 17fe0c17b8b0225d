#pragma once

// Shared by every step: what went wrong, as a kind and its data.

#include <cstdint>
#include <exception>
#include <string>

namespace vornel {

/// What went wrong.
enum class ErrorKind {
    NotAnInteger,        ///< typed text (file()) that is no whole number
    DigitsOutOfRange,    ///< a zero-padding digit count (number()) beyond kMaxDigits
    FolderMissing,       ///< a folder text that names no existing folder
    FolderUnreadable,    ///< a folder that exists but cannot be listed
    PageUnreadable,      ///< a page file that cannot be opened or read
    PageInvalid,         ///< a page file whose content is broken, truncated or unsupported
    PageTooLarge,        ///< a page beyond the pixel limit
    SpreadTooLarge,      ///< a spread beyond the pixel limit (or the format's side limit)
    SpreadTooNarrow,     ///< a gutter so negative that the spread has no positive width
    OutputNameInvalid,   ///< an output name that is no plain file name in the destination
    OutputIsPage,        ///< an output path that is one of the run's own page files
    DestinationMissing,  ///< a destination that is no existing folder
    WriteFailed,         ///< a spread file that could not be written
    PlanMismatch,        ///< a name list that does not hold one name per spread
    PrintOptionsInvalid, ///< duplex or side choices that the binding or each other rule out
    BookOptionsInvalid,  ///< signatures, creep or collation marks that the binding or the book
                         ///< rule out
    PdfSettingsInvalid,  ///< a resolution (Cause::DpiRange), a paper (Cause::PaperRange), a
                         ///< margin or a bleed that no PDF page can be made with
    PdfPageSize,         ///< a spread of width() × height() pixels that at number() dpi needs a
                         ///< PDF page, or a page on it, outside what a PDF page may measure
    PaperTooSmall,       ///< a paper that would show a spread of width() × height() pixels at
                         ///< number() percent of its size, below the expected() percent allowed
    CopiesInvalid,       ///< number() copies, outside 1 to expected()
    PrintFailed,         ///< printing on the destination file() (empty: the default one) failed
                         ///< or did not end in print; detail() holds CUPS's own words, if any
};

/// Why, beyond the kind; each front end words it in its own language.
enum class Cause {
    None,
    System,          ///< systemError() holds the system's error number
    NotRegularFile,  ///< a page name that leads to no regular file
    FileTooLarge,    ///< a page file past kMaxPageFileBytes
    EmptyFile,       ///< a page file of no bytes
    UnknownFormat,   ///< content that is no PNG, JPEG, BMP or TIFF picture
    Damaged,         ///< broken or cut content; detail() holds the decoder's own words
    Unsupported,     ///< a kind of picture the decoders do not read; detail() says which
    NoPixels,        ///< a picture of width() × height() with no pixels
    PixelLimit,      ///< width() × height() passes kMaxPixels or kMaxSide
    JpegSideLimit,   ///< a JPEG spread with a side past kMaxJpegSide
    NoWidth,         ///< the gutter number() leaves a spread width() pixels wide
    OutOfMemory,     ///< memory ran out
    Library,         ///< an image library failed; detail() holds its words
    NoFormat,        ///< an output name whose extension selects no image format
    NotAFileName,    ///< an empty output name, "." or ".."
    HoldsSeparator,  ///< an output name holding "/"
    HoldsNul,        ///< an output name holding a NUL character
    NameTooLong,     ///< an output name of number() bytes, more than the expected() a name may hold
    NameCount,       ///< number() names given for expected() spreads
    OneSidedBinding, ///< a duplex or side choice for a binding printed on one side of a sheet
    BacksOnly,       ///< reversing the backs while writing more than the backs
    SaddleOnly,      ///< signatures, creep or collation marks for a binding other than saddle
                     ///< stitch
    EmptySignature,  ///< a signature of no sheet
    SignatureCover,  ///< signatures that hold number() pages for a book of expected() pages
    DpiRange,        ///< a resolution of number() dpi, outside 1 to expected()
    PaperRange,      ///< a paper of width() × height() hundredths of a millimetre, a side of which
                     ///< is shorter or longer than a PDF page side may be
    ScaleNeedsPaper, ///< a sheet side to fit a paper that is not given
    MarginRange,     ///< a margin of number() hundredths of a millimetre, negative or leaving
                     ///< no paper between the margins
    BleedRange,      ///< a bleed of number() hundredths of a millimetre, negative or not finite
    PdfSizeLimit,    ///< a PDF that would pass number() bytes, the most a PDF is written with
    NoServer,        ///< no CUPS server answers (printServer() names the one asked)
    NoPrinter,       ///< CUPS has no destination of that name, or no default one
    OneSidedPrinter, ///< a plan of both sides for a printer that prints one side only
    JobRefused,      ///< CUPS refused the job or its document
    JobAborted,      ///< CUPS or the printer aborted the job
    JobStopped,      ///< the printer stopped; the job waits in CUPS
    JobHeld,         ///< the job is held in CUPS
};

/// An engine failure: its kind and its data. The engine words nothing; each front end tells
/// the user in its own language.
class Error : public std::exception {
public:
    Error(ErrorKind kind, std::string file, Cause cause = Cause::None);

    ErrorKind kind() const noexcept { return kind_; }
    /// The file (or folder, or typed text) the error concerns; may be empty.
    const std::string& file() const noexcept { return file_; }
    Cause cause() const noexcept { return cause_; }
    /// The system's error number (errno) when cause() is Cause::System, else 0.
    int systemError() const noexcept { return systemError_; }
    /// A library's or decoder's own words on the failure; may be empty.
    const std::string& detail() const noexcept { return detail_; }
    /// The output name of the spread being made, when a run failed at one; may be empty.
    const std::string& spread() const noexcept { return spread_; }
    std::int64_t width() const noexcept { return width_; }
    std::int64_t height() const noexcept { return height_; }
    std::int64_t number() const noexcept { return number_; }
    std::int64_t expected() const noexcept { return expected_; }

    Error& withSystemError(int error) noexcept;
    Error& withDetail(std::string detail);
    Error& withSize(std::int64_t width, std::int64_t height) noexcept;
    Error& withNumbers(std::int64_t number, std::int64_t expected = 0) noexcept;
    Error& inSpread(std::string outputName);

    /// A fixed technical label: the wording belongs to the front ends.
    const char* what() const noexcept override;

private:
    ErrorKind kind_;
    std::string file_;
    Cause cause_;
    int systemError_ = 0;
    std::string detail_;
    std::string spread_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::int64_t number_ = 0;
    std::int64_t expected_ = 0;
};

/// Error(kind, file, Cause::System) carrying the system's error number.
Error systemError(ErrorKind kind, std::string file, int error);

} // namespace vornel
