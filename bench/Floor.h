#pragma once

#include "vornel/Image.h"

#include <filesystem>
#include <vector>

namespace bench {

/// One spread of the floor: the page that goes left, the page that goes right, the output.
struct FloorSpread {
    std::filesystem::path left;
    std::filesystem::path right;
    std::filesystem::path output;
};

/// The plain floor that the engine is measured against: each spread made on one thread with
/// the reference libraries alone, on threads threads that take the spreads one after another. Both
/// pages are decoded straight into one reused spread buffer filled with white (libpng's
/// png_read_row, libjpeg-turbo's jpeg_read_scanlines, each row at the page's place), then encoded
/// into the output file: PNG with libpng and zlib at level 7, Sub filter on every row, IDAT chunks
/// of at most 65535 bytes; JPEG with libjpeg-turbo at quality 90, baseline, 4:2:0. Reads grey,
/// palette or RGB pages without alpha and not interlaced. Throws std::runtime_error naming the file
/// and the cause, the first spread's that failed.
void runFloor(const std::vector<FloorSpread>& spreads, vornel::Format format, unsigned threads = 1);

} // namespace bench
