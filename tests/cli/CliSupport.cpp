#include "CliSupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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

/// In the child: wire the channels to stdout and stderr, enter the folder and start the
/// program. Only calls that are safe between fork and exec.
[[noreturn]] void execImpose(const fs::path& folder, char* const* argv, int out, int err)
{
    const int nullInput = ::open("/dev/null", O_RDONLY);
    if (nullInput < 0 || ::dup2(nullInput, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0 || ::chdir(folder.c_str()) != 0)
        ::_exit(127);
    ::execv(argv[0], argv);
    ::_exit(127);
}

/// In the child: limit, demote or trace the program as launch says, then start it.
[[noreturn]] void launchImpose(const fs::path& folder, char* const* argv, int out, int err,
                               const Launch& launch)
{
    if (launch.fileSizeLimit) {
        // An ignored signal stays ignored across exec.
        const rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(127);
    }
    if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 ||
                        ::setuid(*launch.user) != 0))
        ::_exit(127);
    if (launch.traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        ::_exit(127);
    execImpose(folder, argv, out, err);
}

/// Waits for a traced child's stop at its exec and sets the tracing options; false when the
/// child ended instead.
bool stoppedAtExec(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throwErrno("waitpid");
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP)
        return false;
    if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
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
    const pid_t child = ::fork();
    if (child < 0)
        throwErrno("fork");
    if (child == 0)
        execImpose(folder, command.argv(), out.write.get(), err.write.get());
    out.write.reset();
    err.write.reset();
    Outcome outcome;
    drain(out, err, outcome);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throwErrno("waitpid");
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    pid_ = ::fork();
    if (pid_ < 0)
        throwErrno("fork");
    if (pid_ == 0)
        launchImpose(folder, command.argv(), out.write.get(), err.write.get(), launch);
    outFd_ = out.read.release();
    errFd_ = err.read.release();
    if (launch.traced && !stoppedAtExec(pid_)) {
        // The destructor does not run for a constructor that throws.
        ::close(outFd_);
        ::close(errFd_);
        throw std::runtime_error("vornel-impose did not start under ptrace");
    }
}

RunningImpose::~RunningImpose()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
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

Outcome RunningImpose::wait()
{
    Channel out;
    Channel err;
    out.read.reset(std::exchange(outFd_, -1));
    err.read.reset(std::exchange(errFd_, -1));
    Outcome outcome;
    drain(out, err, outcome);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0)
        if (errno != EINTR)
            throwErrno("waitpid");
    pid_ = -1;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
                                int gutter)
{
    const int rightX = left.width + gutter;
    vornel::RgbImage spread;
    spread.width = rightX + right.width;
    spread.height = std::max(left.height, right.height);
    spread.pixels.assign(std::size_t(spread.width) * spread.height * 3, 255);
    auto paste = [&](const vornel::RgbImage& page, int x0) {
        for (int y = 0; y < page.height; ++y)
            for (int x = std::max(0, -x0); x < page.width && x0 + x < spread.width; ++x)
                std::copy_n(page.row(y) + std::size_t(x) * 3, 3,
                            spread.row(y) + std::size_t(x0 + x) * 3);
    };
    paste(left, 0);
    paste(right, rightX);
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
