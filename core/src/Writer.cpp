// Write: a spread encoded as PNG, JPEG, BMP or TIFF.

#include "vornel/Writer.h"

#include "Deflate.h"
#include "JpegJoin.h"
#include "OutputFile.h"
#include "vornel/Error.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <unistd.h>
#include <vector>

namespace vornel {
namespace {

/// Memory for the bytes of JPEG bands: chunks cut from blocks of whole huge pages, given back
/// once a band is written and kept from spread to spread, so that a spread touches little more
/// memory than its JPEG's bytes however many bands it is encoded in.
class JpegChunkPool {
public:
    static constexpr std::size_t kChunk = std::size_t{64} << 10;

    /// A chunk of kChunk bytes; throws std::bad_alloc.
    std::uint8_t* take()
    {
        std::lock_guard lock(mutex_);
        if (free_.empty()) {
            Block block(static_cast<std::uint8_t*>(detail::allocateLarge(kBlock)),
                        detail::LargeRelease{kBlock});
            // Room for every chunk there is, so that giving chunks back never allocates.
            free_.reserve((blocks_.size() + 1) * kChunksPerBlock);
            blocks_.reserve(blocks_.size() + 1);
            for (std::size_t k = kChunksPerBlock; k-- > 0;)
                free_.push_back(block.get() + k * kChunk);
            blocks_.push_back(std::move(block));
        }
        std::uint8_t* chunk = free_.back();
        free_.pop_back();
        return chunk;
    }

    void give(std::span<std::uint8_t* const> chunks) noexcept
    {
        std::lock_guard lock(mutex_);
        free_.insert(free_.end(), chunks.begin(), chunks.end());
    }

private:
    static constexpr std::size_t kBlock = detail::kHugePage;
    static constexpr std::size_t kChunksPerBlock = kBlock / kChunk;
    using Block = std::unique_ptr<std::uint8_t[], detail::LargeRelease>;

    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<std::uint8_t*> free_;
};

/// The bytes of one JPEG band: whole chunks of a pool, the last one filled to lastUsed; the
/// chunks go back to the pool when the band is cleared or destroyed.
class JpegBandBytes {
public:
    explicit JpegBandBytes(JpegChunkPool& pool) : pool_(&pool) {}
    JpegBandBytes(JpegBandBytes&& other) noexcept
        : pool_(other.pool_), chunks_(std::move(other.chunks_)), lastUsed_(other.lastUsed_)
    {
        other.chunks_.clear();
    }
    JpegBandBytes& operator=(JpegBandBytes&&) = delete;
    ~JpegBandBytes() { clear(); }

    /// One more chunk at the end; throws std::bad_alloc.
    std::uint8_t* grow()
    {
        // The place first, so that a chunk taken from the pool is never lost.
        chunks_.push_back(nullptr);
        try {
            chunks_.back() = pool_->take();
        } catch (...) {
            chunks_.pop_back();
            throw;
        }
        lastUsed_ = 0;
        return chunks_.back();
    }
    void setLastUsed(std::size_t used) noexcept { lastUsed_ = used; }

    /// The bytes, chunk by chunk.
    std::vector<std::span<std::uint8_t>> spans() const
    {
        std::vector<std::span<std::uint8_t>> spans;
        for (std::size_t k = 0; k < chunks_.size(); ++k)
            spans.emplace_back(chunks_[k],
                               k + 1 < chunks_.size() ? JpegChunkPool::kChunk : lastUsed_);
        return spans;
    }

    void clear() noexcept
    {
        pool_->give(chunks_);
        chunks_.clear();
    }

private:
    JpegChunkPool* pool_;
    std::vector<std::uint8_t*> chunks_;
    std::size_t lastUsed_ = 0;
};

} // namespace

struct EncoderScratch::State {
    detail::ZlibStream zlib;
    ByteBuffer rows;
    JpegChunkPool jpegChunks;
    ByteBuffer output;
};

EncoderScratch::EncoderScratch() : state_(std::make_unique<State>()) {}
EncoderScratch::~EncoderScratch() = default;
EncoderScratch::EncoderScratch(EncoderScratch&&) noexcept = default;
EncoderScratch& EncoderScratch::operator=(EncoderScratch&&) noexcept = default;

namespace {

constexpr std::size_t kMaxIdatBytes = 65535;
constexpr int kJpegQuality = 90;
/// Rows of a JPEG's MCU: colour is kept at half the resolution both ways (libjpeg's default).
constexpr int kJpegMcuRows = 16;
/// A band is at least this many MCU rows, so that starting a compressor stays a small part of it.
constexpr std::size_t kJpegMinBandMcuRows = 8;

void putBigEndian32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

void putLittleEndian(std::uint8_t* out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = std::uint8_t(value >> (8 * i));
}

/// A PNG chunk whose data is parts, one after the other.
void putPngChunk(detail::FdWriter& out, const char type[4],
                 std::span<const detail::BytePiece> parts)
{
    std::size_t length = 0;
    for (const detail::BytePiece& part : parts)
        length += part.size();
    std::uint8_t head[8];
    putBigEndian32(head, std::uint32_t(length));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    out.put(head, 8);
    for (const detail::BytePiece& part : parts) {
        crc = libdeflate_crc32(crc, part.data(), part.size());
        out.put(part.data(), part.size());
    }
    std::uint8_t tail[4];
    putBigEndian32(tail, crc);
    out.put(tail, 4);
}

/// The zlib stream in IDAT chunks of kMaxIdatBytes but the last, each made of the parts of the
/// stream's pieces it covers.
void putIdatChunks(detail::FdWriter& out, const detail::ZlibStream& zlib)
{
    std::vector<detail::BytePiece> parts;
    const auto pieces = zlib.pieces();
    std::size_t piece = 0;
    std::size_t offset = 0;
    for (std::size_t left = zlib.size(); left > 0;) {
        parts.clear();
        const std::size_t length = std::min(kMaxIdatBytes, left);
        for (std::size_t wanted = length; wanted > 0;) {
            const std::size_t taken = std::min(wanted, pieces[piece].size() - offset);
            parts.push_back(pieces[piece].subspan(offset, taken));
            wanted -= taken;
            offset += taken;
            if (offset == pieces[piece].size()) {
                ++piece;
                offset = 0;
            }
        }
        putPngChunk(out, "IDAT", parts);
        left -= length;
    }
}

void encodePng(SpreadBuffer& spread, detail::FdWriter& out, EncoderScratch::State& state,
               const std::string& file, detail::Crew* crew, const ComposeProgress* rowsFrom)
{
    if (!detail::compressRows(spread, detail::segmentsFor(spread, crew ? crew->threads() : 1), crew,
                              state.zlib, file, rowsFrom))
        return;

    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    out.put(signature, sizeof signature);
    std::uint8_t ihdr[13];
    putBigEndian32(ihdr, std::uint32_t(spread.width()));
    putBigEndian32(ihdr + 4, std::uint32_t(spread.height()));
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // truecolour
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering
    ihdr[12] = 0; // no interlace
    const detail::BytePiece header[1] = {ihdr};
    putPngChunk(out, "IHDR", header);
    putIdatChunks(out, state.zlib);
    putPngChunk(out, "IEND", {});
}

void encodeBmp(const SpreadBuffer& spread, detail::FdWriter& out, EncoderScratch::State& state)
{
    const std::uint32_t width = std::uint32_t(spread.width());
    const std::uint32_t height = std::uint32_t(spread.height());
    const std::uint32_t imageBytes = width * height * 4;
    std::array<std::uint8_t, 54> header{};
    header[0] = 'B';
    header[1] = 'M';
    putLittleEndian(&header[2], 54 + imageBytes, 4);
    putLittleEndian(&header[10], 54, 4);
    putLittleEndian(&header[14], 40, 4);
    putLittleEndian(&header[18], width, 4);
    putLittleEndian(&header[22], height, 4);
    putLittleEndian(&header[26], 1, 2);
    putLittleEndian(&header[28], 32, 2);
    putLittleEndian(&header[34], imageBytes, 4);
    out.put(header.data(), header.size());
    state.rows.resize(std::size_t(width) * 4);
    for (int y = spread.height() - 1; y >= 0; --y) {
        const std::uint8_t* rgb = spread.row(y);
        std::uint8_t* bgrx = state.rows.data();
        for (std::uint32_t x = 0; x < width; ++x) {
            bgrx[4 * x] = rgb[3 * x + 2];
            bgrx[4 * x + 1] = rgb[3 * x + 1];
            bgrx[4 * x + 2] = rgb[3 * x];
            bgrx[4 * x + 3] = 0;
        }
        out.put(bgrx, state.rows.size());
    }
}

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

bool runJpeg(JpegCompressor& compressor, JpegSink& sink, const SpreadBuffer& spread, JpegBand band)
{
    jpeg_compress_struct& info = compressor.info;
    if (setjmp(sink.jump))
        return false;
    jpeg_create_compress(&info);
    compressor.created = true;
    info.dest = &sink.destination;
    info.image_width = JDIMENSION(spread.width());
    info.image_height = JDIMENSION(band.endRow - band.firstRow);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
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
    detail::renumberRestarts(piece.bytes, mcuRowsBefore);
    piece.restart = detail::restartMarkerAfter(mcuRowsBefore - 1);
    return piece;
}

/// Writes the pieces of a spread's JPEG in order, each as soon as it and every piece before it
/// are made, so that writing the file overlaps encoding its last bands; a band's chunks go back
/// to the pool once it is written. After a write fails, no more pieces are written.
class JpegPieceWriter {
public:
    JpegPieceWriter(detail::FdWriter& out, std::vector<JpegBandBytes>& bands)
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
    detail::FdWriter& out_;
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

/// A spread as JPEG: in bands of whole MCU rows, on every thread the crew lends, each band as
/// soon as composing has made its rows final, joined into the one JPEG a single compressor
/// makes.
void encodeJpeg(const SpreadBuffer& spread, detail::FdWriter& out, JpegChunkPool& chunks,
                const std::string& file, detail::Crew* crew, const ComposeProgress* rowsFrom)
{
    if (spread.width() > kMaxJpegSide || spread.height() > kMaxJpegSide)
        throw Error(ErrorKind::SpreadTooLarge, file, Cause::JpegSideLimit)
            .withSize(spread.width(), spread.height());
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

/// Collects libtiff's first error text for one file, and the system's cause behind it.
struct TiffMessages {
    std::string first;
    int systemError = 0;
};

[[noreturn]] void failTiff(const std::string& file, const TiffMessages& messages, const char* step)
{
    Error error(ErrorKind::WriteFailed, file, Cause::Library);
    error.withDetail(messages.first.empty() ? step : messages.first);
    if (messages.systemError != 0)
        error.withSystemError(messages.systemError);
    throw error;
}

int tiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    // libtiff's write errors leave the system's cause (a full disk, say) in errno only.
    const int cause = errno;
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages->first.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        messages->first = module ? std::string(module) + ": " + text : text;
        messages->systemError = cause;
    }
    return 1;
}

int tiffIgnore(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

void encodeTiff(const SpreadBuffer& spread, int fd, const std::string& file)
{
    TiffMessages messages;
    struct OptionsDeleter {
        void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
    };
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffIgnore, nullptr);
    const int own = ::dup(fd);
    if (own < 0)
        throw systemError(ErrorKind::WriteFailed, file, errno);
    struct TiffCloser {
        void operator()(TIFF* t) const { TIFFClose(t); }
    };
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFFdOpenExt(own, file.c_str(), "w", options.get()));
    if (!tiff) {
        ::close(own);
        failTiff(file, messages, "TIFFFdOpen");
    }
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(spread.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(spread.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    for (int y = 0; y < spread.height(); ++y) {
        errno = 0;
        if (TIFFWriteScanline(t, const_cast<std::uint8_t*>(spread.row(y)), std::uint32_t(y), 0) < 0)
            failTiff(file, messages, "TIFFWriteScanline");
    }
    errno = 0;
    if (!TIFFFlush(t))
        failTiff(file, messages, "TIFFFlush");
}

} // namespace

void encodeSpread(SpreadBuffer& spread, Format format, int fd, EncoderScratch& scratch,
                  const std::string& fileName, detail::Crew* crew, const ComposeProgress* rowsFrom)
{
    // PNG and JPEG take rows as they become final; the others wait for the whole spread.
    const bool byRows = format == Format::Png || format == Format::Jpeg;
    if (rowsFrom && !(rowsFrom->waitFor(0) && (byRows || rowsFrom->waitFor(spread.height()))))
        return;
    if (format == Format::Tiff) {
        encodeTiff(spread, fd, fileName);
        return;
    }
    detail::FdWriter out(fd, fileName, scratch.state().output);
    switch (format) {
    case Format::Png:
        encodePng(spread, out, scratch.state(), fileName, crew, rowsFrom);
        break;
    case Format::Jpeg:
        encodeJpeg(spread, out, scratch.state().jpegChunks, fileName, crew, rowsFrom);
        break;
    case Format::Bmp:
        encodeBmp(spread, out, scratch.state());
        break;
    case Format::Tiff:
        break;
    }
    out.flush();
}

void writeImage(const RgbImage& image, Format format, const std::filesystem::path& file,
                detail::Crew* crew)
{
    SpreadBuffer spread;
    spread.reset(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(spread.row(y), image.row(y), std::size_t(image.width) * 3);
    const auto parent =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    detail::Directory folder(parent);
    detail::OutputFile output(folder, file.filename().string());
    EncoderScratch scratch;
    encodeSpread(spread, format, output.fd(), scratch, output.displayName(), crew);
    output.commit();
}

} // namespace vornel
