#pragma once

#include <functional>
#include <string>

namespace bench {

/// What one run cost, as the kernel counted it for the process that ran it.
struct Measurement {
    double wallSeconds = 0;
    double cpuSeconds = 0; ///< user + system time
    double peakMiB = 0;    ///< the largest resident set size
    int threads = 0;       ///< the most threads the process was seen to have
    bool succeeded = false;
    std::string failure; ///< how the run ended when it did not succeed
};

/// Runs job in a child process of its own, so that the peak memory is the job's alone, and
/// measures it: wall time from before fork to after wait4, CPU time and peak memory from the
/// child's resource usage, the threads from looking at the child every few milliseconds. An
/// exception thrown by job is printed on stderr and fails the run.
Measurement measureInChild(const std::function<void()>& job);

/// Asks the child that measureInChild is waiting for, if any, to stop; safe in a signal
/// handler.
void stopChild() noexcept;

} // namespace bench
