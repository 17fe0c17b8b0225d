// What the writer targets share: a fuzzer's bytes read as the choices of one case, and pictures
// filled from them.

#include "FuzzInput.h"

#include "Fixtures.h"
#include "ServedCrew.h"

#include <algorithm>
#include <map>
#include <memory>
#include <zlib.h>

namespace fuzz {

// Reads the bytes high first and reduces them modulo count: 2E DF for a count of 16384 gives
// 0x2EDF = 11999. With no bytes left the value stays 0, the first choice; a lone last byte serves
// a two-byte choice by itself.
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
    // Clamped because a span's first and subspan are undefined past its end.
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
    // Content longer than the picture is cut off, and empty content gives zeros in every fill but
    // Noise. For a picture 2 wide, "abc" makes the first row abcabc when Repeated and abcccc
    // otherwise; ThenRowAbove then copies each byte from 6 back.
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
    const int components = settings.components;
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(image.width) * std::size_t(image.height) * std::size_t(components));
    // One component keeps only the red sample; the fourth of four is a constant 0x40, as the
    // picture has nothing to fill it from.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < components; ++c)
                samples.push_back(c < 3 ? image.row(y)[3 * x + c] : 0x40);
    fixtures::LibjpegSettings libjpeg;
    libjpeg.components = components;
    libjpeg.progressive = settings.progressive;
    libjpeg.colour = settings.untransformed ? fixtures::JpegColour::Rgb : fixtures::JpegColour::AsDefault;
    libjpeg.restartRows = settings.restartRows;
    return fixtures::encodeJpegWithLibjpeg(image.width, image.height, samples, libjpeg);
}

Inflated inflateWithZlib(std::span<const std::uint8_t> stream, std::size_t expected)
{
    Inflated result;
    // The spare byte exposes a stream that holds too much: one byte over still ends but gives
    // expected + 1 bytes, and anything longer runs out of room without Z_STREAM_END.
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
    // Cut to what inflate wrote, also after an error, so that callers can compare the bytes whole.
    result.bytes.resize(z.total_out);
    inflateEnd(&z);
    return result;
}

vornel::detail::Crew& crewOf(unsigned threads)
{
    // Crews live until the process exits, so the returned reference stays valid across cases. The
    // map has no lock: call this from one thread at a time.
    static std::map<unsigned, std::unique_ptr<fixtures::ServedCrew>> crews;
    auto& served = crews[threads];
    if (!served)
        served = std::make_unique<fixtures::ServedCrew>(threads);
    return served->crew();
}

void fail(std::string_view what)
{
    // The precision bounds the print, since a string_view need not end in a null.
    std::fprintf(stderr, "fuzz: %.*s\n", int(what.size()), what.data());
    std::abort();
}

} // namespace fuzz
