// Every valid PngSuite file decodes to the pixels that Qt's reader, a second and independent
// decoding path, gives; every broken one ("x*") is an error naming the file.
#include "vornel/Error.h"
#include "vornel/Image.h"

#include <gtest/gtest.h>

#include <QImage>

#include <png.h>

#include <cstdio>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Splits the suite by the first letter of the name: with broken set, only names starting with x
// are kept, otherwise only the others.
std::vector<fs::path> suiteFiles(bool broken)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(VORNEL_TEST_DATA) / "pngsuite")) {
        const auto name = entry.path().filename().string();
        if (entry.path().extension() == ".png" && (name[0] == 'x') == broken)
            files.push_back(entry.path());
    }
    // A directory iterator promises no order; sorting keeps the order of the tests the same on
    // every machine.
    std::sort(files.begin(), files.end());
    return files;
}

// Scales 0..65535 to 0..255, rounding to the nearest: 128 gives 65407 / 65535 = 0, 129 gives 65662
// / 65535 = 1, and 65535 gives 255.
std::uint8_t to8(std::uint16_t v)
{
    return std::uint8_t((unsigned(v) * 255 + 32767) / 65535);
}

// Blends one 8-bit channel over white, rounding to the nearest. Black at alpha 128 gives (0 +
// 32385 + 127) / 255 = 127; alpha 0 gives 255 and alpha 255 gives c back.
std::uint8_t overWhite(unsigned c, unsigned a)
{
    return std::uint8_t((c * a + 255 * (255 - a) + 127) / 255);
}

/// Qt's pixels as 8-bit RGB over white, reduced from 16 bits the way the engine does.
vornel::RgbImage expectedFromQt(const fs::path& file)
{
    QImage image(QString::fromStdString(file.string()));
    // This must be read before the conversion below replaces image. 16-bit grey has a depth of 16,
    // not 64, so it is recognised by its format.
    const bool deep = image.depth() == 64 || image.format() == QImage::Format_Grayscale16;
    image = image.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    vornel::RgbImage out{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            unsigned r, g, b, a;
            if (deep) {
                // The pointer is to 16-bit samples, so 4 * x steps over whole RGBA pixels of eight
                // bytes each.
                const auto* p = reinterpret_cast<const std::uint16_t*>(image.constScanLine(y)) + 4 * x;
                r = to8(p[0]), g = to8(p[1]), b = to8(p[2]), a = to8(p[3]);
            } else {
                const std::uint8_t* p = image.constScanLine(y) + 4 * x;
                r = p[0], g = p[1], b = p[2], a = p[3];
            }
            out.pixels.insert(out.pixels.end(), {overWhite(r, a), overWhite(g, a), overWhite(b, a)});
        }
    return out;
}

/// Qt's reader mishandles the transparent colour of 16-bit truecolour files. For those the
/// expected pixels come from libpng's untransformed samples, with the transparent colour
/// applied here.
bool qtMissesTransparency(const fs::path& file)
{
    const auto stem = file.stem().string();
    return stem == "tbbn2c16" || stem == "tbgn2c16";
}

// Serves only files with three 16-bit samples a pixel and no alpha channel: the indexing below
// takes six bytes for each pixel.
vornel::RgbImage expectedFromSamples(const fs::path& file)
{
    FILE* in = std::fopen(file.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, in);
    // The identity transform leaves the samples at 16 bits and does not turn the transparent
    // colour into alpha.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    // Stays null when the file has no tRNS chunk, and then no pixel counts as clear.
    png_color_16p transparent = nullptr;
    png_get_tRNS(png, info, nullptr, nullptr, &transparent);
    const int width = int(png_get_image_width(png, info));
    const int height = int(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    vornel::RgbImage out{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // PNG stores the high byte first: 0x12 followed by 0x34 is 0x1234.
            std::uint16_t v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = std::uint16_t(rows[y][6 * x + 2 * c] << 8 | rows[y][6 * x + 2 * c + 1]);
            // The match is made at the full 16 bits. After to8 different samples can be equal, as
            // 0 and 100 both become 0, and opaque pixels would turn white.
            const bool clear = transparent && v[0] == transparent->red &&
                               v[1] == transparent->green && v[2] == transparent->blue;
            for (int c = 0; c < 3; ++c)
                out.pixels.push_back(clear ? 255 : to8(v[c]));
        }
    // The rows belong to info and are freed here, so out must already hold its own copy of the
    // pixels.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return out;
}

class PngSuiteValidTest : public testing::TestWithParam<fs::path> {};

TEST_P(PngSuiteValidTest, DecodesAsQtDoes)
{
    const auto decoded = vornel::loadPage(GetParam());
    const auto expected = qtMissesTransparency(GetParam()) ? expectedFromSamples(GetParam())
                                                           : expectedFromQt(GetParam());
    // The sizes are asserted first because the loops below index expected by the bounds of
    // decoded.
    ASSERT_EQ(decoded.width, expected.width);
    ASSERT_EQ(decoded.height, expected.height);
    for (int y = 0; y < decoded.height; ++y)
        for (int x = 0; x < decoded.width * 3; ++x)
            ASSERT_EQ(int(decoded.row(y)[x]), int(expected.row(y)[x]))
                << "x " << x / 3 << " channel " << x % 3 << " y " << y;
}

// The folder is listed when the tests run, and each file's stem names its test.
INSTANTIATE_TEST_SUITE_P(Files, PngSuiteValidTest, testing::ValuesIn(suiteFiles(false)),
                         [](const auto& info) { return info.param.stem().string(); });

class PngSuiteBrokenTest : public testing::TestWithParam<fs::path> {};

TEST_P(PngSuiteBrokenTest, IsAnErrorNamingTheFile)
{
    // loadPage has to throw. FAIL only records a failure and returns, so the handler cannot
    // mistake it for the error awaited.
    try {
        vornel::loadPage(GetParam());
        FAIL() << "decoded a broken file";
    } catch (const vornel::Error& error) {
        EXPECT_EQ(error.file(), GetParam().string());
        EXPECT_EQ(error.kind(), vornel::ErrorKind::PageInvalid);
        EXPECT_TRUE(error.cause() == vornel::Cause::Damaged ||
                    error.cause() == vornel::Cause::Unsupported ||
                    error.cause() == vornel::Cause::UnknownFormat)
            << int(error.cause());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PngSuiteBrokenTest, testing::ValuesIn(suiteFiles(true)),
                         [](const auto& info) { return info.param.stem().string(); });

} // namespace
