#pragma once

// Write: the encoder of each format behind encodeSpread, and the memory they keep from spread
// to spread.

#include "vornel/Memory.h"
#include "vornel/Spread.h"
#include "vornel/Writer.h"
#include "write/Deflate.h"
#include "write/JpegChunks.h"
#include "write/OutputFile.h"

#include <memory>
#include <string>

namespace vornel {

struct EncoderScratch::State {
    detail::ZlibStream zlib;
    ByteBuffer rows;
    detail::JpegChunkPool jpegChunks;
    ByteBuffer output;
};

namespace detail {

class Crew;

/// The spread as PNG; its rows are filtered in place.
void encodePng(SpreadBuffer& spread, FdWriter& out, ZlibStream& zlib, const std::string& file,
               Crew* crew, const ComposeProgress* rowsFrom);

/// The spread as JPEG, in bands on the threads of crew.
void encodeJpeg(const SpreadBuffer& spread, FdWriter& out, JpegChunkPool& chunks,
                const std::string& file, Crew* crew, const ComposeProgress* rowsFrom);

/// A spread as JPEG from strips of its rows in order, on the calling thread: the very bytes
/// encodeJpeg makes of the whole spread. Throws Error naming file.
class JpegStripEncoder {
public:
    struct Sink;

    JpegStripEncoder(int width, int height, FdWriter& out, const std::string& file);
    JpegStripEncoder(const JpegStripEncoder&) = delete;
    JpegStripEncoder& operator=(const JpegStripEncoder&) = delete;
    ~JpegStripEncoder();

    /// count rows of buffer, as wide as the spread, from row at on, after the rows written
    /// before.
    void write(const SpreadBuffer& buffer, int at, int count);
    /// Ends the JPEG once all its rows are written.
    void finish();

private:
    void writeRows(std::uint8_t** rows, int count);
    [[noreturn]] void fail();

    std::unique_ptr<Sink> sink_;
    const std::string& file_;
};

/// The spread as BMP, a row of rows at a time.
void encodeBmp(const SpreadBuffer& spread, FdWriter& out, ByteBuffer& rows);

/// The spread as TIFF into the open file fd.
void encodeTiff(const SpreadBuffer& spread, int fd, const std::string& file);

} // namespace detail
} // namespace vornel
