#pragma once

// Run: a run on a thread of its own, for front ends that must stay responsive meanwhile.

#include "vornel/Run.h"

#include <atomic>
#include <functional>
#include <thread>

namespace vornel {

/// One run of a plan on a thread of its own. Destroying it cancels the run and waits for the
/// thread to end, so no spread is left half made.
class BackgroundRun {
public:
    /// Called on the run's thread once the run has ended, whatever the outcome.
    using FinishedFn = std::function<void(RunOutcome)>;

    /// Starts the run. progress and finished are called on the run's threads.
    BackgroundRun(Plan plan, RunSettings settings, ProgressFn progress, FinishedFn finished);
    ~BackgroundRun();

    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

private:
    void run() noexcept;

    Plan plan_;
    RunSettings settings_;
    ProgressFn progress_;
    FinishedFn finished_;
    std::atomic<bool> cancel_{false};
    std::thread thread_; // last, so that it starts once everything it uses is in place
};

} // namespace vornel
