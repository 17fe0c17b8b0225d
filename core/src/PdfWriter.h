#pragma once

// Write: a PDF built page by page in memory with libharu and written out whole.

#include "PdfImage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct _HPDF_Doc_Rec;
struct _HPDF_Dict_Rec;

namespace vornel::detail {

/// The largest PDF written: libharu counts the file's offsets in 32 bits.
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
};

/// What one PDF page shows.
struct PdfPageLayout {
    double width = 0; ///< the page, in points
    double height = 0;
    /// Whether everything is turned 180 degrees about the page's centre.
    bool turned = false;
    /// Where the spread lies: nothing shows outside it.
    PdfRect spread;
    /// The left page, then the right page, which covers the left one where they overlap.
    std::array<PdfPlacedPage, 2> pages;
};

/// A PDF held in memory until it is written whole.
class PdfWriter {
public:
    /// An empty PDF that asks viewers not to scale it when printing; fileName names it in
    /// errors. Throws Error(WriteFailed).
    explicit PdfWriter(std::string fileName);
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;
    ~PdfWriter();

    /// Adds a page; its pictures are copied. Throws Error(WriteFailed), with Cause::PdfSizeLimit
    /// when the PDF would pass kMaxPdfBytes.
    void addPage(const PdfPageLayout& layout);

    /// Writes the whole PDF to fd; false when cancel was set before it was all written.
    /// Throws Error(WriteFailed).
    bool save(int fd, const std::atomic<bool>* cancel);

private:
    struct FreeDocument {
        void operator()(_HPDF_Doc_Rec* document) const noexcept;
    };

    /// Throws the document's error, or status when the document holds none.
    [[noreturn]] void fail(unsigned long status = 0) const;
    void check(unsigned long status) const;
    _HPDF_Dict_Rec* imageObject(const PdfImage& image);
    void draw(_HPDF_Dict_Rec* page, const PdfPlacedPage& placed);

    std::string file_;
    std::unique_ptr<_HPDF_Doc_Rec, FreeDocument> document_;
    /// The bytes the PDF is known to take so far, its pictures and each page's share of the rest.
    std::uint64_t bytes_ = 0;
};

} // namespace vornel::detail
