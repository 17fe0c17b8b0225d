// Load: TIFF pages through libtiff, from memory.

#include "load/Decoder.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace vornel::detail {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The decoded strip of the largest page at 16-bit RGBA is the largest block libtiff needs for a
// valid page; it refuses any single allocation beyond, whatever a lying header claims.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t(kMaxPixels) * 8;

/// The page's bytes as libtiff's client file.
struct MemoryFile {
    Bytes bytes;
    toff_t position = 0;
};

MemoryFile& memoryOf(thandle_t handle)
{
    return *static_cast<MemoryFile*>(handle);
}

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryFile& file = memoryOf(handle);
    if (size <= 0 || file.position >= file.bytes.size())
        return 0;
    const std::size_t count =
        std::min<std::uint64_t>(std::uint64_t(size), file.bytes.size() - file.position);
    std::memcpy(buffer, file.bytes.data() + file.position, count);
    file.position += count;
    return tmsize_t(count);
}

tmsize_t refuseWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile& file = memoryOf(handle);
    switch (whence) {
    case SEEK_SET:
        file.position = offset;
        break;
    case SEEK_CUR:
        file.position += offset;
        break;
    case SEEK_END:
        file.position = file.bytes.size() + offset;
        break;
    default:
        return toff_t(-1);
    }
    return file.position;
}

int closeMemory(thandle_t)
{
    return 0;
}

toff_t sizeOfMemory(thandle_t handle)
{
    return memoryOf(handle).bytes.size();
}

int mapMemory(thandle_t handle, void** base, toff_t* size)
{
    const MemoryFile& file = memoryOf(handle);
    // Opened read-only, libtiff never writes through the mapping.
    *base = const_cast<std::uint8_t*>(file.bytes.data());
    *size = file.bytes.size();
    return 1;
}

void unmapMemory(thandle_t, void*, toff_t) {}

/// The first error libtiff reports about one file, kept without allocating inside libtiff's
/// callback.
struct TiffErrors {
    bool failed = false;
    std::array<char, 512> first{};
};

int recordError(TIFF*, void* userData, const char*, const char* format, va_list args)
{
    auto& errors = *static_cast<TiffErrors*>(userData);
    if (!errors.failed) {
        errors.failed = true;
        std::vsnprintf(errors.first.data(), errors.first.size(), format, args);
    }
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

/// Whether libtiff, asked for rows top first, delivers the rows of a band bottom first.
bool flipsVertically(std::uint16_t orientation)
{
    return orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
           orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
}

/// A contiguous grey sample, 8 or 16 bits, scaled to 8 bits.
unsigned greySample(const unsigned char* in, bool wide)
{
    if (!wide)
        return *in;
    std::uint16_t value = 0;
    std::memcpy(&value, in, 2);
    return (value * 255u + 32767u) / 65535u;
}

/// Packs contiguous 8- or 16-bit grey, with or without alpha, into libtiff's ABGR raster with
/// the colour premultiplied like libtiff's colour routines do. libtiff 4.5's own grey routines
/// misplace the pixels of tiles cut by the right edge, drop a 16-bit alpha and leave an
/// unassociated 8-bit alpha unmultiplied.
void putGrey(TIFFRGBAImage* image, std::uint32_t* out, std::uint32_t, std::uint32_t,
             std::uint32_t width, std::uint32_t height, std::int32_t fromSkew, std::int32_t toSkew,
             unsigned char* in)
{
    const bool wide = image->bitspersample == 16;
    const std::size_t sampleBytes = wide ? 2 : 1;
    const std::size_t pixelBytes = sampleBytes * image->samplesperpixel;
    const bool inverted = image->photometric == PHOTOMETRIC_MINISWHITE;
    // A directory may declare an alpha sample that the pixels do not have room for.
    const bool hasAlpha = image->alpha != 0 && image->samplesperpixel >= 2;
    const bool unassociated = hasAlpha && image->alpha == EXTRASAMPLE_UNASSALPHA;
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t x = 0; x < width; ++x, in += pixelBytes) {
            unsigned grey = greySample(in, wide);
            const unsigned alpha = hasAlpha ? greySample(in + sampleBytes, wide) : 255;
            if (inverted)
                grey = 255 - grey;
            if (unassociated)
                grey = (grey * alpha + 127) / 255;
            *out++ = grey | grey << 8 | grey << 16 | std::uint32_t(alpha) << 24;
        }
        out += toSkew;
        in += std::ptrdiff_t(fromSkew) * std::ptrdiff_t(pixelBytes);
    }
}

bool isWholeByteGrey(const TIFFRGBAImage& image)
{
    const bool grey =
        image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE;
    return grey && image.isContig && (image.bitspersample == 8 || image.bitspersample == 16);
}

/// Turns one row of packed ABGR pixels, colour premultiplied, into RGB laid over white, in
/// place: pixel x's three bytes land at or before the four bytes it was read from.
void packedToRgb(std::uint8_t* row, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x) {
        std::uint32_t abgr = 0;
        std::memcpy(&abgr, row + 4 * x, 4);
        const unsigned a = TIFFGetA(abgr);
        const unsigned rgb[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
        std::uint8_t* out = row + 3 * x;
        // A corrupt associated colour may exceed its alpha.
        for (int c = 0; c < 3; ++c)
            out[c] = std::uint8_t(std::min(255u, rgb[c] + 255u - a));
    }
}

class TiffDecoder final : public PageDecoder {
public:
    TiffDecoder(Bytes bytes, std::string file, ByteBuffer& rowScratch)
        : memory_{bytes}, file_(std::move(file)), rowScratch_(rowScratch)
    {
        open();
    }

    PageHeader header() const override { return header_; }

    void decode(const RowSink& sink) override
    {
        TIFFRGBAImage image{};
        char message[1024] = "";
        if (!TIFFRGBAImageBegin(&image, tiff_.get(), 1, message))
            fail(message);
        const std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&image);
        failOnError();
        image.req_orientation = ORIENTATION_TOPLEFT;
        if (isWholeByteGrey(image))
            image.put.contig = putGrey;
        const bool flipped = flipsVertically(image.orientation);

        const auto width = std::uint32_t(header_.width);
        const auto height = std::uint32_t(header_.height);
        const std::uint32_t band = bandHeight();
        // Each band of rows is one row of strips or tiles, so libtiff decodes each once.
        rowScratch_.resize(std::size_t(width) * band * 4);
        auto* raster = reinterpret_cast<std::uint32_t*>(rowScratch_.data());
        for (std::uint32_t top = 0; top < height; top += band) {
            const std::uint32_t rows = std::min(band, height - top);
            image.row_offset = int(top);
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, raster, width, rows))
                fail("unreadable image data");
            failOnError();
            for (std::uint32_t i = 0; i < rows; ++i) {
                std::uint8_t* row = rowScratch_.data() + std::size_t(i) * width * 4;
                packedToRgb(row, width);
                sink(int(flipped ? height - top - rows + i : top + i), row);
            }
        }
    }

private:
    void open()
    {
        const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(
            TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
        if (!options)
            throw std::bad_alloc();
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), recordError, &errors_);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, nullptr);
        tiff_.reset(TIFFClientOpenExt(file_.c_str(), "r", &memory_, readMemory, refuseWrite,
                                      seekMemory, closeMemory, sizeOfMemory, mapMemory, unmapMemory,
                                      options.get()));
        if (!tiff_)
            fail("not a readable TIFF file");
        failOnError();

        std::uint32_t width = 0;
        std::uint32_t height = 0;
        TIFFGetField(tiff_.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff_.get(), TIFFTAG_IMAGELENGTH, &height);
        checkPageSize(width, height, file_);
        char message[1024] = "";
        if (!TIFFRGBAImageOK(tiff_.get(), message)) {
            failOnError();
            failUnsupported(file_, message);
        }
        header_ = {int(width), int(height)};
        checkDataInFile();
    }

    /// Fails unless every strip or tile lies inside the file, so that a file cut short fails
    /// before any memory is taken for the picture.
    void checkDataInFile() const
    {
        TIFF* tiff = tiff_.get();
        const std::uint32_t count =
            TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        const std::uint64_t size = memory_.bytes.size();
        for (std::uint32_t i = 0; i < count && !errors_.failed; ++i) {
            const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
            const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, i);
            if (bytes > size || offset > size - bytes)
                failPage(file_, "truncated image data");
        }
        failOnError();
    }

    std::uint32_t bandHeight() const
    {
        std::uint32_t rows = 0;
        if (TIFFIsTiled(tiff_.get()))
            TIFFGetField(tiff_.get(), TIFFTAG_TILELENGTH, &rows);
        else
            TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_ROWSPERSTRIP, &rows);
        return std::clamp<std::uint32_t>(rows, 1, std::uint32_t(header_.height));
    }

    /// Fails with libtiff's own error when it reported one, else with the given cause.
    [[noreturn]] void fail(const char* cause) const
    {
        failOnError();
        failPage(file_, *cause != '\0' ? cause : "unreadable TIFF data");
    }

    void failOnError() const
    {
        if (errors_.failed)
            failPage(file_,
                     errors_.first[0] != '\0' ? errors_.first.data() : "unreadable TIFF data");
    }

    MemoryFile memory_;
    std::string file_;
    ByteBuffer& rowScratch_;
    TiffErrors errors_;
    PageHeader header_;
    // Declared last so that it is closed before the file and the error record it points to.
    std::unique_ptr<TIFF, TiffCloser> tiff_;
};

} // namespace

std::unique_ptr<PageDecoder> openTiff(std::span<const std::uint8_t> bytes, const std::string& file,
                                      ByteBuffer& rowScratch)
{
    return std::make_unique<TiffDecoder>(bytes, file, rowScratch);
}

} // namespace vornel::detail
