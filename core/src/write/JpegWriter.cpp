// Write: a spread as JPEG, encoded in bands on several threads that join into the very bytes
// one compressor makes.

#include "shared/Crew.h"
#include "vornel/Error.h"
#include "write/Encoders.h"
#include "write/JpegJoin.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace vornel::detail {
namespace {

constexpr int kJpegQuality = 90;
/// Rows of a JPEG's MCU: colour is kept at half the resolution both ways (libjpeg's default).
constexpr int kJpegMcuRows = 16;
/// A band is at least this many MCU rows, so that starting a compressor stays a small part of it.
constexpr std::size_t kJpegMinBandMcuRows = 8;

/// libjpeg's error manager and a destination that adds chunks to a band's bytes.
struct JpegSink {
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool outOfMemory = false;
    JpegBandBytes* bytes = nullptr;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->err);
    sink->errors.format_message(cinfo, sink->message);
    std::longjmp(sink->jump, 1);
}

JpegSink* sinkOf(j_compress_ptr cinfo)
{
    return reinterpret_cast<JpegSink*>(cinfo->err);
}

/// Gives libjpeg a fresh chunk; running out of memory leaves libjpeg through the sink's jump,
/// after the exception is gone.
void growOrJump(JpegSink& sink)
{
    std::uint8_t* chunk = nullptr;
    try {
        chunk = sink.bytes->grow();
    } catch (const std::bad_alloc&) {
        sink.outOfMemory = true;
    }
    if (!chunk)
        std::longjmp(sink.jump, 1);
    sink.destination.next_output_byte = chunk;
    sink.destination.free_in_buffer = JpegChunkPool::kChunk;
}

void jpegStart(j_compress_ptr cinfo)
{
    growOrJump(*sinkOf(cinfo));
}

// libjpeg asks for more room once it has filled the last chunk.
boolean jpegEmpty(j_compress_ptr cinfo)
{
    growOrJump(*sinkOf(cinfo));
    return TRUE;
}

void jpegTerm(j_compress_ptr cinfo)
{
    auto* sink = sinkOf(cinfo);
    sink->bytes->setLastUsed(JpegChunkPool::kChunk - sink->destination.free_in_buffer);
}

/// A compressor, destroyed when it goes out of scope.
struct JpegCompressor {
    jpeg_compress_struct info{};
    bool created = false;
    ~JpegCompressor()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

/// Rows from firstRow to endRow of a spread, encoded as a JPEG of their own.
struct JpegBand {
    int firstRow = 0;
    int endRow = 0;
};

/// Creates and starts a compressor of width × height rows into destination, the same way for a
/// band and for a spread made in strips, so that both make the same bytes; libjpeg's errors
/// leave through the caller's jump.
void startJpeg(JpegCompressor& compressor, jpeg_destination_mgr& destination, int width, int height)
{
    jpeg_compress_struct& info = compressor.info;
    jpeg_create_compress(&info);
    compressor.created = true;
    info.dest = &destination;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
}

bool runJpeg(JpegCompressor& compressor, JpegSink& sink, const SpreadBuffer& spread, JpegBand band)
{
    jpeg_compress_struct& info = compressor.info;
    if (setjmp(sink.jump))
        return false;
    startJpeg(compressor, sink.destination, spread.width(), band.endRow - band.firstRow);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(spread.row(band.firstRow + int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

void encodeJpegBand(const SpreadBuffer& spread, JpegBand band, JpegBandBytes& bytes,
                    const std::string& file)
{
    auto sink = std::make_unique<JpegSink>();
    sink->bytes = &bytes;
    sink->destination.init_destination = jpegStart;
    sink->destination.empty_output_buffer = jpegEmpty;
    sink->destination.term_destination = jpegTerm;
    JpegCompressor compressor;
    compressor.info.err = jpeg_std_error(&sink->errors);
    sink->errors.error_exit = jpegFail;
    if (runJpeg(compressor, *sink, spread, band))
        return;
    if (sink->outOfMemory)
        throw Error(ErrorKind::WriteFailed, file, Cause::OutOfMemory);
    throw Error(ErrorKind::WriteFailed, file, Cause::Library).withDetail(sink->message);
}

/// Where the marker segment of type marker begins in a JPEG libjpeg made (at its FF), or where
/// its scan's data begins when marker is 0: libjpeg writes only segments with lengths before it.
std::size_t findJpegSegment(std::span<const std::uint8_t> jpeg, std::uint8_t marker,
                            const std::string& file)
{
    constexpr std::uint8_t kStartOfScan = 0xDA;
    for (std::size_t at = 2; at + 4 <= jpeg.size();) {
        const std::uint8_t type = jpeg[at + 1];
        const std::size_t next = at + 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (next > jpeg.size())
            break;
        if (type == marker)
            return at;
        if (type == kStartOfScan && marker == 0)
            return next;
        at = next;
    }
    throw Error(ErrorKind::WriteFailed, file, Cause::Library).withDetail("JPEG headers");
}

/// A band of whole MCU rows, encoded as a JPEG of its own with a restart marker after every MCU
/// row, as it goes on after the bands above it in the one JPEG a compressor makes of the
/// spread with the same markers: the first band's headers with the spread's height, any other
/// band's data after a restart marker, its own markers numbered on from the rows above it.
struct JpegPiece {
    std::array<std::uint8_t, 2> restart{}; ///< the marker in front of the bytes, none for the first
    std::vector<std::span<std::uint8_t>> bytes;
};

/// Drops the last count bytes of spans.
void dropLast(std::vector<std::span<std::uint8_t>>& spans, std::size_t count)
{
    while (count > 0 && !spans.empty()) {
        const std::size_t dropped = std::min(count, spans.back().size());
        spans.back() = spans.back().first(spans.back().size() - dropped);
        count -= dropped;
        if (spans.back().empty())
            spans.pop_back();
    }
}

/// Makes band index of the bands rows of a spread height rows high into the piece it is in the
/// spread's JPEG; the band's bytes change in place.
JpegPiece joinableBand(const JpegBandBytes& band, std::size_t index, const JpegBand& rows,
                       int height, const std::string& file)
{
    constexpr std::uint8_t kStartOfFrame = 0xC0;
    constexpr std::size_t kEndOfImage = 2;
    JpegPiece piece;
    piece.bytes = band.spans();
    dropLast(piece.bytes, kEndOfImage);
    // libjpeg's headers are far shorter than a chunk.
    if (piece.bytes.empty())
        throw Error(ErrorKind::WriteFailed, file, Cause::Library).withDetail("JPEG headers");
    std::span<std::uint8_t>& first = piece.bytes.front();
    if (index == 0) {
        const std::size_t frame = findJpegSegment(first, kStartOfFrame, file);
        first[frame + 5] = std::uint8_t(height >> 8);
        first[frame + 6] = std::uint8_t(height);
        return piece;
    }
    const int mcuRowsBefore = rows.firstRow / kJpegMcuRows;
    first = first.subspan(findJpegSegment(first, 0, file));
    renumberRestarts(piece.bytes, mcuRowsBefore);
    piece.restart = restartMarkerAfter(mcuRowsBefore - 1);
    return piece;
}

/// Writes the pieces of a spread's JPEG in order, each as soon as it and every piece before it
/// are made, so that writing the file overlaps encoding its last bands; a band's chunks go back
/// to the pool once it is written. After a write fails, no more pieces are written.
class JpegPieceWriter {
public:
    JpegPieceWriter(FdWriter& out, std::vector<JpegBandBytes>& bands)
        : out_(out), bands_(bands), pieces_(bands.size())
    {
    }

    /// Piece index is made; called once for each, from any thread.
    void made(std::size_t index, JpegPiece piece)
    {
        std::unique_lock lock(mutex_);
        pieces_[index] = std::move(piece);
        if (writing_)
            return;
        writing_ = true;
        while (next_ < pieces_.size() && pieces_[next_]) {
            const std::size_t k = next_++;
            lock.unlock();
            put(*pieces_[k]);
            bands_[k].clear();
            lock.lock();
        }
        writing_ = false;
    }

    /// Ends the file once every piece is written.
    void finish()
    {
        static constexpr std::uint8_t kEndOfImageMarker[2] = {0xFF, 0xD9};
        out_.put(kEndOfImageMarker, sizeof kEndOfImageMarker);
    }

private:
    void put(const JpegPiece& piece)
    {
        if (piece.restart[0] != 0)
            out_.put(piece.restart.data(), piece.restart.size());
        for (const auto bytes : piece.bytes)
            out_.put(bytes.data(), bytes.size());
    }

    std::mutex mutex_;
    FdWriter& out_;
    std::vector<JpegBandBytes>& bands_;
    /// The pieces made so far.
    std::vector<std::optional<JpegPiece>> pieces_;
    std::size_t next_ = 0; ///< the first piece not yet written
    bool writing_ = false; ///< a thread writes pieces
};

/// The bands of a spread height rows high for threads threads: each band takes a share of the
/// MCU rows still left, so that bands shrink towards the bottom and the threads end close
/// together however long each band takes.
std::vector<JpegBand> jpegBands(int height, unsigned threads)
{
    const auto mcuRows = std::size_t((height + kJpegMcuRows - 1) / kJpegMcuRows);
    std::vector<JpegBand> bands;
    for (std::size_t first = 0; first < mcuRows;) {
        const std::size_t left = mcuRows - first;
        const std::size_t share =
            threads > 1 ? std::max(left / (2 * std::size_t(threads)), kJpegMinBandMcuRows) : left;
        const std::size_t end = first + std::min(share, left);
        bands.push_back({int(first) * kJpegMcuRows, std::min(height, int(end) * kJpegMcuRows)});
        first = end;
    }
    return bands;
}

void checkJpegSize(int width, int height, const std::string& file)
{
    if (width > kMaxJpegSide || height > kMaxJpegSide)
        throw Error(ErrorKind::SpreadTooLarge, file, Cause::JpegSideLimit).withSize(width, height);
}

} // namespace

/// libjpeg's error manager first, as the error handler expects, and a destination that writes
/// a buffer's worth to the file at a time.
struct JpegStripEncoder::Sink {
    JpegSink base;
    FdWriter* out = nullptr;
    /// Why writing to the file failed, thrown once libjpeg has been left.
    std::exception_ptr writeFailure;
    std::vector<std::uint8_t> buffer;
    JpegCompressor compressor;
};

namespace {

using StripSink = JpegStripEncoder::Sink;

StripSink* stripSinkOf(j_compress_ptr cinfo)
{
    return reinterpret_cast<StripSink*>(cinfo->err);
}

void stripStart(j_compress_ptr cinfo)
{
    StripSink* sink = stripSinkOf(cinfo);
    sink->base.destination.next_output_byte = sink->buffer.data();
    sink->base.destination.free_in_buffer = sink->buffer.size();
}

void putOrJump(StripSink& sink, std::size_t bytes)
{
    try {
        sink.out->put(sink.buffer.data(), bytes);
    } catch (...) {
        sink.writeFailure = std::current_exception();
        std::longjmp(sink.base.jump, 1);
    }
}

boolean stripEmpty(j_compress_ptr cinfo)
{
    StripSink* sink = stripSinkOf(cinfo);
    putOrJump(*sink, sink->buffer.size());
    stripStart(cinfo);
    return TRUE;
}

void stripTerm(j_compress_ptr cinfo)
{
    StripSink* sink = stripSinkOf(cinfo);
    putOrJump(*sink, sink->buffer.size() - sink->base.destination.free_in_buffer);
}

} // namespace

JpegStripEncoder::JpegStripEncoder(int width, int height, FdWriter& out, const std::string& file)
    : sink_(std::make_unique<Sink>()), file_(file)
{
    checkJpegSize(width, height, file);
    constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
    sink_->out = &out;
    sink_->buffer.resize(kBufferBytes);
    JpegSink& base = sink_->base;
    base.destination.init_destination = stripStart;
    base.destination.empty_output_buffer = stripEmpty;
    base.destination.term_destination = stripTerm;
    sink_->compressor.info.err = jpeg_std_error(&base.errors);
    base.errors.error_exit = jpegFail;
    if (setjmp(base.jump))
        fail();
    startJpeg(sink_->compressor, base.destination, width, height);
}

JpegStripEncoder::~JpegStripEncoder() = default;

void JpegStripEncoder::write(const SpreadBuffer& buffer, int at, int count)
{
    JSAMPROW rows[kJpegMcuRows];
    for (int first = 0; first < count; first += kJpegMcuRows) {
        const int batch = std::min(kJpegMcuRows, count - first);
        for (int i = 0; i < batch; ++i)
            rows[i] = const_cast<JSAMPROW>(buffer.row(at + first + i));
        writeRows(rows, batch);
    }
}

void JpegStripEncoder::writeRows(JSAMPROW* rows, int count)
{
    if (setjmp(sink_->base.jump))
        fail();
    jpeg_write_scanlines(&sink_->compressor.info, rows, JDIMENSION(count));
}

void JpegStripEncoder::finish()
{
    if (setjmp(sink_->base.jump))
        fail();
    jpeg_finish_compress(&sink_->compressor.info);
}

void JpegStripEncoder::fail()
{
    if (sink_->writeFailure)
        std::rethrow_exception(sink_->writeFailure);
    throw Error(ErrorKind::WriteFailed, file_, Cause::Library).withDetail(sink_->base.message);
}

/// A spread as JPEG: in bands of whole MCU rows, on every thread the crew lends, each band as
/// soon as composing has made its rows final, joined into the one JPEG a single compressor
/// makes.
void encodeJpeg(const SpreadBuffer& spread, FdWriter& out, JpegChunkPool& chunks,
                const std::string& file, Crew* crew, const ComposeProgress* rowsFrom)
{
    checkJpegSize(spread.width(), spread.height(), file);
    const int height = spread.height();
    const std::vector<JpegBand> rows = jpegBands(height, crew ? crew->threads() : 1);
    const std::size_t count = rows.size();
    std::vector<JpegBandBytes> bands;
    bands.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        bands.emplace_back(chunks);
    JpegPieceWriter writer(out, bands);
    auto encodeBand = [&](std::size_t i) {
        if (!rowsFrom || rowsFrom->waitFor(rows[i].endRow)) {
            encodeJpegBand(spread, rows[i], bands[i], file);
            writer.made(i, joinableBand(bands[i], i, rows[i], height, file));
        }
    };
    if (count > 1)
        crew->run(count, encodeBand);
    else
        encodeBand(0);
    if (rowsFrom && !rowsFrom->waitFor(height))
        return;
    writer.finish();
}

} // namespace vornel::detail
