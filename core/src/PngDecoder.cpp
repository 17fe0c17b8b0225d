/*
 * Decodes a PNG held in memory into rows of 8-bit RGB, handed to a sink from top to bottom with
 * any transparency laid over white. Constructing the decoder reads the header, checks the size and
 * sets libpng's transforms; decode then reads the pixels from where that stopped. libpng leaves on
 * an error by a long jump, so each method that calls it sets its own jump point and returns false,
 * and its caller throws with the text kept in source_. The file's bytes and the row scratch belong
 * to the caller and must outlive the decoder.
 */
#include "Decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace vornel::detail {
namespace {

constexpr png_alloc_size_t kMaxAncillaryChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxCachedChunks = 1000;

/// What libpng reads from and where it leaves its error text.
struct PngSource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    char message[256] = {};
};

void readBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // position never passes the size, so this difference cannot wrap, whereas position + length
    // could overflow.
    if (length > source->bytes.size() - source->position)
        png_error(png, "the file ends before the picture does");
    std::memcpy(out, source->bytes.data() + source->position, length);
    source->position += length;
}

void storeError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    // The last byte is never written and starts as zero, so a cut message still ends properly.
    std::strncpy(source->message, message, sizeof source->message - 1);
    // libpng requires that an error handler does not return; this lands at the setjmp of the
    // method now running.
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

/// libpng's read and info structures, destroyed together.
struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // As a member of the decoder this also runs when the decoder's constructor throws, and a null
    // png is accepted.
    ~PngHandles() { png_destroy_read_struct(&png, &info, nullptr); }
};

class PngDecoder final : public PageDecoder {
public:
    PngDecoder(std::span<const std::uint8_t> bytes, const std::string& file,
               std::vector<std::uint8_t>& rowScratch)
        : file_(file), rows_(rowScratch)
    {
        source_.bytes = bytes;
        handles_.png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, storeError, ignoreWarning);
        png_ = handles_.png;
        if (png_)
            info_ = handles_.info = png_create_info_struct(png_);
        if (!png_ || !info_)
            failPage(file_, "out of memory");
        if (!readHeader())
            failPage(file_, source_.message);
        checkPageSize(width_, height_, file_);
        if (!prepareTransforms())
            failPage(file_, source_.message);
    }

    PageHeader header() const override { return {int(width_), int(height_)}; }

    void decode(const RowSink& sink) override
    {
        const std::size_t rowBytes = std::size_t(width_) * channels_;
        const std::size_t rgbBytes = std::size_t(width_) * 3;
        const std::size_t rowCount = interlaced_ ? height_ : 1;
        // An interlaced picture needs all its rows at once, any other just one; alpha adds an RGB
        // row at the end. At 100 x 50 with alpha that is 400 + 300 bytes, or 20000 + 300 when
        // interlaced.
        rows_.resize(rowBytes * rowCount + (channels_ == 4 ? rgbBytes : 0));
        if (!readRows(sink, rowBytes))
            failPage(file_, source_.message);
    }

private:
    bool readHeader()
    {
        // Results go to members, and no object with a destructor may live across the libpng calls
        // below: the jump would skip it.
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_set_read_fn(png_, &source_, readBytes);
        png_set_user_limits(png_, png_uint_32(kMaxPixels), png_uint_32(kMaxPixels));
        png_set_chunk_cache_max(png_, kMaxCachedChunks);
        png_set_chunk_malloc_max(png_, kMaxAncillaryChunkBytes);
        // Damage in an ancillary chunk also ends the decode, where libpng's default is to warn and
        // drop the chunk.
        png_set_crc_action(png_, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        png_set_benign_errors(png_, 0);
        png_read_info(png_, info_);
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        return true;
    }

    bool prepareTransforms()
    {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        // Palettes, low bit depths, 16-bit samples and grey all become 8-bit RGB, and a
        // transparency chunk becomes alpha, so channels_ is 3 or 4.
        png_set_expand(png_);
        png_set_scale_16(png_);
        png_set_gray_to_rgb(png_);
        interlaced_ = png_set_interlace_handling(png_) > 1;
        png_read_update_info(png_, info_);
        channels_ = png_get_channels(png_, info_);
        return true;
    }

    bool readRows(const RowSink& sink, std::size_t rowBytes)
    {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        // Each pass adds pixels to the same rows, so no row is final before the last pass.
        if (interlaced_) {
            for (int pass = png_set_interlace_handling(png_); pass > 0; --pass)
                for (png_uint_32 y = 0; y < height_; ++y)
                    png_read_row(png_, rows_.data() + y * rowBytes, nullptr);
            for (png_uint_32 y = 0; y < height_; ++y)
                deliver(sink, y, rows_.data() + y * rowBytes);
        } else {
            for (png_uint_32 y = 0; y < height_; ++y) {
                png_read_row(png_, rows_.data(), nullptr);
                deliver(sink, y, rows_.data());
            }
        }
        // Reads on to the end chunk, so a file cut after its pixels still fails, though its rows
        // have reached the sink.
        png_read_end(png_, nullptr);
        return true;
    }

    void deliver(const RowSink& sink, png_uint_32 y, const std::uint8_t* row)
    {
        if (channels_ == 3) {
            sink(int(y), row);
            return;
        }
        // The RGB row lies behind the pixel rows, so writing it never overwrites the row being
        // read.
        std::uint8_t* rgb = rows_.data() + rows_.size() - std::size_t(width_) * 3;
        for (png_uint_32 x = 0; x < width_; ++x) {
            const std::uint8_t* p = row + 4 * x;
            rgb[3 * x] = overWhite(p[0], p[3]);
            rgb[3 * x + 1] = overWhite(p[1], p[3]);
            rgb[3 * x + 2] = overWhite(p[2], p[3]);
        }
        sink(int(y), rgb);
    }

    std::string file_;
    std::vector<std::uint8_t>& rows_;
    // libpng keeps a pointer to this member, so it must stay at its address while handles_ lives.
    PngSource source_;
    PngHandles handles_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    png_uint_32 width_ = 0;
    png_uint_32 height_ = 0;
    unsigned channels_ = 3;
    bool interlaced_ = false;
};

} // namespace

std::unique_ptr<PageDecoder> openPng(std::span<const std::uint8_t> bytes, const std::string& file,
                                     std::vector<std::uint8_t>& rowScratch)
{
    return std::make_unique<PngDecoder>(bytes, file, rowScratch);
}

} // namespace vornel::detail
