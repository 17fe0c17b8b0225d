// What the writer targets share: a fuzzer's bytes read as the choices of one case, and pictures
// filled from them.

#include "FuzzInput.h"

#include "ServedCrew.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <map>
#include <memory>
#include <zlib.h>

namespace fuzz {

unsigned FuzzInput::pick(unsigned count)
{
    const auto bytes = take(count > 256 ? 2 : 1);
    unsigned value = 0;
    for (const std::uint8_t byte : bytes)
        value = value << 8 | byte;
    return count > 0 ? value % count : 0;
}

std::span<const std::uint8_t> FuzzInput::take(std::size_t count)
{
    const auto taken = bytes_.first(std::min(count, bytes_.size()));
    bytes_ = bytes_.subspan(taken.size());
    return taken;
}

vornel::RgbImage picture(int width, int height, std::span<const std::uint8_t> content, Fill fill)
{
    vornel::RgbImage image{width, height,
                           std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    auto& pixels = image.pixels;
    const std::size_t rowBytes = std::size_t(width) * 3;
    if (fill == Fill::Noise) {
        // FNV-1a of the content seeds a xorshift sequence.
        std::uint64_t state = 14695981039346656037u;
        for (const std::uint8_t byte : content)
            state = (state ^ byte) * 1099511628211u;
        for (auto& byte : pixels) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = std::uint8_t(state >> 32);
        }
        return image;
    }
    const std::uint8_t last = content.empty() ? 0 : content.back();
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (fill == Fill::Repeated && !content.empty())
            pixels[i] = content[i % content.size()];
        else if (i < content.size())
            pixels[i] = content[i];
        else if (fill == Fill::ThenRowAbove && i >= rowBytes)
            pixels[i] = pixels[i - rowBytes];
        else
            pixels[i] = last;
    }
    return image;
}

std::vector<std::uint8_t> libjpegFile(const vornel::RgbImage& image, const JpegSettings& settings)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    const int components = settings.components;
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (settings.untransformed)
        jpeg_set_colorspace(&info, JCS_RGB);
    if (settings.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = settings.restartRows;
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t(image.width) * std::size_t(components));
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* rgb = image.row(int(info.next_scanline));
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < components; ++c)
                row[std::size_t(x * components + c)] = c < 3 ? rgb[3 * x + c] : 0x40;
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

Inflated inflateWithZlib(std::span<const std::uint8_t> stream, std::size_t expected)
{
    Inflated result;
    result.bytes.resize(expected + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        fail("inflateInit");
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = result.bytes.data();
    z.avail_out = uInt(result.bytes.size());
    result.status = inflate(&z, Z_FINISH);
    result.message = z.msg ? z.msg : "";
    result.left = z.avail_in;
    result.bytes.resize(z.total_out);
    inflateEnd(&z);
    return result;
}

vornel::detail::Crew& crewOf(unsigned threads)
{
    static std::map<unsigned, std::unique_ptr<fixtures::ServedCrew>> crews;
    auto& served = crews[threads];
    if (!served)
        served = std::make_unique<fixtures::ServedCrew>(threads);
    return served->crew();
}

void fail(std::string_view what)
{
    std::fprintf(stderr, "fuzz: %.*s\n", int(what.size()), what.data());
    std::abort();
}

} // namespace fuzz
