#pragma once

#include <vornel/Run.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

/// One run of the engine on a thread of its own. Destroying it cancels the run and waits for
/// the thread to end, so no spread is left half made.
class BackgroundRun {
public:
    /// Called on the run's thread once the run has ended, whatever the outcome.
    using FinishedFn = std::function<void(vornel::RunOutcome)>;

    BackgroundRun(std::vector<vornel::SpreadTask> tasks, vornel::RunSettings settings,
                  vornel::ProgressFn progress, FinishedFn finished);
    ~BackgroundRun();

    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

private:
    void run() noexcept;

    std::vector<vornel::SpreadTask> mTasks;
    vornel::RunSettings mSettings;
    vornel::ProgressFn mProgress;
    FinishedFn mFinished;
    std::atomic<bool> mCancel{false};
    std::thread mThread; // last, so that it starts once everything it uses is in place
};
