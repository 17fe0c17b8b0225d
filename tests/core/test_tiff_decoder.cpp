/*
 * Builds small TIFF files at run time and checks that the decoder returns exactly the expected
 * pixels, or the expected error for a damaged file. A TiffRecipe describes layout and sample
 * values; packRows turns it into stored bytes, writeImage hands these to libtiff, and the finished
 * bytes are read back into memory. The case builders derive the expected picture from the same
 * pure functions of x and y that fill the file, so the two must be changed together. Damaged files
 * come from handTiff, which writes its directory before the pixels, or from patching and cutting
 * good files.
 */
#include "load/Decoder.h"
#include "Fixtures.h"
#include "vornel/Error.h"
#include "vornel/Image.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vornel::ErrorKind;
using vornel::RgbImage;

struct Rgb {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

/// A file name in the temporary folder, removed with the object.
struct TemporaryFile {
    std::filesystem::path path;
    // The error_code overload keeps the destructor from throwing, also when the file was never
    // created.
    ~TemporaryFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

/// Writes a TIFF with libtiff into a temporary file and returns its bytes.
std::vector<std::uint8_t> writeTiff(const std::function<void(TIFF*)>& write)
{
    // A plain int without a lock, so files must be written from one thread at a time; the threaded
    // test builds its inputs before it starts its workers. Together with the process id it keeps
    // names apart between calls and between test processes running side by side.
    static int counter = 0;
    // Declared before the TIFF handle and the input stream, so it is destroyed after both, once
    // the bytes have been copied into the result.
    const TemporaryFile file{
        std::filesystem::temp_directory_path() /
        ("vornel-tiff-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tif")};
    {
        // The inner scope closes the TIFF before the file is read: TIFFClose flushes the last
        // strip and writes the directory, without which the bytes would be incomplete.
        const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(file.path.c_str(), "w"));
        if (!tiff)
            throw std::runtime_error("cannot create " + file.path.string());
        write(tiff.get());
    }
    std::ifstream in(file.path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A fixed hash of the position, with no state or seed, so the file writer and the expected picture
// get the same value whenever they ask for the same x and y. The products are formed before the
// xor, and unsigned overflow simply wraps.
std::uint32_t scramble(int x, int y)
{
    std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Blends a colour that is not yet multiplied by its alpha and rounds to the nearest byte. For c =
// 100 and a = 51 that is 100 * 51 / 255 + 204 = 224; alpha 0 gives 255 and alpha 255 gives c back.
std::uint8_t overWhite(unsigned c, unsigned a)
{
    return std::uint8_t(std::lround(c * a / 255.0 + (255 - a)));
}

/// A premultiplied colour value laid over white.
std::uint8_t premultipliedOverWhite(unsigned c, unsigned a)
{
    // Needs c <= a, otherwise the sum passes 255 and wraps in the cast. For c = 40 and a = 100 the
    // result is 195.
    return std::uint8_t(c + 255 - a);
}

// Appends three bytes per pixel, row by row from the top, which is the order every expected
// picture here relies on.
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

/// How a test TIFF is laid out and what each sample holds.
struct TiffRecipe {
    // The case tables use designated initializers, which must follow the order of these fields, so
    // moving a field breaks them. Eleven pixels do not fill whole bytes at 1, 2 or 4 bits: at 4
    // bits a row is 44 bits, stored in 6 bytes with 4 bits of padding.
    int width = 11;
    int height = 5;
    int bits = 8;
    int samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    // Zero is also libtiff's EXTRASAMPLE_UNSPECIFIED, so a recipe cannot declare an extra sample
    // of that kind.
    std::uint16_t extraSample = 0; ///< none when 0, else EXTRASAMPLE_*
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // With the default height of 5 this gives strips of 2, 2 and 1 rows, so the last strip is a
    // short one.
    std::uint32_t rowsPerStrip = 2;
    // Used for both width and length of a tile. TIFF wants multiples of 16, and writeTiles relies
    // on at least a multiple of 8.
    std::uint32_t tileSize = 0;             ///< tiled when non-zero
    std::vector<std::uint16_t> colourMap{}; ///< red, green, blue tables one after another
    // Must be set before packRows runs, since calling an empty std::function throws. It returns
    // the value as stored, already scaled to the bit depth, for stored coordinates rather than
    // displayed ones.
    std::function<unsigned(int x, int y, int sample)> sample{};
};

/// The stored rows of one plane (or of all samples when contiguous), packed from the high bits.
std::vector<std::uint8_t> packRows(const TiffRecipe& recipe, int firstSample, int sampleCount)
{
    const std::size_t rowBits = std::size_t(recipe.width) * sampleCount * recipe.bits;
    // Rows are padded to a whole byte, as TIFF requires: 43 pixels at 4 bits are 172 bits and take
    // 22 bytes.
    const std::size_t rowBytes = (rowBits + 7) / 8;
    std::vector<std::uint8_t> data(rowBytes * recipe.height, 0);
    for (int y = 0; y < recipe.height; ++y) {
        std::uint8_t* row = data.data() + y * rowBytes;
        for (int x = 0; x < recipe.width; ++x)
            for (int s = 0; s < sampleCount; ++s) {
                // With separate planes sampleCount is 1 and firstSample picks the plane; with
                // contiguous samples firstSample is 0 and s runs through the whole pixel.
                const unsigned v = recipe.sample(x, y, firstSample + s);
                const std::size_t index = std::size_t(x) * sampleCount + s;
                if (recipe.bits == 16) {
                    const std::uint16_t word = std::uint16_t(v);
                    // Stored in the byte order of the host, which is what libtiff expects from its
                    // caller.
                    std::memcpy(row + 2 * index, &word, 2);
                } else {
                    const std::size_t bit = index * recipe.bits;
                    // Moves the sample to its place counted from the high bit: at 2 bits, index 1
                    // starts at bit 2 and is shifted left by 8 - 2 - 2 = 4. The OR relies on the
                    // zeroed buffer and on v fitting into the bit depth; a larger v would spill
                    // into the sample before it. The depth must divide 8, so that no sample
                    // crosses a byte.
                    row[bit / 8] |= std::uint8_t(v << (8 - recipe.bits - bit % 8));
                }
            }
    }
    return data;
}

// The order matters to libtiff: it checks the count of extra samples against the samples per
// pixel, and takes the length of the colour tables from the bits per sample, so both must be set
// before those tags. The function takes variable arguments, hence the casts to the exact integer
// types.
void setFields(TIFF* tiff, const TiffRecipe& recipe)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(recipe.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(recipe.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(recipe.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(recipe.samples));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, recipe.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, recipe.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, recipe.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, recipe.orientation);
    if (recipe.extraSample != 0) {
        const std::uint16_t extra[1] = {recipe.extraSample};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!recipe.colourMap.empty()) {
        // The map is three tables of equal length in one vector; for 4 bits it has 48 entries and
        // the tables start at 0, 16 and 32.
        const std::size_t n = recipe.colourMap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, recipe.colourMap.data(), recipe.colourMap.data() + n,
                     recipe.colourMap.data() + 2 * n);
    }
    // The tile tags are what makes libtiff treat the file as tiled, so a recipe gets either these
    // or a strip height, never both.
    if (recipe.tileSize != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, recipe.tileSize);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, recipe.tileSize);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, recipe.rowsPerStrip);
    }
}

void writeStrips(TIFF* tiff, const TiffRecipe& recipe, const std::vector<std::uint8_t>& rows,
                 std::uint16_t plane)
{
    // Recovers the padded row length from packRows, whose result is rowBytes * height bytes long.
    const std::size_t rowBytes = rows.size() / recipe.height;
    // Rows go out in rising order, as compressed strips cannot be written out of sequence. A
    // failed assertion leaves this function alone; the callers carry on.
    for (int y = 0; y < recipe.height; ++y)
        ASSERT_EQ(TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(rows.data() + y * rowBytes),
                                    std::uint32_t(y), plane),
                  1);
}

/// Cuts stored rows into tiles; the tile width is a multiple of 8 pixels, so every tile starts
/// on a byte.
void writeTiles(TIFF* tiff, const TiffRecipe& recipe, const std::vector<std::uint8_t>& rows,
                std::uint16_t plane)
{
    const std::size_t rowBytes = rows.size() / recipe.height;
    // Asks libtiff for the bits per pixel within this plane, so setFields must have run before.
    // For 8-bit RGB with 16-pixel tiles this is 48 * 8 / 16 = 24 when contiguous and 8 when the
    // planes are separate.
    const std::size_t pixelBits = std::size_t(TIFFTileRowSize(tiff)) * 8 / recipe.tileSize;
    const std::uint32_t size = recipe.tileSize;
    std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tiff)));
    for (std::uint32_t ty = 0; ty < std::uint32_t(recipe.height); ty += size)
        for (std::uint32_t tx = 0; tx < std::uint32_t(recipe.width); tx += size) {
            // The buffer is reused, so without this the padding of an edge tile would hold pixels
            // of the tile before it.
            std::fill(tile.begin(), tile.end(), 0);
            // Columns of this tile that lie inside the picture: at width 43 the tile at tx = 32
            // has 11. At 4 bits these are 44 bits, and the copy below rounds them up to 6 bytes.
            const std::size_t columns = std::min(size, std::uint32_t(recipe.width) - tx);
            for (std::uint32_t y = ty; y < std::min(ty + size, std::uint32_t(recipe.height)); ++y)
                std::memcpy(tile.data() + (y - ty) * size * pixelBits / 8,
                            rows.data() + y * rowBytes + tx * pixelBits / 8,
                            (columns * pixelBits + 7) / 8);
            ASSERT_NE(TIFFWriteTile(tiff, tile.data(), tx, ty, 0, plane), -1);
        }
}

// Writes one page but does not finish its directory. That happens when the TIFF is closed, or
// through TIFFWriteDirectory when another page is to follow.
void writeImage(TIFF* tiff, const TiffRecipe& recipe)
{
    setFields(tiff, recipe);
    const bool separate = recipe.planar == PLANARCONFIG_SEPARATE;
    // Separate planes are packed and written one at a time, one per sample; contiguous data is a
    // single pass with plane 0.
    const int planes = separate ? recipe.samples : 1;
    for (int plane = 0; plane < planes; ++plane) {
        const std::vector<std::uint8_t> rows =
            packRows(recipe, separate ? plane : 0, separate ? 1 : recipe.samples);
        if (recipe.tileSize != 0)
            writeTiles(tiff, recipe, rows, std::uint16_t(plane));
        else
            writeStrips(tiff, recipe, rows, std::uint16_t(plane));
    }
}

std::vector<std::uint8_t> tiffFile(const TiffRecipe& recipe)
{
    return writeTiff([&](TIFF* tiff) { writeImage(tiff, recipe); });
}

struct TiffCase {
    // Becomes part of the test's name, so it must be unique in its table and made of characters
    // that gtest accepts there, such as letters and digits.
    std::string name;
    std::vector<std::uint8_t> file;
    RgbImage expected;
};

// gtest finds this through the namespace of TiffCase and prints the name in its messages instead
// of dumping all the bytes.
void PrintTo(const TiffCase& c, std::ostream* out)
{
    *out << c.name;
}

unsigned byteAt(int x, int y, int sample)
{
    // Sample 0 is the lowest byte of the hash and sample 3 the highest; sample 4 would repeat
    // sample 0.
    return (scramble(x, y) >> (8 * (sample % 4))) & 0xFF;
}

// The depth and photometric arguments override those in the recipe, while size, layout and
// compression are taken from it.
TiffCase greyCase(std::string name, int bits, std::uint16_t photometric, TiffRecipe recipe = {})
{
    const unsigned max = (1u << bits) - 1;
    recipe.bits = bits;
    recipe.photometric = photometric;
    // 16-bit samples hold whole multiples of 257 so that every 16-to-8-bit rule gives one byte.
    const unsigned scale = bits == 16 ? 257 : 1;
    // At 16 bits the level is a byte that is multiplied by 257 when stored, for example 200
    // becomes 51400. At lower depths the level is stored as it is, from 0 to max.
    const auto level = [max, bits](int x, int y) {
        return bits == 16 ? byteAt(x, y, 0) : scramble(x, y) % (max + 1);
    };
    recipe.sample = [=](int x, int y, int) { return level(x, y) * scale; };
    const unsigned outMax = bits == 16 ? 255 : max;
    return {std::move(name), tiffFile(recipe),
            picture(recipe.width, recipe.height, [=](int x, int y) {
                // Spreads the level over 0 to 255. The division leaves no remainder, because 1, 3,
                // 15 and 255 all divide 255: level 7 at 4 bits gives 7 * 255 / 15 = 119.
                unsigned v = level(x, y) * 255 / outMax;
                // The stored samples are the same for both photometrics; only the expected grey is
                // turned round, so 119 becomes 136.
                if (photometric == PHOTOMETRIC_MINISWHITE)
                    v = 255 - v;
                return Rgb{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)};
            })};
}

TiffCase rgbCase(std::string name, TiffRecipe recipe)
{
    recipe.samples = 3;
    recipe.photometric = PHOTOMETRIC_RGB;
    const unsigned scale = recipe.bits == 16 ? 257 : 1;
    // Multiplying a byte by 257 repeats it in both halves of the 16-bit word, so the expected
    // picture is the same at either depth.
    recipe.sample = [=](int x, int y, int s) { return byteAt(x, y, s) * scale; };
    return {std::move(name), tiffFile(recipe),
            picture(recipe.width, recipe.height, [](int x, int y) {
                return Rgb{std::uint8_t(byteAt(x, y, 0)), std::uint8_t(byteAt(x, y, 1)),
                           std::uint8_t(byteAt(x, y, 2))};
            })};
}

/// Colour samples with alpha: the first column fully transparent and fully opaque by turns.
unsigned alphaAt(int x, int y)
{
    // The random alpha is byte 3 of the hash, apart from bytes 0 to 2 used for colour, so colour
    // and alpha vary independently.
    return x == 0 ? (y % 2 == 0 ? 0 : 255) : byteAt(x, y, 3);
}

// Takes 1 or 3 colours; alpha is stored as the last sample, at index colours.
TiffCase alphaCase(std::string name, int colours, std::uint16_t extraSample, TiffRecipe recipe = {})
{
    recipe.samples = colours + 1;
    recipe.photometric = colours == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    recipe.extraSample = extraSample;
    const bool associated = extraSample == EXTRASAMPLE_ASSOCALPHA;
    const unsigned scale = recipe.bits == 16 ? 257 : 1;
    // An associated colour never exceeds its alpha: it is the colour already multiplied.
    const auto colour = [=](int x, int y, int s) {
        const unsigned c = byteAt(x, y, s);
        // The division rounds down, so the result stays at or below alpha, as
        // premultipliedOverWhite needs. For c = 200 and alpha 128 it stores 25600 / 255 = 100,
        // which over white gives 100 + 127 = 227.
        return associated ? c * alphaAt(x, y) / 255 : c;
    };
    recipe.sample = [=](int x, int y, int s) {
        return (s == colours ? alphaAt(x, y) : colour(x, y, s)) * scale;
    };
    return {std::move(name), tiffFile(recipe),
            picture(recipe.width, recipe.height, [=](int x, int y) {
                const unsigned a = alphaAt(x, y);
                std::uint8_t c[3];
                for (int s = 0; s < 3; ++s) {
                    // Grey has one stored colour, so it is repeated in red, green and blue.
                    const unsigned v = colour(x, y, colours == 3 ? s : 0);
                    c[s] = associated ? premultipliedOverWhite(v, a) : overWhite(v, a);
                }
                return Rgb{c[0], c[1], c[2]};
            })};
}

// Files hold palette indices, and the expected picture looks the same indices up in the 8-bit
// palette.
TiffCase paletteCase(std::string name, int bits, TiffRecipe recipe = {})
{
    const std::size_t n = std::size_t{1} << bits;
    recipe.bits = bits;
    recipe.photometric = PHOTOMETRIC_PALETTE;
    std::vector<Rgb> palette;
    // The casts keep the low 8 bits, so the formulas may run past a byte or below zero: at i = 20
    // green is 250 - 260 = -10, which becomes 246.
    for (std::size_t i = 0; i < n; ++i)
        palette.push_back(
            {std::uint8_t(i * 37 + 11), std::uint8_t(250 - i * 13), std::uint8_t(i * 101 + 7)});
    recipe.colourMap.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // TIFF colour maps hold 16-bit values, so each byte is widened by 257: red 48 at index 1
        // becomes 12336. Red, green and blue tables lie n entries apart, as setFields expects.
        recipe.colourMap[i] = std::uint16_t(palette[i].r * 257);
        recipe.colourMap[n + i] = std::uint16_t(palette[i].g * 257);
        recipe.colourMap[2 * n + i] = std::uint16_t(palette[i].b * 257);
    }
    const auto index = [n](int x, int y) { return unsigned(scramble(x, y) % n); };
    recipe.sample = [=](int x, int y, int) { return index(x, y); };
    return {
        std::move(name), tiffFile(recipe),
        picture(recipe.width, recipe.height, [=](int x, int y) { return palette[index(x, y)]; })};
}

/// A picture stored with its rows or columns reversed: libtiff's rows must land where the
/// orientation puts them.
TiffCase orientedCase(std::string name, std::uint16_t orientation, bool flipRows, bool flipColumns,
                      TiffRecipe recipe = {.width = 6, .height = 7, .rowsPerStrip = 3})
{
    // The flags say how the stored picture is mirrored and must agree with the orientation tag.
    recipe.orientation = orientation;
    const int width = recipe.width;
    const int height = recipe.height;
    const auto level = [](int x, int y) { return unsigned(x * 11 + y * 5) % 256; };
    recipe.sample = [=](int x, int y, int) {
        // Stored position (x, y) holds the level of the displayed position. With flipped rows and
        // height 7, stored row 0 holds the displayed row 6, so its first sample is 6 * 5 = 30.
        return level(flipColumns ? width - 1 - x : x, flipRows ? height - 1 - y : y);
    };
    return {std::move(name), tiffFile(recipe), picture(width, height, [=](int x, int y) {
                const auto v = std::uint8_t(level(x, y));
                return Rgb{v, v, v};
            })};
}

void append16(std::vector<std::uint8_t>& out, unsigned value)
{
    // Low byte first on every host, to match the II mark that handTiff writes.
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void append32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    append16(out, value & 0xFFFF);
    append16(out, value >> 16);
}

unsigned handLevel(std::size_t i)
{
    // Since 7 and 256 share no factor, 256 bytes in a row are all different, and a shift by fewer
    // bytes than that shows up in the picture.
    return unsigned(i * 7 % 256);
}

/// An 8-bit grey TIFF built by hand with its directory before its pixels, so that a file cut
/// short keeps its directory; only the first storedBytes pixel bytes are written.
std::vector<std::uint8_t> handTiff(std::uint32_t width, std::uint32_t height,
                                   std::uint32_t rowsPerStrip, std::size_t storedBytes)
{
    // Rounds up without adding to height, which could overflow for very large values; height must
    // be at least 1. Seven rows in strips of 2 give 4 strips.
    const std::uint32_t strips = (height - 1) / rowsPerStrip + 1;
    // Header, entry count, nine entries of 12 bytes and the offset of the next directory: 122
    // bytes. The strip arrays, if there are any, start here.
    const std::uint32_t arrays = 8 + 2 + 9 * 12 + 4;
    // A single offset or byte count fits inside its directory entry, so one strip needs no arrays
    // and the pixels start at 122. Four strips need two arrays of 16 bytes, which puts the pixels
    // at 154.
    const std::uint32_t data = strips == 1 ? arrays : arrays + 8 * strips;
    std::vector<std::uint8_t> out{'I', 'I', 42, 0};
    append32(out, 8);
    // Must equal the number of entry calls below, and the 9 in the computation of arrays.
    append16(out, 9);
    // A SHORT value is written as 32 bits too: in little-endian order its two bytes come first,
    // where TIFF looks for them.
    const auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        append16(out, tag);
        append16(out, type);
        append32(out, count);
        append32(out, value);
    };
    // Computed in 64 bits, because width times rows may pass 32 bits for the oversized test files.
    const std::uint64_t stripBytes = std::uint64_t(width) * rowsPerStrip;
    // Entries follow in rising tag order, as TIFF demands; a new one belongs at its sorted place.
    entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, width);
    entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height);
    entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, 8);
    entry(TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE);
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, strips, strips == 1 ? data : arrays);
    entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 1);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, rowsPerStrip);
    // The byte counts array follows the offsets array, 4 bytes per strip further on: at 122 + 16 =
    // 138 for four strips.
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, strips,
          strips == 1 ? std::uint32_t(stripBytes) : arrays + 4 * strips);
    // Zero as the next directory's offset ends the list, so the file has one page.
    append32(out, 0);
    if (strips > 1) {
        for (std::uint32_t i = 0; i < strips; ++i)
            append32(out, data + std::uint32_t(i * stripBytes));
        for (std::uint32_t i = 0; i < strips; ++i) {
            // The last strip may be shorter: for height 7 and strips of 2, strip 3 has min(2, 7 -
            // 6) = 1 row.
            const std::uint32_t rows = std::min(rowsPerStrip, height - i * rowsPerStrip);
            append32(out, width * rows);
        }
    }
    // The directory above declares the full size whatever storedBytes is, which is how the tests
    // get files with missing pixels.
    for (std::size_t i = 0; i < storedBytes; ++i)
        out.push_back(std::uint8_t(handLevel(i)));
    return out;
}

TiffCase handBuiltCase()
{
    const int width = 16;
    const int height = 7;
    return {"HandBuiltDirectoryFirst", handTiff(width, height, 2, width * height),
            picture(width, height, [](int x, int y) {
                // handTiff numbers its bytes through the whole picture, so the expected level is
                // that of the pixel's row-major position.
                const auto v = std::uint8_t(handLevel(std::size_t(y) * width + x));
                return Rgb{v, v, v};
            })};
}

// Crosses sample format, bit depth, strips or tiles, planes, compression and orientation. A new
// case needs a new name.
std::vector<TiffCase> tiffCases()
{
    std::vector<TiffCase> cases;
    cases.push_back(greyCase("Grey8Strips", 8, PHOTOMETRIC_MINISBLACK));
    cases.push_back(greyCase("Grey8MinIsWhite", 8, PHOTOMETRIC_MINISWHITE));
    cases.push_back(greyCase("Grey16", 16, PHOTOMETRIC_MINISBLACK));
    cases.push_back(greyCase("Grey4", 4, PHOTOMETRIC_MINISBLACK));
    cases.push_back(greyCase("Grey2", 2, PHOTOMETRIC_MINISBLACK));
    cases.push_back(greyCase("Bilevel1MinIsWhite", 1, PHOTOMETRIC_MINISWHITE));
    cases.push_back(greyCase("Grey8OneStrip", 8, PHOTOMETRIC_MINISBLACK, {.rowsPerStrip = 5}));
    cases.push_back(greyCase("Grey8Deflate", 8, PHOTOMETRIC_MINISBLACK,
                             {.compression = COMPRESSION_ADOBE_DEFLATE}));
    // One sample per pixel, yet the tag calls it alpha. The expected picture is plain grey, so the
    // declaration must not make the decoder blend or look for a second sample.
    cases.push_back(greyCase("Grey16AlphaDeclaredWithoutItsSample", 16, PHOTOMETRIC_MINISBLACK,
                             {.extraSample = EXTRASAMPLE_UNASSALPHA}));
    // 40 by 35 pixels in tiles of 16 give 3 by 3 tiles, the last column 8 pixels wide and the last
    // row 3 high, so padding on both edges must be dropped.
    cases.push_back(greyCase("Grey8Tiled", 8, PHOTOMETRIC_MINISBLACK,
                             {.width = 40, .height = 35, .tileSize = 16}));
    // At width 43 the last tile column has 11 pixels, so below 8 bits the picture ends inside a
    // byte of the tile.
    cases.push_back(greyCase("Grey4Tiled", 4, PHOTOMETRIC_MINISBLACK,
                             {.width = 43, .height = 35, .tileSize = 16}));
    cases.push_back(greyCase("Bilevel1Tiled", 1, PHOTOMETRIC_MINISWHITE,
                             {.width = 43, .height = 35, .tileSize = 16}));
    cases.push_back(greyCase("Grey16Tiled", 16, PHOTOMETRIC_MINISBLACK,
                             {.width = 40, .height = 35, .tileSize = 16}));
    cases.push_back(rgbCase("Rgb8Strips", {}));
    cases.push_back(rgbCase("Rgb8Lzw", {.width = 13, .height = 9, .compression = COMPRESSION_LZW}));
    cases.push_back(rgbCase("Rgb8Planar", {.planar = PLANARCONFIG_SEPARATE}));
    cases.push_back(rgbCase("Rgb16", {.bits = 16}));
    cases.push_back(rgbCase("Rgb16Tiled", {.width = 40, .height = 35, .bits = 16, .tileSize = 16}));
    cases.push_back(
        rgbCase("Rgb8PlanarTiled",
                {.width = 40, .height = 35, .planar = PLANARCONFIG_SEPARATE, .tileSize = 16}));
    cases.push_back(
        rgbCase("Rgb8TiledLzw",
                {.width = 20, .height = 18, .compression = COMPRESSION_LZW, .tileSize = 16}));
    cases.push_back(paletteCase("Palette8", 8));
    cases.push_back(paletteCase("Palette4", 4));
    cases.push_back(paletteCase("Palette1", 1));
    cases.push_back(paletteCase("Palette8Tiled", 8, {.width = 40, .height = 35, .tileSize = 16}));
    cases.push_back(paletteCase("Palette4Tiled", 4, {.width = 43, .height = 35, .tileSize = 16}));
    cases.push_back(alphaCase("RgbaUnassociated", 3, EXTRASAMPLE_UNASSALPHA));
    cases.push_back(alphaCase("RgbaAssociated", 3, EXTRASAMPLE_ASSOCALPHA));
    cases.push_back(alphaCase("Rgba16Unassociated", 3, EXTRASAMPLE_UNASSALPHA, {.bits = 16}));
    cases.push_back(alphaCase("Rgba16Associated", 3, EXTRASAMPLE_ASSOCALPHA, {.bits = 16}));
    cases.push_back(alphaCase("RgbaPlanarUnassociated", 3, EXTRASAMPLE_UNASSALPHA,
                              {.planar = PLANARCONFIG_SEPARATE}));
    cases.push_back(alphaCase("Rgba16TiledUnassociated", 3, EXTRASAMPLE_UNASSALPHA,
                              {.width = 20, .height = 17, .bits = 16, .tileSize = 16}));
    cases.push_back(alphaCase("RgbaTiledAssociated", 3, EXTRASAMPLE_ASSOCALPHA,
                              {.width = 20, .height = 17, .tileSize = 16}));
    cases.push_back(alphaCase("GreyAlphaUnassociated", 1, EXTRASAMPLE_UNASSALPHA));
    cases.push_back(alphaCase("GreyAlphaAssociated", 1, EXTRASAMPLE_ASSOCALPHA));
    cases.push_back(alphaCase("GreyAlpha16Unassociated", 1, EXTRASAMPLE_UNASSALPHA, {.bits = 16}));
    cases.push_back(alphaCase("GreyAlpha16Associated", 1, EXTRASAMPLE_ASSOCALPHA, {.bits = 16}));
    cases.push_back(alphaCase("GreyAlpha16TiledUnassociated", 1, EXTRASAMPLE_UNASSALPHA,
                              {.width = 20, .height = 17, .bits = 16, .tileSize = 16}));
    cases.push_back(alphaCase("GreyAlphaPlanarUnassociated", 1, EXTRASAMPLE_UNASSALPHA,
                              {.planar = PLANARCONFIG_SEPARATE}));
    cases.push_back(alphaCase("GreyAlphaTiledUnassociated", 1, EXTRASAMPLE_UNASSALPHA,
                              {.width = 20, .height = 17, .tileSize = 16}));
    cases.push_back(orientedCase("BottomLeft", ORIENTATION_BOTLEFT, true, false));
    cases.push_back(orientedCase("BottomRight", ORIENTATION_BOTRIGHT, true, true));
    cases.push_back(orientedCase("TopRight", ORIENTATION_TOPRIGHT, false, true));
    cases.push_back(orientedCase("BottomLeftTiled", ORIENTATION_BOTLEFT, true, false,
                                 {.width = 20, .height = 19, .tileSize = 16}));
    cases.push_back(handBuiltCase());
    return cases;
}

class TiffVariants : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffVariants, DecodesEveryPixelExactly)
{
    const TiffCase& c = GetParam();
    // The name passed in serves for messages; the file's bytes come from memory.
    const RgbImage image = vornel::decodePage(c.file, c.name + ".tif");
    EXPECT_EQ(fixtures::firstDifference(image, c.expected), "");
}

// gtest calls tiffCases while it registers the tests, so all these files are built before the
// first test runs.
INSTANTIATE_TEST_SUITE_P(Tiff, TiffVariants, ::testing::ValuesIn(tiffCases()),
                         [](const auto& info) { return info.param.name; });

TEST(TiffDecoder, ReadsOnlyTheFirstPage)
{
    // Used for its expected picture alone; the first page below repeats the same size and samples.
    const TiffCase first = rgbCase("First", {.width = 4, .height = 3});
    const std::vector<std::uint8_t> file = writeTiff([](TIFF* tiff) {
        TiffRecipe recipe = {.width = 4, .height = 3, .samples = 3, .photometric = PHOTOMETRIC_RGB};
        recipe.sample = [](int x, int y, int s) { return byteAt(x, y, s); };
        writeImage(tiff, recipe);
        // Finishes the first page, after which the fields set next belong to a new one.
        ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
        // Another size and all black, so a decoder that took the second page or mixed the two
        // would not match.
        TiffRecipe second = {.width = 9, .height = 8};
        second.sample = [](int, int, int) { return 0u; };
        writeImage(tiff, second);
    });
    EXPECT_EQ(fixtures::firstDifference(vornel::decodePage(file, "two-pages.tif"), first.expected), "");
}

// --- Broken files ---------------------------------------------------------------------------

std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Reads little-endian without a bounds check, so at + 1 must lie inside the file. The patching
    // helpers below build on this and therefore need files in that byte order.
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(get16(b, at)) | std::uint32_t(get16(b, at + 2)) << 16;
}

void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(value >> (8 * i));
}

/// Where the first directory's entry for tag lies in a little-endian TIFF.
std::size_t entryOf(const std::vector<std::uint8_t>& b, std::uint16_t tag)
{
    // Bytes 4 to 7 of the header hold the directory's offset. The directory begins with a 2-byte
    // count, followed by entries of 12 bytes: tag, type, count and value.
    const std::size_t ifd = get32(b, 4);
    const unsigned count = get16(b, ifd);
    for (unsigned i = 0; i < count; ++i)
        if (get16(b, ifd + 2 + 12 * i) == tag)
            return ifd + 2 + 12 * i;
    throw std::runtime_error("no tag " + std::to_string(tag));
}

/// Gives a single-valued tag a new value, stored as a LONG inside the entry.
std::vector<std::uint8_t> withTag(std::vector<std::uint8_t> b, std::uint16_t tag,
                                  std::uint32_t value)
{
    const std::size_t entry = entryOf(b, tag);
    // LONG makes room for values that a SHORT could not hold, such as 100000. The entry is
    // rewritten in place, so no offset in the file moves.
    b[entry + 2] = TIFF_LONG;
    b[entry + 3] = 0;
    set32(b, entry + 4, 1);
    set32(b, entry + 8, value);
    return b;
}

std::uint32_t tagValue(const std::vector<std::uint8_t>& b, std::uint16_t tag)
{
    const std::size_t entry = entryOf(b, tag);
    // A SHORT fills only the first two of the four value bytes. The result is meaningful for tags
    // with one value, as an array would give its offset here.
    return get16(b, entry + 2) == TIFF_SHORT ? get16(b, entry + 8) : get32(b, entry + 8);
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> b, std::size_t size)
{
    b.resize(size);
    return b;
}

/// A one-strip file whose pixel data lies in the middle of the bytes.
std::vector<std::uint8_t> oneStrip(std::uint16_t compression)
{
    // The strip height equals the picture height, so everything is in one strip and its offset and
    // byte count sit inside their entries, where tagValue and withTag can reach them.
    // Uncompressed, the strip is 32 * 24 * 3 = 2304 bytes.
    TiffRecipe recipe = {.width = 32,
                         .height = 24,
                         .samples = 3,
                         .photometric = PHOTOMETRIC_RGB,
                         .compression = compression,
                         .rowsPerStrip = 24};
    recipe.sample = [](int x, int y, int s) { return byteAt(x, y, s); };
    return tiffFile(recipe);
}

/// The strip of a one-strip file overwritten with noise.
std::vector<std::uint8_t> scrambledStrip(std::vector<std::uint8_t> b)
{
    const std::size_t offset = tagValue(b, TIFFTAG_STRIPOFFSETS);
    const std::size_t size = tagValue(b, TIFFTAG_STRIPBYTECOUNTS);
    // Only the pixel data changes; the directory stays valid, so the damage comes to light when
    // the strip is decompressed.
    for (std::size_t i = 0; i < size; ++i)
        b[offset + i] = std::uint8_t(scramble(int(i), 7));
    return b;
}

// Written with direct libtiff calls because a TiffRecipe has no sample format and packRows does
// not handle 32-bit samples.
std::vector<std::uint8_t> floatSamples()
{
    return writeTiff([](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2u);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        float row[2] = {0.5f, 1.0f};
        TIFFWriteScanline(tiff, row, 0, 0);
        TIFFWriteScanline(tiff, row, 1, 0);
    });
}

TEST(TiffDecoder, DataCutShortFailsWhenOpenedBeforeAnyPictureMemory)
{
    // Stays empty if openPage gives up before it uses the buffer. The file declares 16384 * 16384
    // bytes, 256 MiB, in 1024 strips but holds only 1000 bytes of pixels.
    vornel::ByteBuffer scratch;
    EXPECT_THROW(vornel::detail::openPage(handTiff(16384, 16384, 16, 1000), "big.tif", scratch),
                 vornel::Error);
    EXPECT_TRUE(scratch.empty());
}

TEST(TiffDecoder, ParallelDecodesKeepTheirOwnErrors)
{
    const TiffCase good = handBuiltCase();
    // libtiff itself finds this fault, while decoding, and reports it through the handlers.
    const std::vector<std::uint8_t> lzw = oneStrip(COMPRESSION_LZW);
    // The strip claims a third of its real length, so the LZW data ends before all rows are
    // decoded.
    const std::vector<std::uint8_t> broken =
        withTag(lzw, TIFFTAG_STRIPBYTECOUNTS, tagValue(lzw, TIFFTAG_STRIPBYTECOUNTS) / 3);
    // One slot per worker, so the threads write to separate strings and need no lock; the main
    // thread checks them after joining.
    std::vector<std::string> failures(4);
    std::vector<std::thread> workers;
    // w is captured by value because the loop changes it while the workers run; the rest is shared
    // by reference and outlives them.
    for (std::size_t w = 0; w < failures.size(); ++w)
        workers.emplace_back([&, w] {
            // Even rounds decode the good file and odd ones the broken file, so that failing and
            // succeeding decodes overlap between threads.
            for (int i = 0; i < 50; ++i) {
                const std::string name = "page-" + std::to_string(w) + "-" + std::to_string(i);
                try {
                    if (i % 2 == 0 && vornel::decodePage(good.file, name) != good.expected)
                        failures[w] = name + " decoded wrong";
                    if (i % 2 == 1)
                        vornel::decodePage(broken, name);
                } catch (const vornel::Error& error) {
                    // An error is wrong in an even round. In an odd one it must carry this round's
                    // own page name and libtiff's LZW message, which shows that no other thread's
                    // error was picked up.
                    if (i % 2 == 0 || error.file() != name ||
                        error.detail().find("LZW") == std::string::npos)
                        failures[w] = name + ": " + error.detail();
                }
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, "");
}

struct TiffErrorCase {
    std::string name;
    std::vector<std::uint8_t> file;
    ErrorKind kind = ErrorKind::PageInvalid;
};

void PrintTo(const TiffErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<TiffErrorCase> tiffErrorCases()
{
    // withTag, cut and scrambledStrip take their input by value, so the cases can all start from
    // these same files.
    const std::vector<std::uint8_t> plain = oneStrip(COMPRESSION_NONE);
    const std::vector<std::uint8_t> lzw = oneStrip(COMPRESSION_LZW);
    const std::size_t plainStrip = tagValue(plain, TIFFTAG_STRIPOFFSETS);
    const std::size_t plainBytes = tagValue(plain, TIFFTAG_STRIPBYTECOUNTS);
    const std::size_t lzwBytes = tagValue(lzw, TIFFTAG_STRIPBYTECOUNTS);
    // libtiff puts the directory behind the pixels here, so a cut inside the strip loses the
    // directory as well. A cut at ifd + 40 keeps the count, three whole entries and 2 bytes of the
    // fourth.
    const std::size_t ifd = get32(plain, 4);
    const auto invalid = ErrorKind::PageInvalid;
    const auto tooLarge = ErrorKind::PageTooLarge;
    // Most of the handTiff cases declare 16 * 7 = 112 bytes of pixels and store 107, 0 or 48. The
    // oversized ones store none and still expect PageTooLarge, so the size must be judged before
    // missing data is reported.
    return {
        {"OnlyMagic", cut(plain, 4), invalid},
        {"DirectoryOffsetBeyondEnd",
         [&] {
             // Copied because set32 changes its argument in place and later cases need plain
             // intact.
             auto b = plain;
             set32(b, 4, 0x7FFFFFF0);
             return b;
         }(),
         invalid},
        {"CutInDirectory", cut(plain, ifd + 40), invalid},
        {"LastStripCut", handTiff(16, 7, 2, 16 * 7 - 5), invalid},
        {"AllStripsMissing", handTiff(16, 7, 2, 0), invalid},
        {"OneStripCut", handTiff(16, 7, 7, 16 * 3), invalid},
        {"StripBeyondEnd", withTag(plain, TIFFTAG_STRIPOFFSETS, std::uint32_t(plain.size() - 10)),
         invalid},
        {"StripOffsetHuge", withTag(plain, TIFFTAG_STRIPOFFSETS, 0xFFFFFF00), invalid},
        {"LzwStripCutShort", withTag(lzw, TIFFTAG_STRIPBYTECOUNTS, std::uint32_t(lzwBytes / 3)),
         invalid},
        {"LzwStripScrambled", scrambledStrip(lzw), invalid},
        {"HugeWidthAndHeight",
         withTag(withTag(plain, TIFFTAG_IMAGEWIDTH, 100000), TIFFTAG_IMAGELENGTH, 100000),
         tooLarge},
        {"HugeHeightOneColumn", handTiff(1, (1u << 28) + 1, (1u << 28) + 1, 0), tooLarge},
        {"HugeWidthOneRow", handTiff(0xFFFFFFFF, 1, 1, 0), tooLarge},
        {"ZeroWidth", withTag(plain, TIFFTAG_IMAGEWIDTH, 0), invalid},
        {"ZeroHeight", withTag(plain, TIFFTAG_IMAGELENGTH, 0), invalid},
        {"FloatSamples", floatSamples(), invalid},
        {"BitsPerSample12",
         withTag(withTag(plain, TIFFTAG_SAMPLESPERPIXEL, 1), TIFFTAG_BITSPERSAMPLE, 12), invalid},
        {"CutInStrip", cut(plain, plainStrip + plainBytes / 2), invalid},
    };
}

class TiffErrors : public ::testing::TestWithParam<TiffErrorCase> {};

TEST_P(TiffErrors, ThrowAnErrorNamingTheFile)
{
    const TiffErrorCase& c = GetParam();
    const std::string name = "broken-" + c.name + ".tif";
    try {
        vornel::decodePage(c.file, name);
        // Reached when the decoder accepts the file. FAIL records the failure and returns, so the
        // handler below is not involved.
        FAIL() << "no error";
    } catch (const vornel::Error& error) {
        // The detail text is printed on a mismatch to show which check fired.
        EXPECT_EQ(error.kind(), c.kind) << error.detail();
        EXPECT_EQ(error.file(), name);
        EXPECT_NE(error.cause(), vornel::Cause::None);
    }
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffErrors, ::testing::ValuesIn(tiffErrorCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
