#pragma once

// What the writer targets share: a fuzzer's bytes read as the choices of one case, pictures
// filled from them, JPEG files from libjpeg, zlib's inflate and crews of threads.

#include "shared/Crew.h"
#include "vornel/Image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// A fuzzer's bytes read front to back as the choices of one case; once they run out every
/// choice is the first one, so that a short input is still a whole case.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    /// A number from 0 to count - 1, from one byte, or two when count passes 256.
    unsigned pick(unsigned count);
    /// A number from low to high.
    int between(int low, int high) { return low + int(pick(unsigned(high - low + 1))); }
    bool flag() { return pick(2) == 1; }
    /// The next count bytes or as many as are left.
    std::span<const std::uint8_t> take(std::size_t count);
    /// The bytes not read yet; none are left after.
    std::span<const std::uint8_t> rest() { return take(bytes_.size()); }

private:
    std::span<const std::uint8_t> bytes_;
};

/// How a picture is made from a few bytes.
enum class Fill {
    Repeated,     ///< the bytes over and over
    ThenFlat,     ///< the bytes once, then their last one: long runs
    ThenRowAbove, ///< the bytes once, then each row as the one above: matches a row away
    Noise,        ///< a sequence seeded by the bytes, which nothing compresses
};
inline constexpr unsigned kFills = 4;

/// width × height RGB pixels made from content by fill.
vornel::RgbImage picture(int width, int height, std::span<const std::uint8_t> content, Fill fill);

/// How a JPEG file is written with libjpeg: its defaults at quality 90 (4:2:0, standard Huffman
/// tables), and what changes them.
struct JpegSettings {
    int components = 3; ///< 1 grey (from the red samples), 3 YCbCr, 4 CMYK (from RGB and a K)
    bool progressive = false;
    /// Colour stored as RGB, told by an Adobe segment of transform 0, rather than as YCbCr.
    bool untransformed = false;
    int restartRows = 0; ///< MCU rows between restart markers, 0 for none
};

/// A JPEG file of image, written by one libjpeg compressor.
std::vector<std::uint8_t> libjpegFile(const vornel::RgbImage& image, const JpegSettings& settings);

/// What zlib's inflate made of a zlib stream.
struct Inflated {
    std::vector<std::uint8_t> bytes; ///< at most one more than asked for
    int status = 0;                  ///< Z_STREAM_END when the stream ended
    std::string message;             ///< zlib's, when it gave one
    std::size_t left = 0;            ///< bytes of the stream after its end
};

/// Inflates a zlib stream expected to hold expected bytes.
Inflated inflateWithZlib(std::span<const std::uint8_t> stream, std::size_t expected);

/// A crew of threads threads (at least 2) whose helpers serve it for the whole fuzzing run.
vornel::detail::Crew& crewOf(unsigned threads);

/// Exits the fuzzer as a crash, naming what did not hold.
[[noreturn]] void fail(std::string_view what);

} // namespace fuzz
