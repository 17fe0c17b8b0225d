#pragma once

// Write: rows filtered with the PNG Sub filter and compressed into one zlib stream, in segments
// on several threads at once when a crew lends them.

#include "shared/Crew.h"
#include "vornel/Spread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vornel::detail {

/// A run of bytes to be written after the one before it.
using BytePiece = std::span<const std::uint8_t>;

/// A zlib stream and the room it is made in, kept and reused from one stream to the next.
class ZlibStream {
public:
    /// The stream in pieces to be written one after the other: where segments compressed apart
    /// end, the next begins in a piece of its own rather than being moved up behind it.
    std::span<const BytePiece> pieces() const noexcept { return pieces_; }
    /// The bytes of every piece.
    std::size_t size() const noexcept;

private:
    friend bool compressRows(SpreadBuffer&, std::size_t, Crew*, ZlibStream&, const std::string&,
                             const ComposeProgress*);

    bool compress(SpreadBuffer& pixels, std::size_t segments, Crew* crew,
                  const ComposeProgress* rowsFrom, const std::string& file);
    /// Room for at least bytes; left uninitialised, so that only what is written takes memory.
    std::uint8_t* roomFor(std::size_t bytes);

    std::unique_ptr<std::uint8_t[]> room_;
    std::size_t capacity_ = 0;
    std::vector<BytePiece> pieces_;
};

/// How many segments the rows of pixels are compressed in: one for every few MiB, by their size
/// alone, so that the stream is the same bytes on any number of threads, and many threads, or
/// a few that end their own work early, share one picture's.
std::size_t segmentsFor(const SpreadBuffer& pixels) noexcept;

/// Filters every row of pixels with the PNG Sub filter in place (each row's spare byte takes
/// its filter type) and compresses the whole buffer into out: one zlib stream whose header
/// declares the best compression (78 DA). With more than one segment the rows are cut into that
/// many runs of whole rows (at most one per row), each filtered and compressed on its own, on
/// crew when there is one; every run but the last ends with an empty stored block that is not
/// final, so that the runs, written one after the other, join on byte boundaries into one
/// stream, whose Adler-32 is combined from theirs. With rowsFrom, each run of rows waits until
/// composing has made them final; false when composing fails, out then holding nothing. Throws
/// Error(WriteFailed) naming file.
bool compressRows(SpreadBuffer& pixels, std::size_t segments, Crew* crew, ZlibStream& out,
                  const std::string& file, const ComposeProgress* rowsFrom = nullptr);

} // namespace vornel::detail
