// Load: the Huffman-coded data of a sequential JPEG, read through without making a pixel.
//
// A JPEG kept as it is in a PDF must first be found sound. libjpeg finds that only by decoding
// every coefficient, and does so without its fast path when the file has restart markers, as
// our own JPEGs and many cameras' do. Here each code is looked up together with the magnitude
// bits after it and the bits are skipped, since no value is needed.

#include "load/JpegScan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace vornel::detail {
namespace {

constexpr int kLookBits = 11;
/// libjpeg refuses a scan whose unit holds more blocks.
constexpr int kMaxBlocksInUnit = 10;
constexpr int kBlockSize = 64;

/// What the Huffman code at the top of the bits and the magnitude bits after it come to: the
/// bits to skip and, past DC, how far along the block it moves, 64 for its end. The same for
/// it and the next code together where that lies within the lookup too; else the first code's
/// bits and no move. 0 for no code.
using Entry = std::uint32_t;

constexpr int kEndOfBlock = kBlockSize;

constexpr Entry makeEntry(int bits, int step)
{
    return Entry(bits | step << 5 | bits << 12);
}
constexpr int entryBits(Entry entry)
{
    return entry & 31;
}
constexpr int entryStep(Entry entry)
{
    return (entry >> 5) & 127;
}
constexpr Entry withSecond(Entry first, int bothBits, int secondStep)
{
    return (first & 0xFFF) | Entry(bothBits) << 12 | Entry(secondStep) << 18;
}
constexpr int bothBits(Entry entry)
{
    return (entry >> 12) & 63;
}
constexpr int secondStep(Entry entry)
{
    return int(entry >> 18);
}

/// A DC symbol is the number of magnitude bits; an AC symbol a run of zeros and a magnitude
/// size, where size 0 is the end of the block, or sixteen zeros for run 15.
Entry entryFor(int length, int symbol, bool dc)
{
    if (dc)
        return makeEntry(length + symbol, 0);
    const int run = symbol >> 4;
    const int size = symbol & 15;
    const int step = size != 0 ? run + 1 : run == 15 ? 16 : kEndOfBlock;
    return makeEntry(length + size, step);
}

class HuffmanTable {
public:
    /// False for a table libjpeg refuses: more than 256 codes, a code of all ones or one that
    /// does not fit its length, a DC magnitude over 15.
    bool build(const JHUFF_TBL& table, bool dc)
    {
        int count = 0;
        for (int length = 1; length <= 16; ++length)
            count += table.bits[length];
        if (count > 256)
            return false;
        int code = 0;
        int index = 0;
        for (int length = 1; length <= 16; ++length) {
            const int codes = table.bits[length];
            indexBias_[length] = index - code;
            for (int i = 0; i < codes; ++i, ++index, ++code) {
                const int symbol = table.huffval[index];
                if (dc && symbol > 15)
                    return false;
                symbols_[std::size_t(index)] = entryFor(length, symbol, dc);
            }
            lastCode_[length] = codes > 0 ? code - 1 : -1;
            if (code >= 1 << length)
                return false;
            code <<= 1;
        }
        for (unsigned bits = 0; bits < fast_.size(); ++bits)
            fast_[bits] = lookUp(bits, dc);
        return true;
    }

    /// The entry of the code at the top of bits, which hold at least 16 bits; 0 for none.
    Entry decode(std::uint64_t bits) const
    {
        const Entry entry = fast_[bits >> (64 - kLookBits)];
        return entry != 0 ? entry : codeAt(bits >> 48, 16);
    }

private:
    /// The entry of the code at the top of the width bits of value, 0 for none that fits.
    Entry codeAt(std::uint64_t value, int width) const
    {
        for (int length = 1; length <= width; ++length) {
            const int code = int(value >> (width - length));
            if (code <= lastCode_[length])
                return symbols_[std::size_t(indexBias_[length] + code)];
        }
        return 0;
    }

    /// The entry for the lookup's bits: one code, and a second where it fits in them too. No
    /// second after DC, whose next code is looked up in another table.
    Entry lookUp(unsigned bits, bool dc) const
    {
        const Entry first = codeAt(bits, kLookBits);
        const int used = entryBits(first);
        if (first == 0 || dc || entryStep(first) == kEndOfBlock || used >= kLookBits)
            return first;
        const int left = kLookBits - used;
        const Entry second = codeAt(bits & ((1u << left) - 1), left);
        if (second == 0)
            return first;
        return withSecond(first, used + entryBits(second), entryStep(second));
    }

    std::array<Entry, 1 << kLookBits> fast_{};
    std::array<int, 17> lastCode_{};
    std::array<int, 17> indexBias_{};
    std::array<Entry, 256> symbols_{};
};

bool hasByteFF(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const std::uint64_t inverted = ~word;
    return ((inverted - ones) & word & highs) != 0;
}

/// The scan's bits, most significant first, with stuffed zero bytes taken out. A marker stops
/// the reading: zero bits follow it, and taking any of them overruns the data.
class ScanBits {
public:
    ScanBits(const std::uint8_t* data, std::size_t size) : next_(data), end_(data + size) {}

    /// At least 31 bits to take and 16 to look at.
    void ensure()
    {
        if (count_ < 32)
            refill();
    }
    std::uint64_t peek() const { return bits_; }
    void skip(int count)
    {
        bits_ <<= count;
        count_ -= count;
    }
    bool overran() const { return count_ < zeros_; }

    /// Whether only the last byte's padding is left before marker, which then follows at once;
    /// reading goes on after it.
    bool takeMarker(int marker)
    {
        if (count_ - zeros_ >= 8 || end_ - next_ < 2 || next_[0] != 0xFF || next_[1] != marker)
            return false;
        next_ += 2;
        bits_ = 0;
        count_ = 0;
        zeros_ = 0;
        stopped_ = false;
        return true;
    }

private:
    void refill()
    {
        if (!stopped_ && end_ - next_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, next_, sizeof word);
            if (!hasByteFF(word)) {
                bits_ |= __builtin_bswap64(word) >> count_;
                next_ += (63 - count_) >> 3;
                count_ |= 56;
                return;
            }
        }
        refillByBytes();
    }

    void refillByBytes()
    {
        while (count_ <= 56 && !stopped_) {
            if (next_ == end_) {
                stopped_ = true;
                break;
            }
            const std::uint8_t byte = next_[0];
            if (byte == 0xFF) {
                if (end_ - next_ < 2 || next_[1] != 0x00) {
                    stopped_ = true;
                    break;
                }
                ++next_;
            }
            ++next_;
            bits_ |= std::uint64_t(byte) << (56 - count_);
            count_ += 8;
        }
        if (stopped_) {
            zeros_ += 64 - count_;
            count_ = 64;
        }
    }

    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
    int zeros_ = 0;
    bool stopped_ = false;
};

struct BlockTables {
    const HuffmanTable* dc;
    const HuffmanTable* ac;
};

bool readBlock(ScanBits& bits, const BlockTables& tables)
{
    bits.ensure();
    Entry entry = tables.dc->decode(bits.peek());
    if (entry == 0)
        return false;
    bits.skip(entryBits(entry));
    for (int k = 1; k < kBlockSize;) {
        bits.ensure();
        entry = tables.ac->decode(bits.peek());
        if (entry == 0)
            return false;
        k += entryStep(entry);
        // The second code belongs to this block only if the first leaves room in it.
        const bool second = k < kBlockSize;
        bits.skip(second ? bothBits(entry) : entryBits(entry));
        k += second ? secondStep(entry) : 0;
    }
    return !bits.overran();
}

long divideRoundingUp(long a, long b)
{
    return (a + b - 1) / b;
}

/// The scan's units and the tables of each block in a unit, as libjpeg lays them out.
struct ScanLayout {
    long units = 0;
    int blocks = 0;
    std::array<BlockTables, kMaxBlocksInUnit> tables{};
};

class ScanTables {
public:
    const HuffmanTable* get(const jpeg_decompress_struct& info, int slot, bool dc)
    {
        if (slot < 0 || slot >= NUM_HUFF_TBLS)
            return nullptr;
        const JHUFF_TBL* source = dc ? info.dc_huff_tbl_ptrs[slot] : info.ac_huff_tbl_ptrs[slot];
        const std::size_t at = std::size_t(slot) + (dc ? 0 : NUM_HUFF_TBLS);
        if (source == nullptr || failed_[at])
            return nullptr;
        if (!built_[at]) {
            built_[at] = true;
            failed_[at] = !tables_[at].build(*source, dc);
            if (failed_[at])
                return nullptr;
        }
        return &tables_[at];
    }

private:
    std::array<HuffmanTable, 2 * NUM_HUFF_TBLS> tables_;
    std::array<bool, 2 * NUM_HUFF_TBLS> built_{};
    std::array<bool, 2 * NUM_HUFF_TBLS> failed_{};
};

/// False for a layout libjpeg refuses or this reading leaves to it: a scan of some of the
/// components, a sampling that is not a whole multiple, too many blocks in a unit.
bool layOut(const jpeg_decompress_struct& info, ScanTables& tables, ScanLayout& layout)
{
    if (info.comps_in_scan != info.num_components || info.comps_in_scan < 1 ||
        info.comps_in_scan > MAX_COMPS_IN_SCAN)
        return false;
    int maxH = 1;
    int maxV = 1;
    for (int c = 0; c < info.num_components; ++c) {
        maxH = std::max(maxH, info.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, info.comp_info[c].v_samp_factor);
    }
    const long width = long(info.image_width);
    const long height = long(info.image_height);
    for (int c = 0; c < info.comps_in_scan; ++c) {
        const jpeg_component_info* component = info.cur_comp_info[c];
        const int h = info.comps_in_scan == 1 ? 1 : component->h_samp_factor;
        const int v = info.comps_in_scan == 1 ? 1 : component->v_samp_factor;
        if (h < 1 || v < 1 || maxH % component->h_samp_factor != 0 ||
            maxV % component->v_samp_factor != 0 || layout.blocks + h * v > kMaxBlocksInUnit)
            return false;
        const BlockTables blockTables{tables.get(info, component->dc_tbl_no, true),
                                      tables.get(info, component->ac_tbl_no, false)};
        if (blockTables.dc == nullptr || blockTables.ac == nullptr)
            return false;
        for (int i = 0; i < h * v; ++i)
            layout.tables[std::size_t(layout.blocks++)] = blockTables;
    }
    if (info.comps_in_scan == 1) {
        const jpeg_component_info* component = info.cur_comp_info[0];
        layout.units = divideRoundingUp(width * component->h_samp_factor, maxH * DCTSIZE) *
                       divideRoundingUp(height * component->v_samp_factor, maxV * DCTSIZE);
    } else {
        layout.units =
            divideRoundingUp(width, maxH * DCTSIZE) * divideRoundingUp(height, maxV * DCTSIZE);
    }
    return true;
}

/// A scan of every coefficient in one pass, as libjpeg expects of a sequential file; it warns
/// of any other.
bool sequentialScan(const jpeg_decompress_struct& info)
{
    return info.Ss == 0 && info.Se == kBlockSize - 1 && info.Ah == 0 && info.Al == 0;
}

/// Colours libjpeg turns into those asked for.
bool convertible(const jpeg_decompress_struct& info)
{
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        return info.num_components == 1 &&
               (info.out_color_space == JCS_GRAYSCALE || info.out_color_space == JCS_RGB);
    case JCS_YCbCr:
    case JCS_RGB:
        return info.num_components == 3 && info.out_color_space == JCS_RGB;
    case JCS_CMYK:
    case JCS_YCCK:
        return info.num_components == 4 && info.out_color_space == JCS_CMYK;
    default:
        return false;
    }
}

bool quantizedByDefinedTables(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.num_components; ++c) {
        const int table = info.comp_info[c].quant_tbl_no;
        if (table < 0 || table >= NUM_QUANT_TBLS || info.quant_tbl_ptrs[table] == nullptr)
            return false;
    }
    return true;
}

} // namespace

bool scanDecodesCleanly(const jpeg_decompress_struct& info)
{
    if (info.progressive_mode || info.arith_code || info.data_precision != 8 ||
        info.unread_marker != 0 || info.src == nullptr || !sequentialScan(info) ||
        !convertible(info) || !quantizedByDefinedTables(info))
        return false;
    ScanTables tables;
    ScanLayout layout;
    if (!layOut(info, tables, layout))
        return false;
    ScanBits bits(info.src->next_input_byte, info.src->bytes_in_buffer);
    const long interval = long(info.restart_interval);
    long untilRestart = interval;
    int restart = 0;
    for (long unit = 0; unit < layout.units; ++unit) {
        if (interval != 0 && untilRestart-- == 0) {
            if (!bits.takeMarker(JPEG_RST0 + restart))
                return false;
            restart = (restart + 1) & 7;
            untilRestart = interval - 1;
        }
        for (int block = 0; block < layout.blocks; ++block)
            if (!readBlock(bits, layout.tables[std::size_t(block)]))
                return false;
    }
    return bits.takeMarker(JPEG_EOI);
}

} // namespace vornel::detail
