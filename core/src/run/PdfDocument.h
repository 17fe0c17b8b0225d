#pragma once

// Run: a plan's PDF written to any file descriptor, for a file put in place or a stream.

#include "vornel/Pdf.h"
#include "vornel/Plan.h"
#include "vornel/Run.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::detail {

/// Why making plan's pages with settings would be refused: the checks of pdfRefusal() that do
/// not concern a file, naming pdf in their errors.
std::optional<RunOutcome> pdfPageRefusal(const Plan& plan, const PdfPageSettings& settings,
                                         std::string_view pdf) noexcept;

/// The smallest paper that every PDF page of plan lies on, short side first: the paper of
/// settings, or without one the largest spread at its size. Throws Error as reading a page's
/// header does, naming pdf where the error concerns a spread.
Paper pdfPaper(const Plan& plan, const PdfPageSettings& settings, const std::string& pdf);

/// Writes the whole PDF of plan to fd, named pdf in errors, as writePdf() makes it; written
/// counts the pages written, all of them when the PDF ended. Expects a plan with spreads that
/// pdfPageRefusal() lets through; throws Error when the last bytes cannot be written.
PdfOutcome writePdfDocument(int fd, const Plan& plan, const PdfPageSettings& settings,
                            const std::string& pdf, const ProgressFn& progress,
                            const std::atomic<bool>* cancel);

} // namespace vornel::detail
