#pragma once

// PNG pages with one flaw each, made from a sound page by editing its chunks: imperfect
// metadata that a page is read despite, and damage to the picture that refuses it. The
// decoder's, the PDF's and vornel-impose's tests share them.

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

/// One chunk of a PNG file; a chunk marked badCrc is written with a wrong CRC.
struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool badCrc = false;
};

/// The chunks of a PNG file after its signature; throws std::runtime_error for bytes that are
/// not a whole PNG file.
std::vector<PngChunk> pngChunks(const std::vector<std::uint8_t>& png);

/// The PNG file of these chunks.
std::vector<std::uint8_t> pngFile(const std::vector<PngChunk>& chunks);

/// The kinds of sound page that flaws are made in.
enum class PngForm { Grey, Rgb, Rgba, Palette };

/// A sound page of pattern(width, height, seed), not interlaced, every row filtered with type
/// 0: grey (the pattern's red channel), RGB, RGB with an alpha running across each row, or
/// indices into a palette of 16 grey levels. 8 bits a sample, or 16 when deep (all but Palette).
std::vector<std::uint8_t> soundPng(PngForm form, int width, int height, int seed,
                                   bool deep = false);

/// One flaw: what it is, the form of page it is made in, whether a page with it is read (then
/// to the pixels of its sound twin) or refused, and how it is made from the sound page.
struct PngFlaw {
    const char* name;
    PngForm form;
    bool read;
    std::vector<std::uint8_t> (*make)(const std::vector<std::uint8_t>& sound);
};

/// The flaws with which a page is read, or those with which it is refused.
std::vector<PngFlaw> pngFlaws(bool read);

} // namespace fixtures
