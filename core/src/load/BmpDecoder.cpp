// Load: BMP pages, every variant, read by hand.

#include "load/Decoder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vornel::detail {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Turns the bytes of a BMP file into rows of 8-bit RGB in two stages. openBmp first has
// LayoutReader parse and check the headers, masks, colour table and pixel extent into a BmpLayout,
// and walks an RLE stream once without output. BmpDecoder then converts pixels on the strength of
// those checks, so its row reads carry no bounds tests of their own; only palette indices are
// still tested pixel by pixel. Rows reach the sink in stored order, which is bottom row first
// unless the header gives a negative height.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kBiAlphaBitFields = 6;

std::uint16_t le16(const std::uint8_t* p)
{
    // Built byte by byte, so it works at any alignment and on any host byte order: 0x34 0x12 gives
    // 0x1234.
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would reach the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::string hex(std::uint32_t value)
{
    // Eight digits hold any 32-bit value in base 16, so to_chars cannot run out of room. It writes
    // no terminator, hence the end pointer.
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return "0x" + std::string(digits, end);
}

struct Rgb {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
};

/// The colour of a palette index; an index beyond the table is an error, as the file is corrupt.
const Rgb& paletteColour(const std::vector<Rgb>& palette, unsigned index, const std::string& file)
{
    // Reachable even though an index fits its pixel width, because readPalette may keep a short
    // table: a 4-bit pixel of 12 fails against 10 entries.
    if (index >= palette.size())
        failPage(file, "colour index " + std::to_string(index) + " beyond the colour table of " +
                           std::to_string(palette.size()) + " entries");
    return palette[index];
}

bool isContiguous(std::uint32_t mask)
{
    // Zero must leave here: countr_zero(0) is 32, and shifting a 32-bit value by 32 is undefined.
    if (mask == 0)
        return true;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    // With the low zeros gone, a solid run of ones plus one shares no bit with itself: 0b111 &
    // 0b1000 is 0, while 0b101 & 0b110 leaves 0b100. A full 32-bit mask wraps to 0 and passes too.
    return (shifted & (shifted + 1)) == 0;
}

/// One channel of a bit-field pixel: where its bits lie and how they scale to 8 bits.
class BitField {
public:
    BitField() = default;

    /// mask must be contiguous.
    explicit BitField(std::uint32_t mask) : mask_(mask)
    {
        // An empty field keeps max_ at 0, and scale would then divide by zero. Test empty() before
        // calling the field; the colour fields are never empty, as checkMasks refuses a zero
        // colour mask.
        if (mask == 0)
            return;
        shift_ = static_cast<unsigned>(std::countr_zero(mask));
        max_ = mask >> shift_;
        // A table keeps the division out of the pixel loop for the usual widths (up to 16 bits).
        if (max_ <= 0xFFFF) {
            table_.resize(std::size_t{max_} + 1);
            for (std::uint32_t v = 0; v <= max_; ++v)
                table_[v] = scale(v);
        }
    }

    std::uint32_t mask() const noexcept { return mask_; }
    bool empty() const noexcept { return mask_ == 0; }

    std::uint8_t operator()(std::uint32_t pixel) const
    {
        // For mask 0x7C00 the shift is 10 and max_ is 31. Pixel 0x4000 gives v = 16, which scales
        // to (16 * 255 + 15) / 31 = 132.
        const std::uint32_t v = (pixel & mask_) >> shift_;
        // v cannot exceed max_, so it always lies inside a table that exists. An empty table here
        // means a mask wider than 16 bits, scaled pixel by pixel.
        return table_.empty() ? scale(v) : table_[v];
    }

private:
    // The product needs 64 bits: a wide mask allows values near 2^32, and 255 times that overflows
    // 32 bits.
    std::uint8_t scale(std::uint32_t v) const
    {
        // Rounded to the nearest: max_ is odd, so no value lies exactly half-way.
        return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max_ / 2) / max_);
    }

    std::uint32_t mask_ = 0;
    unsigned shift_ = 0;
    std::uint32_t max_ = 0;
    std::vector<std::uint8_t> table_;
};

/// Everything read from the headers that decoding the pixels needs.
struct BmpLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    unsigned bitsPerPixel = 0;
    std::uint32_t compression = kBiRgb;
    std::vector<Rgb> palette;
    BitField red, green, blue, alpha;
    // Counted from the start of the file, not from the end of the headers.
    std::size_t pixelOffset = 0;
    // Bytes from one stored row to the next, padding included. It stays 0 for RLE, whose rows have
    // no fixed length.
    std::size_t stride = 0;

    bool isRle() const noexcept { return compression == kBiRle8 || compression == kBiRle4; }
    bool hasMasks() const noexcept { return bitsPerPixel == 16 || bitsPerPixel == 32; }

    /// The picture row y that the line-th stored row holds.
    int rowOf(std::size_t line) const noexcept
    {
        const int index = static_cast<int>(line);
        return topDown ? index : height - 1 - index;
    }
};

/// Reads the headers, the bit-field masks and the colour table of a BMP file.
class LayoutReader {
public:
    LayoutReader(Bytes bytes, const std::string& file) : bytes_(bytes), file_(file) {}

    // The order matters: the headers supply the depth and compression that the later steps test,
    // and readMasks may push the start of the colour table further on. The layout is moved out at
    // the end, so a reader serves one call.
    BmpLayout read()
    {
        readHeaders();
        checkCompression();
        std::size_t tableStart = kFileHeaderSize + headerSize_;
        if (layout_.hasMasks())
            tableStart = readMasks(tableStart);
        // Also keeps the subtraction pixelOffset - tableStart in readPalette from wrapping round.
        if (layout_.pixelOffset < tableStart)
            fail("pixel data offset " + std::to_string(layout_.pixelOffset) +
                 " lies inside the header");
        if (layout_.bitsPerPixel <= 8)
            readPalette(tableStart);
        checkPixelData();
        return std::move(layout_);
    }

private:
    [[noreturn]] void fail(const std::string& cause) const { failPage(file_, cause); }

    void readHeaders()
    {
        // The four extra bytes are the header size field at offset 14, which has to be read before
        // the full length can be checked.
        if (bytes_.size() < kFileHeaderSize + 4)
            fail("truncated header");
        if (bytes_[0] != 'B' || bytes_[1] != 'M')
            fail("not a BMP file");
        layout_.pixelOffset = le32(bytes_.data() + 10);
        headerSize_ = le32(bytes_.data() + 14);
        // The size decides which fields exist and where the masks and colour table lie, so only
        // these fixed sizes are accepted.
        switch (headerSize_) {
        case kCoreHeaderSize:
        case kInfoHeaderSize:
        case 52:
        case 56:
        case 108:
        case 124:
            break;
        default:
            failUnsupported(file_, "unsupported header size " + std::to_string(headerSize_));
        }
        // From here on the whole header is known to be present, so the field reads at fixed
        // offsets need no further checks.
        if (bytes_.size() < kFileHeaderSize + headerSize_)
            fail("truncated header");
        if (headerSize_ == kCoreHeaderSize)
            readCoreHeader();
        else
            readInfoHeader();
    }

    void readCoreHeader()
    {
        // These sizes are unsigned 16-bit values, so a page with this header is always bottom-up.
        // It has no compression field either, and the layout keeps its default of kBiRgb.
        setSize(le16(bytes_.data() + 18), le16(bytes_.data() + 20));
        layout_.bitsPerPixel = le16(bytes_.data() + 24);
        switch (layout_.bitsPerPixel) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 24:
            break;
        default:
            fail("unsupported bit depth " + std::to_string(layout_.bitsPerPixel));
        }
    }

    void readInfoHeader()
    {
        // The cast to signed is what reveals a top-down picture: a stored height of 0xFFFFFFFE
        // becomes -2, that is, two rows from the top.
        setSize(static_cast<std::int32_t>(le32(bytes_.data() + 18)),
                static_cast<std::int32_t>(le32(bytes_.data() + 22)));
        layout_.bitsPerPixel = le16(bytes_.data() + 28);
        layout_.compression = le32(bytes_.data() + 30);
        colorsUsed_ = le32(bytes_.data() + 46);
        switch (layout_.bitsPerPixel) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            fail("unsupported bit depth " + std::to_string(layout_.bitsPerPixel));
        }
    }

    // Takes 64-bit values so that the lowest 32-bit height, -2147483648, can be negated without
    // overflow.
    void setSize(std::int64_t width, std::int64_t height)
    {
        if (width <= 0)
            fail("invalid width " + std::to_string(width));
        if (height == 0)
            fail("invalid height 0");
        layout_.topDown = height < 0;
        const std::int64_t rows = height < 0 ? -height : height;
        // Must come before the narrowing to int below, which relies on the size being within the
        // limit.
        checkPageSize(width, rows, file_);
        layout_.width = static_cast<int>(width);
        layout_.height = static_cast<int>(rows);
    }

    void checkCompression()
    {
        const unsigned bits = layout_.bitsPerPixel;
        const std::uint32_t compression = layout_.compression;
        const bool fits = compression == kBiRgb || (compression == kBiRle8 && bits == 8) ||
                          (compression == kBiRle4 && bits == 4) ||
                          ((compression == kBiBitFields || compression == kBiAlphaBitFields) &&
                           (bits == 16 || bits == 32));
        if (fits)
            return;
        // A known method at the wrong depth, such as RLE8 with 4 bits, is reported as damage; an
        // unknown method is reported as unsupported.
        const bool known = compression == kBiRle8 || compression == kBiRle4 ||
                           compression == kBiBitFields || compression == kBiAlphaBitFields;
        if (known)
            fail("compression " + std::to_string(compression) + " with " + std::to_string(bits) +
                 " bits per pixel");
        failUnsupported(file_, "unsupported compression " + std::to_string(compression));
    }

    /// Reads the masks of a 16- or 32-bit image; returns where the colour table would begin.
    std::size_t readMasks(std::size_t tableStart)
    {
        // The layout used when the file brings no masks of its own: five bits per colour at 16
        // bits per pixel, eight at 32, and no alpha.
        std::uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
        if (layout_.bitsPerPixel == 32) {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
        const bool bitFields =
            layout_.compression == kBiBitFields || layout_.compression == kBiAlphaBitFields;
        if (headerSize_ == kInfoHeaderSize && bitFields) {
            // A 40-byte header is followed by the masks it does not hold itself.
            const std::size_t count = layout_.compression == kBiAlphaBitFields ? 4 : 3;
            // The earlier length check covered the header alone, and these masks come after it.
            if (bytes_.size() < tableStart + 4 * count)
                fail("truncated bit field masks");
            for (std::size_t i = 0; i < count; ++i)
                masks[i] = le32(bytes_.data() + tableStart + 4 * i);
            tableStart += 4 * count;
        } else if (headerSize_ > kInfoHeaderSize) {
            // Longer headers hold the masks inside themselves, at offset 54, so tableStart already
            // lies past them and is not moved.
            const std::size_t at = kFileHeaderSize + kInfoHeaderSize;
            if (bitFields)
                for (std::size_t i = 0; i < 3; ++i)
                    masks[i] = le32(bytes_.data() + at + 4 * i);
            // A 52-byte header ends after the three colour masks; from 56 bytes on there is a
            // fourth at offset 66. It is read even without bit fields, and then judged by
            // fitsBeside.
            if (headerSize_ >= 56)
                masks[3] = le32(bytes_.data() + at + 12);
        }
        // Without bit fields the colour masks are fixed and the header's masks are only a
        // description; an alpha mask that does not fit them is ignored rather than refused.
        if (!bitFields && !fitsBeside(masks[3], masks))
            masks[3] = 0;
        // Has to precede the BitField constructors, which take contiguity for granted.
        checkMasks(masks);
        layout_.red = BitField(masks[0]);
        layout_.green = BitField(masks[1]);
        layout_.blue = BitField(masks[2]);
        layout_.alpha = BitField(masks[3]);
        return tableStart;
    }

    bool fitsBeside(std::uint32_t alpha, const std::uint32_t (&masks)[4]) const
    {
        const std::uint32_t colours = masks[0] | masks[1] | masks[2];
        return isContiguous(alpha) && (alpha & colours) == 0 &&
               (layout_.bitsPerPixel == 32 || alpha <= 0xFFFF);
    }

    void checkMasks(const std::uint32_t (&masks)[4]) const
    {
        // Each mask is compared with those before it, which covers every pair once. Only the alpha
        // mask, the last, may be zero.
        for (int i = 0; i < 4; ++i) {
            if (i < 3 && masks[i] == 0)
                fail("empty bit field mask");
            if (!isContiguous(masks[i]))
                fail("bit field mask " + hex(masks[i]) + " is not contiguous");
            if (layout_.bitsPerPixel == 16 && masks[i] > 0xFFFF)
                fail("bit field mask " + hex(masks[i]) + " exceeds 16 bits");
            for (int j = 0; j < i; ++j)
                if ((masks[i] & masks[j]) != 0)
                    fail("bit field masks overlap");
        }
    }

    void readPalette(std::size_t tableStart)
    {
        // Entries take three bytes after the 12-byte header and four after the others, where the
        // fourth byte is ignored.
        const bool core = headerSize_ == kCoreHeaderSize;
        const std::size_t entrySize = core ? 3 : 4;
        const std::size_t full = std::size_t{1} << layout_.bitsPerPixel;
        // A colorsUsed_ of 0 stands for the full table, and a larger count than the depth can
        // address is cut to it. The gap before the pixels then limits it again: at 8 bits with a
        // 40-byte header and pixel offset 454, (454 - 54) / 4 leaves 100 entries.
        std::size_t count =
            core || colorsUsed_ == 0 ? full : std::min<std::size_t>(colorsUsed_, full);
        // Some writers store a shorter table than declared and start the pixels right after it.
        count = std::min(count, (layout_.pixelOffset - tableStart) / entrySize);
        if (count == 0)
            fail("missing colour table");
        if (tableStart + count * entrySize > bytes_.size())
            fail("truncated colour table");
        layout_.palette.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = bytes_.data() + tableStart + i * entrySize;
            // Entries are stored blue, green, red.
            layout_.palette[i] = {entry[2], entry[1], entry[0]};
        }
    }

    void checkPixelData()
    {
        // Keeps the size subtraction below from wrapping, and makes the offset valid for the
        // subspan that the RLE paths take.
        if (layout_.pixelOffset > bytes_.size())
            fail("pixel data offset " + std::to_string(layout_.pixelOffset) +
                 " lies beyond the end of the file");
        // The length of an RLE stream does not follow from the picture size; openBmp finds out by
        // walking it.
        if (layout_.isRle())
            return;
        // checkPageSize bounds width × height by 2^28, so none of these 64-bit products can
        // overflow.
        const std::uint64_t rowBits = std::uint64_t(layout_.width) * layout_.bitsPerPixel;
        const std::uint64_t rowBytes = (rowBits + 7) / 8;
        // Rows are padded to four bytes. Five pixels of 24 bits are 120 bits: 15 bytes of pixels
        // in a stride of 16, so three such rows need 2 * 16 + 15 = 47 bytes.
        const std::uint64_t stride = (rowBits + 31) / 32 * 4;
        // The last row's padding may be missing; its pixels may not.
        const std::uint64_t needed = stride * std::uint64_t(layout_.height - 1) + rowBytes;
        if (needed > bytes_.size() - layout_.pixelOffset)
            fail("truncated pixel data");
        layout_.stride = static_cast<std::size_t>(stride);
    }

    Bytes bytes_;
    const std::string& file_;
    std::uint32_t headerSize_ = 0;
    std::uint32_t colorsUsed_ = 0;
    BmpLayout layout_;
};

/// Walks an RLE8 or RLE4 stream line by line; pixels the stream skips stay white.
class RleDecoder {
public:
    RleDecoder(const BmpLayout& layout, Bytes stream, const std::string& file)
        : layout_(layout), stream_(stream), file_(file)
    {
    }

    /// Walks the whole stream without producing pixels, so that a truncated or corrupt stream
    /// fails before any memory is taken for the picture.
    void check() { run(); }

    /// Delivers every row through sink, using row (width × 3 bytes) as the row being built.
    void decode(std::uint8_t* row, const RowSink& sink)
    {
        // A set row and sink turn the walk into a decoding one; check() leaves both null, and the
        // same code then only validates.
        row_ = row;
        sink_ = &sink;
        clearRow();
        run();
    }

private:
    void run()
    {
        for (;;) {
            // The stream is read in pairs. A non-zero count repeats the value; a zero count makes
            // the value a command, or from 3 up the length of a literal run. The loop ends at the
            // end-of-bitmap command or by throwing, so a stream lacking that command fails as
            // truncated even if its rows are complete.
            const std::uint8_t count = next();
            const std::uint8_t value = next();
            if (count > 0) {
                encodedRun(count, value);
            } else if (value == 0) {
                endLine();
            } else if (value == 1) {
                emitLines(std::size_t(layout_.height) -
                          std::min(line_, std::size_t(layout_.height)));
                return;
            } else if (value == 2) {
                const std::uint8_t dx = next();
                const std::uint8_t dy = next();
                moveBy(dx, dy);
            } else {
                absoluteRun(value);
            }
        }
    }

    [[noreturn]] void fail(const std::string& cause) const { failPage(file_, cause); }

    std::uint8_t next()
    {
        if (position_ >= stream_.size())
            fail("truncated RLE data");
        return stream_[position_++];
    }

    bool isRle4() const noexcept { return layout_.compression == kBiRle4; }

    void clearRow()
    {
        std::fill_n(row_, std::size_t(layout_.width) * 3, std::uint8_t{255});
        rowWritten_ = false;
    }

    void put(unsigned index)
    {
        // The bounds and palette checks run in both walks, so the checking walk meets the same
        // errors as decoding. A run does not carry over into the next row; it fails at the edge.
        if (line_ >= std::size_t(layout_.height))
            fail("RLE data past the end of the bitmap");
        if (x_ >= std::size_t(layout_.width))
            fail("RLE run past the end of a row");
        const Rgb& colour = paletteColour(layout_.palette, index, file_);
        if (row_) {
            std::uint8_t* pixel = row_ + x_ * 3;
            pixel[0] = colour.r;
            pixel[1] = colour.g;
            pixel[2] = colour.b;
            rowWritten_ = true;
        }
        ++x_;
    }

    void encodedRun(unsigned count, std::uint8_t value)
    {
        // The two nibbles alternate from the start of the run, not from the column: count 5 with
        // 0x12 gives 1, 2, 1, 2, 1.
        for (unsigned i = 0; i < count; ++i)
            put(isRle4() ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
    }

    void absoluteRun(unsigned count)
    {
        // Bytes the pixels occupy, needed for the padding below. Five RLE4 pixels take 3 bytes and
        // one of padding; three take 2 bytes and none.
        const std::size_t bytes = isRle4() ? (count + 1) / 2 : count;
        std::uint8_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (!isRle4()) {
                put(next());
            } else if (i % 2 == 0) {
                // One byte serves two pixels, high nibble first, so it is kept for the next turn
                // of the loop.
                value = next();
                put(value >> 4);
            } else {
                put(value & 0x0F);
            }
        }
        // Absolute runs are padded to a 16-bit boundary.
        if (bytes % 2 != 0)
            next();
    }

    void emitLines(std::size_t count)
    {
        if (!sink_) {
            line_ += count;
            return;
        }
        // Rows the stream skips are many in a mostly blank page; they share one white row.
        for (std::size_t i = 0; i < count; ++i, ++line_) {
            (*sink_)(layout_.rowOf(line_), row_);
            // Only a row that received pixels is repainted white, so a run of skipped rows costs
            // no refilling.
            if (rowWritten_)
                clearRow();
        }
    }

    void endLine()
    {
        // After the last row only the end-of-bitmap command, or a delta that moves no row down, is
        // still accepted.
        if (line_ >= std::size_t(layout_.height))
            fail("RLE data past the end of the bitmap");
        emitLines(1);
        x_ = 0;
    }

    void moveBy(unsigned dx, unsigned dy)
    {
        // Landing exactly on the right edge or just below the last row is allowed; only a pixel
        // put there fails.
        if (x_ + dx > std::size_t(layout_.width))
            fail("RLE delta past the end of a row");
        if (line_ + dy > std::size_t(layout_.height))
            fail("RLE delta past the end of the bitmap");
        x_ += dx;
        // Finishes the current row first and then passes over white ones: with dy 3 that is the
        // current row plus two more. With dy 0 nothing is delivered and the row goes on being
        // filled. The column is kept, unlike in endLine.
        emitLines(dy);
    }

    const BmpLayout& layout_;
    Bytes stream_;
    const std::string& file_;
    std::uint8_t* row_ = nullptr;
    const RowSink* sink_ = nullptr;
    // The position, line and column are never reset, so one object serves one walk; checking and
    // decoding each make their own.
    std::size_t position_ = 0;
    std::size_t line_ = 0;
    std::size_t x_ = 0;
    bool rowWritten_ = false;
};

class BmpDecoder final : public PageDecoder {
public:
    BmpDecoder(Bytes bytes, std::string file, ByteBuffer& rowScratch, BmpLayout layout)
        : bytes_(bytes), file_(std::move(file)), rowScratch_(rowScratch), layout_(std::move(layout))
    {
    }

    PageHeader header() const override { return {layout_.width, layout_.height}; }

    void decode(const RowSink& sink) override
    {
        // Sized here and not in the constructor, because pages opened together may share the
        // scratch and another may have resized it since.
        rowScratch_.resize(std::size_t(layout_.width) * 3);
        if (layout_.isRle()) {
            RleDecoder(layout_, bytes_.subspan(layout_.pixelOffset), file_)
                .decode(rowScratch_.data(), sink);
            return;
        }
        // The scan of the pixels comes last in the condition, so it runs only when there is an
        // alpha mask. It has to finish before the first row is converted, since one non-zero alpha
        // anywhere changes how all rows are treated.
        useAlpha_ = layout_.hasMasks() && !layout_.alpha.empty() && anyAlpha();
        for (std::size_t line = 0; line < std::size_t(layout_.height); ++line) {
            convertRow(storedRow(line), rowScratch_.data());
            sink(layout_.rowOf(line), rowScratch_.data());
        }
    }

private:
    const std::uint8_t* storedRow(std::size_t line) const
    {
        // checkPixelData has shown that the pixels of every stored row lie within the file; the
        // padding of the last row may not, so do not read a full stride there.
        return bytes_.data() + layout_.pixelOffset + line * layout_.stride;
    }

    std::uint32_t maskedPixel(const std::uint8_t* row, int x) const
    {
        if (layout_.bitsPerPixel == 16)
            return le16(row + 2 * std::size_t(x));
        return le32(row + 4 * std::size_t(x));
    }

    /// Whether any pixel has a non-zero alpha: writers that never fill the alpha bits leave
    /// them all 0, and such an image is meant opaque, not invisible.
    bool anyAlpha() const
    {
        for (std::size_t line = 0; line < std::size_t(layout_.height); ++line) {
            const std::uint8_t* row = storedRow(line);
            for (int x = 0; x < layout_.width; ++x)
                if ((maskedPixel(row, x) & layout_.alpha.mask()) != 0)
                    return true;
        }
        return false;
    }

    void convertRow(const std::uint8_t* src, std::uint8_t* rgb) const
    {
        switch (layout_.bitsPerPixel) {
        // Pixels are stored blue, green, red and are swapped into RGB order.
        case 24:
            for (int x = 0; x < layout_.width; ++x, src += 3, rgb += 3) {
                rgb[0] = src[2];
                rgb[1] = src[1];
                rgb[2] = src[0];
            }
            break;
        case 16:
        case 32:
            maskedRow(src, rgb);
            break;
        default:
            indexedRow(src, rgb);
            break;
        }
    }

    void indexedRow(const std::uint8_t* src, std::uint8_t* rgb) const
    {
        const unsigned bits = layout_.bitsPerPixel;
        const unsigned perByte = 8 / bits;
        const unsigned valueMask = (1u << bits) - 1;
        for (int x = 0; x < layout_.width; ++x, rgb += 3) {
            // The leftmost pixel sits in the highest bits. At 2 bits per pixel, x = 5 is the
            // second pixel of byte 1, and the shift is 8 - 2 * 2 = 4.
            const unsigned shift = 8 - bits * (unsigned(x) % perByte + 1);
            const unsigned index = (src[unsigned(x) / perByte] >> shift) & valueMask;
            const Rgb& colour = paletteColour(layout_.palette, index, file_);
            rgb[0] = colour.r;
            rgb[1] = colour.g;
            rgb[2] = colour.b;
        }
    }

    void maskedRow(const std::uint8_t* src, std::uint8_t* rgb) const
    {
        for (int x = 0; x < layout_.width; ++x, rgb += 3) {
            const std::uint32_t pixel = maskedPixel(src, x);
            rgb[0] = layout_.red(pixel);
            rgb[1] = layout_.green(pixel);
            rgb[2] = layout_.blue(pixel);
            // Once alpha counts, a pixel with alpha 0 turns white whatever its colour; black at
            // alpha 128 becomes 127.
            if (useAlpha_) {
                const std::uint8_t a = layout_.alpha(pixel);
                for (int c = 0; c < 3; ++c)
                    rgb[c] = overWhite(rgb[c], a);
            }
        }
    }

    Bytes bytes_;
    // An own copy of the name, as errors can still be raised in decode(), after openBmp has
    // returned. The bytes and the scratch are only referred to and must outlive the decoder.
    std::string file_;
    ByteBuffer& rowScratch_;
    BmpLayout layout_;
    bool useAlpha_ = false;
};

} // namespace

std::unique_ptr<PageDecoder> openBmp(std::span<const std::uint8_t> bytes, const std::string& file,
                                     ByteBuffer& rowScratch)
{
    BmpLayout layout = LayoutReader(bytes, file).read();
    // A corrupt stream thus fails on opening, before the caller takes memory for the picture. The
    // price is that RLE data is walked twice.
    if (layout.isRle())
        RleDecoder(layout, bytes.subspan(layout.pixelOffset), file).check();
    return std::make_unique<BmpDecoder>(bytes, file, rowScratch, std::move(layout));
}

} // namespace vornel::detail
