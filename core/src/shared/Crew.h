#pragma once

// Shared: the threads of a run lend each other a hand with the independent tasks of one piece
// of work (the two pages of a spread, the segments of a compressed stream).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace vornel::detail {

/// Where a thread posts work made of independent tasks, and where threads with nothing else
/// to do take tasks to run. A thread that posts work runs its tasks too, so work is done even
/// when no other thread serves.
class Crew {
public:
    using Task = std::function<void(std::size_t index)>;

    /// What run() throws when its work was cut short by a stop.
    struct Stopped {};

    /// A crew of threads threads, the posting ones included. Once stop is set, no task starts.
    explicit Crew(unsigned threads = 1, const std::atomic<bool>* stop = nullptr)
        : threads_(threads), stop_(stop)
    {
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    /// How many threads may work on the tasks of one piece of work at once.
    unsigned threads() const noexcept { return threads_; }

    /// The flag that stops the crew, for a long task to give up on; none without one.
    const std::atomic<bool>* stop() const noexcept { return stop_; }
    /// Whether the crew is stopped.
    bool stopped() const noexcept { return stop_ && stop_->load(); }

    /// Runs task(0) … task(count - 1), here and on any serving thread, and returns once every
    /// task has ended; tasks start in the order of their index. While other threads end its
    /// tasks, this thread takes tasks of other work. After a task throws, tasks not yet started
    /// are skipped, and the exception of the first task (by index) that threw is rethrown here,
    /// as running them in turn would. Tasks not yet started when the stop is set are skipped
    /// likewise, as if they threw Stopped.
    void run(std::size_t count, const Task& task);

    /// Runs one task of work another thread posted; false when no task is waiting.
    bool helpOnce();

    /// Runs tasks that other threads post until close() is called.
    void serve();

    /// Ends serve() on every thread once no posted task is left waiting.
    void close();

private:
    struct Work {
        const Task* task = nullptr;
        std::size_t count = 0;
        std::size_t next = 0;  ///< the first task not yet taken
        std::size_t ended = 0; ///< tasks that have returned or thrown
        std::exception_ptr error;
        std::size_t errorIndex = 0; ///< the task error came from
    };

    /// Takes the next task of work; the lock is held.
    std::size_t take(Work& work);
    /// Runs task index of work without the lock, then counts it as ended.
    void runTask(Work& work, std::size_t index, std::unique_lock<std::mutex>& lock);

    unsigned threads_;
    const std::atomic<bool>* stop_;
    std::mutex mutex_;
    std::condition_variable posted_;
    /// Notified when work ends or is posted, for threads waiting on their own work.
    std::condition_variable ended_;
    /// Work with tasks not yet taken, oldest first.
    std::deque<Work*> waiting_;
    bool closed_ = false;
};

} // namespace vornel::detail
