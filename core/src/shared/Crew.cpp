// Shared: the threads of a run lend each other a hand with the independent tasks of one piece
// of work (the two pages of a spread, the segments of a compressed stream).

#include "shared/Crew.h"

#include <algorithm>

namespace vornel::detail {

std::size_t Crew::take(Work& work)
{
    const std::size_t index = work.next++;
    if (work.next == work.count)
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &work));
    return index;
}

void Crew::runTask(Work& work, std::size_t index, std::unique_lock<std::mutex>& lock)
{
    std::exception_ptr error;
    if (stopped()) {
        error = std::make_exception_ptr(Stopped{});
    } else {
        lock.unlock();
        try {
            (*work.task)(index);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
    }
    if (error && (!work.error || index < work.errorIndex)) {
        work.error = error;
        work.errorIndex = index;
        // The tasks not yet taken are skipped: they count as ended now.
        if (work.next < work.count) {
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &work));
            work.ended += work.count - work.next;
            work.next = work.count;
        }
    }
    ++work.ended;
    if (work.ended == work.count)
        ended_.notify_all();
}

void Crew::run(std::size_t count, const Task& task)
{
    if (count == 0)
        return;
    if (count == 1) {
        if (stopped())
            throw Stopped{};
        task(0);
        return;
    }
    Work work;
    work.task = &task;
    work.count = count;
    std::unique_lock lock(mutex_);
    waiting_.push_back(&work);
    posted_.notify_all();
    ended_.notify_all();
    while (work.next < work.count)
        runTask(work, take(work), lock);
    // Tasks taken by other threads end on those threads, and work lives until they have;
    // meanwhile this thread takes tasks of other work, such as work one of them posts.
    while (work.ended < work.count) {
        if (waiting_.empty()) {
            ended_.wait(lock);
            continue;
        }
        Work& other = *waiting_.front();
        runTask(other, take(other), lock);
    }
    if (work.error)
        std::rethrow_exception(work.error);
}

bool Crew::helpOnce()
{
    std::unique_lock lock(mutex_);
    if (waiting_.empty())
        return false;
    Work& work = *waiting_.front();
    runTask(work, take(work), lock);
    return true;
}

void Crew::serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
        if (waiting_.empty())
            return;
        Work& work = *waiting_.front();
        runTask(work, take(work), lock);
    }
}

void Crew::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    posted_.notify_all();
}

} // namespace vornel::detail
