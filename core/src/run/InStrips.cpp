// Run: a JPEG spread made a strip of rows at a time, composing and encoding its strips on one
// thread or two.

#include "run/InStrips.h"

#include <algorithm>

namespace vornel::detail {
namespace {

/// A strip is a row of JPEG blocks, all the compressor takes at once.
constexpr int kStripRows = 16;
/// Strips made ahead of the encoding: enough for two threads to take turns without waiting.
constexpr std::size_t kRingStrips = 3;

bool stopped(const Crew& crew)
{
    return crew.stop() && crew.stop()->load();
}

} // namespace

StripWork::StripWork(SpreadStrips& strips, JpegStripEncoder& encoder, SpreadBuffer& ring, int rows,
                     std::size_t ringStrips, const Crew& crew)
    : strips_(strips), encoder_(encoder), ring_(ring), crew_(crew), rows_(rows),
      ringStrips_(ringStrips), width_(strips.layout().geometry.width),
      height_(strips.layout().geometry.height), count_(std::size_t((height_ + rows - 1) / rows))
{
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
        bool& busy = step == Step::Encode ? encoding_ : composing_;
        const std::size_t strip = step == Step::Encode ? encoded_ : composed_;
        busy = true;
        lock.unlock();
        try {
            if (stopped(crew_))
                throw Crew::Stopped{};
            if (step == Step::Encode)
                encode(strip);
            else
                compose(strip);
        } catch (...) {
            lock.lock();
            busy = false;
            fail(lock);
        }
        lock.lock();
        busy = false;
        ++(step == Step::Encode ? encoded_ : composed_);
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

void StripWork::compose(std::size_t strip)
{
    const int first = int(strip) * rows_;
    strips_.fill(first, std::min(rows_, height_ - first), ring_, ringRow(strip));
}

void StripWork::encode(std::size_t strip)
{
    const int first = int(strip) * rows_;
    encoder_.write(ring_, ringRow(strip), std::min(rows_, height_ - first));
}

int StripWork::ringRow(std::size_t strip) const
{
    return int(strip % ringStrips_) * rows_;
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
