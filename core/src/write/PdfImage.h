#pragma once

// Write: a page made ready for a PDF, as its own JPEG bytes or as its pixels compressed without
// loss.

#include "load/Decoder.h"
#include "vornel/Placeholder.h"
#include "vornel/Spread.h"
#include "write/Deflate.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vornel::detail {

class PdfImageScratch;

/// How the bytes of a PDF image are read.
enum class PdfEncoding {
    Jpeg,     ///< a JPEG file as it is, or without the stray bytes before its markers
    FlateSub, ///< a zlib stream of 8-bit RGB rows, each led by the PNG Sub filter's type byte
};

/// One page as a PDF image: its size, how its bytes are read and the bytes themselves. Its
/// memory is kept and reused from page to page.
class PdfImage {
public:
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    PdfEncoding encoding() const noexcept { return encoding_; }
    /// 1 for grey, 3 for colour.
    int components() const noexcept { return components_; }
    /// Whether a JPEG's colour samples are YCbCr, turned into RGB once decoded, rather than RGB.
    bool colourTransformed() const noexcept { return colourTransformed_; }
    /// The image's stream in pieces to be written one after the other.
    std::span<const BytePiece> stream() const noexcept;
    /// The bytes of every piece of the stream.
    std::size_t streamSize() const noexcept;

private:
    friend class PdfPagePreparation;
    friend void preparePlaceholderImage(int, int, const PlaceholderLabel&, const TestPrintWords&,
                                        PdfImage&, PdfImageScratch&, const std::string&, Crew*);
    friend void compressPixels(PdfImage&, PdfImageScratch&, const std::string&, Crew*,
                               const ComposeProgress*);

    int width_ = 0;
    int height_ = 0;
    PdfEncoding encoding_ = PdfEncoding::FlateSub;
    int components_ = 3;
    bool colourTransformed_ = false;
    ByteBuffer jpeg_;
    BytePiece jpegPiece_;
    ZlibStream compressed_;
};

/// Reusable memory of one worker preparing pages: the page file, its decoder's rows and its
/// pixels.
class PdfImageScratch {
public:
    PdfImageScratch() = default;
    PdfImageScratch(const PdfImageScratch&) = delete;
    PdfImageScratch& operator=(const PdfImageScratch&) = delete;

private:
    friend class PdfPagePreparation;
    friend void preparePlaceholderImage(int, int, const PlaceholderLabel&, const TestPrintWords&,
                                        PdfImage&, PdfImageScratch&, const std::string&, Crew*);
    friend void compressPixels(PdfImage&, PdfImageScratch&, const std::string&, Crew*,
                               const ComposeProgress*);

    ByteBuffer bytes_;
    ByteBuffer rows_;
    /// The page's pixels, each row led by a spare byte that takes the row's filter type.
    SpreadBuffer pixels_;
};

/// How a JPEG kept as its own bytes is read.
struct KeptJpeg {
    int components = 1;
    bool colourTransformed = false; ///< YCbCr samples rather than RGB ones
};

/// A page file made ready for a PDF in two tasks that may run at once: decoding its rows, and
/// compressing them as they become final. A JPEG that every PDF reader reads as the page's
/// decoder does keeps its own bytes, less any stray bytes before its markers, once a full
/// decode has found it sound and free of warnings; every other page is decoded (transparency
/// laid over white, CMYK made RGB) and its rows compressed.
class PdfPagePreparation {
public:
    PdfPagePreparation(PdfImage& image, PdfImageScratch& scratch, const std::string& pdfName)
        : image_(image), scratch_(scratch), pdfName_(pdfName)
    {
    }

    /// Reads the page file into the image: decodes it, or checks a JPEG kept as it is; a page
    /// not of uniformSize, when there is one, is fitted into it and so decoded. Throws Error
    /// naming the page file.
    void decode(const std::filesystem::path& file, std::optional<PageSize> uniformSize);
    /// Compresses the rows as decode() makes them final, in segments on crew when there is
    /// one; nothing for a JPEG kept as it is, or when decode() fails. Throws Error naming
    /// pdfName.
    void compress(Crew* crew);

private:
    /// Checks a JPEG to be kept as the page's decoder reads it, leaving out the stray bytes it
    /// warns of. False where a warning stays, which readers would show too: the decoder is
    /// opened again for the page's rows. Throws Error for a JPEG the decoder refuses.
    bool checkKeptJpeg(const std::string& file);
    void decodeRows();

    PdfImage& image_;
    PdfImageScratch& scratch_;
    const std::string& pdfName_;
    std::unique_ptr<PageDecoder> decoder_;
    std::optional<KeptJpeg> kept_;
    ComposeProgress progress_;
};

/// Draws a test print's placeholder page of width × height into image, compressed without loss.
void preparePlaceholderImage(int width, int height, const PlaceholderLabel& label,
                             const TestPrintWords& words, PdfImage& image, PdfImageScratch& scratch,
                             const std::string& pdfName, Crew* crew);

/// Compresses the scratch's pixels into image as Sub-filtered rows in a zlib stream, in
/// segments on crew when there is one; with rowsFrom, each segment as soon as its rows are
/// final, and nothing when their decoding fails.
void compressPixels(PdfImage& image, PdfImageScratch& scratch, const std::string& pdfName,
                    Crew* crew, const ComposeProgress* rowsFrom = nullptr);

} // namespace vornel::detail
