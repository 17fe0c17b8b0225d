/*
 * Gives tests their scratch folders, synthetic pictures, encoders and comparison helpers. Pictures
 * hold three bytes a pixel, row after row, and come from plain arithmetic, so equal arguments give
 * equal bytes. The PNG and JPEG encoders drive libpng and libjpeg directly and collect the file in
 * memory, while readBytes and writeBytes move such bytes from and to disk. The functions share no
 * state between calls.
 */
#include "Fixtures.h"

#include <png.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

TempDir::TempDir()
{
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and pattern holds
    // the folder's real name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "vornel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overloads keep this destructor from throwing. Owner rights come back first,
    // because a folder left without them could not have its entries removed.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

vornel::RgbImage solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    vornel::RgbImage image{width, height, {}};
    image.pixels.reserve(std::size_t(width) * height * 3);
    for (int i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b});
    return image;
}

vornel::RgbImage noise(int width, int height, std::uint32_t seed)
{
    vornel::RgbImage image{width, height,
                           std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (auto& byte : image.pixels) {
        // A linear congruential step, wrapping modulo 2^32. The low bits of such a generator
        // repeat after short periods, so the byte is taken from the top.
        seed = seed * 1103515245u + 12345u;
        byte = std::uint8_t(seed >> 24);
    }
    return image;
}

vornel::RgbImage pattern(int width, int height, int seed)
{
    vornel::RgbImage image{width, height,
                           std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.row(y) + 3 * x;
            // Channels wrap modulo 256: with seed 0, x = 40 gives red 280 - 256 = 24. A step right
            // moves red by 7, a step down moves green by 13.
            p[0] = std::uint8_t(x * 7 + seed * 31);
            p[1] = std::uint8_t(y * 13 + seed * 17);
            p[2] = std::uint8_t((x ^ y) + seed * 5);
        }
    return image;
}

namespace {

/// How much source sample s counts in output sample i when from samples become to.
double weight(int i, int s, int from, int to)
{
    if (from == to)
        return i == s ? 1 : 0;
    const double ratio = double(from) / to;
    if (from > to) {
        // Output i covers i * ratio to (i + 1) * ratio on the source axis. From 3 to 2 the ratio
        // is 1.5, so output 0 takes 2/3 of sample 0 and 1/3 of sample 1; a negative overlap counts
        // as 0.
        const double overlap = std::min((i + 1) * ratio, s + 1.0) - std::max(i * ratio, double(s));
        return std::max(0.0, overlap) / ratio;
    }
    // From 2 to 4, output 1 has its centre at 0.25 and takes 0.75 of sample 0 and 0.25 of sample
    // 1. The clamp makes outputs beyond the outermost centres repeat the edge sample.
    const double centre = std::clamp((i + 0.5) * ratio - 0.5, 0.0, double(from - 1));
    return std::max(0.0, 1 - std::abs(centre - s));
}

} // namespace

vornel::RgbImage resampledInto(const vornel::RgbImage& page, Placed at, int width, int height)
{
    vornel::RgbImage out{width, height,
                         std::vector<std::uint8_t>(std::size_t(width) * height * 3, 0xFF)};
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int sy = 0; sy < page.height; ++sy) {
                    // The two axes are independent, so a sample's share is wy times its horizontal
                    // weight; rows of weight 0 are skipped whole.
                    const double wy = weight(y, sy, page.height, at.height);
                    for (int sx = 0; wy > 0 && sx < page.width; ++sx)
                        sum += wy * weight(x, sx, page.width, at.width) * page.row(sy)[sx * 3 + c];
                }
                // Rounding happens once, on the finished sum. Nothing clips the rectangle, so at
                // must lie inside the output picture.
                out.row(at.y + y)[(at.x + x) * 3 + c] =
                    std::uint8_t(std::clamp(std::lround(sum), 0L, 255L));
            }
    return out;
}

std::string firstDifference(const vornel::RgbImage& actual, const vornel::RgbImage& expected)
{
    if (actual.width != expected.width || actual.height != expected.height)
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    for (std::size_t i = 0; i < actual.pixels.size(); ++i)
        if (actual.pixels[i] != expected.pixels[i]) {
            // With width 4, byte 17 belongs to pixel 5, reported as (1, 1) channel 2.
            const std::size_t pixel = i / 3;
            return "pixel (" + std::to_string(pixel % actual.width) + ", " +
                   std::to_string(pixel / actual.width) + ") channel " + std::to_string(i % 3) +
                   " is " + std::to_string(actual.pixels[i]) + ", expected " +
                   std::to_string(expected.pixels[i]);
        }
    return {};
}

int maxDifference(const vornel::RgbImage& a, const vornel::RgbImage& b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file whose size cannot be had, such as a missing one, gives the same empty result as an
    // empty file.
    if (error)
        return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Keeps only what was really read, should the read fall short of the size.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::set<std::string> namesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    // Does not descend into subfolders, and throws if the folder cannot be opened.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passed because libpng, given no flush function, falls back on one that takes the io pointer for
// a FILE*.
void noFlush(png_structp) {}

} // namespace

std::vector<std::uint8_t> encodePngWithLibpng(int width, int height, int colorType, int bitDepth,
                                              const std::vector<std::uint8_t>& samples,
                                              bool interlaced)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where the structs are freed before the throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed to write the fixture");
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // libpng works out the row length from width, depth and colour type, so samples must hold
    // height rows of exactly that many packed bytes.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(samples.data() + std::size_t(y) * rowBytes);
    // Needs all row pointers at once, since an interlaced picture is gone through in several
    // passes.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> encodeJpegWithLibjpeg(int width, int height,
                                                const std::vector<std::uint8_t>& samples,
                                                const LibjpegSettings& settings)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    const int components = settings.components;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on in_color_space, so that is set before, and every override comes
    // after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.quality, TRUE);
    if (settings.colour == JpegColour::Rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    if (settings.colour == JpegColour::Ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    if (settings.progressive)
        jpeg_simple_progression(&info);
    // When restart_in_rows is above 0, libjpeg derives the interval from it and restart_interval
    // is overridden.
    info.restart_in_rows = settings.restartRows;
    info.restart_interval = unsigned(settings.restartUnits);
    if (settings.lumaSampling > 0) {
        // Must follow jpeg_set_colorspace, which sets the sampling factors itself.
        info.comp_info[0].h_samp_factor = settings.lumaSampling;
        info.comp_info[0].v_samp_factor = settings.lumaSampling;
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = std::size_t(width) * std::size_t(components);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + std::size_t(y) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated the buffer with malloc and leaves it to the caller, so it is copied,
    // then freed.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

std::pair<int, std::string> inChild(const std::function<int(int report)>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {-1, "pipe failed"};
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::_exit(body(pipeFds[1]));
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[256];
    // Reading ends when no write end is open, hence the parent's close above. Draining before
    // waitpid keeps a child with much to report from blocking on a full pipe.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, so signal 11 gives 139.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

} // namespace fixtures
