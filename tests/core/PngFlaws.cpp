/*
 * Builds sound PNG files byte by byte and holds a table of named ways to spoil or bend them. An
 * edit takes the bytes of a sound file and returns new ones: most split it with pngChunks, change
 * the chunk list and join it again with pngFile, which writes fresh lengths and CRCs so that only
 * the intended flaw remains. Edits to the pixels go through withImageData, which also inflates and
 * deflates the rows. pngFlaws hands out the entries whose read mark matches the one asked for.
 */
#include "PngFlaws.h"

#include "Fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace fixtures {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Reads four bytes, most significant first, the order PNG uses for its numbers; the caller makes
// sure that four bytes are there.
std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

Bytes big32(std::uint32_t value)
{
    Bytes out;
    put32(out, value);
    return out;
}

// Adds no terminating zero, so chunk fields that need one get it spelled out by the caller.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes deflated(const Bytes& raw)
{
    // size goes in as the room available and comes back as the length used. compressBound gives
    // the worst case, so the buffer is big enough even for data that does not shrink.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK)
        throw std::runtime_error("zlib failed to compress");
    out.resize(size);
    return out;
}

/// The layout of a page's rows, from its IHDR.
struct Rows {
    std::size_t count = 0;
    /// Bytes of one row, its filter type byte included.
    std::size_t bytes = 0;
};

Rows rowsOf(const PngChunk& ihdr)
{
    const std::uint32_t width = get32(&ihdr.data[0]);
    const int depth = ihdr.data[8];
    const int colorType = ihdr.data[9];
    // Colour type 2 is RGB, 4 grey with alpha and 6 RGBA; grey and palette pictures have one
    // channel.
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    // Bits are rounded up to whole bytes before the filter byte is added: 5 RGB pixels of depth 8
    // take 120 bits, so 15 + 1 = 16 bytes, and 5 grey pixels of depth 1 take 1 + 1 = 2.
    return {get32(&ihdr.data[4]), (std::size_t(width) * channels * depth + 7) / 8 + 1};
}

/// The page with its image data, inflated, changed by edit and deflated again into one IDAT.
template <typename Edit> Bytes withImageData(const Bytes& png, Edit edit)
{
    auto chunks = pngChunks(png);
    const Rows rows = rowsOf(chunks.front());
    // One zlib stream may run across several IDATs, so their data is joined before inflating.
    Bytes compressed;
    for (const auto& chunk : chunks)
        if (chunk.type == "IDAT")
            compressed.insert(compressed.end(), chunk.data.begin(), chunk.data.end());
    // Rows times row length is the full size only for a picture that is not interlaced, which is
    // what soundPng writes.
    uLongf size = uLongf(rows.count * rows.bytes);
    Bytes raw(size);
    if (uncompress(raw.data(), &size, compressed.data(), uLong(compressed.size())) != Z_OK ||
        size != raw.size())
        throw std::runtime_error("the sound page's image data does not inflate");
    // edit returns the compressed bytes itself, so it can damage the zlib stream as well as the
    // rows.
    compressed = edit(raw, rows);
    std::erase_if(chunks, [](const PngChunk& chunk) { return chunk.type == "IDAT"; });
    // end() - 1 is IEND, which must be the last chunk.
    chunks.insert(chunks.end() - 1, {"IDAT", compressed});
    return pngFile(chunks);
}

/// Where extra chunks go: just after IHDR, just before the first IDAT, or just before IEND.
enum class Place { AfterHeader, BeforeImageData, AfterImageData };

Bytes withChunks(const Bytes& png, Place place, const std::vector<PngChunk>& extra)
{
    auto chunks = pngChunks(png);
    const auto firstIdat =
        std::find_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.type == "IDAT"; });
    // Relies on IHDR being first and IEND last. In a palette picture from soundPng, AfterHeader
    // lands ahead of PLTE and BeforeImageData behind it, which decides whether a tRNS comes in its
    // legal place.
    const auto at = place == Place::AfterHeader       ? chunks.begin() + 1
                    : place == Place::BeforeImageData ? firstIdat
                                                      : chunks.end() - 1;
    chunks.insert(at, extra.begin(), extra.end());
    return pngFile(chunks);
}

Bytes beforeImageData(const Bytes& png, const std::vector<PngChunk>& extra)
{
    return withChunks(png, Place::BeforeImageData, extra);
}

Bytes afterImageData(const Bytes& png, const std::vector<PngChunk>& extra)
{
    return withChunks(png, Place::AfterImageData, extra);
}

// Marks the first chunk of the given type; the result of the search is used unchecked, so the file
// must contain one.
Bytes withBadCrc(const Bytes& png, const std::string& type)
{
    auto chunks = pngChunks(png);
    std::find_if(chunks.begin(), chunks.end(), [&](const auto& c) {
        return c.type == type;
    })->badCrc = true;
    return pngFile(chunks);
}

/// The header of an ICC profile of no tags, whose size field says declaredSize, for data of
/// colour space space ("RGB " or "GRAY").
Bytes iccProfile(const char* space, std::uint32_t declaredSize)
{
    // 128 bytes of header and a tag count of four bytes, left at zero. The size field is free to
    // disagree: a declaredSize of 3144 still yields 132 bytes, while 132 matches.
    Bytes profile(132, 0);
    // Overwrites in place and never grows the profile, so each field must fit inside the 132
    // bytes.
    auto put = [&](std::size_t at, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), profile.begin() + std::ptrdiff_t(at));
    };
    put(0, big32(declaredSize));
    put(8, big32(0x02100000));
    put(12, text("mntr"));
    put(16, text(space));
    put(20, text("XYZ "));
    put(36, text("acsp"));
    // The D50 illuminant that every profile's connection space is relative to.
    put(68, joined({big32(0xF6D6), big32(0x10000), big32(0xD32D)}));
    return profile;
}

PngChunk iccp(const Bytes& profile)
{
    // The first zero ends the profile's name and the second is the compression method, deflate;
    // the compressed profile follows.
    return {"iCCP", joined({text("ICC profile"), {0, 0}, deflated(profile)})};
}

PngChunk srgb(std::uint8_t intent)
{
    return {"sRGB", {intent}};
}

/// A palette of sixteen grey levels.
PngChunk greyPalette()
{
    PngChunk plte{"PLTE", {}};
    // Steps of 17 spread the levels over the full range, from 0 to 15 * 17 = 255, and each is
    // repeated for red, green and blue.
    for (int i = 0; i < 16; ++i)
        plte.data.insert(plte.data.end(), 3, std::uint8_t(i * 17));
    return plte;
}

/// The palette's first count entries half transparent.
PngChunk paletteAlpha(std::size_t count)
{
    // Entry n belongs to palette entry n, and palette entries past count stay opaque. A count
    // above 16 is more than greyPalette has.
    return {"tRNS", Bytes(count, 128)};
}

/// A private ancillary chunk of size bytes, all zero.
PngChunk privateChunk(std::size_t size)
{
    // The case of the letters carries the meaning: a small first letter makes a chunk ancillary, a
    // small second one private.
    return {"prVW", Bytes(size, 0)};
}

// The zero parts keyword from text. It is added to a std::string because a conversion from one
// literal would stop at it.
const PngChunk kComment{"tEXt", text(std::string("Comment") + '\0' + "scanned at 300 dpi")};

} // namespace

// Splits a file into its chunks, in file order, and throws if the signature or a length does not
// fit. The stored CRCs are skipped unchecked, so a wrong one is not carried over to pngFile; only
// badCrc makes one.
std::vector<PngChunk> pngChunks(const Bytes& png)
{
    if (png.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), png.begin()))
        throw std::runtime_error("no PNG signature");
    std::vector<PngChunk> chunks;
    for (std::size_t at = kSignature.size(); at < png.size();) {
        // A chunk takes 12 bytes besides its data: length, type and CRC, four each. With 20 bytes
        // left the data may have at most 8. The first test must come first, or the unsigned
        // subtraction in the second would wrap.
        if (png.size() - at < 12 || get32(&png[at]) > png.size() - at - 12)
            throw std::runtime_error("a chunk runs past the end of the file");
        const std::size_t length = get32(&png[at]);
        const auto* type = &png[at + 4];
        chunks.push_back({std::string(type, type + 4), Bytes(type + 4, type + 4 + length)});
        at += 12 + length;
    }
    return chunks;
}

Bytes pngFile(const std::vector<PngChunk>& chunks)
{
    Bytes out = kSignature;
    for (const auto& chunk : chunks) {
        put32(out, std::uint32_t(chunk.data.size()));
        // The CRC covers type and data but not the length, so its start is noted after the length
        // is written.
        const std::size_t typeAt = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        const auto crc = crc32(0, &out[typeAt], uInt(out.size() - typeAt));
        // Inverting flips all 32 bits, so the stored value is sure to be wrong.
        put32(out, std::uint32_t(chunk.badCrc ? ~crc : crc));
    }
    return out;
}

// Takes pixels from pattern and lays them out as unfiltered rows, then wraps them as IHDR, a PLTE
// for palette pictures, one IDAT and IEND. The helpers above count on this order and on the
// picture not being interlaced.
Bytes soundPng(PngForm form, int width, int height, int seed, bool deep)
{
    const auto picture = pattern(width, height, seed);
    const int colorType = form == PngForm::Grey   ? 0
                          : form == PngForm::Rgb  ? 2
                          : form == PngForm::Rgba ? 6
                                                  : 3;
    // PNG allows palette indices of at most 8 bits, so deep is dropped for that form.
    deep = deep && form != PngForm::Palette;
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter type; 0 means the bytes are stored as they are.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* rgb = picture.row(y) + 3 * x;
            Bytes samples;
            switch (form) {
            case PngForm::Grey:
                samples = {rgb[0]};
                break;
            case PngForm::Rgb:
                samples = {rgb[0], rgb[1], rgb[2]};
                break;
            case PngForm::Rgba:
                // Alpha rises from 0 at the left to 255 at the right: with width 5, x = 2 gives
                // 510 / 4 = 127. The max avoids dividing by zero in a picture one pixel wide.
                samples = {rgb[0], rgb[1], rgb[2], std::uint8_t(255 * x / std::max(1, width - 1))};
                break;
            case PngForm::Palette:
                // The upper four bits give 0 to 15, so every index lies within greyPalette.
                samples = {std::uint8_t(rgb[0] >> 4)};
                break;
            }
            for (const std::uint8_t sample : samples) {
                raw.push_back(sample);
                // Writing the byte twice multiplies it by 257, which keeps its share of full
                // scale: 255 becomes 65535.
                if (deep)
                    raw.push_back(sample);
            }
        }
    }
    // The three closing zeros of IHDR are the compression method, the filter method and no
    // interlacing.
    std::vector<PngChunk> chunks{
        {"IHDR", joined({big32(std::uint32_t(width)),
                         big32(std::uint32_t(height)),
                         {std::uint8_t(deep ? 16 : 8), std::uint8_t(colorType), 0, 0, 0}})}};
    if (form == PngForm::Palette)
        chunks.push_back(greyPalette());
    chunks.push_back({"IDAT", deflated(raw)});
    chunks.push_back({"IEND", {}});
    return pngFile(chunks);
}

std::vector<PngFlaw> pngFlaws(bool read)
{
    // Built once, on the first call. Each entry names the flaw, the form of sound picture it
    // needs, its read mark and the edit; the edits keep no state and leave their input untouched.
    static const std::vector<PngFlaw> flaws{
        {"an iCCP profile for RGB in a grey picture", PngForm::Grey, true,
         [](const Bytes& png) { return beforeImageData(png, {iccp(iccProfile("RGB ", 132))}); }},
        {"an iCCP profile shorter than its header says", PngForm::Rgb, true,
         [](const Bytes& png) { return beforeImageData(png, {iccp(iccProfile("RGB ", 3144))}); }},
        {"an sBIT of no significant bits", PngForm::Rgb, true,
         [](const Bytes& png) {
             // sBIT has one byte for each channel, from 1 up to the sample depth, so the 0 for red
             // is out of range.
             return beforeImageData(png, {{"sBIT", {0, 8, 8}}});
         }},
        {"a zTXt whose text does not inflate", PngForm::Rgb, true,
         [](const Bytes& png) {
             // After the keyword's end and compression method 0 come four bytes that are no zlib
             // stream: the low half of the first would have to be 8.
             return beforeImageData(png, {{"zTXt", joined({text("Comment"), {0, 0, 1, 2, 3, 4}})}});
         }},
        {"an iTXt whose compressed text does not inflate", PngForm::Rgb, true,
         [](const Bytes& png) {
             // The fields are the keyword's end, compression flag 1, method 0, an empty language
             // tag and an empty translated keyword; the last four bytes stand where the zlib
             // stream belongs.
             return beforeImageData(
                 png, {{"iTXt", joined({text("Comment"), {0, 1, 0, 0, 0, 1, 2, 3, 4}})}});
         }},
        {"a gAMA of 1.0 beside an sRGB", PngForm::Rgb, true,
         [](const Bytes& png) {
             // gAMA stores the value times 100000, so this says 1.0, where an sRGB picture would
             // have about 0.45455.
             return beforeImageData(png, {srgb(0), {"gAMA", big32(100000)}});
         }},
        {"a cHRM unlike sRGB's beside an sRGB", PngForm::Rgb, true,
         [](const Bytes& png) {
             // White point D65; red, green and blue far from sRGB's primaries.
             Bytes xy;
             // Pairs of x and y, times 100000, in the order cHRM wants: white, red, green, blue.
             // 31270 stands for 0.3127.
             for (const std::uint32_t value :
                  {31270u, 32900u, 73470u, 26530u, 16000u, 84000u, 3660u, 100u})
                 put32(xy, value);
             return beforeImageData(png, {{"cHRM", xy}, srgb(0)});
         }},
        {"an sRGB of an unknown rendering intent", PngForm::Rgb, true,
         [](const Bytes& png) { return beforeImageData(png, {srgb(9)}); }},
        {"a tEXt whose CRC is wrong", PngForm::Rgb, true,
         [](const Bytes& png) {
             // Works on a copy, because other entries use kComment with its proper CRC.
             PngChunk comment = kComment;
             comment.badCrc = true;
             return beforeImageData(png, {comment});
         }},
        {"an unknown chunk whose CRC is wrong after the image data", PngForm::Rgb, true,
         [](const Bytes& png) {
             PngChunk chunk = privateChunk(20);
             chunk.badCrc = true;
             return afterImageData(png, {chunk});
         }},
        {"an unknown chunk of 9 MiB", PngForm::Rgb, true,
         [](const Bytes& png) { return beforeImageData(png, {privateChunk(9u << 20)}); }},
        {"a thousand and one tEXt chunks", PngForm::Rgb, true,
         [](const Bytes& png) {
             // Each chunk is sound by itself; only their number is unusual.
             return beforeImageData(png, std::vector<PngChunk>(1001, kComment));
         }},
        {"a tRNS in a picture with an alpha channel", PngForm::Rgba, true,
         [](const Bytes& png) {
             // Six bytes is the right length for an RGB picture, so it is the presence beside an
             // alpha channel that PNG forbids, not the size.
             return beforeImageData(png, {{"tRNS", {0, 0, 0, 0, 0, 0}}});
         }},
        {"a PLTE in a grey picture", PngForm::Grey, true,
         [](const Bytes& png) { return beforeImageData(png, {greyPalette()}); }},
        {"a tRNS after the image data", PngForm::Palette, true,
         [](const Bytes& png) { return afterImageData(png, {paletteAlpha(4)}); }},
        {"an unknown chunk", PngForm::Rgb, true,
         [](const Bytes& png) { return beforeImageData(png, {privateChunk(20)}); }},
        {"a tEXt after the image data", PngForm::Rgb, true,
         [](const Bytes& png) { return afterImageData(png, {kComment}); }},

        {"an IDAT whose CRC is wrong", PngForm::Rgb, false,
         [](const Bytes& png) { return withBadCrc(png, "IDAT"); }},
        {"image data cut short", PngForm::Rgb, false,
         [](const Bytes& png) {
             return withImageData(png, [](const Bytes& raw, Rows) {
                 const Bytes whole = deflated(raw);
                 // Only the zlib stream is cut. pngFile gives the half a matching length and CRC,
                 // so the chunk itself is sound.
                 return Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
             });
         }},
        {"a file that ends inside the image data", PngForm::Rgb, false,
         [](const Bytes& png) { return Bytes(png.begin(), png.end() - 30); }},
        {"a row of filter type 5", PngForm::Rgb, false,
         [](const Bytes& png) {
             return withImageData(png, [](Bytes raw, Rows rows) {
                 // The first byte of the middle row, its filter type: of 8 rows, row 4. PNG
                 // defines types 0 to 4 only.
                 raw[rows.bytes * (rows.count / 2)] = 5;
                 return deflated(raw);
             });
         }},
        {"image data whose Adler-32 is wrong", PngForm::Rgb, false,
         [](const Bytes& png) {
             return withImageData(png, [](const Bytes& raw, Rows) {
                 Bytes compressed = deflated(raw);
                 // A zlib stream ends with its Adler-32, so flipping a bit of the last byte leaves
                 // the compressed rows intact.
                 compressed.back() ^= 0x01;
                 return compressed;
             });
         }},
        {"image data of a row more than the picture has", PngForm::Rgb, false,
         [](const Bytes& png) {
             return withImageData(png, [](Bytes raw, Rows rows) {
                 // The extra row is all zeros, so it has a valid filter type, and it is compressed
                 // with a correct checksum.
                 raw.insert(raw.end(), rows.bytes, 0);
                 return deflated(raw);
             });
         }},
        {"an IHDR whose CRC is wrong", PngForm::Rgb, false,
         [](const Bytes& png) { return withBadCrc(png, "IHDR"); }},
        {"an IEND whose CRC is wrong", PngForm::Rgb, false,
         [](const Bytes& png) { return withBadCrc(png, "IEND"); }},
        {"a PLTE whose CRC is wrong", PngForm::Palette, false,
         [](const Bytes& png) { return withBadCrc(png, "PLTE"); }},
        {"a palette index beyond the palette", PngForm::Palette, false,
         [](const Bytes& png) {
             return withImageData(png, [](Bytes raw, Rows rows) {
                 // Skips row 0, then the filter byte and two pixels of row 1, and so hits the
                 // pixel at (2, 1). The picture must have at least two rows and three columns.
                 raw[rows.bytes + 3] = 200;
                 return deflated(raw);
             });
         }},
        {"a tRNS of more entries than the palette", PngForm::Palette, false,
         [](const Bytes& png) { return beforeImageData(png, {paletteAlpha(17)}); }},
        {"a tRNS whose CRC is wrong", PngForm::Palette, false,
         [](const Bytes& png) {
             PngChunk alpha = paletteAlpha(4);
             alpha.badCrc = true;
             return beforeImageData(png, {alpha});
         }},
        {"a second tRNS", PngForm::Palette, false,
         [](const Bytes& png) {
             // Either tRNS would be valid alone; the flaw is having two.
             return beforeImageData(png, {paletteAlpha(4), paletteAlpha(8)});
         }},
        {"a tRNS before the palette", PngForm::Palette, false,
         [](const Bytes& png) { return withChunks(png, Place::AfterHeader, {paletteAlpha(4)}); }},
        {"a tRNS of the wrong length", PngForm::Rgb, false,
         [](const Bytes& png) {
             // In an RGB picture tRNS holds three samples of two bytes each; two bytes would suit
             // a grey picture.
             return beforeImageData(png, {{"tRNS", {0, 0}}});
         }},
        {"an unknown critical chunk", PngForm::Rgb, false,
         [](const Bytes& png) {
             // The capital first letter marks the chunk as critical, unlike the one from
             // privateChunk: a decoder that does not know it may not just skip it.
             return beforeImageData(png, {{"VoRN", {1, 2, 3}}});
         }},
    };
    std::vector<PngFlaw> chosen;
    // Copies the matching entries in table order, so callers may change their list without
    // touching the shared table.
    std::copy_if(flaws.begin(), flaws.end(), std::back_inserter(chosen),
                 [&](const PngFlaw& flaw) { return flaw.read == read; });
    return chosen;
}

} // namespace fixtures
