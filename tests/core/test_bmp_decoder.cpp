/*
 * Builds BMP files in memory, each with the picture it must decode to or the error it must raise,
 * and runs vornel::decodePage on them. A recipe becomes a file in writeBmp, with pixel bytes from
 * packRows or a handwritten RLE stream; the expected picture is computed separately from the same
 * colour functions or index rows, not read back from the file. One parameterized suite compares
 * whole pictures, another cuts or patches sound files and checks the error's kind, file and cause.
 * The patches use fixed byte offsets, so the layout written by writeBmp and the offsets in the
 * error table have to change together.
 */
#include "load/Decoder.h"
#include "Fixtures.h"
#include "vornel/Error.h"
#include "vornel/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vornel::ErrorKind;
using vornel::RgbImage;

// Compression numbers as a BMP header stores them. The gap at 4 and 5 is JPEG and PNG, which the
// error table patches in as plain numbers and expects to be refused.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// The defaults make an Rgb without arguments white, the colour rleCase expects where a stream
// writes no pixel.
struct Rgb {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
};

constexpr Rgb kWhite{};

// Low byte first, as BMP stores its numbers. The casts drop whatever lies above 16 bits, so
// 0x12345 is stored as 45 23.
void putU16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(value >> shift));
}

// Overwrites four bytes in place and does not grow the vector, so at + 4 must not pass its end.
void setU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (8 * i));
}

/// What a test BMP declares; its pixel bytes are stored exactly as given.
struct BmpRecipe {
    // Selects the layout: 12 is the core header with 16-bit sizes, 40 the info header, 52 and 56
    // have room for three and four masks, 108 and 124 are the V4 and V5 headers.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1; ///< negative for rows stored top first
    unsigned bitsPerPixel = 24;
    std::uint32_t compression = kRgb;
    /// Red, green, blue and alpha masks: after a 40-byte header (three, or four with
    /// kAlphaBitFields), inside a larger one.
    std::array<std::uint32_t, 4> masks{};
    std::vector<Rgb> palette;
    // Written as it stands and not compared with the palette; 0 declares a full table, 256 entries
    // at 8 bits.
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint8_t> pixels;
    std::optional<std::uint32_t> pixelOffset; ///< default: right after the colour table
};

// Appends everything in file order and patches size and pixel offset once the lengths are known.
// With a 40-byte header the pixels start at 54 without a palette, and at 54 + 40 * 4 = 214 with 40
// colours.
std::vector<std::uint8_t> writeBmp(const BmpRecipe& recipe)
{
    std::vector<std::uint8_t> out{'B', 'M'};
    putU32(out, 0); // file size, patched below
    putU32(out, 0);
    putU32(out, 0); // pixel offset, patched below
    putU32(out, recipe.headerSize);
    // The 12-byte header ends after the bit depth, so compression, colorsUsed and masks of the
    // recipe have no effect on such a file.
    if (recipe.headerSize == 12) {
        putU16(out, unsigned(recipe.width));
        putU16(out, unsigned(recipe.height));
        putU16(out, 1);
        putU16(out, recipe.bitsPerPixel);
    } else {
        putU32(out, std::uint32_t(recipe.width));
        putU32(out, std::uint32_t(recipe.height));
        putU16(out, 1);
        putU16(out, recipe.bitsPerPixel);
        putU32(out, recipe.compression);
        putU32(out, std::uint32_t(recipe.pixels.size()));
        putU32(out, 2835);
        putU32(out, 2835);
        putU32(out, recipe.colorsUsed);
        putU32(out, 0);
        // The masks inside a header follow its first 40 bytes. They are written whatever the
        // compression is, which lets a kRgb file carry an alpha mask.
        const std::size_t inHeader = recipe.headerSize >= 56 ? 4 : recipe.headerSize >= 52 ? 3 : 0;
        for (std::size_t i = 0; i < inHeader; ++i)
            putU32(out, recipe.masks[i]);
        // Fills up to the declared size, counted after the 14 bytes of the file header. A V5
        // header has 40 + 16 bytes by now and gains 68 zeros; a 40-byte one gains none.
        out.resize(14 + recipe.headerSize, 0);
        const bool bitFields =
            recipe.compression == kBitFields || recipe.compression == kAlphaBitFields;
        // Only the 40-byte header is followed by separate masks. Larger ones already hold them,
        // and a second copy would push the colour table and the pixels back.
        if (recipe.headerSize == 40 && bitFields) {
            const std::size_t after = recipe.compression == kAlphaBitFields ? 4 : 3;
            for (std::size_t i = 0; i < after; ++i)
                putU32(out, recipe.masks[i]);
        }
    }
    // An entry is blue, green, red and a zero byte, but three bytes alone after a 12-byte header,
    // so 256 colours take 768 bytes there and 1024 elsewhere.
    for (const Rgb& colour : recipe.palette) {
        out.insert(out.end(), {colour.b, colour.g, colour.r});
        if (recipe.headerSize != 12)
            out.push_back(0);
    }
    // Has to come after the colour table, because the default offset is the size so far: 14 + 40 +
    // 16 * 4 = 118 for 16 colours.
    const std::uint32_t offset = recipe.pixelOffset.value_or(std::uint32_t(out.size()));
    out.resize(std::max<std::size_t>(out.size(), offset), 0);
    setU32(out, 10, offset);
    out.insert(out.end(), recipe.pixels.begin(), recipe.pixels.end());
    // Patched last, since the file size counts the pixels too.
    setU32(out, 2, std::uint32_t(out.size()));
    return out;
}

using PixelValue = std::function<std::uint32_t(int x, int y)>;

/// Stores a picture's pixel values as BMP rows: indices packed from the high bits, 16 and 32
/// bits little-endian, 24 bits as 0xRRGGBB in blue, green, red order; rows padded to 4 bytes.
std::vector<std::uint8_t> packRows(int width, int height, bool topDown, unsigned bits,
                                   const PixelValue& value)
{
    // Rounds a row up to whole units of 32 bits: 9 pixels of 1 bit give 40 / 32 * 4 = 4 bytes, 33
    // give 8, and 3 pixels of 24 bits give 103 / 32 * 4 = 12, of which 3 are padding.
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> data(stride * height, 0);
    for (int line = 0; line < height; ++line) {
        // The value function is asked in picture coordinates, row 0 at the top, whatever the
        // storing order. The same function can therefore describe the expected picture.
        const int y = topDown ? line : height - 1 - line;
        std::uint8_t* row = data.data() + line * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, y);
            if (bits <= 8) {
                const unsigned bit = unsigned(x) * bits;
                // Moves the index to its place counted from the high bit: at 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 8 - 4 - 4 = 0. The OR needs the zeroed buffer, and an
                // index wider than bits would spill into its neighbour.
                row[bit / 8] |= std::uint8_t(v << (8 - bits - bit % 8));
            } else {
                // Low byte first, which turns 0xRRGGBB into the blue, green, red order of 24-bit
                // rows.
                for (unsigned i = 0; i < bits / 8; ++i)
                    row[x * bits / 8 + i] = std::uint8_t(v >> (8 * i));
            }
        }
    }
    return data;
}

// Asks for the colours row by row from the top and appends three bytes for each, without padding
// between rows, so the order of the two loops is the order of the pixels.
RgbImage picture(int width, int height, const std::function<Rgb(int x, int y)>& colour)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b});
        }
    return image;
}

// A hash of the coordinates alone. The file and the expected picture ask for each pixel separately
// and must get the same 32 bits, which a random generator with a state would not give.
std::uint32_t scramble(int x, int y)
{
    std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// The red values alone differ among up to 256 entries, because 37 is odd and the cast wraps modulo
// 256, so a wrong index shows as a wrong colour. Entry 7 has red 7 * 37 + 11 = 270, stored as 14.
std::vector<Rgb> testPalette(std::size_t count)
{
    std::vector<Rgb> palette;
    for (std::size_t i = 0; i < count; ++i)
        palette.push_back(
            {std::uint8_t(i * 37 + 11), std::uint8_t(250 - i * 13), std::uint8_t(i * 101 + 7)});
    return palette;
}

/// A channel's bits scaled to 0..255, rounded to the nearest.
std::uint8_t scaled(std::uint32_t pixel, std::uint32_t mask)
{
    // The largest value the mask's bits can hold. Five bits give 31, so 31 becomes 255 and 16
    // becomes 131.6, rounded to 132.
    const double max = std::ldexp(1.0, std::popcount(mask)) - 1;
    // Expects a contiguous mask with at least one bit: for a zero mask countr_zero gives 32 and
    // the shift would be undefined. The alpha mask may be zero, so maskedCase tests it before
    // calling.
    const std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
    return std::uint8_t(std::lround(value * 255.0 / max));
}

// Adds the white that shows through, 255 - a, to the colour's share and rounds once, after the
// sum. For c = 0x10 and a = 0x80 that is 8.03 + 127, so 135.
std::uint8_t overWhite(std::uint8_t c, std::uint8_t a)
{
    return std::uint8_t(std::lround(c * a / 255.0 + (255 - a)));
}

// One file and the picture it must decode to. The name goes into the test's name and into the file
// name given to the decoder.
struct BmpCase {
    std::string name;
    std::vector<std::uint8_t> file;
    RgbImage expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name, where it would otherwise
// show the raw bytes of the struct.
void PrintTo(const BmpCase& c, std::ostream* out)
{
    *out << c.name;
}

// A palette picture of 1 to 8 bits; colours may be fewer than the depth allows, which makes a
// short table.
BmpCase indexedCase(std::string name, std::uint32_t headerSize, unsigned bits, int width,
                    int height, bool topDown, std::size_t colours)
{
    const std::vector<Rgb> palette = testPalette(colours);
    // The remainder keeps each index inside the table, and steps of 3 and 5 make neighbours differ
    // in both directions. With 7 colours, pixel (2, 1) gets 11 % 7 = 4.
    const auto index = [&](int x, int y) { return std::uint32_t(x * 3 + y * 5) % colours; };
    BmpRecipe recipe;
    recipe.headerSize = headerSize;
    recipe.width = width;
    recipe.height = topDown ? -height : height;
    recipe.bitsPerPixel = bits;
    recipe.palette = palette;
    // A full table is declared as 0 and a short one by its count: at 4 bits, 16 colours write 0
    // and 7 colours write 7.
    recipe.colorsUsed = colours == (std::size_t{1} << bits) ? 0 : std::uint32_t(colours);
    recipe.pixels = packRows(width, height, topDown, bits, index);
    return {std::move(name), writeBmp(recipe),
            picture(width, height, [&](int x, int y) { return palette[index(x, y)]; })};
}

// Depth and compression stay at the recipe's defaults, 24 bits and kRgb. Rows carry padding unless
// the width is a multiple of 4.
BmpCase trueColourCase(std::string name, std::uint32_t headerSize, int width, int height,
                       bool topDown)
{
    const auto value = [](int x, int y) { return scramble(x, y) & 0xFFFFFF; };
    BmpRecipe recipe;
    recipe.headerSize = headerSize;
    recipe.width = width;
    recipe.height = topDown ? -height : height;
    recipe.pixels = packRows(width, height, topDown, 24, value);
    return {std::move(name), writeBmp(recipe), picture(width, height, [&](int x, int y) {
                const std::uint32_t v = value(x, y);
                return Rgb{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
            })};
}

// Written and meant differ where the decoder has to settle on masks itself: a kRgb file states no
// colour masks, and an alpha mask that cannot apply is to be ignored.
struct MaskedRecipe {
    std::uint32_t headerSize = 40;
    unsigned bits = 32;
    std::uint32_t compression = kBitFields;
    std::array<std::uint32_t, 4> written{}; ///< the masks the file holds
    std::array<std::uint32_t, 4> meant{};   ///< the masks that apply to the pixels
    bool topDown = false;
    bool alphaAllZero = false;
};

/// A 16- or 32-bit picture whose pixels carry random bits everywhere, also outside the masks.
BmpCase maskedCase(std::string name, const MaskedRecipe& m)
{
    const int width = 7;
    const int height = 5;
    const std::uint32_t alphaMask = m.meant[3];
    // Called for the file and again for the expected picture, so a change made to alpha here
    // reaches both alike.
    const auto value = [&](int x, int y) {
        std::uint32_t v = scramble(x, y);
        if (m.alphaAllZero)
            v &= ~alphaMask;
        else if (x == 0) // fully transparent and fully opaque pixels next to random ones
            v = (v & ~alphaMask) | (y % 2 == 0 ? 0 : alphaMask);
        return m.bits == 16 ? v & 0xFFFF : v;
    };
    BmpRecipe recipe;
    recipe.headerSize = m.headerSize;
    recipe.width = width;
    recipe.height = m.topDown ? -height : height;
    recipe.bitsPerPixel = m.bits;
    recipe.compression = m.compression;
    recipe.masks = m.written;
    recipe.pixels = packRows(width, height, m.topDown, m.bits, value);
    // An alpha mask under which each pixel holds zero counts as no alpha: the picture is expected
    // opaque, where blending would turn it all white.
    const bool alpha = alphaMask != 0 && !m.alphaAllZero;
    return {std::move(name), writeBmp(recipe), picture(width, height, [&](int x, int y) {
                const std::uint32_t v = value(x, y);
                Rgb c{scaled(v, m.meant[0]), scaled(v, m.meant[1]), scaled(v, m.meant[2])};
                if (alpha) {
                    // Alpha is scaled to eight bits first, whatever its width, and the blending
                    // uses the rounded value: a 4-bit alpha of 8 becomes 136. The comparison is
                    // exact, so the order of these two roundings matters.
                    const std::uint8_t a = scaled(v, alphaMask);
                    c = {overWhite(c.r, a), overWhite(c.g, a), overWhite(c.b, a)};
                }
                return c;
            })};
}

/// An RLE picture given as its stream and the palette indices it should produce, -1 for
/// pixels the stream leaves unwritten.
BmpCase rleCase(std::string name, unsigned bits, int width, int height, bool topDown,
                std::vector<std::uint8_t> stream, const std::vector<std::vector<int>>& rows)
{
    const std::vector<Rgb> palette = testPalette(6);
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = topDown ? -height : height;
    recipe.bitsPerPixel = bits;
    recipe.compression = bits == 8 ? kRle8 : kRle4;
    recipe.palette = palette;
    recipe.colorsUsed = 6;
    recipe.pixels = std::move(stream);
    return {std::move(name), writeBmp(recipe), picture(width, height, [&](int x, int y) {
                // The rows are listed from the top of the picture even when the file is stored
                // bottom first, while the stream begins with the line stored first.
                const int index = rows[y][x];
                return index < 0 ? kWhite : palette[index];
            })};
}

// Red, green, blue and alpha masks expected where a file states no colour masks, for 16 and for 32
// bits. The fourth is zero, and withAlpha fills it in.
constexpr std::uint32_t k555[4] = {0x7C00, 0x03E0, 0x001F, 0};
constexpr std::uint32_t k888[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0};

std::array<std::uint32_t, 4> masks(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                   std::uint32_t a = 0)
{
    return {r, g, b, a};
}

std::array<std::uint32_t, 4> withAlpha(const std::uint32_t (&base)[4], std::uint32_t alpha)
{
    return {base[0], base[1], base[2], alpha};
}

std::vector<BmpCase> bmpCases()
{
    std::vector<BmpCase> cases;
    // At one bit, a width of 9 ends one pixel into a second byte, and 33 in the next case one
    // pixel into a second group of 32 bits, so both unused bits and padding occur.
    cases.push_back(indexedCase("Bits1BottomUpWidth9", 40, 1, 9, 3, false, 2));
    cases.push_back(indexedCase("Bits1TopDown", 40, 1, 33, 2, true, 2));
    cases.push_back(indexedCase("Bits2", 40, 2, 7, 3, false, 4));
    cases.push_back(indexedCase("Bits4BottomUpWidth5", 40, 4, 5, 4, false, 16));
    cases.push_back(indexedCase("Bits4TopDownShortTable", 40, 4, 6, 3, true, 7));
    cases.push_back(indexedCase("Bits8BottomUp", 40, 8, 6, 3, false, 256));
    cases.push_back(indexedCase("Bits8TopDownShortTable", 40, 8, 5, 4, true, 40));
    cases.push_back(indexedCase("Bits8V5Header", 124, 8, 3, 2, false, 20));
    // The header declares a full table of 256 colours; the pixels start after 16.
    BmpCase undeclared = indexedCase("Bits8TableShorterThanDeclared", 40, 8, 5, 3, false, 16);
    // Offset 46 holds the colour count, where 0 means 256 at 8 bits. The table still ends at 54 +
    // 64 = 118, and the indices stay below 16, so the expected picture is unchanged.
    setU32(undeclared.file, 46, 0);
    cases.push_back(std::move(undeclared));
    cases.push_back(indexedCase("Bits1CoreHeader", 12, 1, 10, 3, false, 2));
    cases.push_back(indexedCase("Bits8CoreHeader", 12, 8, 5, 3, false, 256));

    cases.push_back(trueColourCase("Bits24BottomUpWidth3", 40, 3, 4, false));
    cases.push_back(trueColourCase("Bits24TopDown", 40, 5, 3, true));
    cases.push_back(trueColourCase("Bits24CoreHeader", 12, 4, 3, false));
    cases.push_back(trueColourCase("Bits24V4Header", 108, 2, 2, false));

    cases.push_back(maskedCase(
        "Bits16Default555",
        {.headerSize = 40, .bits = 16, .compression = kRgb, .meant = withAlpha(k555, 0)}));
    cases.push_back(
        maskedCase("Bits16BitFields565TopDown", {.bits = 16,
                                                 .written = masks(0xF800, 0x07E0, 0x001F),
                                                 .meant = masks(0xF800, 0x07E0, 0x001F),
                                                 .topDown = true}));
    cases.push_back(
        maskedCase("Bits16V5Alpha4444", {.headerSize = 124,
                                         .bits = 16,
                                         .written = masks(0x0F00, 0x00F0, 0x000F, 0xF000),
                                         .meant = masks(0x0F00, 0x00F0, 0x000F, 0xF000)}));
    // The colour masks in this header are zero, yet its alpha mask applies. A single alpha bit
    // scales to 0 or 255, so a pixel is either white or its plain colour.
    cases.push_back(maskedCase("Bits16V5Rgb1555", {.headerSize = 124,
                                                   .bits = 16,
                                                   .compression = kRgb,
                                                   .written = masks(0, 0, 0, 0x8000),
                                                   .meant = withAlpha(k555, 0x8000)}));
    // The mask lies wholly above bit 15, outside a 16-bit pixel.
    cases.push_back(maskedCase("Bits16V5RgbIgnoresAlphaMaskThatDoesNotFit",
                               {.headerSize = 124,
                                .bits = 16,
                                .compression = kRgb,
                                .written = masks(0, 0, 0, 0xFF000000),
                                .meant = withAlpha(k555, 0)}));
    // The mask claims the same low byte as blue, so it cannot be alpha.
    cases.push_back(
        maskedCase("Bits32V5RgbIgnoresAlphaMaskOverColour", {.headerSize = 124,
                                                             .compression = kRgb,
                                                             .written = masks(0, 0, 0, 0xFF),
                                                             .meant = withAlpha(k888, 0)}));
    // The fourth byte holds random bits here; taken for alpha, it would blend the pixels toward
    // white.
    cases.push_back(maskedCase("Bits32RgbIgnoresFourthByte",
                               {.compression = kRgb, .meant = withAlpha(k888, 0)}));
    cases.push_back(maskedCase(
        "Bits32TopDownRgb", {.compression = kRgb, .meant = withAlpha(k888, 0), .topDown = true}));
    cases.push_back(maskedCase("Bits32V4Alpha", {.headerSize = 108,
                                                 .written = withAlpha(k888, 0xFF000000),
                                                 .meant = withAlpha(k888, 0xFF000000)}));
    cases.push_back(
        maskedCase("Bits32V5AlphaAllZeroIsOpaque", {.headerSize = 124,
                                                    .written = withAlpha(k888, 0xFF000000),
                                                    .meant = withAlpha(k888, 0xFF000000),
                                                    .alphaAllZero = true}));
    cases.push_back(maskedCase("Bits32AlphaBitFieldsAbgr",
                               {.compression = kAlphaBitFields,
                                .written = masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000),
                                .meant = masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)}));
    cases.push_back(maskedCase("Bits32TenBitChannels52Header",
                               {.headerSize = 52,
                                .written = masks(0x3FF00000, 0x000FFC00, 0x000003FF),
                                .meant = masks(0x3FF00000, 0x000FFC00, 0x000003FF)}));
    // Channels of 1, 3 and 20 bits, with bits 20 to 27 in none of them. Green has a maximum of 7,
    // so its value 3 becomes 109.
    cases.push_back(
        maskedCase("Bits32OddWidths", {.written = masks(0x80000000, 0x70000000, 0x000FFFFF),
                                       .meant = masks(0x80000000, 0x70000000, 0x000FFFFF)}));
    // Three colours of 3 bits below an alpha of 23 bits, from bit 9 to bit 31.
    cases.push_back(
        maskedCase("Bits32WideAlpha56Header", {.headerSize = 56,
                                               .written = masks(0x7, 0x38, 0x1C0, 0xFFFFFE00),
                                               .meant = masks(0x7, 0x38, 0x1C0, 0xFFFFFE00)}));

    // Stored bottom row first: encoded and absolute runs, a delta that skips to the next line,
    // an end of line and an end of bitmap that leave the remaining pixels white.
    const std::vector<std::uint8_t> rle8 = {3, 1, 0, 3, 2, 3, 0, 0, 0, 0, 2,
                                            2, 0, 2, 2, 1, 2, 3, 0, 0, 0, 1};
    // Traced from the bottom row: 3 1 writes 1 1 1, then 0 3 copies 2 3 0 and skips a padding
    // byte, and 0 0 ends the line. 2 2 writes two pixels, and 0 2 2 1 moves from column 2 to
    // column 4 one line on, where 2 3 writes 3 3. After 0 0, the end of bitmap 0 1 leaves the top
    // row unwritten.
    const std::vector<std::vector<int>> rle8Rows = {{-1, -1, -1, -1, -1, -1},
                                                    {-1, -1, -1, -1, 3, 3},
                                                    {2, 2, -1, -1, -1, -1},
                                                    {1, 1, 1, 2, 3, 0}};
    cases.push_back(rleCase("Rle8", 8, 6, 4, false, rle8, rle8Rows));
    // Read downward, the same stream fills the same rows in reverse order.
    cases.push_back(
        rleCase("Rle8TopDown", 8, 6, 4, true, rle8, {rle8Rows.rbegin(), rle8Rows.rend()}));
    // The line end after the last row already leaves the bitmap, and this is accepted. A second
    // one is not, as RleLineEndsAfterLastLine checks.
    cases.push_back(rleCase("Rle8EndOfLineBeforeEndOfBitmap", 8, 2, 2, false,
                            {2, 1, 0, 0, 2, 5, 0, 0, 0, 1}, {{5, 5}, {1, 1}}));
    // An absolute run packs two indices into a byte and is padded to an even number of bytes:
    // three indices take 2 bytes, five take 3 and a padding byte. The run 4 0x01 alternates 0 1 0
    // 1.
    cases.push_back(rleCase("Rle4", 4, 7, 2, false,
                            {0, 3, 0x12, 0x30, 4, 0x01, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
                            {{1, 2, 3, 4, 5, -1, -1}, {1, 2, 3, 0, 1, 0, 1}}));
    // A delta of two columns and no lines goes from column 2 to column 4. The run of one pixel
    // then uses only the high half of 0x30.
    cases.push_back(rleCase("Rle4DeltaWithinLine", 4, 6, 1, false,
                            {2, 0x45, 0, 2, 2, 0, 1, 0x30, 0, 1}, {{4, 5, -1, -1, 3, -1}}));
    return cases;
}

class BmpVariants : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpVariants, DecodesEveryPixelExactly)
{
    const BmpCase& c = GetParam();
    const RgbImage image = vornel::decodePage(c.file, c.name + ".bmp");
    EXPECT_EQ(fixtures::firstDifference(image, c.expected), "");
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Bmp, BmpVariants, ::testing::ValuesIn(bmpCases()),
                         [](const auto& info) { return info.param.name; });

TEST(BmpDecoder, LastRowWithoutItsPaddingStillLoads)
{
    // Three pixels fill 9 of the 12 bytes of a row, so the 3 bytes cut off are all padding.
    // CutInLastRow takes one more and must fail.
    BmpCase c = trueColourCase("Unpadded", 40, 3, 2, false);
    c.file.resize(c.file.size() - 3);
    EXPECT_EQ(fixtures::firstDifference(vornel::decodePage(c.file, "unpadded.bmp"), c.expected), "");
}

TEST(BmpDecoder, OneVisiblePixelMakesTheOthersWithAlphaZeroWhite)
{
    BmpRecipe recipe;
    recipe.headerSize = 124;
    recipe.width = 2;
    recipe.bitsPerPixel = 32;
    recipe.compression = kBitFields;
    recipe.masks = withAlpha(k888, 0xFF000000);
    // The right pixel's alpha of 0x80 makes the mask count for the whole picture, so the left
    // pixel with alpha 0 turns white, though its colour bits are the same. The right one becomes
    // 135, 143, 151.
    recipe.pixels =
        packRows(2, 1, false, 32, [](int x, int) { return x == 0 ? 0x00102030u : 0x80102030u; });
    const RgbImage image = vornel::decodePage(writeBmp(recipe), "alpha.bmp");
    const std::vector<std::uint8_t> expected = {
        255, 255, 255, overWhite(0x10, 0x80), overWhite(0x20, 0x80), overWhite(0x30, 0x80)};
    EXPECT_EQ(image.pixels, expected);
}

struct BmpErrorCase {
    std::string name;
    std::vector<std::uint8_t> file;
    ErrorKind kind = ErrorKind::PageInvalid;
    std::string cause; ///< a part of the expected cause
};

void PrintTo(const BmpErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

// Works on a copy, so one sound file serves many cases. The size must not exceed the file's, or
// resize would append zeros.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Takes and returns copies, so calls can be nested to change several fields of one file.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at,
                                  std::uint32_t value)
{
    setU32(bytes, at, value);
    return bytes;
}

// For 16-bit fields whose neighbours must stay: four bytes written at the bit depth, offset 28,
// would also overwrite the compression at 30.
std::vector<std::uint8_t> patched16(std::vector<std::uint8_t> bytes, std::size_t at, unsigned value)
{
    bytes[at] = std::uint8_t(value);
    bytes[at + 1] = std::uint8_t(value >> 8);
    return bytes;
}

std::vector<std::uint8_t> bitFieldsFile(unsigned bits, std::uint32_t compression,
                                        std::array<std::uint32_t, 4> masks)
{
    BmpRecipe recipe;
    recipe.width = 2;
    recipe.height = 2;
    recipe.bitsPerPixel = bits;
    recipe.compression = compression;
    recipe.masks = masks;
    // 16 bytes are just enough for 2 × 2 pixels of 32 bits and more than the 8 needed at 16 bits,
    // so these files do not lack pixel data.
    recipe.pixels.assign(16, 0x55);
    return writeBmp(recipe);
}

// Six colours make 0 to 5 the valid indices and put the stream at 14 + 40 + 24 = 78.
std::vector<std::uint8_t> rleFile(std::vector<std::uint8_t> stream, int width = 6, int height = 4)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitsPerPixel = 8;
    recipe.compression = kRle8;
    recipe.palette = testPalette(6);
    recipe.colorsUsed = 6;
    recipe.pixels = std::move(stream);
    return writeBmp(recipe);
}

TEST(BmpDecoder, BrokenRleStreamFailsWhenOpenedBeforeAnyPictureMemory)
{
    // Pages of the largest size whose stream is cut short or corrupt: refused by their
    // header's reader, before the caller allocates the picture.
    const std::vector<std::vector<std::uint8_t>> streams = {
        {0, 2, 0, 255}, {5, 1, 0}, {3, 9, 0, 1}, {0, 3, 1, 1}};
    // In turn: a delta with nothing after it, a run followed by half a code, index 9 in a table of
    // six, and an absolute run of three that stops after two.
    for (const auto& stream : streams) {
        vornel::ByteBuffer scratch;
        EXPECT_THROW(vornel::detail::openPage(rleFile(stream, 16384, 16384), "big.bmp", scratch),
                     vornel::Error);
        EXPECT_TRUE(scratch.empty());
    }
}

// Each entry spoils a file that is otherwise sound, so that the expected cause is met and not an
// earlier one. The RLE entries use rleFile's 6 × 4 bitmap unless they give 1 × 1: there a run of
// 7, or a run of 4 followed by 3 copied pixels, passes the row's end.
std::vector<BmpErrorCase> bmpErrorCases()
{
    // 8 bits, 6 × 3, a table of 40 colours at 54..213, rows of 8 bytes from 214.
    const std::vector<std::uint8_t> indexed = indexedCase("Indexed", 40, 8, 6, 3, false, 40).file;
    // 24 bits, 3 × 2, rows of 12 bytes from 54.
    const std::vector<std::uint8_t> rgb = trueColourCase("Rgb", 40, 3, 2, false).file;
    // The cuts below count from 54 + 24 = 78, where this stream starts. 4 bytes on is right after
    // 0 3 and 14 bytes on right after 0 2, so the run and the delta lose their operands; dropping
    // the last 2 bytes removes only the end of bitmap.
    const std::vector<std::uint8_t> rle =
        rleFile({3, 1, 0, 3, 2, 3, 0, 0, 0, 0, 2, 2, 0, 2, 2, 1, 2, 3, 0, 0, 0, 1});
    const auto invalid = ErrorKind::PageInvalid;
    const auto tooLarge = ErrorKind::PageTooLarge;
    // Offsets patched below: 10 pixel offset, 14 header size, 18 width, 22 height, 28 bit depth,
    // 30 compression. A core header has its 16-bit width and height at 18 and 20.
    std::vector<BmpErrorCase> cases = {
        {"OnlySignature", cut(rgb, 2), invalid, "truncated header"},
        {"OnlyFileHeader", cut(rgb, 14), invalid, "truncated header"},
        {"CutInInfoHeader", cut(rgb, 30), invalid, "truncated header"},
        {"CutInColourTable", cut(indexed, 54 + 50), invalid, "truncated colour table"},
        {"CutBeforePixels", cut(indexed, 214), invalid, "truncated pixel data"},
        {"CutInLastRow", cut(rgb, 54 + 12 + 8), invalid, "truncated pixel data"},
        {"CutAfterFirstRow", cut(rgb, 54 + 12), invalid, "truncated pixel data"},
        {"CutInBitFieldMasks", cut(bitFieldsFile(32, kBitFields, withAlpha(k888, 0)), 60), invalid,
         "truncated bit field masks"},
        {"RleWithoutEndOfBitmap", cut(rle, rle.size() - 2), invalid, "truncated RLE data"},
        {"RleCutInAbsoluteRun", cut(rle, 54 + 24 + 4), invalid, "truncated RLE data"},
        {"RleCutInDelta", cut(rle, 54 + 24 + 14), invalid, "truncated RLE data"},
        {"HugeWidthAndHeight", patched(patched(rgb, 18, 100000), 22, 100000), tooLarge, ""},
        {"HugeWidthOneRow", patched(patched(rgb, 18, (1u << 28) + 1), 22, 1), tooLarge, ""},
        {"LargestNegativeHeight", patched(rgb, 22, 0x80000000), tooLarge, ""},
        {"HugeCoreHeader",
         patched16(patched16(trueColourCase("Core", 12, 2, 2, false).file, 18, 65535), 20, 65535),
         tooLarge, ""},
        {"ZeroWidth", patched(rgb, 18, 0), invalid, "width"},
        {"NegativeWidth", patched(rgb, 18, std::uint32_t(-3)), invalid, "width"},
        {"ZeroHeight", patched(rgb, 22, 0), invalid, "height"},
        {"PixelOffsetZero", patched(rgb, 10, 0), invalid, "inside the header"},
        {"PixelOffsetBeyondEnd", patched(rgb, 10, 0xFFFFFFFF), invalid, "beyond the end"},
        {"PixelOffsetLeavesNoColourTable", patched(indexed, 10, 54), invalid,
         "missing colour table"},
        {"HeaderSize20", patched(rgb, 14, 20), invalid, "header size 20"},
        {"HeaderSizeHuge", patched(rgb, 14, 0xFFFFFFF0), invalid, "header size"},
        {"CompressionJpeg", patched(rgb, 30, 4), invalid, "unsupported compression 4"},
        {"CompressionPng", patched(rgb, 30, 5), invalid, "unsupported compression 5"},
        {"Rle8With24Bits", patched(rgb, 30, kRle8), invalid, "compression 1"},
        {"BitFieldsWith8Bits", patched(indexed, 30, kBitFields), invalid, "compression 3"},
        {"ThreeBitsPerPixel", patched16(rgb, 28, 3), invalid, "bit depth 3"},
        {"MasksOverlap", bitFieldsFile(32, kBitFields, masks(0xFF00, 0x0FF0, 0xF)), invalid,
         "overlap"},
        {"AlphaMaskOverlapsBlue",
         bitFieldsFile(32, kAlphaBitFields, masks(0xFF0000, 0xFF00, 0xFF, 0xFF80)), invalid,
         "overlap"},
        {"MaskNotContiguous", bitFieldsFile(32, kBitFields, masks(0xFF00FF, 0xFF00, 0xFF0000)),
         invalid, "not contiguous"},
        {"MaskEmpty", bitFieldsFile(16, kBitFields, masks(0xF800, 0, 0x1F)), invalid, "empty"},
        {"Mask16BitsWide", bitFieldsFile(16, kBitFields, masks(0x1F0000, 0x7E0, 0x1F)), invalid,
         "16 bits"},
        {"ColourIndexBeyondTable", patched(indexed, 214 + 8 + 2, 200), invalid, "colour index 200"},
        {"RleIndexBeyondTable", rleFile({2, 9, 0, 1}), invalid, "colour index 9"},
        {"RleRunPastRowEnd", rleFile({7, 1, 0, 1}), invalid, "past the end of a row"},
        {"RleAbsoluteRunPastRowEnd", rleFile({4, 1, 0, 3, 1, 1, 1, 0, 0, 1}), invalid,
         "past the end of a row"},
        {"RleDeltaPastBitmap", rleFile({0, 2, 0, 9, 0, 1}), invalid, "past the end of the bitmap"},
        {"RleDeltaPastRowEnd", rleFile({0, 2, 7, 0, 0, 1}), invalid, "past the end of a row"},
        {"RlePixelsAfterLastLine", rleFile({1, 1, 0, 0, 1, 1, 0, 1}, 1, 1), invalid,
         "past the end of the bitmap"},
        {"RleLineEndsAfterLastLine", rleFile({0, 0, 0, 0, 0, 1}, 1, 1), invalid,
         "past the end of the bitmap"},
    };
    return cases;
}

class BmpErrors : public ::testing::TestWithParam<BmpErrorCase> {};

TEST_P(BmpErrors, ThrowAnErrorNamingTheFile)
{
    const BmpErrorCase& c = GetParam();
    const std::string name = "broken-" + c.name + ".bmp";
    // FAIL returns from the test when nothing is thrown. An exception of another type is not
    // caught here, and GoogleTest reports it as a failure.
    try {
        vornel::decodePage(c.file, name);
        FAIL() << "no error";
    } catch (const vornel::Error& error) {
        EXPECT_EQ(error.kind(), c.kind) << error.detail();
        EXPECT_EQ(error.file(), name);
        // Looks for a part of the text only, so the wording around the cause may change without
        // breaking the case.
        EXPECT_NE(error.detail().find(c.cause), std::string::npos) << error.detail();
    }
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpErrors, ::testing::ValuesIn(bmpErrorCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
