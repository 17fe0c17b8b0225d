#pragma once

// Write: a deflate encoder made for PNG rows after the Sub filter, whose bytes are mostly long
// runs (flat colour turns into zeros) broken by short stretches of detail that often repeat the
// row above.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vornel::detail {

/// Compresses runs of rows into deflate blocks. One per thread; its tables are reused from one
/// call to the next.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    /// The most bytes compress() writes for size bytes of input.
    static std::size_t bound(std::size_t size) noexcept;

    /// Compresses data, rowBytes to a row (the row above is the likeliest repeat), into out,
    /// which holds at least bound(data.size()) bytes, and gives the bytes written. With last,
    /// the stream ends there (its last block final); otherwise it ends with an empty stored
    /// block that is not final, on a byte boundary, so that another run's blocks may follow.
    /// Throws Crew::Stopped at the end of a block once stop is set.
    std::size_t compress(std::span<const std::uint8_t> data, std::size_t rowBytes, bool last,
                         std::uint8_t* out, const std::atomic<bool>* stop = nullptr);

    /// The hash chains and the block being gathered.
    struct Tables;

private:
    std::unique_ptr<Tables> tables_;
};

/// Code lengths of at most maxBits bits (at most 15) for the frequencies of up to 288 symbols,
/// into lengths (as many): Huffman's where they fit, else the longest cut down and shorter ones
/// lengthened until the code is complete again. Every symbol with a frequency gets a length,
/// and at least two symbols do, so that the code is complete, as inflaters want it.
void codeLengths(std::span<const std::uint32_t> frequencies, int maxBits,
                 std::span<std::uint8_t> lengths);

} // namespace vornel::detail
