#include "CliSupport.h"

#include "vornel/Writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace clitest {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

/// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    /// Gives up the descriptor without closing it.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

/// One of the child's output streams: the end the child writes, and the end the test reads
/// (none when the stream goes to a file).
struct Channel {
    Fd read;
    Fd write;
};

void makePipe(Channel& channel)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throwErrno("pipe");
    channel.read.reset(fds[0]);
    channel.write.reset(fds[1]);
}

void openFile(Channel& channel, const fs::path& file)
{
    channel.write.reset(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (channel.write.get() < 0)
        throwErrno("open " + file.string());
}

void openTerminal(Channel& channel)
{
    channel.read.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (channel.read.get() < 0 || ::grantpt(channel.read.get()) != 0 ||
        ::unlockpt(channel.read.get()) != 0)
        throwErrno("posix_openpt");
    const char* name = ::ptsname(channel.read.get());
    if (!name)
        throwErrno("ptsname");
    channel.write.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (channel.write.get() < 0)
        throwErrno(std::string("open ") + name);
}

/// What the child needs to start the program: the program and its folder, opened while the
/// test's own permissions hold, and a pipe through which the child tells why it could not start
/// the program. Exec closes the pipe, so an end of file without a word means the program began.
struct StartFiles {
    explicit StartFiles(const fs::path& folder)
        : program(::open(VORNEL_IMPOSE, O_RDONLY | O_CLOEXEC)),
          folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (program.get() < 0)
            throwErrno("open " VORNEL_IMPOSE);
        if (this->folder.get() < 0)
            throwErrno("open " + folder.string());
        makePipe(report);
    }

    Fd program;
    Fd folder;
    Channel report;
};

/// In the child: tells the parent which step failed and why, and ends.
[[noreturn]] void failStart(int report, const char* step)
{
    const int error = errno;
    [[maybe_unused]] auto told = ::write(report, &error, sizeof error);
    told = ::write(report, step, std::strlen(step));
    ::_exit(127);
}

/// In the child: enter the folder, limit, demote or trace the program as launch says, wire the
/// channels to stdout and stderr and start it. Only calls that are safe between fork and exec.
[[noreturn]] void launchImpose(const StartFiles& files, char* const* argv, int out, int err,
                               const Launch& launch)
{
    const int report = files.report.write.get();
    if (::fchdir(files.folder.get()) != 0)
        failStart(report, "fchdir");
    if (launch.fileSizeLimit) {
        // An ignored signal stays ignored across exec.
        const rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            failStart(report, "setrlimit");
    }
    if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 ||
                        ::setuid(*launch.user) != 0))
        failStart(report, "setuid");
    if (launch.traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        failStart(report, "ptrace");
    const int nullInput = ::open("/dev/null", O_RDONLY);
    if (nullInput < 0 || ::dup2(nullInput, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0)
        failStart(report, "redirect");
    ::fexecve(files.program.get(), argv, environ);
    failStart(report, "fexecve");
}

std::string readToEnd(int fd)
{
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, std::size_t(got));
        else if (got == 0)
            return text;
        else if (errno != EINTR)
            throwErrno("read");
    }
}

/// The child's next change: its end, or a stop while it is traced.
int nextStatus(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throwErrno("waitpid");
    return status;
}

int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Forks a child that starts vornel-impose in folder with out and err as its stdout and stderr,
/// as launch says; throws, saying which step failed and why, when it could not.
pid_t startImpose(const fs::path& folder, char* const* argv, int out, int err, const Launch& launch)
{
    StartFiles files(folder);
    const pid_t child = ::fork();
    if (child < 0)
        throwErrno("fork");
    if (child == 0)
        launchImpose(files, argv, out, err, launch);
    files.report.write.reset();
    const std::string told = readToEnd(files.report.read.get());
    if (told.empty())
        return child;
    nextStatus(child);
    int error = 0;
    std::memcpy(&error, told.data(), std::min(told.size(), sizeof error));
    const std::string step = told.size() > sizeof error ? told.substr(sizeof error) : "";
    throw std::runtime_error("vornel-impose could not be started: " + step + ": " +
                             std::strerror(error));
}

/// Waits for a traced child's stop at its exec and sets the tracing options; false when the
/// child ended instead.
bool stoppedAtExec(pid_t child)
{
    const int status = nextStatus(child);
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP)
        return false;
    if (::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                 PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL) != 0)
        throwErrno("ptrace");
    return true;
}

/// Reads the channels to their end together, so that neither can fill up and stall the child.
/// A terminal whose other end has closed reports EIO instead of an end of file.
void drain(Channel& out, Channel& err, Outcome& outcome)
{
    std::array<pollfd, 2> fds{{{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
    int open = int(std::ranges::count_if(fds, [](const pollfd& p) { return p.fd >= 0; }));
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("poll");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, std::size_t(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

/// The size and a hash of some bytes: short to print when two snapshots differ.
std::string digest(const std::string& bytes)
{
    std::ostringstream text;
    text << bytes.size() << " bytes #" << std::hex << std::hash<std::string>{}(bytes);
    return text.str();
}

/// vornel-impose followed by args, as exec takes them.
class CommandLine {
public:
    explicit CommandLine(const std::vector<std::string>& args) : words_{VORNEL_IMPOSE}
    {
        words_.insert(words_.end(), args.begin(), args.end());
        for (auto& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

} // namespace

/// Every thread of a program traced from its exec, new threads included: a thread runs until
/// its next stop, or it is stopped and holds the signal it is to take when it goes on. Stops of
/// any thread are waited for with waitpid(-1), as a test runs one program at a time.
class ThreadTracer {
public:
    explicit ThreadTracer(pid_t leader) : leader_(leader), known_{leader}, stopped_{{leader, 0}} {}

    bool runToCall(const std::set<long>& calls, int count)
    {
        resumeStopped(PTRACE_SYSCALL);
        while (!leaderEnd_) {
            const Report report = next(-1);
            if (report.ended)
                continue;
            if (report.atCall && entersOneOf(report.tid, calls) && --count == 0) {
                hold(report.tid);
                return true;
            }
            resume(report.tid, PTRACE_SYSCALL, report.signal);
        }
        return false;
    }

    bool finishCall()
    {
        // Only this thread goes on: the first stop at a call after its entry is the return.
        const pid_t tid = std::exchange(held_, -1);
        stopped_.erase(tid);
        resume(tid, PTRACE_SYSCALL, 0);
        for (;;) {
            const Report report = next(tid);
            if (report.ended)
                return false;
            if (report.atCall) {
                hold(tid);
                return true;
            }
            resume(tid, PTRACE_SYSCALL, report.signal);
        }
    }

    void signalHeld(int sig) const
    {
        if (::tgkill(leader_, held_, sig) != 0)
            throwErrno("tgkill");
    }

    void detach()
    {
        if (held_ > 0)
            release(std::exchange(held_, -1));
        while (!stopped_.empty())
            release(stopped_.begin()->first);
        while (!running_.empty())
            if (const Report report = next(-1); !report.ended) {
                stopped_[report.tid] = report.signal;
                release(report.tid);
            }
    }

    bool ended() const { return leaderEnd_.has_value(); }

    /// Lets every thread run on, untraced or answered at each stop, until the program ends, and
    /// gives its wait status.
    int waitForEnd()
    {
        resumeStopped(PTRACE_CONT);
        while (!leaderEnd_)
            if (const Report report = next(-1); !report.ended)
                resume(report.tid, PTRACE_CONT, report.signal);
        return *leaderEnd_;
    }

private:
    struct Report {
        pid_t tid = -1;
        bool ended = false;
        bool atCall = false;
        int signal = 0; ///< the signal the thread takes when it goes on
    };

    /// Waits for the next stop or end of tid, or of any thread, and keeps the list of threads.
    Report next(pid_t tid)
    {
        Report report;
        int status = 0;
        while ((report.tid = ::waitpid(tid, &status, __WALL)) < 0)
            if (errno != EINTR)
                throwErrno("waitpid");
        running_.erase(report.tid);
        // A new thread starts with a stop of its own (SIGSTOP), told before or after the clone
        // event of the thread that made it.
        const bool firstStop = known_.insert(report.tid).second || fresh_.erase(report.tid) > 0;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            report.ended = true;
            if (report.tid == leader_)
                leaderEnd_ = status;
        } else if (firstStop) {
            // Tracing's own signal: the thread does not take it.
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_CLONE << 8))) {
            noteNewThread(report.tid);
        } else if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            report.atCall = true;
        } else {
            report.signal = WSTOPSIG(status);
        }
        return report;
    }

    void noteNewThread(pid_t parent)
    {
        unsigned long tid = 0;
        if (::ptrace(PTRACE_GETEVENTMSG, parent, nullptr, &tid) != 0)
            throwErrno("ptrace");
        if (known_.insert(pid_t(tid)).second) {
            running_.insert(pid_t(tid));
            fresh_.insert(pid_t(tid));
        }
    }

    bool entersOneOf(pid_t tid, const std::set<long>& calls) const
    {
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0)
            throwErrno("ptrace");
        return info.op == PTRACE_SYSCALL_INFO_ENTRY && calls.count(long(info.entry.nr));
    }

    void hold(pid_t tid)
    {
        held_ = tid;
        stopped_[tid] = 0;
    }

    /// A thread killed meanwhile (ESRCH) tells its end later.
    void resume(pid_t tid, __ptrace_request request, int signal)
    {
        if (::ptrace(request, tid, nullptr, signal) != 0 && errno != ESRCH)
            throwErrno("ptrace");
        stopped_.erase(tid);
        running_.insert(tid);
    }

    void resumeStopped(__ptrace_request request)
    {
        held_ = -1;
        while (!stopped_.empty())
            resume(stopped_.begin()->first, request, stopped_.begin()->second);
    }

    void release(pid_t tid)
    {
        if (::ptrace(PTRACE_DETACH, tid, nullptr, stopped_[tid]) != 0 && errno != ESRCH)
            throwErrno("ptrace");
        stopped_.erase(tid);
    }

    pid_t leader_;
    pid_t held_ = -1;
    std::set<pid_t> known_;
    std::set<pid_t> fresh_;   ///< made, their own first stop not yet seen
    std::set<pid_t> running_; ///< traced, their next stop not yet seen
    std::map<pid_t, int> stopped_;
    std::optional<int> leaderEnd_;
};

Outcome runImpose(const fs::path& folder, const std::vector<std::string>& args,
                  const Streams& streams)
{
    CommandLine command(args);
    Channel out;
    Channel err;
    if (streams.stdoutFile.empty())
        makePipe(out);
    else
        openFile(out, streams.stdoutFile);
    if (streams.stderrTerminal)
        openTerminal(err);
    else
        makePipe(err);
    const pid_t child = startImpose(folder, command.argv(), out.write.get(), err.write.get(), {});
    out.write.reset();
    err.write.reset();
    Outcome outcome;
    drain(out, err, outcome);
    outcome.exitCode = exitCodeOf(nextStatus(child));
    return outcome;
}

RunningImpose::RunningImpose(const fs::path& folder, const std::vector<std::string>& args,
                             const Launch& launch)
{
    CommandLine command(args);
    Channel out;
    Channel err;
    makePipe(out);
    makePipe(err);
    pid_ = startImpose(folder, command.argv(), out.write.get(), err.write.get(), launch);
    if (launch.traced) {
        if (!stoppedAtExec(pid_))
            throw std::runtime_error("vornel-impose did not stop at its exec under ptrace");
        tracer_ = std::make_unique<ThreadTracer>(pid_);
    }
    outFd_ = out.read.release();
    errFd_ = err.read.release();
}

RunningImpose::~RunningImpose()
{
    if (pid_ > 0) {
        // A traced program that ended has been reaped already, and its number may be reused.
        if (!tracer_ || !tracer_->ended())
            ::kill(pid_, SIGKILL);
        try {
            if (tracer_)
                tracer_->waitForEnd();
            else
                nextStatus(pid_);
        } catch (const std::system_error&) {
            // Nothing is left to reap.
        }
    }
    for (const int fd : {outFd_, errFd_})
        if (fd >= 0)
            ::close(fd);
}

void RunningImpose::signal(int sig) const
{
    if (::kill(pid_, sig) != 0)
        throwErrno("kill");
}

bool RunningImpose::runToCall(const std::set<long>& calls, int count)
{
    return tracer_->runToCall(calls, count);
}

bool RunningImpose::finishCall()
{
    return tracer_->finishCall();
}

void RunningImpose::signalStoppedThread(int sig) const
{
    tracer_->signalHeld(sig);
}

void RunningImpose::detach()
{
    tracer_->detach();
}

Outcome RunningImpose::wait()
{
    Channel out;
    Channel err;
    out.read.reset(std::exchange(outFd_, -1));
    err.read.reset(std::exchange(errFd_, -1));
    Outcome outcome;
    int status = 0;
    if (tracer_) {
        // A traced program goes on only while its stops are answered, so it is seen to its end
        // before its output is read.
        status = tracer_->waitForEnd();
        drain(out, err, outcome);
    } else {
        drain(out, err, outcome);
        status = nextStatus(pid_);
    }
    pid_ = -1;
    outcome.exitCode = exitCodeOf(status);
    return outcome;
}

Sandbox::Sandbox()
{
    std::string pattern = (fs::temp_directory_path() / "vornel-cli-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throwErrno("mkdtemp");
    root_ = pattern;
}

Sandbox::~Sandbox()
{
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path Sandbox::copySamplePages(const std::string& name) const
{
    const fs::path folder = makeFolder(name);
    for (const auto& page : samplePageNames())
        fs::copy_file(samplePages() / page, folder / page);
    return folder;
}

fs::path Sandbox::makeFolder(const std::string& name) const
{
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    return folder;
}

fs::path samplePages()
{
    return VORNEL_SAMPLE_PAGES;
}

std::vector<std::string> samplePageNames()
{
    return {"01.png", "02.png", "03.png", "04.png", "05.png", "06.png", "07.png", "08.png"};
}

std::vector<std::string> numberedPageNames(std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%02zu.png", i);
        names.push_back(name);
    }
    return names;
}

void copySamplePagesAs(const fs::path& folder, const std::vector<std::string>& names,
                       const std::vector<std::size_t>& wide)
{
    const auto samples = samplePageNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path sample = samplePages() / samples[i % samples.size()];
        if (std::find(wide.begin(), wide.end(), i) == wide.end()) {
            fs::copy_file(sample, folder / names[i]);
            continue;
        }
        const vornel::RgbImage page = vornel::loadPage(sample);
        vornel::RgbImage twice{2 * page.width, page.height, {}};
        for (int y = 0; y < page.height; ++y)
            for (int copy = 0; copy < 2; ++copy)
                twice.pixels.insert(twice.pixels.end(), page.row(y), page.row(y) + 3 * page.width);
        vornel::writeImage(twice, vornel::Format::Png, folder / names[i]);
    }
}

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Lexically, since a link must be listed under its own name.
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = digest(readText(entry.path()));
        else
            files[name] = "<folder>";
    }
    return files;
}

vornel::RgbImage expectedSpread(const vornel::RgbImage& left, const vornel::RgbImage& right,
                                int gutter, int shift)
{
    const int rightX = left.width + gutter;
    vornel::RgbImage spread;
    spread.width = rightX + right.width;
    spread.height = std::max(left.height, right.height);
    spread.pixels.assign(std::size_t(spread.width) * spread.height * 3, 255);
    // Moved pages stop at the middle of the gutter.
    const int leftEnd = shift > 0 ? left.width + gutter / 2 : spread.width;
    const int rightStart = shift > 0 ? rightX - gutter / 2 : 0;
    auto paste = [&](const vornel::RgbImage& page, int x0, int from, int to) {
        for (int y = 0; y < page.height; ++y)
            for (int x = std::max(0, from - x0); x < page.width && x0 + x < to; ++x)
                std::copy_n(page.row(y) + std::size_t(x) * 3, 3,
                            spread.row(y) + std::size_t(x0 + x) * 3);
    };
    paste(left, shift, 0, leftEnd);
    paste(right, rightX - shift, std::max(rightStart, 0), spread.width);
    return spread;
}

double meanDifference(const vornel::RgbImage& a, const vornel::RgbImage& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

std::size_t lineCount(const std::string& text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

} // namespace clitest
