#pragma once

// Run: a JPEG spread made a strip of rows at a time, its pages read into a few strips while
// the strips before them are encoded, by the thread that took the spread and any one thread
// that has nothing else to do.

#include "compose/Composer.h"
#include "shared/Crew.h"
#include "write/Encoders.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace vornel::detail {

/// The strips of one spread in the making: each is composed, then encoded, both in order from
/// the top; a thread takes whichever step is free, the encoding first, so that one thread alone
/// encodes each strip as soon as it has made it, in the same memory, and two make and encode at
/// once.
class StripWork {
public:
    /// Strips of rows rows each, the last one shorter; ring holds ringStrips of them, made and
    /// not yet encoded, at least one.
    StripWork(SpreadStrips& strips, JpegStripEncoder& encoder, SpreadBuffer& ring, int rows,
              std::size_t ringStrips, const Crew& crew);

    /// Takes steps until every strip is encoded, the work fails or the crew is stopped; throws
    /// the failure (Crew::Stopped for a stop).
    void work();

private:
    enum class Step { None, Compose, Encode, Done };
    Step next() const;
    void fail(std::unique_lock<std::mutex>& lock);

    SpreadStrips& strips_;
    JpegStripEncoder& encoder_;
    SpreadBuffer& ring_;
    const Crew& crew_;
    int rows_;
    std::size_t ringStrips_;
    int width_;
    int height_;
    std::size_t count_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t composed_ = 0;
    std::size_t encoded_ = 0;
    bool composing_ = false;
    bool encoding_ = false;
    /// The ring's slot of each strip made and not yet encoded, by strip modulo the ring's
    /// strips; the slots free, the one freed last at the back.
    std::vector<std::size_t> slotOf_;
    std::vector<std::size_t> free_;
    std::exception_ptr failure_;
};

/// Makes the spread of strips and encodes it, on this thread and, where the crew lends one,
/// one more.
void encodeInStrips(SpreadStrips& strips, JpegStripEncoder& encoder, SpreadBuffer& ring,
                    Crew& crew);

} // namespace vornel::detail
