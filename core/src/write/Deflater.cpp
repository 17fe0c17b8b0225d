// Write: a deflate encoder made for PNG rows after the Sub filter, whose bytes are mostly long
// runs (flat colour turns into zeros) broken by short stretches of detail that often repeat the
// row above.

#include "write/Deflater.h"

#include "shared/Crew.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace vornel::detail {
namespace {

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
/// Positions inside a longer run of one byte are not hashed: a run of zeros would otherwise
/// fill the chains with copies of itself, and the byte before finds such runs anyway.
constexpr std::size_t kHashedRun = 32;
constexpr int kChainDepth = 32;
/// A match this long ends the search along the chain.
constexpr std::size_t kGoodMatch = 64;
constexpr int kHashBits = 16;
constexpr std::size_t kBlockSymbols = std::size_t{1} << 15;
constexpr std::size_t kMaxStored = 65535;

constexpr std::size_t kLitLenSymbols = 286;
constexpr std::size_t kDistanceSymbols = 30;
constexpr std::size_t kCodeLengthSymbols = 19;
constexpr unsigned kEndOfBlock = 256;
constexpr int kMaxBits = 15;
constexpr int kMaxCodeLengthBits = 7;
constexpr std::size_t kMaxSymbols = 288;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

/// The length code (0 for 257) of every match length.
constexpr std::array<std::uint8_t, kMaxMatch + 1> kLengthCode = [] {
    std::array<std::uint8_t, kMaxMatch + 1> codes{};
    for (std::size_t code = 0; code < kLengthBase.size(); ++code) {
        const std::size_t end =
            code + 1 < kLengthBase.size() ? kLengthBase[code + 1] : kMaxMatch + 1;
        for (std::size_t length = kLengthBase[code]; length < end; ++length)
            codes[length] = std::uint8_t(code);
    }
    return codes;
}();

struct DistanceCode {
    unsigned symbol;
    int extraBits;
    std::uint32_t extra;
};

DistanceCode distanceCode(std::size_t distance) noexcept
{
    const auto x = std::uint32_t(distance - 1);
    if (x < 4)
        return {x, 0, 0};
    const int top = std::bit_width(x) - 1;
    return {unsigned(2 * top) + ((x >> (top - 1)) & 1u), top - 1,
            x & ((std::uint32_t{1} << (top - 1)) - 1)};
}

std::uint32_t load24(const std::uint8_t* at) noexcept
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16;
}

/// How many bytes from a equal those from b, up to limit.
std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) noexcept
{
    std::size_t length = 0;
    while (length + 8 <= limit) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (const std::uint64_t differ = x ^ y) {
            if constexpr (std::endian::native == std::endian::little)
                return length + std::size_t(std::countr_zero(differ)) / 8;
            else
                return length + std::size_t(std::countl_zero(differ)) / 8;
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length])
        ++length;
    return length;
}

/// Writes bits from the first bit of each byte on, as deflate reads them.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : start_(out), out_(out) {}

    /// Appends the count (at most 32) low bits of bits.
    void put(std::uint32_t bits, int count) noexcept
    {
        pending_ |= std::uint64_t(bits) << pendingCount_;
        pendingCount_ += count;
        if (pendingCount_ >= 32) {
            for (int i = 0; i < 4; ++i)
                *out_++ = std::uint8_t(pending_ >> (8 * i));
            pending_ >>= 32;
            pendingCount_ -= 32;
        }
    }
    /// Fills the last byte with zeros.
    void toByteBoundary() noexcept
    {
        while (pendingCount_ > 0) {
            *out_++ = std::uint8_t(pending_);
            pending_ >>= 8;
            pendingCount_ -= 8;
        }
        pending_ = 0;
        pendingCount_ = 0;
    }
    /// Appends bytes as they are; on a byte boundary.
    void putBytes(const std::uint8_t* bytes, std::size_t count) noexcept
    {
        std::memcpy(out_, bytes, count);
        out_ += count;
    }
    std::size_t bytesWritten() const noexcept { return std::size_t(out_ - start_); }

private:
    std::uint8_t* start_;
    std::uint8_t* out_;
    std::uint64_t pending_ = 0;
    int pendingCount_ = 0;
};

/// Turns frequencies in increasing order into Huffman code lengths, in place (the
/// minimum-redundancy algorithm of Moffat and Katajainen): the tree's internal nodes are
/// made in the array's front as the leaves are taken from its back.
void huffmanDepths(std::uint32_t* a, std::size_t n)
{
    if (n == 1) {
        a[0] = 1;
        return;
    }
    a[0] += a[1];
    std::size_t root = 0;
    std::size_t leaf = 2;
    for (std::size_t next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = std::uint32_t(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = std::uint32_t(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    a[n - 2] = 0;
    for (std::size_t next = n - 2; next-- > 0;)
        a[next] = a[a[next]] + 1;
    std::size_t available = 1;
    std::size_t used = 0;
    std::uint32_t depth = 0;
    std::ptrdiff_t internal = std::ptrdiff_t(n) - 2;
    std::ptrdiff_t next = std::ptrdiff_t(n) - 1;
    while (available > 0) {
        while (internal >= 0 && a[internal] == depth) {
            ++used;
            --internal;
        }
        while (available > used) {
            a[next--] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

/// Moves the codes longer than maxBits to maxBits, then lengthens shorter ones until the
/// code is complete again (Kraft's sum exactly one).
void limitLengths(std::array<std::uint32_t, kMaxBits + 2>& perLength, int maxBits)
{
    const auto max = std::size_t(maxBits);
    std::uint64_t total = 0;
    for (std::size_t length = 1; length <= max; ++length)
        total += std::uint64_t(perLength[length]) << (max - length);
    while (total > (std::uint64_t{1} << max)) {
        --perLength[max];
        for (std::size_t length = max - 1; length > 0; --length) {
            if (perLength[length] != 0) {
                --perLength[length];
                perLength[length + 1] += 2;
                break;
            }
        }
        --total;
    }
}

/// A Huffman code: each symbol's length and its code, bits reversed for writing.
template <std::size_t N> struct Code {
    std::array<std::uint8_t, N> lengths{};
    std::array<std::uint16_t, N> codes{};

    void put(BitWriter& bits, std::size_t symbol) const noexcept
    {
        bits.put(codes[symbol], lengths[symbol]);
    }

    /// The canonical codes of the lengths.
    void assignCodes() noexcept
    {
        std::array<std::uint16_t, kMaxBits + 2> next{};
        std::array<std::uint16_t, kMaxBits + 1> perLength{};
        for (const std::uint8_t length : lengths)
            ++perLength[length];
        perLength[0] = 0;
        for (int bits = 1; bits <= kMaxBits; ++bits)
            next[std::size_t(bits) + 1] =
                std::uint16_t((next[std::size_t(bits)] + perLength[std::size_t(bits)]) << 1);
        for (std::size_t s = 0; s < N; ++s) {
            const int length = lengths[s];
            if (length == 0)
                continue;
            const std::uint32_t code = next[std::size_t(length)]++;
            std::uint32_t reversed = 0;
            for (int bit = 0; bit < length; ++bit)
                reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
            codes[s] = std::uint16_t(reversed);
        }
    }

    /// Optimal lengths of at most maxBits for the frequencies, and their codes.
    void build(const std::array<std::uint32_t, N>& frequencies, int maxBits)
    {
        codeLengths(frequencies, maxBits, lengths);
        assignCodes();
    }
};

/// A literal (distance 0) or a match.
struct Symbol {
    std::uint16_t value; ///< the literal byte or the match's length
    std::uint16_t distance;
};

} // namespace

struct Deflater::Tables {
    std::array<std::int32_t, std::size_t{1} << kHashBits> head;
    std::array<std::int32_t, kWindow> previous;
    std::vector<Symbol> symbols;
    std::array<std::uint32_t, kLitLenSymbols> litLenFrequencies{};
    std::array<std::uint32_t, kDistanceSymbols> distanceFrequencies{};
    Code<kLitLenSymbols> litLen;
    Code<kDistanceSymbols> distance;
    Code<kCodeLengthSymbols> codeLength;
};

namespace {

struct Match {
    std::size_t length = 0;
    std::size_t distance = 0;
};

std::uint32_t hash(const std::uint8_t* at) noexcept
{
    return (load24(at) * 0x9E3779B1u) >> (32 - kHashBits);
}

/// The code lengths of both codes as deflate's header sends them: runs of zeros and repeats
/// shortened to the symbols 16, 17 and 18 with their extra bits.
struct HeaderLengths {
    struct Item {
        std::uint8_t symbol;
        std::uint8_t extra;
    };
    std::array<Item, kLitLenSymbols + kDistanceSymbols> items;
    std::size_t count = 0;
    std::array<std::uint32_t, kCodeLengthSymbols> frequencies{};

    void add(std::uint8_t symbol, std::uint8_t extra = 0)
    {
        items[count++] = {symbol, extra};
        ++frequencies[symbol];
    }

    void encode(const std::uint8_t* lengths, std::size_t total)
    {
        for (std::size_t i = 0; i < total;) {
            const std::uint8_t value = lengths[i];
            std::size_t run = 1;
            while (i + run < total && lengths[i + run] == value)
                ++run;
            i += run;
            if (value == 0) {
                for (; run >= 11; run -= std::min<std::size_t>(run, 138))
                    add(18, std::uint8_t(std::min<std::size_t>(run, 138) - 11));
                if (run >= 3) {
                    add(17, std::uint8_t(run - 3));
                    run = 0;
                }
            } else {
                add(value);
                --run;
                for (; run >= 3; run -= std::min<std::size_t>(run, 6))
                    add(16, std::uint8_t(std::min<std::size_t>(run, 6) - 3));
            }
            for (; run > 0; --run)
                add(value);
        }
    }
};

int extraBitsOfCodeLengthSymbol(std::uint8_t symbol) noexcept
{
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

/// Writes the matches and literals of one block and its end.
template <typename LitLen, typename Dist>
void putSymbols(BitWriter& bits, const std::vector<Symbol>& symbols, const LitLen& litLen,
                const Dist& distance)
{
    for (const Symbol& symbol : symbols) {
        if (symbol.distance == 0) {
            litLen.put(bits, symbol.value);
            continue;
        }
        const std::size_t code = kLengthCode[symbol.value];
        litLen.put(bits, 257 + code);
        if (kLengthExtra[code] != 0)
            bits.put(symbol.value - kLengthBase[code], kLengthExtra[code]);
        const DistanceCode d = distanceCode(symbol.distance);
        distance.put(bits, d.symbol);
        if (d.extraBits != 0)
            bits.put(d.extra, d.extraBits);
    }
    litLen.put(bits, kEndOfBlock);
}

/// The fixed codes of deflate's block type 1.
struct FixedCodes {
    Code<288> litLen;
    Code<kDistanceSymbols> distance;

    FixedCodes()
    {
        std::fill(litLen.lengths.begin(), litLen.lengths.begin() + 144, 8);
        std::fill(litLen.lengths.begin() + 144, litLen.lengths.begin() + 256, 9);
        std::fill(litLen.lengths.begin() + 256, litLen.lengths.begin() + 280, 7);
        std::fill(litLen.lengths.begin() + 280, litLen.lengths.end(), 8);
        litLen.assignCodes();
        distance.lengths.fill(5);
        distance.assignCodes();
    }
};

const FixedCodes& fixedCodes()
{
    static const FixedCodes codes;
    return codes;
}

/// Bits the matches and literals take in codes of these lengths, their extra bits included.
template <typename LitLenLengths, typename DistanceLengths>
std::uint64_t symbolBits(const std::array<std::uint32_t, kLitLenSymbols>& litLenFrequencies,
                         const std::array<std::uint32_t, kDistanceSymbols>& distanceFrequencies,
                         const LitLenLengths& litLenLengths, const DistanceLengths& distanceLengths)
{
    std::uint64_t bits = 0;
    for (std::size_t s = 0; s < kLitLenSymbols; ++s) {
        const unsigned extra = s > kEndOfBlock ? kLengthExtra[s - 257] : 0;
        bits += std::uint64_t(litLenFrequencies[s]) * (litLenLengths[s] + extra);
    }
    for (std::size_t s = 0; s < kDistanceSymbols; ++s) {
        const unsigned extra = s < 4 ? 0 : unsigned(s / 2 - 1);
        bits += std::uint64_t(distanceFrequencies[s]) * (distanceLengths[s] + extra);
    }
    return bits;
}

/// One call's state: the input, where it stands, and the block being gathered.
class Encoder {
public:
    Encoder(Deflater::Tables& tables, std::span<const std::uint8_t> data, std::size_t rowBytes,
            std::uint8_t* out, const std::atomic<bool>* stop)
        : t_(tables), data_(data.data()), size_(data.size()),
          rowDistance_(rowBytes <= kWindow ? rowBytes : 0), bits_(out), stop_(stop)
    {
        t_.head.fill(-1);
        t_.symbols.clear();
        t_.symbols.reserve(kBlockSymbols);
        t_.litLenFrequencies.fill(0);
        t_.distanceFrequencies.fill(0);
    }

    std::size_t run(bool last)
    {
        std::size_t p = 0;
        Match pending;
        while (p < size_) {
            const Match found = longestMatch(p);
            if (pending.length != 0) {
                if (found.length > pending.length) {
                    literal(data_[p - 1]);
                    pending = found;
                    ++p;
                    continue;
                }
                p = match(p - 1, pending, p + 1);
                pending = {};
                continue;
            }
            if (found.length == 0) {
                literal(data_[p++]);
                continue;
            }
            if (found.length == kMaxMatch) {
                p = match(p, found, p + 1);
                continue;
            }
            pending = found;
            ++p;
        }
        endBlock(last);
        if (!last) {
            // An empty stored block that is not final: three bits, the byte boundary, and a
            // length of zero with its complement.
            bits_.put(0, 3);
            bits_.toByteBoundary();
            static constexpr std::uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
            bits_.putBytes(kEmptyStored, sizeof kEmptyStored);
        }
        bits_.toByteBoundary();
        return bits_.bytesWritten();
    }

private:
    void insert(std::size_t at) noexcept
    {
        if (at + kMinMatch > size_)
            return;
        std::int32_t& head = t_.head[hash(data_ + at)];
        t_.previous[at & (kWindow - 1)] = head;
        head = std::int32_t(at);
    }

    /// The longest match for the bytes at p (length 0 when none is worth it); hashes p.
    Match longestMatch(std::size_t p) noexcept
    {
        Match best;
        const std::size_t limit = std::min(kMaxMatch, size_ - p);
        if (limit < kMinMatch)
            return best;
        const std::uint8_t* here = data_ + p;
        if (p >= 1)
            best = {matchLength(here, here - 1, limit), 1};
        if (rowDistance_ != 0 && p >= rowDistance_ && best.length < limit) {
            const std::size_t length = matchLength(here, here - rowDistance_, limit);
            if (length > best.length)
                best = {length, rowDistance_};
        }
        if (best.length < limit) {
            const std::uint32_t first = load24(here);
            std::int32_t candidate = t_.head[hash(here)];
            for (int depth = kChainDepth; candidate >= 0 && depth > 0; --depth) {
                const std::size_t distance = p - std::size_t(candidate);
                if (distance > kWindow)
                    break;
                const std::uint8_t* there = data_ + candidate;
                if (there[best.length] == here[best.length] && load24(there) == first) {
                    const std::size_t length = matchLength(here, there, limit);
                    if (length > best.length) {
                        best = {length, distance};
                        if (length == limit || length >= kGoodMatch)
                            break;
                    }
                }
                candidate = t_.previous[std::size_t(candidate) & (kWindow - 1)];
            }
        }
        insert(p);
        return best.length >= kMinMatch ? best : Match{};
    }

    void literal(std::uint8_t byte)
    {
        t_.symbols.push_back({byte, 0});
        ++t_.litLenFrequencies[byte];
        ++gathered_;
        if (t_.symbols.size() == kBlockSymbols)
            endBlock(false);
    }

    /// Takes the match at start and hashes its positions from hashed on, unless it is a long
    /// run. Gives where it ends.
    std::size_t match(std::size_t start, const Match& found, std::size_t hashed)
    {
        t_.symbols.push_back({std::uint16_t(found.length), std::uint16_t(found.distance)});
        ++t_.litLenFrequencies[257 + kLengthCode[found.length]];
        ++t_.distanceFrequencies[distanceCode(found.distance).symbol];
        gathered_ += found.length;
        const std::size_t end = start + found.length;
        if (found.distance != 1 || found.length <= kHashedRun)
            for (std::size_t at = hashed; at < end; ++at)
                insert(at);
        if (t_.symbols.size() == kBlockSymbols)
            endBlock(false);
        return end;
    }

    /// Writes the gathered symbols as one block, in whichever form is smallest.
    void endBlock(bool final)
    {
        // Between blocks, a stopped run gives up a stream that nobody will read.
        if (stop_ && stop_->load(std::memory_order_relaxed))
            throw Crew::Stopped{};
        t_.litLenFrequencies[kEndOfBlock] = 1;
        t_.litLen.build(t_.litLenFrequencies, kMaxBits);
        t_.distance.build(t_.distanceFrequencies, kMaxBits);

        std::size_t litLenCount = kLitLenSymbols;
        while (litLenCount > 257 && t_.litLen.lengths[litLenCount - 1] == 0)
            --litLenCount;
        std::size_t distanceCount = kDistanceSymbols;
        while (distanceCount > 1 && t_.distance.lengths[distanceCount - 1] == 0)
            --distanceCount;
        std::array<std::uint8_t, kLitLenSymbols + kDistanceSymbols> lengths;
        std::copy_n(t_.litLen.lengths.begin(), litLenCount, lengths.begin());
        std::copy_n(t_.distance.lengths.begin(), distanceCount,
                    lengths.begin() + std::ptrdiff_t(litLenCount));
        HeaderLengths header;
        header.encode(lengths.data(), litLenCount + distanceCount);
        t_.codeLength.build(header.frequencies, kMaxCodeLengthBits);
        std::size_t codeLengthCount = kCodeLengthSymbols;
        while (codeLengthCount > 4 &&
               t_.codeLength.lengths[kCodeLengthOrder[codeLengthCount - 1]] == 0)
            --codeLengthCount;

        std::uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * codeLengthCount;
        for (std::size_t i = 0; i < header.count; ++i)
            dynamicBits += t_.codeLength.lengths[header.items[i].symbol] +
                           std::uint64_t(extraBitsOfCodeLengthSymbol(header.items[i].symbol));
        dynamicBits += symbolBits(t_.litLenFrequencies, t_.distanceFrequencies, t_.litLen.lengths,
                                  t_.distance.lengths);
        const FixedCodes& fixed = fixedCodes();
        const std::uint64_t fixedBits =
            3 + symbolBits(t_.litLenFrequencies, t_.distanceFrequencies, fixed.litLen.lengths,
                           fixed.distance.lengths);
        const std::size_t chunks =
            std::max<std::size_t>(1, (gathered_ + kMaxStored - 1) / kMaxStored);
        const std::uint64_t storedBits = 8 * std::uint64_t(gathered_) + 42 * std::uint64_t(chunks);

        if (storedBits < std::min(dynamicBits, fixedBits)) {
            putStored(final);
        } else if (fixedBits <= dynamicBits) {
            bits_.put(final ? 1u : 0u, 1);
            bits_.put(1, 2);
            putSymbols(bits_, t_.symbols, fixed.litLen, fixed.distance);
        } else {
            bits_.put(final ? 1u : 0u, 1);
            bits_.put(2, 2);
            bits_.put(std::uint32_t(litLenCount - 257), 5);
            bits_.put(std::uint32_t(distanceCount - 1), 5);
            bits_.put(std::uint32_t(codeLengthCount - 4), 4);
            for (std::size_t i = 0; i < codeLengthCount; ++i)
                bits_.put(t_.codeLength.lengths[kCodeLengthOrder[i]], 3);
            for (std::size_t i = 0; i < header.count; ++i) {
                const auto& item = header.items[i];
                t_.codeLength.put(bits_, item.symbol);
                if (const int extra = extraBitsOfCodeLengthSymbol(item.symbol))
                    bits_.put(item.extra, extra);
            }
            putSymbols(bits_, t_.symbols, t_.litLen, t_.distance);
        }
        blockStart_ += gathered_;
        gathered_ = 0;
        t_.symbols.clear();
        t_.litLenFrequencies.fill(0);
        t_.distanceFrequencies.fill(0);
    }

    /// The block's bytes as they are, in stored blocks of at most 65535 bytes.
    void putStored(bool final)
    {
        std::size_t at = blockStart_;
        const std::size_t end = blockStart_ + gathered_;
        do {
            const std::size_t length = std::min(kMaxStored, end - at);
            const bool lastChunk = at + length == end;
            bits_.put(final && lastChunk ? 1u : 0u, 1);
            bits_.put(0, 2);
            bits_.toByteBoundary();
            const std::uint8_t lengths[4] = {std::uint8_t(length), std::uint8_t(length >> 8),
                                             std::uint8_t(~length), std::uint8_t(~length >> 8)};
            bits_.putBytes(lengths, 4);
            bits_.putBytes(data_ + at, length);
            at += length;
        } while (at < end);
    }

    Deflater::Tables& t_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t rowDistance_;
    BitWriter bits_;
    const std::atomic<bool>* stop_;
    std::size_t blockStart_ = 0; ///< where the block being gathered begins in the input
    std::size_t gathered_ = 0;   ///< input bytes its symbols stand for
};

} // namespace

void codeLengths(std::span<const std::uint32_t> frequencies, int maxBits,
                 std::span<std::uint8_t> lengths)
{
    struct Leaf {
        std::uint32_t frequency;
        std::uint16_t symbol;
    };
    std::array<Leaf, kMaxSymbols> leaves;
    std::size_t count = 0;
    for (std::size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0)
            leaves[count++] = {frequencies[s], std::uint16_t(s)};
    for (std::size_t s = 0; count < 2; ++s)
        if (frequencies[s] == 0)
            leaves[count++] = {0, std::uint16_t(s)};
    std::sort(
        leaves.begin(), leaves.begin() + std::ptrdiff_t(count), [](const Leaf& a, const Leaf& b) {
            return a.frequency != b.frequency ? a.frequency < b.frequency : a.symbol < b.symbol;
        });
    std::array<std::uint32_t, kMaxSymbols> depths;
    for (std::size_t i = 0; i < count; ++i)
        depths[i] = leaves[i].frequency;
    huffmanDepths(depths.data(), count);
    std::array<std::uint32_t, kMaxBits + 2> perLength{};
    for (std::size_t i = 0; i < count; ++i)
        ++perLength[std::min<std::size_t>(depths[i], std::size_t(maxBits))];
    limitLengths(perLength, maxBits);
    std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
    // The rarest symbols take the longest codes.
    std::size_t next = 0;
    for (int length = maxBits; length >= 1; --length)
        for (std::uint32_t k = 0; k < perLength[std::size_t(length)]; ++k)
            lengths[leaves[next++].symbol] = std::uint8_t(length);
}

Deflater::Deflater() : tables_(std::make_unique<Tables>()) {}
Deflater::~Deflater() = default;

std::size_t Deflater::bound(std::size_t size) noexcept
{
    // Every block is at worst stored: 42 bits of headers for each 65535 bytes and each block,
    // whose symbols stand for at least a byte each; then the empty stored block.
    const std::size_t chunks = size / kMaxStored + size / kBlockSymbols + 2;
    return size + 6 * chunks + 8;
}

std::size_t Deflater::compress(std::span<const std::uint8_t> data, std::size_t rowBytes, bool last,
                               std::uint8_t* out, const std::atomic<bool>* stop)
{
    return Encoder(*tables_, data, rowBytes, out, stop).run(last);
}

} // namespace vornel::detail
