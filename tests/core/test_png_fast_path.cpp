// PNG image data of the common forms is inflated by libdeflate instead of libpng: it must give
// exactly what libpng gives, pixels and verdict alike, for every file.
#include "load/Decoder.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <png.h>

#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace vornel;
using Bytes = std::vector<std::uint8_t>;

/// The decoded rows, or nothing when the page is refused.
std::optional<Bytes> decodeWith(const Bytes& bytes, detail::PngPath path)
{
    try {
        // scratch is declared ahead of decoder and so outlives it, since openPng is handed scratch
        // by reference.
        ByteBuffer scratch;
        auto decoder = detail::openPng(bytes, "page.png", scratch, path);
        const auto header = decoder->header();
        // Three bytes a pixel, RGB. The cast comes first so that the product is computed in size_t
        // and not in int.
        Bytes pixels(std::size_t(header.width) * header.height * 3);
        decoder->decode([&](int y, const std::uint8_t* rgb) {
            std::copy(rgb, rgb + header.width * 3, pixels.begin() + std::ptrdiff_t(y) * header.width * 3);
        });
        return pixels;
    } catch (const Error&) {
        return std::nullopt;
    }
}

void expectSamePaths(const Bytes& bytes, const std::string& label)
{
    // Both paths see the same bytes. Two refusals count as agreement, so a caller that needs the
    // page to be read has to check that itself.
    const auto fast = decodeWith(bytes, detail::PngPath::Fast);
    const auto libpng = decodeWith(bytes, detail::PngPath::LibpngOnly);
    ASSERT_EQ(fast.has_value(), libpng.has_value()) << label;
    if (fast) {
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole pixel buffers.
        EXPECT_TRUE(*fast == *libpng) << label;
    }
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.'))
            files.push_back(entry.path());
    return files;
}

TEST(PngFastPathTest, AgreesWithLibpngOnPngSuiteAndTheFuzzCorpus)
{
    for (const auto& folder : {fs::path(VORNEL_TEST_DATA) / "pngsuite",
                               fs::path(VORNEL_FUZZ_CORPUS) / "decode_page",
                               fs::path(VORNEL_FUZZ_CRASHERS) / "decode_page"})
        for (const auto& file : filesIn(folder))
            expectSamePaths(fixtures::readBytes(file), file.filename().string());
}

TEST(PngFastPathTest, AgreesWithLibpngOnEveryFilterAndForm)
{
    // channels is the number of samples a pixel of colorType holds; the rows built below are width
    // * channels samples long, so the two must match.
    struct Form {
        int colorType;
        int channels;
    };
    for (const auto form : {Form{PNG_COLOR_TYPE_GRAY, 1}, Form{PNG_COLOR_TYPE_GRAY_ALPHA, 2},
                            Form{PNG_COLOR_TYPE_RGB, 3}, Form{PNG_COLOR_TYPE_RGB_ALPHA, 4}}) {
        // Smooth areas, edges and noise make libpng's adaptive filtering use every filter.
        const int width = 61, height = 40;
        Bytes samples;
        std::uint32_t seed = 7;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * form.channels; ++x) {
                // Unsigned arithmetic wraps, so the noise is the same on every run.
                seed = seed * 1103515245u + 12345u;
                // Rows 0 to 12 are a ramp, rows 13 to 25 steps nine samples wide, and the rest
                // noise from the top byte of seed. In the steps, x = 9 gives 40 and x = 63 gives
                // 280, which wraps to 24.
                samples.push_back(y < 13 ? std::uint8_t(x + y) : y < 26 ? std::uint8_t((x / 9) * 40) : std::uint8_t(seed >> 24));
            }
        const auto png = fixtures::encodePngWithLibpng(width, height, form.colorType, 8, samples);
        const std::string label = "colour type " + std::to_string(form.colorType);
        expectSamePaths(png, label);
        // Without this, a picture that both paths refuse would pass as agreement.
        ASSERT_TRUE(decodeWith(png, detail::PngPath::Fast)) << label;
        // Every single damaged byte after the header: the paths still agree.
        for (std::size_t at = 33; at < png.size(); at += 7) {
            // Position 33 is the first byte after the 8-byte signature and the 25-byte IHDR chunk;
            // from there every seventh byte is tried.
            Bytes damaged = png;
            damaged[at] ^= 0x10;
            expectSamePaths(damaged, label + " damaged at " + std::to_string(at));
            // The cut keeps the bytes before at, so the first one leaves the signature and IHDR
            // alone.
            Bytes cut(png.begin(), png.begin() + std::ptrdiff_t(at));
            expectSamePaths(cut, label + " cut at " + std::to_string(at));
        }
    }
}

} // namespace
