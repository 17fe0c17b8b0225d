#pragma once

#include "vornel/Image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// A picture of one colour.
vornel::RgbImage solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
/// A picture of pseudo-random bytes from seed: it hardly compresses.
vornel::RgbImage noise(int width, int height, std::uint32_t seed);
/// A picture whose every pixel differs from its neighbours, so misplaced rows and columns show.
vornel::RgbImage pattern(int width, int height, int seed);

/// Where a page lies in a page of another size.
struct Placed {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// page resampled into the rectangle at of a white width × height picture, worked out in double
/// precision straight from the definitions: each output pixel the average of the source area it
/// covers along an axis that shrinks, the bilinear blend of the nearest source centres along an
/// axis that grows, the source pixel itself along an axis that keeps its length.
vornel::RgbImage resampledInto(const vornel::RgbImage& page, Placed at, int width, int height);

/// Where two pictures first differ, in words; empty when they are the same.
std::string firstDifference(const vornel::RgbImage& actual, const vornel::RgbImage& expected);
/// The largest difference between two channels at one place in pictures of one size.
int maxDifference(const vornel::RgbImage& a, const vornel::RgbImage& b);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
/// The names in a folder, hidden ones included.
std::set<std::string> namesIn(const std::filesystem::path& folder);

/// Runs body in a child process and gives its exit code; what the child writes to the given
/// descriptor comes back as text.
std::pair<int, std::string> inChild(const std::function<int(int report)>& body);

/// A PNG written with libpng directly: colour type, bit depth, rows of samples as given.
std::vector<std::uint8_t> encodePngWithLibpng(int width, int height, int colorType, int bitDepth,
                                              const std::vector<std::uint8_t>& samples,
                                              bool interlaced = false);

/// How libjpeg stores a test JPEG's colour.
enum class JpegColour {
    AsDefault, ///< grey, YCbCr or CMYK, as libjpeg's defaults give for the components
    Rgb,       ///< RGB without the colour transform, told by an Adobe segment of transform 0
    Ycck,      ///< CMYK samples stored as YCCK
};

/// What a test asks of the libjpeg compressor that writes its JPEG.
struct LibjpegSettings {
    int components = 3; ///< samples a pixel: 1 grey, 3 RGB, 4 CMYK (stored inverted, as Adobe does)
    int quality = 90;
    bool progressive = false;
    JpegColour colour = JpegColour::AsDefault;
    int restartRows = 0;  ///< MCU rows between restart markers, 0 for none
    int restartUnits = 0; ///< MCUs between restart markers, 0 for none
    int lumaSampling =
        0; ///< the first component's sampling factor both ways; 0 as libjpeg's defaults
};

/// A JPEG written with libjpeg directly, of rows of settings.components samples a pixel.
std::vector<std::uint8_t> encodeJpegWithLibjpeg(int width, int height,
                                                const std::vector<std::uint8_t>& samples,
                                                const LibjpegSettings& settings);

} // namespace fixtures
