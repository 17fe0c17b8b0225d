#pragma once

// Write: a spread encoded as PNG, JPEG, BMP or TIFF.

#include "vornel/Image.h"
#include "vornel/Spread.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vornel {

namespace detail {
class Crew;
}

/// Reusable memory and state of one worker's encoders.
class EncoderScratch {
public:
    EncoderScratch();
    ~EncoderScratch();
    EncoderScratch(EncoderScratch&&) noexcept;
    EncoderScratch& operator=(EncoderScratch&&) noexcept;

    struct State;
    State& state() noexcept { return *state_; }

private:
    std::unique_ptr<State> state_;
};

/// Encodes the spread into the open file fd:
/// PNG: IHDR, IDAT chunks of at most 65535 bytes, IEND; 8-bit truecolour, Sub filter on every
///      row, one zlib stream (the rows are filtered in place, so the spread is used up),
///      compressed in segments by the threads of crew when there is one;
/// JPEG: baseline, quality 90, JFIF, 4:2:0, standard Huffman tables, a restart marker after
///      every row of MCUs, encoded in bands by the threads of crew when there is one;
/// BMP: 54-byte headers, 32 bits per pixel, bottom row first;
/// TIFF: one RGB image, 8 bits per sample, LZW.
/// With rowsFrom, the spread is still being composed: PNG and JPEG encode its rows as they
/// become final, the others once all are; when composing fails, nothing is written.
/// Throws Error(WriteFailed or SpreadTooLarge) naming fileName.
void encodeSpread(SpreadBuffer& spread, Format format, int fd, EncoderScratch& scratch,
                  const std::string& fileName, detail::Crew* crew = nullptr,
                  const ComposeProgress* rowsFrom = nullptr);

/// Writes a picture to a file through a temporary file renamed into place, encoding on crew
/// when there is one; for tests, examples and tools.
void writeImage(const RgbImage& image, Format format, const std::filesystem::path& file,
                detail::Crew* crew = nullptr);

} // namespace vornel
