// Write: a spread encoded as PNG, JPEG, BMP or TIFF.

#include "vornel/Writer.h"

#include "Deflate.h"
#include "OutputFile.h"
#include "vornel/Error.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace vornel {

struct EncoderScratch::State {
    detail::ZlibStream zlib;
    std::vector<std::uint8_t> rows;
};

EncoderScratch::EncoderScratch() : state_(std::make_unique<State>()) {}
EncoderScratch::~EncoderScratch() = default;
EncoderScratch::EncoderScratch(EncoderScratch&&) noexcept = default;
EncoderScratch& EncoderScratch::operator=(EncoderScratch&&) noexcept = default;

namespace {

constexpr std::size_t kMaxIdatBytes = 65535;
constexpr int kJpegQuality = 90;

[[noreturn]] void failWrite(const std::string& file, int error)
{
    throw systemError(ErrorKind::WriteFailed, file, error);
}

/// Buffered writes to a file descriptor; a failed write throws Error(WriteFailed).
class FdWriter {
public:
    FdWriter(int fd, const std::string& file) : fd_(fd), file_(file) { buffer_.reserve(kSize); }

    void put(const void* data, std::size_t length)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (buffer_.size() + length > kSize)
            flush();
        if (length >= kSize) {
            writeAll(bytes, length);
            return;
        }
        buffer_.insert(buffer_.end(), bytes, bytes + length);
    }

    void flush()
    {
        writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    void writeAll(const std::uint8_t* data, std::size_t length)
    {
        while (length > 0) {
            const ssize_t written = ::write(fd_, data, length);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                failWrite(file_, errno);
            }
            data += written;
            length -= std::size_t(written);
        }
    }

    static constexpr std::size_t kSize = 1 << 20;
    int fd_;
    const std::string& file_;
    std::vector<std::uint8_t> buffer_;
};

void putBigEndian32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

void putLittleEndian(std::uint8_t* out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = std::uint8_t(value >> (8 * i));
}

void putPngChunk(FdWriter& out, const char type[4], const std::uint8_t* data, std::size_t length)
{
    std::uint8_t head[8];
    putBigEndian32(head, std::uint32_t(length));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (length > 0)
        crc = libdeflate_crc32(crc, data, length);
    std::uint8_t tail[4];
    putBigEndian32(tail, crc);
    out.put(head, 8);
    out.put(data, length);
    out.put(tail, 4);
}

void encodePng(SpreadBuffer& spread, FdWriter& out, EncoderScratch::State& state,
               const std::string& file, detail::Crew* crew)
{
    detail::compressRows(spread, detail::segmentsFor(spread, crew ? crew->threads() : 1), crew,
                         state.zlib, file);
    const auto zlib = state.zlib.bytes();

    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    out.put(signature, sizeof signature);
    std::uint8_t ihdr[13];
    putBigEndian32(ihdr, std::uint32_t(spread.width()));
    putBigEndian32(ihdr + 4, std::uint32_t(spread.height()));
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // truecolour
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering
    ihdr[12] = 0; // no interlace
    putPngChunk(out, "IHDR", ihdr, sizeof ihdr);
    for (std::size_t offset = 0; offset < zlib.size(); offset += kMaxIdatBytes)
        putPngChunk(out, "IDAT", zlib.data() + offset,
                    std::min(kMaxIdatBytes, zlib.size() - offset));
    putPngChunk(out, "IEND", nullptr, 0);
}

void encodeBmp(const SpreadBuffer& spread, FdWriter& out, EncoderScratch::State& state)
{
    const std::uint32_t width = std::uint32_t(spread.width());
    const std::uint32_t height = std::uint32_t(spread.height());
    const std::uint32_t imageBytes = width * height * 4;
    std::array<std::uint8_t, 54> header{};
    header[0] = 'B';
    header[1] = 'M';
    putLittleEndian(&header[2], 54 + imageBytes, 4);
    putLittleEndian(&header[10], 54, 4);
    putLittleEndian(&header[14], 40, 4);
    putLittleEndian(&header[18], width, 4);
    putLittleEndian(&header[22], height, 4);
    putLittleEndian(&header[26], 1, 2);
    putLittleEndian(&header[28], 32, 2);
    putLittleEndian(&header[34], imageBytes, 4);
    out.put(header.data(), header.size());
    state.rows.resize(std::size_t(width) * 4);
    for (int y = spread.height() - 1; y >= 0; --y) {
        const std::uint8_t* rgb = spread.row(y);
        std::uint8_t* bgrx = state.rows.data();
        for (std::uint32_t x = 0; x < width; ++x) {
            bgrx[4 * x] = rgb[3 * x + 2];
            bgrx[4 * x + 1] = rgb[3 * x + 1];
            bgrx[4 * x + 2] = rgb[3 * x];
            bgrx[4 * x + 3] = 0;
        }
        out.put(bgrx, state.rows.size());
    }
}

/// libjpeg's error manager and a destination that writes through an FdWriter.
struct JpegSink {
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    std::optional<Error> writeError;
    FdWriter* out = nullptr;
    std::array<JOCTET, 1 << 16> buffer{};
};

[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->err);
    sink->errors.format_message(cinfo, sink->message);
    std::longjmp(sink->jump, 1);
}

JpegSink* sinkOf(j_compress_ptr cinfo)
{
    return reinterpret_cast<JpegSink*>(cinfo->err);
}

/// Writes the first length bytes of the sink's buffer; a failed write leaves libjpeg through
/// the sink's jump, after the exception is gone.
void putOrJump(JpegSink& sink, std::size_t length)
{
    bool written = true;
    try {
        sink.out->put(sink.buffer.data(), length);
    } catch (const Error& error) {
        sink.writeError = error;
        written = false;
    }
    if (!written)
        std::longjmp(sink.jump, 1);
}

void jpegStart(j_compress_ptr cinfo)
{
    auto* sink = sinkOf(cinfo);
    sink->destination.next_output_byte = sink->buffer.data();
    sink->destination.free_in_buffer = sink->buffer.size();
}

boolean jpegEmpty(j_compress_ptr cinfo)
{
    auto* sink = sinkOf(cinfo);
    putOrJump(*sink, sink->buffer.size());
    jpegStart(cinfo);
    return TRUE;
}

void jpegTerm(j_compress_ptr cinfo)
{
    auto* sink = sinkOf(cinfo);
    putOrJump(*sink, sink->buffer.size() - sink->destination.free_in_buffer);
}

/// A compressor, destroyed when it goes out of scope.
struct JpegCompressor {
    jpeg_compress_struct info{};
    bool created = false;
    ~JpegCompressor()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

bool runJpeg(JpegCompressor& compressor, JpegSink& sink, const SpreadBuffer& spread)
{
    jpeg_compress_struct& info = compressor.info;
    if (setjmp(sink.jump))
        return false;
    jpeg_create_compress(&info);
    compressor.created = true;
    info.dest = &sink.destination;
    info.image_width = JDIMENSION(spread.width());
    info.image_height = JDIMENSION(spread.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(spread.row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

void encodeJpeg(const SpreadBuffer& spread, FdWriter& out, const std::string& file)
{
    if (spread.width() > kMaxJpegSide || spread.height() > kMaxJpegSide)
        throw Error(ErrorKind::SpreadTooLarge, file, Cause::JpegSideLimit)
            .withSize(spread.width(), spread.height());
    auto sink = std::make_unique<JpegSink>();
    sink->out = &out;
    sink->destination.init_destination = jpegStart;
    sink->destination.empty_output_buffer = jpegEmpty;
    sink->destination.term_destination = jpegTerm;
    JpegCompressor compressor;
    compressor.info.err = jpeg_std_error(&sink->errors);
    sink->errors.error_exit = jpegFail;
    if (runJpeg(compressor, *sink, spread))
        return;
    if (sink->writeError)
        throw *sink->writeError;
    throw Error(ErrorKind::WriteFailed, file, Cause::Library).withDetail(sink->message);
}

/// Collects libtiff's first error text for one file, and the system's cause behind it.
struct TiffMessages {
    std::string first;
    int systemError = 0;
};

[[noreturn]] void failTiff(const std::string& file, const TiffMessages& messages, const char* step)
{
    Error error(ErrorKind::WriteFailed, file, Cause::Library);
    error.withDetail(messages.first.empty() ? step : messages.first);
    if (messages.systemError != 0)
        error.withSystemError(messages.systemError);
    throw error;
}

int tiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    // libtiff's write errors leave the system's cause (a full disk, say) in errno only.
    const int cause = errno;
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages->first.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        messages->first = module ? std::string(module) + ": " + text : text;
        messages->systemError = cause;
    }
    return 1;
}

int tiffIgnore(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

void encodeTiff(const SpreadBuffer& spread, int fd, const std::string& file)
{
    TiffMessages messages;
    struct OptionsDeleter {
        void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
    };
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffIgnore, nullptr);
    const int own = ::dup(fd);
    if (own < 0)
        failWrite(file, errno);
    struct TiffCloser {
        void operator()(TIFF* t) const { TIFFClose(t); }
    };
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFFdOpenExt(own, file.c_str(), "w", options.get()));
    if (!tiff) {
        ::close(own);
        failTiff(file, messages, "TIFFFdOpen");
    }
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(spread.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(spread.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    for (int y = 0; y < spread.height(); ++y) {
        errno = 0;
        if (TIFFWriteScanline(t, const_cast<std::uint8_t*>(spread.row(y)), std::uint32_t(y), 0) < 0)
            failTiff(file, messages, "TIFFWriteScanline");
    }
    errno = 0;
    if (!TIFFFlush(t))
        failTiff(file, messages, "TIFFFlush");
}

} // namespace

void encodeSpread(SpreadBuffer& spread, Format format, int fd, EncoderScratch& scratch,
                  const std::string& fileName, detail::Crew* crew)
{
    if (format == Format::Tiff) {
        encodeTiff(spread, fd, fileName);
        return;
    }
    FdWriter out(fd, fileName);
    switch (format) {
    case Format::Png:
        encodePng(spread, out, scratch.state(), fileName, crew);
        break;
    case Format::Jpeg:
        encodeJpeg(spread, out, fileName);
        break;
    case Format::Bmp:
        encodeBmp(spread, out, scratch.state());
        break;
    case Format::Tiff:
        break;
    }
    out.flush();
}

void writeImage(const RgbImage& image, Format format, const std::filesystem::path& file,
                detail::Crew* crew)
{
    SpreadBuffer spread;
    spread.reset(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(spread.row(y), image.row(y), std::size_t(image.width) * 3);
    const auto parent =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    detail::Directory folder(parent);
    detail::OutputFile output(folder, file.filename().string());
    EncoderScratch scratch;
    encodeSpread(spread, format, output.fd(), scratch, output.displayName(), crew);
    output.commit();
}

} // namespace vornel
