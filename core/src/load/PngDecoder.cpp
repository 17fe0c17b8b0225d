// Load: PNG pages, through libdeflate for the common forms and libpng for the rest.

#include "load/Decoder.h"

#include "load/FileBytes.h"

#include <libdeflate.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vornel::detail {
namespace {

/// What libpng reads from, what it has read of the page, and where it leaves its error text.
struct PngSource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    png_const_infop info = nullptr;
    /// Whether every chunk before the image data has been read.
    bool imageDataReached = false;
    char message[256] = {};
};

void readBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->position)
        png_error(png, "the file ends before the picture does");
    std::memcpy(out, source->bytes.data() + source->position, length);
    source->position += length;
}

void storeError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::strncpy(source->message, message, sizeof source->message - 1);
    png_longjmp(png, 1);
}

constexpr png_uint_32 chunkType(const char (&name)[5])
{
    return png_uint_32(name[0]) << 24 | png_uint_32(name[1]) << 16 | png_uint_32(name[2]) << 8 |
           png_uint_32(name[3]);
}

/// Whether a warning of libpng's, or an error it counts as benign, about the chunk it is
/// reading leaves every pixel as the file means it. Vornel applies no colour management, so
/// libpng skips every ancillary chunk but the transparency unread: one whose CRC is wrong, or
/// that is too long, changes no pixel. Nor does a palette in a grey or truecolour picture,
/// which only suggests colours. A transparency chunk that libpng cannot apply (of the wrong
/// length, with more entries than the palette, a second one, one before the palette, one whose
/// CRC is wrong) would leave transparent pixels opaque, so it refuses the page, unless the
/// picture has an alpha channel, which readers use instead, or the chunk follows the image
/// data, where none applies it. A warning about any other chunk is about the picture itself:
/// its header, the palette of a palette picture, the image data (a wrong check value, more
/// data than the rows take) or the end.
bool leavesPixelsAsMeant(png_const_structrp png, const PngSource& source)
{
    const png_uint_32 chunk = png_get_io_chunk_type(png);
    const png_byte colorType = png_get_color_type(png, source.info);
    if (chunk == chunkType("PLTE"))
        return colorType != PNG_COLOR_TYPE_PALETTE;
    if (chunk == chunkType("tRNS"))
        return source.imageDataReached || (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    // Ancillary: the type's first letter is in lower case.
    return (chunk >> 29 & 1) != 0;
}

void judgeWarning(png_structp png, png_const_charp message)
{
    if (!leavesPixelsAsMeant(png, *static_cast<const PngSource*>(png_get_error_ptr(png))))
        storeError(png, message);
}

/// libpng's read and info structures, destroyed together.
struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngHandles() { reset(); }
    void reset()
    {
        if (png)
            png_destroy_read_struct(&png, &info, nullptr);
        png = nullptr;
        info = nullptr;
    }
};

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

libdeflate_decompressor* threadInflater()
{
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> inflater(
        libdeflate_alloc_decompressor());
    return inflater.get();
}

std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

/// Undoes a row's PNG filter from src into dst (which may be src itself); prior is the
/// previous row, already unfiltered.
void unfilterRow(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* prior,
                 std::size_t length, std::size_t bpp, std::uint8_t filter)
{
    switch (filter) {
    case 0:
        if (dst != src)
            std::memcpy(dst, src, length);
        break;
    case 1:
        for (std::size_t x = 0; x < bpp; ++x)
            dst[x] = src[x];
        for (std::size_t x = bpp; x < length; ++x)
            dst[x] = std::uint8_t(src[x] + dst[x - bpp]);
        break;
    case 2:
        for (std::size_t x = 0; x < length; ++x)
            dst[x] = std::uint8_t(src[x] + prior[x]);
        break;
    case 3:
        for (std::size_t x = 0; x < bpp; ++x)
            dst[x] = std::uint8_t(src[x] + prior[x] / 2);
        for (std::size_t x = bpp; x < length; ++x)
            dst[x] = std::uint8_t(src[x] + (unsigned(dst[x - bpp]) + prior[x]) / 2);
        break;
    case 4:
        for (std::size_t x = 0; x < bpp; ++x)
            dst[x] = std::uint8_t(src[x] + prior[x]);
        for (std::size_t x = bpp; x < length; ++x)
            dst[x] = std::uint8_t(src[x] + paeth(dst[x - bpp], prior[x], prior[x - bpp]));
        break;
    default:
        break;
    }
}

class PngDecoder final : public PageDecoder {
public:
    PngDecoder(std::span<const std::uint8_t> bytes, const std::string& file, ByteBuffer& rowScratch,
               PngPath path)
        : file_(file), rows_(rowScratch), path_(path)
    {
        source_.bytes = bytes;
        start();
        checkPageSize(width_, height_, file_);
    }

    PageHeader header() const override { return {int(width_), int(height_)}; }

    /// RGB rows on the fast path inflate into room, and unfilter from there into their targets.
    std::size_t offerRoom(std::span<std::uint8_t> room) override
    {
        room_ = {};
        const std::size_t bytes = (std::size_t(width_) * 3 + 1) * height_;
        if (path_ != PngPath::Fast || !fastPathFits() || png_get_channels(png_, info_) != 3 ||
            bytes > room.size())
            return 0;
        room_ = room.subspan(room.size() - bytes);
        return bytes;
    }

    void decode(const RowSink& sink) override
    {
        if (path_ == PngPath::Fast && fastPathFits() && decodeFast(sink))
            return;
        // Whatever the fast path did not take, libpng reads from the start, with its own
        // verdict on the file.
        start();
        if (!prepareTransforms())
            failPage(file_, source_.message);
        const std::size_t rowBytes = std::size_t(width_) * channels_;
        const std::size_t rowCount = interlaced_ ? height_ : 1;
        resizeScratch(rows_, rowBytes * rowCount + std::size_t(width_) * 3);
        if (!readRows(sink, rowBytes))
            failPage(file_, source_.message);
    }

private:
    void start()
    {
        handles_.reset();
        source_.position = 0;
        source_.imageDataReached = false;
        handles_.png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, storeError, judgeWarning);
        png_ = handles_.png;
        if (png_)
            info_ = handles_.info = png_create_info_struct(png_);
        source_.info = info_;
        if (!png_ || !info_)
            throw Error(ErrorKind::PageInvalid, file_, Cause::OutOfMemory);
        if (!readHeader())
            failPage(file_, source_.message);
    }

    bool readHeader()
    {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_set_read_fn(png_, &source_, readBytes);
        png_set_user_limits(png_, png_uint_32(kMaxSide), png_uint_32(kMaxSide));
        // Only the header, the palette, the transparency and the image data are read; every
        // other chunk is skipped in small pieces, never held whole, so none needs a size limit.
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_set_chunk_malloc_max(png_, 0);
        // libpng's benign errors and an ancillary chunk's CRC come as warnings, for
        // judgeWarning to decide on; a critical chunk's CRC is an error.
        png_set_benign_errors(png_, 1);
        png_set_crc_action(png_, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
        png_read_info(png_, info_);
        source_.imageDataReached = true;
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        return true;
    }

    /// The common forms: 8-bit grey or RGB, with or without alpha, no transparent colour, not
    /// interlaced. libpng has judged every chunk before the image data.
    bool fastPathFits() const
    {
        const auto type = png_get_color_type(png_, info_);
        return png_get_bit_depth(png_, info_) == 8 &&
               png_get_interlace_type(png_, info_) == PNG_INTERLACE_NONE &&
               !png_get_valid(png_, info_, PNG_INFO_tRNS) &&
               (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA ||
                type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA);
    }

    /// Inflates the image data with libdeflate and unfilters it. Gives false, having delivered
    /// nothing, for anything it does not check as strictly as libpng: a CRC or Adler-32
    /// mismatch, too much or too little data, a bad filter type, chunks after the image data.
    bool decodeFast(const RowSink& sink)
    {
        const auto bytes = source_.bytes;
        // libpng stops after reading the first image data chunk's length and type.
        if (source_.position < 8 ||
            std::memcmp(bytes.data() + source_.position - 4, "IDAT", 4) != 0)
            return false;
        const std::size_t channels = png_get_channels(png_, info_);
        const std::size_t rowBytes = std::size_t(width_) * channels;
        const std::size_t inflatedBytes = (rowBytes + 1) * height_;

        std::size_t compressedBytes = 0;
        std::size_t chunks = 0;
        std::size_t at = source_.position - 8;
        for (;;) {
            if (bytes.size() - at < 12)
                return false;
            const std::uint32_t length = bigEndian32(&bytes[at]);
            if (length > bytes.size() - at - 12 || length > 0x7FFFFFFFu)
                return false;
            const std::uint8_t* type = &bytes[at + 4];
            if (libdeflate_crc32(0, type, 4 + std::size_t(length)) !=
                bigEndian32(type + 4 + length))
                return false;
            if (std::memcmp(type, "IDAT", 4) != 0) {
                if (std::memcmp(type, "IEND", 4) != 0 || length != 0)
                    return false;
                break;
            }
            compressedBytes += length;
            ++chunks;
            at += 12 + std::size_t(length);
        }

        // Image data split over several chunks is gathered into one piece for the inflater.
        const std::size_t gathered = chunks > 1 ? compressedBytes : 0;
        const bool inRoom = room_.size() == inflatedBytes;
        const std::size_t own = inRoom ? 0 : inflatedBytes;
        resizeScratch(rows_, own + gathered + rowBytes + std::size_t(width_) * 3);
        std::uint8_t* inflated = inRoom ? room_.data() : rows_.data();
        std::uint8_t* zeros = rows_.data() + own + gathered;
        std::uint8_t* rgb = zeros + rowBytes;
        std::memset(zeros, 0, rowBytes);
        const std::uint8_t* compressed = &bytes[source_.position];
        if (chunks > 1) {
            std::uint8_t* piece = rows_.data() + own;
            for (std::size_t chunk = source_.position - 8, filled = 0; filled < compressedBytes;) {
                const std::uint32_t length = bigEndian32(&bytes[chunk]);
                std::memcpy(piece + filled, &bytes[chunk + 8], length);
                filled += length;
                chunk += 12 + std::size_t(length);
            }
            compressed = piece;
        }
        std::size_t readIn = 0;
        std::size_t readOut = 0;
        if (libdeflate_zlib_decompress_ex(threadInflater(), compressed, compressedBytes, inflated,
                                          inflatedBytes, &readIn, &readOut) != LIBDEFLATE_SUCCESS ||
            readIn != compressedBytes || readOut != inflatedBytes)
            return false;
        for (std::size_t y = 0; y < height_; ++y)
            if (inflated[y * (rowBytes + 1)] > 4)
                return false;

        const std::uint8_t* prior = zeros;
        for (std::size_t y = 0; y < height_; ++y) {
            std::uint8_t* filtered = inflated + y * (rowBytes + 1) + 1;
            // RGB rows unfilter straight into their place in the spread where it has one.
            std::uint8_t* target = channels == 3 ? targetRow(int(y)) : nullptr;
            std::uint8_t* row = target ? target : filtered;
            unfilterRow(filtered, row, prior, rowBytes, channels, filtered[-1]);
            prior = row;
            sink(int(y), toRgb(row, channels, rgb));
        }
        return true;
    }

    const std::uint8_t* toRgb(const std::uint8_t* row, std::size_t channels, std::uint8_t* rgb)
    {
        switch (channels) {
        case 1:
            for (png_uint_32 x = 0; x < width_; ++x)
                rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = row[x];
            return rgb;
        case 2:
            for (png_uint_32 x = 0; x < width_; ++x)
                rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] =
                    overWhite(row[2 * x], row[2 * x + 1]);
            return rgb;
        case 4:
            for (png_uint_32 x = 0; x < width_; ++x) {
                const std::uint8_t* p = row + 4 * x;
                rgb[3 * x] = overWhite(p[0], p[3]);
                rgb[3 * x + 1] = overWhite(p[1], p[3]);
                rgb[3 * x + 2] = overWhite(p[2], p[3]);
            }
            return rgb;
        default:
            return row;
        }
    }

    bool prepareTransforms()
    {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        palette_ = png_get_color_type(png_, info_) == PNG_COLOR_TYPE_PALETTE;
        if (palette_) {
            // libpng would give a pixel whose index lies beyond the palette the colour black:
            // the indices, one a byte, are checked here as the palette is applied.
            png_set_packing(png_);
            readPalette();
        } else {
            png_set_expand(png_);
            png_set_scale_16(png_);
            png_set_gray_to_rgb(png_);
        }
        interlaced_ = png_set_interlace_handling(png_) > 1;
        png_read_update_info(png_, info_);
        channels_ = png_get_channels(png_, info_);
        return true;
    }

    bool readRows(const RowSink& sink, std::size_t rowBytes)
    {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        std::uint8_t* rgb = rows_.data() + rows_.size() - std::size_t(width_) * 3;
        if (interlaced_) {
            for (int pass = png_set_interlace_handling(png_); pass > 0; --pass)
                for (png_uint_32 y = 0; y < height_; ++y)
                    png_read_row(png_, rows_.data() + y * rowBytes, nullptr);
            for (png_uint_32 y = 0; y < height_; ++y)
                if (!deliver(sink, y, rows_.data() + y * rowBytes, rgb))
                    return false;
        } else {
            for (png_uint_32 y = 0; y < height_; ++y) {
                png_read_row(png_, rows_.data(), nullptr);
                if (!deliver(sink, y, rows_.data(), rgb))
                    return false;
            }
        }
        png_read_end(png_, nullptr);
        return true;
    }

    /// The palette's colours laid over white by their transparency.
    void readPalette()
    {
        png_colorp colors = nullptr;
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_get_PLTE(png_, info_, &colors, &paletteSize_);
        png_get_tRNS(png_, info_, &alpha, &alphaCount, nullptr);
        for (int i = 0; i < paletteSize_; ++i) {
            const unsigned a = i < alphaCount ? alpha[i] : 255u;
            paletteRgb_[3 * i] = overWhite(colors[i].red, a);
            paletteRgb_[3 * i + 1] = overWhite(colors[i].green, a);
            paletteRgb_[3 * i + 2] = overWhite(colors[i].blue, a);
        }
    }

    /// Gives row y to the sink as RGB; false, with the reason in the message, for a pixel whose
    /// palette index lies beyond the palette.
    bool deliver(const RowSink& sink, png_uint_32 y, const std::uint8_t* row, std::uint8_t* rgb)
    {
        if (!palette_) {
            sink(int(y), toRgb(row, channels_, rgb));
            return true;
        }
        for (png_uint_32 x = 0; x < width_; ++x) {
            if (row[x] >= paletteSize_) {
                std::snprintf(source_.message, sizeof source_.message,
                              "palette index %d at (%u, %u) beyond the %d colours of the palette",
                              row[x], x, y, paletteSize_);
                return false;
            }
            std::memcpy(rgb + 3 * x, &paletteRgb_[3 * std::size_t(row[x])], 3);
        }
        sink(int(y), rgb);
        return true;
    }

    std::string file_;
    ByteBuffer& rows_;
    /// Where the caller lets the inflated rows go, when it does.
    std::span<std::uint8_t> room_;
    PngPath path_;
    PngSource source_;
    PngHandles handles_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    png_uint_32 width_ = 0;
    png_uint_32 height_ = 0;
    unsigned channels_ = 3;
    bool interlaced_ = false;
    bool palette_ = false;
    int paletteSize_ = 0;
    std::array<std::uint8_t, 3 * PNG_MAX_PALETTE_LENGTH> paletteRgb_{};
};

} // namespace

std::unique_ptr<PageDecoder> openPng(std::span<const std::uint8_t> bytes, const std::string& file,
                                     ByteBuffer& rowScratch, PngPath path)
{
    return std::make_unique<PngDecoder>(bytes, file, rowScratch, path);
}

} // namespace vornel::detail
