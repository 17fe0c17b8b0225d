// Run: a JPEG spread made a strip of rows at a time, composing and encoding its strips on up to
// three threads.

#include "run/InStrips.h"

#include <algorithm>

namespace vornel::detail {
namespace {

/// Two rows of JPEG blocks: few enough rows to stay in the cache of the thread that made them,
/// enough that threads hand few strips a spread to each other.
constexpr int kStripRows = 32;
/// Strips begun ahead of the encoding: enough for three threads to take turns without waiting.
constexpr std::size_t kRingStrips = 4;
/// The tasks of a shared spread: one for each thread that may work on it at once.
constexpr std::size_t kStripTasks = 3;

constexpr std::size_t kLeft = 0;
constexpr std::size_t kRight = 1;
constexpr std::size_t kEncoding = 2;

} // namespace

StripWork::StripWork(SpreadStrips& strips, JpegStripEncoder& encoder, SpreadBuffer& ring, int rows,
                     std::size_t ringStrips, const Crew& crew)
    : strips_(strips), encoder_(encoder), ring_(ring), crew_(crew), rows_(rows),
      ringStrips_(ringStrips), height_(strips.layout().geometry.height),
      count_(std::size_t((height_ + rows - 1) / rows)), apart_(strips.apart()), slotOf_(ringStrips)
{
    for (std::size_t slot = ringStrips; slot-- > 0;)
        free_.push_back(slot);
}

bool StripWork::mayCompose(std::size_t part) const
{
    const std::size_t strip = composed_[part];
    return !busy_[part] && strip < count_ && (strip < begun_ || begun_ - encoded_ < ringStrips_);
}

StripWork::Step StripWork::next() const
{
    if (encoded_ == count_)
        return Step::Done;
    if (!busy_[kEncoding] && encoded_ < std::min(composed_[kLeft], composed_[kRight]))
        return Step::Encode;
    if (!apart_)
        return mayCompose(kLeft) ? Step::Left : Step::None;
    // The part behind first, so that strips are whole as soon as can be.
    const std::size_t behind = composed_[kRight] < composed_[kLeft] ? kRight : kLeft;
    if (mayCompose(behind))
        return behind == kLeft ? Step::Left : Step::Right;
    if (mayCompose(1 - behind))
        return behind == kLeft ? Step::Right : Step::Left;
    return Step::None;
}

std::size_t StripWork::slotFor(std::size_t strip)
{
    std::size_t& slot = slotOf_[strip % ringStrips_];
    if (strip == begun_) {
        // The slot freed last is taken first, so that one thread alone uses one, in its cache.
        slot = free_.back();
        free_.pop_back();
        ++begun_;
    }
    return slot;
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
        const std::size_t role = step == Step::Encode ? kEncoding
                                 : step == Step::Left ? kLeft
                                                      : kRight;
        const std::size_t strip = role == kEncoding ? encoded_ : composed_[role];
        const std::size_t slot = role == kEncoding ? slotOf_[strip % ringStrips_] : slotFor(strip);
        busy_[role] = true;
        lock.unlock();
        try {
            take(step, strip, slot);
        } catch (...) {
            lock.lock();
            busy_[role] = false;
            fail(lock);
        }
        lock.lock();
        busy_[role] = false;
        if (role == kEncoding) {
            ++encoded_;
            free_.push_back(slot);
        } else if (apart_) {
            ++composed_[role];
        } else {
            ++composed_[kLeft];
            ++composed_[kRight];
        }
        changed_.notify_all();
    }
}

void StripWork::take(Step step, std::size_t strip, std::size_t slot)
{
    if (crew_.stopped())
        throw Crew::Stopped{};
    const int first = int(strip) * rows_;
    const int rows = std::min(rows_, height_ - first);
    const int at = int(slot) * rows_;
    if (step == Step::Encode) {
        strips_.mark(first, rows, ring_, at);
        encoder_.write(ring_, at, rows);
    } else if (!apart_) {
        strips_.fill(SpreadStrips::Part::Left, first, rows, ring_, at);
        strips_.fill(SpreadStrips::Part::Right, first, rows, ring_, at);
    } else {
        strips_.fill(step == Step::Left ? SpreadStrips::Part::Left : SpreadStrips::Part::Right,
                     first, rows, ring_, at);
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
        crew.run(kStripTasks, [&](std::size_t) { work.work(); });
    else
        work.work();
    encoder.finish();
}

} // namespace vornel::detail
