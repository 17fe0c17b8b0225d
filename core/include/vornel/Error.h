#pragma once

#include <stdexcept>
#include <string>

namespace vornel {

/// What went wrong, so that each front end can word the failure in its own language.
enum class ErrorKind {
    NotAnInteger,    ///< typed text that is no whole number
    DigitsOutOfRange,///< a zero-padding digit count beyond kMaxDigits
    FolderMissing,   ///< a folder text that names no existing folder
    FolderUnreadable,///< a folder that exists but cannot be listed
    PageUnreadable,  ///< a page file that cannot be opened or read
    PageInvalid,     ///< a page file whose content is broken, truncated or unsupported
    PageTooLarge,    ///< a page beyond the pixel limit
    SpreadTooLarge,  ///< a spread beyond the pixel limit (or the format's side limit)
    SpreadTooNarrow, ///< a gutter so negative that the spread has no positive width
    OutputNameInvalid,///< an output name that would leave the destination folder
    OutputIsPage,    ///< an output path that is one of the run's own page files
    DestinationMissing,///< a destination that is no existing folder
    WriteFailed,     ///< a spread file that could not be written
};

/// An engine failure: its kind, the file it concerns (may be empty) and the cause.
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, std::string file, std::string cause);

    ErrorKind kind() const noexcept { return kind_; }
    const std::string& file() const noexcept { return file_; }
    const std::string& cause() const noexcept { return cause_; }

private:
    ErrorKind kind_;
    std::string file_;
    std::string cause_;
};

/// The error told in Japanese for the windows: what failed, the file and the cause.
std::string japaneseText(const Error& error);

} // namespace vornel
