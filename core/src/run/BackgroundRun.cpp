// Run: a run on a thread of its own.

#include "vornel/BackgroundRun.h"

namespace vornel {

BackgroundRun::BackgroundRun(Plan plan, RunSettings settings, ProgressFn progress,
                             FinishedFn finished)
    : plan_(std::move(plan)), settings_(std::move(settings)), progress_(std::move(progress)),
      finished_(std::move(finished)), thread_(&BackgroundRun::run, this)
{
}

BackgroundRun::~BackgroundRun()
{
    cancel_ = true;
    thread_.join();
}

void BackgroundRun::run() noexcept
{
    finished_(runPlan(plan_, settings_, progress_, &cancel_));
}

} // namespace vornel
