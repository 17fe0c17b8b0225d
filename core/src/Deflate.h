#pragma once

// Write: rows filtered with the PNG Sub filter and compressed into one zlib stream, in segments
// on several threads at once when a crew lends them.

#include "Crew.h"
#include "vornel/Spread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vornel::detail {

/// A zlib stream and the room it is made in, kept and reused from one stream to the next.
class ZlibStream {
public:
    std::span<const std::uint8_t> bytes() const noexcept { return {room_.get(), size_}; }

private:
    friend bool compressRows(SpreadBuffer&, std::size_t, Crew*, ZlibStream&, const std::string&,
                             const ComposeProgress*);

    bool compress(SpreadBuffer& pixels, std::size_t segments, Crew* crew,
                  const ComposeProgress* rowsFrom, const std::string& file);
    /// Room for at least bytes; left uninitialised, so that only what is written takes memory.
    std::uint8_t* roomFor(std::size_t bytes);

    std::unique_ptr<std::uint8_t[]> room_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

/// How many segments the rows of pixels are compressed in when threads may work on them: one
/// for one thread, else a few per thread, so that a thread finishing early takes another, each
/// segment at least a few MiB.
std::size_t segmentsFor(const SpreadBuffer& pixels, unsigned threads) noexcept;

/// Filters every row of pixels with the PNG Sub filter in place (each row's spare byte takes
/// its filter type) and compresses the whole buffer into out: one zlib stream whose header
/// declares the best compression (78 DA). With more than one segment the rows are cut into that
/// many runs of whole rows (at most one per row), each filtered and compressed on its own, on
/// crew when there is one; every run but the last ends with an empty stored block that is not
/// final, so that the runs join on byte boundaries into one stream, whose Adler-32 is combined
/// from theirs. With rowsFrom, each run of rows waits until composing has made them final;
/// false when composing fails, out then holding nothing. Throws Error(WriteFailed) naming file.
bool compressRows(SpreadBuffer& pixels, std::size_t segments, Crew* crew, ZlibStream& out,
                  const std::string& file, const ComposeProgress* rowsFrom = nullptr);

} // namespace vornel::detail
