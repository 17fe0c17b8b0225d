#pragma once

#include "vornel/Image.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace clitest {

/// What a run of vornel-impose gave back.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Where the program's output goes other than to the test.
struct Streams {
    /// A file that stdout writes to, such as /dev/full; empty to capture stdout.
    std::filesystem::path stdoutFile;
    /// Whether stderr is a terminal (captured all the same) rather than a pipe.
    bool stderrTerminal = false;
};

/// Runs vornel-impose with args in folder, stdin empty, and waits for it.
Outcome runImpose(const std::filesystem::path& folder, const std::vector<std::string>& args,
                  const Streams& streams = {});

/// How vornel-impose is started beyond its arguments, for the fault tests.
struct Launch {
    /// The user and group the program runs as (the test must be root); root ignores
    /// permissions, so a read-only folder only counts for another user. The program and its
    /// folder are opened before the user changes, so the folders above them need not let that
    /// user through.
    std::optional<uid_t> user;
    /// A limit on the size of every file the program writes, with SIGXFSZ ignored: a write past
    /// it fails with EFBIG, as on a full disk, instead of killing the program.
    std::optional<rlim_t> fileSizeLimit;
    /// Starts the program under ptrace, stopped at its exec with syscall stops marked
    /// (PTRACE_O_TRACESYSGOOD), its new threads traced too (PTRACE_O_TRACECLONE) and killed
    /// should the test end first (PTRACE_O_EXITKILL).
    bool traced = false;
};

class ThreadTracer;

/// vornel-impose running in folder, stdin empty, stdout and stderr captured, while the test
/// acts on it. A run not waited for is killed when this goes.
class RunningImpose {
public:
    /// Throws, saying which step failed and why, when the program could not be started.
    RunningImpose(const std::filesystem::path& folder, const std::vector<std::string>& args,
                  const Launch& launch = {});
    RunningImpose(const RunningImpose&) = delete;
    RunningImpose& operator=(const RunningImpose&) = delete;
    ~RunningImpose();

    /// Sends sig to the program.
    void signal(int sig) const;

    /// Traced only: resumes every thread until one of them enters one of calls (system call
    /// numbers) for the count-th time, counted over all threads, and leaves that thread stopped
    /// there before the call does anything; the other threads run on until their next call.
    /// False when the program ended first.
    bool runToCall(const std::set<long>& calls, int count);
    /// Traced only: lets the thread stopped by runToCall carry out its call and stops it again
    /// as the call returns. False when the program ended first.
    bool finishCall();
    /// Traced only: sends sig to the thread stopped by runToCall, which takes it as soon as it
    /// goes on, before it runs any more of the program's own code.
    void signalStoppedThread(int sig) const;
    /// Traced only: lets every thread go on untraced, the one stopped by runToCall first, since
    /// the others may be waiting for something it holds.
    void detach();

    /// Waits for the program to end and gives what it printed. The program should print
    /// little, as nothing reads its output before; a traced program runs on to its end.
    Outcome wait();

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::unique_ptr<ThreadTracer> tracer_;
};

/// A fresh folder made with mkdtemp, removed with everything in it.
class Sandbox {
public:
    Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

    /// Copies the eight sample pages into a new sub-folder.
    std::filesystem::path copySamplePages(const std::string& name) const;
    /// Makes an empty sub-folder.
    std::filesystem::path makeFolder(const std::string& name) const;

private:
    std::filesystem::path root_;
};

/// The sample pages shipped with the project.
std::filesystem::path samplePages();

/// The names of the sample pages, in page order.
std::vector<std::string> samplePageNames();

/// Page names 01.png, 02.png… for count pages.
std::vector<std::string> numberedPageNames(std::size_t count);

/// Fills folder with the sample pages under names, over again as often as names asks; a page
/// whose index is in wide is a two-page picture, its sample twice side by side.
void copySamplePagesAs(const std::filesystem::path& folder, const std::vector<std::string>& names,
                       const std::vector<std::size_t>& wide = {});

std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);

/// The names in a folder, hidden ones included.
std::set<std::string> namesIn(const std::filesystem::path& folder);

/// Every entry under folder, keyed by its path relative to folder: a file's size and a hash of
/// its bytes, a link's target, or "<folder>".
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

/// The spread that two pages with the gutter between them must give: left width + gutter +
/// right width wide, as high as the higher page; left page at x 0, right page at left width +
/// gutter covering what lies below it, both top-aligned, white elsewhere. With a shift (of
/// creep, the gutter 0 or more) both pages move that far toward the middle of the gutter, where
/// they are cut.
vornel::RgbImage expectedSpread(const vornel::RgbImage& left, const vornel::RgbImage& right,
                                int gutter, int shift = 0);

/// The mean absolute difference of two pictures of one size, over every sample.
double meanDifference(const vornel::RgbImage& a, const vornel::RgbImage& b);

/// The number of lines in text (lines end with '\n').
std::size_t lineCount(const std::string& text);

} // namespace clitest
