// PNG pages with imperfect metadata are read to the pixels of the same page without it, and
// damaged pictures are refused naming the file: the same verdict on libdeflate's fast path and
// on libpng's, for 8-bit pages (which take the fast path where they can) and 16-bit ones.
#include "Fixtures.h"
#include "PngFlaws.h"
#include "load/Decoder.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace vornel;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 23;
constexpr int kHeight = 9;

/// What decoding a page gave: its pixels or its error, and whether every RGB row was
/// unfiltered straight into its target, as only the fast path does.
struct Decoded {
    std::optional<Bytes> pixels;
    std::optional<Error> error;
    bool inPlace = true;
};

Decoded decodeWith(const Bytes& png, detail::PngPath path)
{
    Decoded decoded;
    try {
        ByteBuffer scratch;
        auto decoder = detail::openPng(png, "page.png", scratch, path);
        const auto header = decoder->header();
        const std::size_t rowBytes = std::size_t(header.width) * 3;
        Bytes pixels(rowBytes * header.height);
        decoder->setRowTarget([&](int y) { return pixels.data() + rowBytes * y; });
        decoder->decode([&](int y, const std::uint8_t* rgb) {
            std::uint8_t* target = pixels.data() + rowBytes * y;
            decoded.inPlace = decoded.inPlace && rgb == target;
            if (rgb != target)
                std::copy(rgb, rgb + rowBytes, target);
        });
        decoded.pixels = std::move(pixels);
    } catch (const Error& error) {
        decoded.error = error;
    }
    return decoded;
}

/// Whether nothing but image data follows the first IDAT, so that the fast path may read it.
bool onlyImageDataFollows(const Bytes& png)
{
    bool inImageData = false;
    for (const auto& chunk : fixtures::pngChunks(png)) {
        inImageData = inImageData || chunk.type == "IDAT";
        if (inImageData && chunk.type != "IDAT" && chunk.type != "IEND")
            return false;
    }
    return true;
}

/// Each flaw in its sound page of 8 bits a sample, and of 16 where the form has them.
template <typename Check> void forEachFlawedPage(bool read, Check check)
{
    int seed = 0;
    for (const auto& flaw : fixtures::pngFlaws(read))
        for (const bool deep : {false, true}) {
            if (deep && flaw.form == fixtures::PngForm::Palette)
                continue;
            const Bytes sound = fixtures::soundPng(flaw.form, kWidth, kHeight, ++seed, deep);
            check(flaw.make(sound), sound,
                  std::string(flaw.name) + (deep ? ", 16 bits" : ", 8 bits"));
        }
}

TEST(PngFlawTest, ImperfectMetadataIsReadAsThePageWithoutIt)
{
    forEachFlawedPage(true, [](const Bytes& flawed, const Bytes& sound, const std::string& label) {
        for (const auto path : {detail::PngPath::Fast, detail::PngPath::LibpngOnly}) {
            const std::string where =
                label + (path == detail::PngPath::Fast ? ", fast path" : ", libpng");
            const Decoded expected = decodeWith(sound, path);
            ASSERT_TRUE(expected.pixels) << where << ": the sound page";
            const Decoded decoded = decodeWith(flawed, path);
            ASSERT_FALSE(decoded.error) << where << ": refused: " << decoded.error->detail();
            EXPECT_TRUE(*decoded.pixels == *expected.pixels) << where;
            // The fast path declines only what it leaves to libpng's judgement.
            if (path == detail::PngPath::Fast && expected.inPlace) {
                EXPECT_EQ(decoded.inPlace, onlyImageDataFollows(flawed)) << where;
            }
        }
    });
}

TEST(PngFlawTest, DamageToThePictureIsRefusedNamingTheFile)
{
    forEachFlawedPage(false, [](const Bytes& flawed, const Bytes&, const std::string& label) {
        for (const auto path : {detail::PngPath::Fast, detail::PngPath::LibpngOnly}) {
            const std::string where =
                label + (path == detail::PngPath::Fast ? ", fast path" : ", libpng");
            const Decoded decoded = decodeWith(flawed, path);
            ASSERT_TRUE(decoded.error) << where << ": read";
            EXPECT_EQ(decoded.error->kind(), ErrorKind::PageInvalid) << where;
            EXPECT_EQ(decoded.error->cause(), Cause::Damaged) << where;
            EXPECT_EQ(decoded.error->file(), "page.png") << where;
            EXPECT_FALSE(decoded.error->detail().empty()) << where;
        }
    });
}

} // namespace
