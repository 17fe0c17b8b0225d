/*
 * Runs a job in a forked child and gathers its cost from two sources: wait4 returns the child's
 * CPU time and peak memory, while a ThreadWatch in the parent samples its thread count from /proc.
 * measureInChild forks, publishes the pid in runningChild, waits, and fills a Measurement.
 * stopChild reads that pid from a signal handler. There is room for a single pid, so one child is
 * measured at a time.
 */
#include "Measure.h"

#include "Wording.h"
#include "vornel/Error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

/// The child being measured, 0 when none; read by stopChild from a signal handler.
volatile std::sig_atomic_t runningChild = 0;

double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) * 1e-6;
}

[[noreturn]] void runChild(const std::function<void()>& job)
{
    // A forked child inherits the parent's signal handlers; with the defaults back, the SIGTERM
    // from stopChild ends it.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    int status = 0;
    try {
        job();
    } catch (const vornel::Error& error) {
        std::fprintf(stderr, "vornel-bench: %s\n", cli::englishText(error).c_str());
        status = 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vornel-bench: %s\n", error.what());
        status = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit: the parent's exit handlers and buffers are the parent's, not the child's.
    ::_exit(status);
}

/// The threads the process has now, from its status file; 0 once it is gone.
int threadsOf(pid_t process)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:"))
            return std::atoi(line.c_str() + 8);
    return 0;
}

/// Looks at a process's threads until it is gone, keeping the most it had.
class ThreadWatch {
public:
    explicit ThreadWatch(pid_t process)
        : watcher_([this, process](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  most_ = std::max(most_.load(), threadsOf(process));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    // Reads most_ after the join, when no further sample can come. Call it once, as a second join
    // would throw. Peaks shorter than the 2 ms between samples can be missed.
    int stop()
    {
        watcher_.request_stop();
        watcher_.join();
        return most_;
    }

private:
    // Declared before watcher_, because the thread uses it as soon as it starts.
    std::atomic<int> most_{0};
    std::jthread watcher_;
};

std::string describeEnd(int status)
{
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + ::strsignal(WTERMSIG(status));
    return "ended with wait status " + std::to_string(status);
}

} // namespace

Measurement measureInChild(const std::function<void()>& job)
{
    // Text still buffered here would be copied by fork and printed twice, as runChild flushes its
    // copy.
    std::fflush(stdout);
    std::fflush(stderr);
    Measurement result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        result.failure = std::string("fork failed: ") + std::strerror(errno);
        return result;
    }
    if (child == 0)
        runChild(job);
    runningChild = child;
    ThreadWatch watch(child);
    int status = 0;
    rusage usage{};
    // A signal can interrupt the wait while the child still runs, so EINTR means waiting again.
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            runningChild = 0;
            watch.stop();
            result.failure = std::string("wait4 failed: ") + std::strerror(errno);
            return result;
        }
    }
    // Once the child is reaped, its pid may go to another process, which stopChild must not
    // signal.
    runningChild = 0;
    // Taken before watch.stop(), so that waiting for the watcher's last sleep does not count as
    // the job's time.
    const auto end = std::chrono::steady_clock::now();
    result.threads = watch.stop();
    result.wallSeconds = std::chrono::duration<double>(end - start).count();
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.peakMiB = double(usage.ru_maxrss) / 1024; // Linux counts ru_maxrss in KiB
    result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!result.succeeded)
        result.failure = describeEnd(status);
    return result;
}

void stopChild() noexcept
{
    // The pid is read once, so the test and the kill see the same value. A kill with 0 would
    // signal the whole process group.
    if (const pid_t child = runningChild; child > 0)
        ::kill(child, SIGTERM);
}

} // namespace bench
