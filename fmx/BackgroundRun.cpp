/*
 * Runs the engine on its own thread and passes the outcome, with any standard exception turned
 * into its failure, to the finished callback.
 */
#include "BackgroundRun.h"

BackgroundRun::BackgroundRun(std::vector<vornel::SpreadTask> tasks, vornel::RunSettings settings,
                             vornel::ProgressFn progress, FinishedFn finished)
    : mTasks(std::move(tasks)), mSettings(std::move(settings)), mProgress(std::move(progress)),
      mFinished(std::move(finished)), mThread(&BackgroundRun::run, this)
{
}

BackgroundRun::~BackgroundRun()
{
    // join() returns only after the finished callback has, so that callback must not destroy this
    // object.
    mCancel = true;
    mThread.join();
}

void BackgroundRun::run() noexcept
{
    vornel::RunOutcome outcome;
    try {
        outcome = vornel::runSpreads(mTasks, mSettings, mProgress, &mCancel);
    } catch (const vornel::Error& error) {
        outcome.failure = error;
    } catch (const std::exception& error) {
        outcome.failure = vornel::Error(vornel::ErrorKind::WriteFailed, {}, error.what());
    }
    mFinished(std::move(outcome));
}
