// Run: a JPEG spread made a strip of rows at a time, composing and encoding its strips on one
// thread or two.

#include "run/InStrips.h"

#include <algorithm>

namespace vornel::detail {
namespace {

/// Half a row of JPEG blocks: small enough to stay in the cache of the thread that made it
/// beside what the decoders and the compressor hold, large enough that two threads hand few
/// strips a spread to each other.
constexpr int kStripRows = 8;
/// Strips made ahead of the encoding: enough for two threads to take turns without waiting.
constexpr std::size_t kRingStrips = 4;

bool stopped(const Crew& crew)
{
    return crew.stop() && crew.stop()->load();
}

} // namespace

StripWork::StripWork(SpreadStrips& strips, JpegStripEncoder& encoder, SpreadBuffer& ring, int rows,
                     std::size_t ringStrips, const Crew& crew)
    : strips_(strips), encoder_(encoder), ring_(ring), crew_(crew), rows_(rows),
      ringStrips_(ringStrips), width_(strips.layout().geometry.width),
      height_(strips.layout().geometry.height), count_(std::size_t((height_ + rows - 1) / rows)),
      slotOf_(ringStrips)
{
    // The slot freed last is taken first, so that one thread alone uses one slot, in its cache.
    for (std::size_t slot = ringStrips; slot-- > 0;)
        free_.push_back(slot);
}

StripWork::Step StripWork::next() const
{
    if (encoded_ == count_)
        return Step::Done;
    if (!encoding_ && encoded_ < composed_)
        return Step::Encode;
    if (!composing_ && composed_ < count_ && composed_ - encoded_ < ringStrips_)
        return Step::Compose;
    return Step::None;
}

void StripWork::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (failure_)
            return;
        const Step step = next();
        if (step == Step::Done)
            return;
        if (step == Step::None) {
            changed_.wait(lock);
            continue;
        }
        const bool encoding = step == Step::Encode;
        bool& busy = encoding ? encoding_ : composing_;
        const std::size_t strip = encoding ? encoded_ : composed_;
        std::size_t& slot = slotOf_[strip % ringStrips_];
        if (!encoding) {
            slot = free_.back();
            free_.pop_back();
        }
        busy = true;
        lock.unlock();
        try {
            if (stopped(crew_))
                throw Crew::Stopped{};
            const int first = int(strip) * rows_;
            const int rows = std::min(rows_, height_ - first);
            const int at = int(slot) * rows_;
            if (encoding)
                encoder_.write(ring_, at, rows);
            else
                strips_.fill(first, rows, ring_, at);
        } catch (...) {
            lock.lock();
            busy = false;
            fail(lock);
        }
        lock.lock();
        busy = false;
        if (encoding)
            free_.push_back(slot);
        ++(encoding ? encoded_ : composed_);
        changed_.notify_all();
    }
}

void StripWork::fail(std::unique_lock<std::mutex>& lock)
{
    failure_ = std::current_exception();
    changed_.notify_all();
    lock.unlock();
    throw;
}

void encodeInStrips(SpreadStrips& strips, JpegStripEncoder& encoder, SpreadBuffer& ring, Crew& crew)
{
    const bool shared = crew.threads() > 1;
    const std::size_t ringStrips = shared ? kRingStrips : 1;
    ring.resize(strips.layout().geometry.width, int(ringStrips) * kStripRows);
    StripWork work(strips, encoder, ring, kStripRows, ringStrips, crew);
    if (shared)
        crew.run(2, [&](std::size_t) { work.work(); });
    else
        work.work();
    encoder.finish();
}

} // namespace vornel::detail
