#pragma once

// Run: a JPEG spread made a strip of rows at a time, its pages read into a few strips while
// the strips before them are encoded, by the thread that took the spread and any threads that
// have nothing else to do.

#include "compose/Composer.h"
#include "shared/Crew.h"
#include "write/Encoders.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace vornel::detail {

/// The strips of one spread in the making: each strip's left part and right part are composed,
/// then the strip is encoded, each step in order from the top. A thread takes whichever step is
/// free, the encoding first, so that one thread alone encodes each strip as soon as it has made
/// it, in the same memory, and up to three work at once: one on each page and one encoding.
class StripWork {
public:
    /// Strips of rows rows each, the last one shorter; ring holds ringStrips of them, begun and
    /// not yet encoded, at least one.
    StripWork(SpreadStrips& strips, JpegStripEncoder& encoder, SpreadBuffer& ring, int rows,
              std::size_t ringStrips, const Crew& crew);

    /// Takes steps until every strip is encoded, the work fails or the crew is stopped; throws
    /// the failure (Crew::Stopped for a stop).
    void work();

private:
    /// A step: composing the left or right part of the next strip, or encoding one.
    enum class Step { Left, Right, Encode, None, Done };

    Step next() const;
    bool mayCompose(std::size_t part) const;
    /// Takes the ring's slot of the strip a part begins, where it is the first part begun.
    std::size_t slotFor(std::size_t strip);
    void take(Step step, std::size_t strip, std::size_t slot);
    [[noreturn]] void fail(std::unique_lock<std::mutex>& lock);

    SpreadStrips& strips_;
    JpegStripEncoder& encoder_;
    SpreadBuffer& ring_;
    const Crew& crew_;
    int rows_;
    std::size_t ringStrips_;
    int height_;
    std::size_t count_;
    /// Whether the two parts of a strip may be composed at once; else one step makes both.
    bool apart_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t begun_ = 0;                 ///< strips given a slot of the ring
    std::array<std::size_t, 2> composed_{}; ///< strips whose left, right part is made
    std::size_t encoded_ = 0;
    std::array<bool, 3> busy_{}; ///< a thread is composing a left, right part, encoding
    /// The ring's slot of each strip begun and not yet encoded, by strip modulo the ring's
    /// strips; the slots free, the one freed last at the back.
    std::vector<std::size_t> slotOf_;
    std::vector<std::size_t> free_;
    std::exception_ptr failure_;
};

/// Makes the spread of strips and encodes it, on this thread and on those the crew lends.
void encodeInStrips(SpreadStrips& strips, JpegStripEncoder& encoder, SpreadBuffer& ring,
                    Crew& crew);

} // namespace vornel::detail
