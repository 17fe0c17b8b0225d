// Write: a page made ready for a PDF, as its own JPEG bytes or as its pixels compressed without
// loss.

#include "write/PdfImage.h"

#include "compose/Composer.h"
#include "compose/Fit.h"
#include "load/Decoder.h"
#include "load/FileBytes.h"
#include "vornel/Error.h"
#include "vornel/Writer.h"
#include "write/JpegStrayBytes.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <utility>

namespace vornel::detail {
namespace {

/// libjpeg's error manager, leaving through a jump; its messages are not shown.
struct SilentJpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<SilentJpegErrors*>(cinfo->err)->jump, 1);
}

void ignoreMessage(j_common_ptr, int) {}

/// A decompressor reading a JPEG's header only, destroyed when it was created.
struct JpegHeaderReader {
    jpeg_decompress_struct info{};
    SilentJpegErrors errors;
    bool created = false;
    ~JpegHeaderReader()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

bool readJpegHeader(JpegHeaderReader& reader, std::span<const std::uint8_t> bytes)
{
    reader.info.err = jpeg_std_error(&reader.errors.manager);
    reader.errors.manager.error_exit = jumpOut;
    reader.errors.manager.emit_message = ignoreMessage;
    if (setjmp(reader.errors.jump))
        return false;
    jpeg_create_decompress(&reader.info);
    reader.created = true;
    jpeg_mem_src(&reader.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&reader.info, TRUE);
    return true;
}

/// How a JPEG is kept where Ghostscript, poppler and mupdf read it as libjpeg does: 8-bit,
/// Huffman-coded (baseline, extended or progressive), grey, or of three components whose Adobe
/// segment, if any, says what libjpeg reads them as. All three follow an Adobe segment over a
/// JFIF segment and over the image's /ColorTransform; without one, Ghostscript reads YCbCr even
/// where the components are named R, G and B. Nothing for CMYK and YCCK (whose inversion
/// readers guess), an Adobe code of no known transform, 12-bit and arithmetic-coded files.
std::optional<KeptJpeg> keptJpeg(std::span<const std::uint8_t> bytes)
{
    JpegHeaderReader reader;
    if (!readJpegHeader(reader, bytes))
        return std::nullopt;
    const jpeg_decompress_struct& info = reader.info;
    if (info.data_precision != 8 || info.arith_code)
        return std::nullopt;
    if (info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1)
        return KeptJpeg{1, false};
    if (info.num_components != 3)
        return std::nullopt;
    const bool adobe = info.saw_Adobe_marker;
    if (info.jpeg_color_space == JCS_YCbCr && (!adobe || info.Adobe_transform == 1))
        return KeptJpeg{3, true};
    if (info.jpeg_color_space == JCS_RGB && adobe && info.Adobe_transform == 0)
        return KeptJpeg{3, false};
    return std::nullopt;
}

} // namespace

std::span<const BytePiece> PdfImage::stream() const noexcept
{
    if (encoding_ == PdfEncoding::Jpeg)
        return {&jpegPiece_, 1};
    return compressed_.pieces();
}

std::size_t PdfImage::streamSize() const noexcept
{
    return encoding_ == PdfEncoding::Jpeg ? jpeg_.size() : compressed_.size();
}

void PdfPagePreparation::decode(const std::filesystem::path& file,
                                std::optional<PageSize> uniformSize)
{
    try {
        readFileBytes(file, scratch_.bytes_);
        decoder_ = openPage(scratch_.bytes_, file.string(), scratch_.rows_);
        const PageHeader own = decoder_->header();
        decoder_ = fitPage(std::move(decoder_), uniformSize);
        const PageHeader header = decoder_->header();
        image_.width_ = header.width;
        image_.height_ = header.height;
        const bool fitted = header.width != own.width || header.height != own.height;
        if (startsJpeg(scratch_.bytes_) && !fitted)
            kept_ = keptJpeg(scratch_.bytes_);
        if (kept_ && !checkKeptJpeg(file.string()))
            kept_.reset();
        if (!kept_) {
            scratch_.pixels_.resize(header.width, header.height);
            // A page alone: no right page holds its rows back.
            progress_.pageRows(1, header.height);
        }
        progress_.sized();
        if (!kept_) {
            decodeRows();
            return;
        }
    } catch (...) {
        progress_.failed();
        throw;
    }
    image_.encoding_ = PdfEncoding::Jpeg;
    image_.components_ = kept_->components;
    image_.colourTransformed_ = kept_->colourTransformed;
    std::swap(image_.jpeg_, scratch_.bytes_);
    image_.jpegPiece_ = image_.jpeg_;
}

bool PdfPagePreparation::checkKeptJpeg(const std::string& file)
{
    // The page's decoder judges the file as the image run does: a JPEG it refuses is refused
    // here too, rather than put into the PDF broken.
    decoder_->check();
    ByteBuffer& bytes = scratch_.bytes_;
    if (decoder_->warned()) {
        const std::size_t size = bytes.size();
        bytes.resize(leaveOutStrayBytes(bytes));
        if (bytes.size() < size) {
            decoder_ = openPage(bytes, file, scratch_.rows_);
            decoder_->check();
        }
    }
    if (!decoder_->warned())
        return true;
    decoder_ = openPage(bytes, file, scratch_.rows_);
    return false;
}

void PdfPagePreparation::decodeRows()
{
    SpreadBuffer& pixels = scratch_.pixels_;
    const std::size_t rowBytes = std::size_t(image_.width_) * 3;
    RowReporter reporter(&progress_, 0);
    decoder_->setRowTarget([&](int y) { return pixels.row(y); });
    decoder_->decode([&](int y, const std::uint8_t* rgb) {
        if (rgb != pixels.row(y))
            std::memcpy(pixels.row(y), rgb, rowBytes);
        reporter.delivered(y);
    });
    reporter.done(image_.height_);
}

void PdfPagePreparation::compress(Crew* crew)
{
    if (progress_.waitFor(0) && !kept_)
        compressPixels(image_, scratch_, pdfName_, crew, &progress_);
}

void preparePlaceholderImage(int width, int height, const PlaceholderLabel& label,
                             const TestPrintWords& words, PdfImage& image, PdfImageScratch& scratch,
                             const std::string& pdfName, Crew* crew)
{
    scratch.pixels_.resize(width, height);
    drawPlaceholder(scratch.pixels_, 0, width, height, label, words);
    image.width_ = width;
    image.height_ = height;
    compressPixels(image, scratch, pdfName, crew);
}

void compressPixels(PdfImage& image, PdfImageScratch& scratch, const std::string& pdfName,
                    Crew* crew, const ComposeProgress* rowsFrom)
{
    if (!compressRows(scratch.pixels_, segmentsFor(scratch.pixels_), crew, image.compressed_,
                      pdfName, rowsFrom))
        return;
    image.encoding_ = PdfEncoding::FlateSub;
    image.components_ = 3;
}

} // namespace vornel::detail
