// Write: a PDF built page by page in memory with libharu and written out whole.

#include "PdfWriter.h"

#include "vornel/Error.h"

#include <hpdf.h>
#include <hpdf_objects.h>
#include <hpdf_streams.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace vornel::detail {
namespace {

/// What each page adds to a PDF besides its pictures (its dictionaries, drawing operators and
/// cross-reference entries take well under half of it).
constexpr std::uint64_t kPageOverheadBytes = 4096;

/// Buffered writes of the PDF to a file descriptor; the first error or a cancel stops them.
class FileSink {
public:
    FileSink(int fd, const std::atomic<bool>* cancel) : fd_(fd), cancel_(cancel)
    {
        buffer_.reserve(kSize);
    }

    HPDF_STATUS put(const HPDF_BYTE* data, HPDF_UINT length)
    {
        if (buffer_.size() + length > kSize && !flush())
            return HPDF_FILE_IO_ERROR;
        if (length >= kSize)
            return writeAll(data, length) ? HPDF_OK : HPDF_FILE_IO_ERROR;
        buffer_.insert(buffer_.end(), data, data + length);
        return HPDF_OK;
    }

    bool flush()
    {
        if (!writeAll(buffer_.data(), buffer_.size()))
            return false;
        buffer_.clear();
        return true;
    }

    int error() const noexcept { return error_; }
    bool cancelled() const noexcept { return cancelled_; }

private:
    bool writeAll(const std::uint8_t* data, std::size_t length)
    {
        if (cancel_ && cancel_->load())
            cancelled_ = true;
        if (cancelled_ || error_ != 0)
            return false;
        while (length > 0) {
            const ssize_t written = ::write(fd_, data, length);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                error_ = errno;
                return false;
            }
            data += written;
            length -= std::size_t(written);
        }
        return true;
    }

    static constexpr std::size_t kSize = 1 << 20;
    int fd_;
    const std::atomic<bool>* cancel_;
    std::vector<std::uint8_t> buffer_;
    int error_ = 0;
    bool cancelled_ = false;
};

HPDF_STATUS writeToSink(HPDF_Stream stream, const HPDF_BYTE* data, HPDF_UINT length)
{
    return static_cast<FileSink*>(stream->attr)->put(data, length);
}

HPDF_STATUS writeFlateFilter(HPDF_Dict, HPDF_Stream stream)
{
    return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012");
}

HPDF_REAL real(double value)
{
    return static_cast<HPDF_REAL>(value);
}

} // namespace

void PdfWriter::FreeDocument::operator()(_HPDF_Doc_Rec* document) const noexcept
{
    HPDF_Free(document);
}

PdfWriter::PdfWriter(std::string fileName)
    : file_(std::move(fileName)), document_(HPDF_New(nullptr, nullptr))
{
    if (!document_)
        throw Error(ErrorKind::WriteFailed, file_, Cause::OutOfMemory);
    check(HPDF_SetViewerPreference(document_.get(), HPDF_PRINT_SCALING_NONE));
}

PdfWriter::~PdfWriter() = default;

void PdfWriter::fail(unsigned long status) const
{
    HPDF_STATUS code = HPDF_GetError(document_.get());
    if (code == HPDF_OK)
        code = status;
    if (code == HPDF_FAILD_TO_ALLOC_MEM)
        throw Error(ErrorKind::WriteFailed, file_, Cause::OutOfMemory);
    char detail[64];
    std::snprintf(detail, sizeof detail, "libharu error 0x%04lX", static_cast<unsigned long>(code));
    throw Error(ErrorKind::WriteFailed, file_, Cause::Library).withDetail(detail);
}

void PdfWriter::check(unsigned long status) const
{
    if (status != HPDF_OK)
        fail(status);
}

/// An image object whose stream holds image's bytes as they are. libharu's own loaders parse a
/// JPEG file themselves (refusing some that libjpeg reads) and compress raw pixels only when
/// the whole document is written, so the dictionary is made here. A JPEG stream takes libharu's
/// DCT filter, which copies the bytes; for the Flate stream, compressed already, no filter is
/// set (libharu then drops any /Filter entry) and the dictionary's write hook names it.
HPDF_Dict PdfWriter::imageObject(const PdfImage& image)
{
    HPDF_Doc document = document_.get();
    HPDF_Dict object = HPDF_DictStream_New(document->mmgr, document->xref);
    if (!object)
        fail();
    object->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
    check(HPDF_Dict_AddName(object, "Type", "XObject"));
    check(HPDF_Dict_AddName(object, "Subtype", "Image"));
    check(HPDF_Dict_AddNumber(object, "Width", image.width()));
    check(HPDF_Dict_AddNumber(object, "Height", image.height()));
    check(HPDF_Dict_AddName(object, "ColorSpace",
                            image.components() == 1 ? "DeviceGray" : "DeviceRGB"));
    check(HPDF_Dict_AddNumber(object, "BitsPerComponent", 8));
    if (image.encoding() == PdfEncoding::Jpeg) {
        object->filter = HPDF_STREAM_FILTER_DCT_DECODE;
    } else {
        HPDF_Dict parameters = HPDF_Dict_New(document->mmgr);
        if (!parameters)
            fail();
        check(HPDF_Dict_Add(object, "DecodeParms", parameters));
        check(HPDF_Dict_AddNumber(parameters, "Predictor", 11)); // PNG Sub, as every row says
        check(HPDF_Dict_AddNumber(parameters, "Colors", 3));
        check(HPDF_Dict_AddNumber(parameters, "BitsPerComponent", 8));
        check(HPDF_Dict_AddNumber(parameters, "Columns", image.width()));
        object->write_fn = writeFlateFilter;
    }
    const auto bytes = image.stream();
    check(HPDF_Stream_Write(object->stream, bytes.data(), HPDF_UINT(bytes.size())));
    return object;
}

void PdfWriter::draw(HPDF_Page page, const PdfPlacedPage& placed)
{
    const PdfRect& where = placed.where;
    if (placed.image) {
        check(HPDF_Page_DrawImage(page, imageObject(*placed.image), real(where.x), real(where.y),
                                  real(where.width), real(where.height)));
        return;
    }
    check(HPDF_Page_SetGrayFill(page, 1));
    check(HPDF_Page_Rectangle(page, real(where.x), real(where.y), real(where.width),
                              real(where.height)));
    check(HPDF_Page_Fill(page));
}

void PdfWriter::addPage(const PdfPageLayout& layout)
{
    std::uint64_t bytes = kPageOverheadBytes;
    for (const PdfPlacedPage& placed : layout.pages)
        if (placed.image)
            bytes += placed.image->stream().size();
    if (bytes > kMaxPdfBytes - bytes_)
        throw Error(ErrorKind::WriteFailed, file_, Cause::PdfSizeLimit)
            .withNumbers(std::int64_t(kMaxPdfBytes));
    bytes_ += bytes;

    HPDF_Page page = HPDF_AddPage(document_.get());
    if (!page)
        fail();
    check(HPDF_Page_SetWidth(page, real(layout.width)));
    check(HPDF_Page_SetHeight(page, real(layout.height)));
    if (layout.turned)
        check(HPDF_Page_Concat(page, -1, 0, 0, -1, real(layout.width), real(layout.height)));
    const PdfRect& spread = layout.spread;
    check(HPDF_Page_Rectangle(page, real(spread.x), real(spread.y), real(spread.width),
                              real(spread.height)));
    check(HPDF_Page_Clip(page));
    check(HPDF_Page_EndPath(page));
    for (const PdfPlacedPage& placed : layout.pages)
        draw(page, placed);
}

bool PdfWriter::save(int fd, const std::atomic<bool>* cancel)
{
    HPDF_Doc document = document_.get();
    FileSink sink(fd, cancel);
    HPDF_Stream writer = HPDF_CallbackWriter_New(document->mmgr, writeToSink, &sink);
    if (!writer)
        fail();
    // HPDF_SaveToStream writes into the document's own stream, which it makes as a memory
    // buffer when there is none: given a writer instead, the file is written as it is made,
    // without a second copy of the whole PDF in memory.
    document->stream = writer;
    const HPDF_STATUS status = HPDF_SaveToStream(document);
    if (status == HPDF_OK)
        sink.flush();
    document->stream = nullptr;
    HPDF_Stream_Free(writer);
    // A cancel that comes while the last bytes are written still stops the PDF being put in
    // place: a run interrupted before it is done writes nothing.
    if (sink.cancelled() || (cancel && cancel->load()))
        return false;
    if (sink.error() != 0)
        throw systemError(ErrorKind::WriteFailed, file_, sink.error());
    check(status);
    return true;
}

} // namespace vornel::detail
