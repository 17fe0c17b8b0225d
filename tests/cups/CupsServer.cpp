/*
 * Runs a private cupsd for tests, on a loopback port and with its files under one temporary
 * folder. The constructor prepares the folder once, then picks a port, writes the configuration
 * and starts the server until an attempt succeeds, and finally points libcups at it through
 * CUPS_SERVER. Print jobs end in a recorder backend, whose files below records/ are read back by
 * awaitJob and recordedJobs. A pid_ below 0 means that no server is running; start and stop keep
 * to that. The destructor stops the server, restores CUPS_SERVER and removes the folder.
 */
#include "CupsServer.h"

#include <cups/cups.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace cupstest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kCupsPrograms = "/usr/lib/cups";
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopTimeout = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// A port found free can be taken by another process before cupsd binds it, so each attempt looks
// for a new one.
constexpr int kStartAttempts = 5;

// These names are used for the printer entries and for the folders below records/. cupsd finds a
// queue's PPD by the same name, so a queue that needs one also needs its file copied in
// prepareFolder; raw has none.
const char* const kQueues[] = {"raw", "duplex", "letter"};

// A file that cannot be opened gives an empty string and no error, so a log that does not exist
// yet reads as empty.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces what the file held; an empty text leaves an empty file, which setBehaviour uses for its
// marks. The explicit flush brings out a write error here, as the stream's destructor would drop
// it.
void writeFile(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

/// A loopback port that nothing listens on now.
int freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // The port stays 0, which tells the kernel to choose a free one; getsockname then reads back
    // its choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket);
    if (!bound)
        throw std::runtime_error(std::string("no free loopback port: ") + std::strerror(errno));
    return ntohs(address.sin_port);
}

// True as soon as something accepts connections on the port, whoever it is; start therefore also
// watches its own process.
bool answers(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    const bool connected =
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

/// Polls condition until it holds or timeout passes; whether it held.
template <typename Condition> bool waitFor(std::chrono::milliseconds timeout, Condition condition)
{
    const auto until = Clock::now() + timeout;
    for (;;) {
        // The condition comes before the clock, so it is tried at least once even with a timeout
        // of zero, and once more after the last sleep.
        if (condition())
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// The names and values are copied into the map before libcups frees its array. "copies=2
// sides=one-sided" gives two entries.
std::map<std::string, std::string> parseOptions(const std::string& text)
{
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(text.c_str(), 0, &options);
    std::map<std::string, std::string> parsed;
    for (int i = 0; i < count; ++i)
        parsed[options[i].name] = options[i].value;
    cupsFreeOptions(count, options);
    return parsed;
}

// The scheme of the DeviceURI names the backend program, bin/backend/recorder, and the rest is the
// queue's own folder. With abort-job a failed job is dropped and does not stop the queue for the
// jobs after it.
std::string printersConf(const fs::path& records)
{
    std::string conf;
    for (const char* queue : kQueues) {
        const bool isDefault = std::string(queue) == "raw";
        const char* tag = isDefault ? "DefaultPrinter" : "Printer";
        conf += std::string("<") + tag + ' ' + queue + ">\n" + "Info Recording queue " + queue +
                "\nDeviceURI recorder:" + (records / queue).string() +
                "\nState Idle\nAccepting Yes\nShared No\nErrorPolicy abort-job\n</" + tag + ">\n";
    }
    return conf;
}

} // namespace

// The text for a missing option differs from an empty value, so a comparison in a test can tell
// the two apart.
std::string RecordedJob::option(const std::string& name) const
{
    const auto found = options.find(name);
    return found == options.end() ? "(not given)" : found->second;
}

// Returns the first unmet need as text, or nothing if all three are met, so a caller can ask
// before it constructs a server.
std::optional<std::string> CupsServer::unavailable()
{
    if (::geteuid() != 0)
        return std::string("needs root: cupsd runs the recording backend as root");
    if (!fs::exists(kCupsd))
        return std::string("needs cupsd (Debian's cups-daemon)");
    if (!fs::exists(fs::path(kCupsPrograms) / "filter" / "pdftopdf"))
        return std::string("needs pdftopdf (Debian's cups-filters)");
    return std::nullopt;
}

CupsServer::CupsServer()
{
    // mkdtemp writes the chosen name over the six X in place, so it needs a string of its own that
    // can be changed.
    std::string pattern = (fs::temp_directory_path() / "vornel-cups-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    root_ = pattern;
    try {
        prepareFolder();
        // A failed start leaves pid_ below 0 and the loop goes on; address_ is set only for the
        // attempt that succeeded.
        for (int attempt = 0; attempt < kStartAttempts && pid_ < 0; ++attempt) {
            const int port = freePort();
            writeConfiguration(port);
            if (start(port))
                address_ = "127.0.0.1:" + std::to_string(port);
        }
        if (pid_ < 0)
            throw std::runtime_error("cupsd did not start: " + readFile(root_ / "logs/cupsd.out"));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the folder is
        // removed here. An error in that is ignored to let the original exception through.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        throw;
    }
    // The old value is kept for the destructor; if there was none, the variable is unset again
    // there.
    if (const char* server = std::getenv("CUPS_SERVER"))
        previousServer_ = server;
    ::setenv("CUPS_SERVER", address_.c_str(), 1);
    // This thread's libcups reads the server once: it is told again.
    cupsSetServer(address_.c_str());
    // Only the server's own default counts.
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
}

void CupsServer::prepareFolder() const
{
    // pdftopdf runs as user lp and must reach the server's temporary folder.
    fs::permissions(root_, fs::perms(0755));
    for (const char* folder : {"conf/ppd", "spool", "cache", "state", "tmp", "logs", "bin/backend"})
        fs::create_directories(root_ / folder);
    // The folders exist before any job arrives because recordedJobs iterates over them and
    // setBehaviour puts marks into them.
    for (const char* queue : kQueues)
        fs::create_directories(queueFolder(queue));
    // ServerBin points to this bin folder, so CUPS's own programs are linked into it, as far as
    // they are installed. The backend folder is a real one and holds nothing but the recorder.
    for (const char* programs : {"filter", "daemon", "driver", "notifier", "cgi-bin", "monitor"})
        if (fs::exists(fs::path(kCupsPrograms) / programs))
            fs::create_directory_symlink(fs::path(kCupsPrograms) / programs,
                                         root_ / "bin" / programs);
    // Mode 0700 makes cupsd run the backend as root, as the owner of the files it records into.
    const fs::path backend = root_ / "bin/backend/recorder";
    fs::copy_file(VORNEL_CUPS_FILES "/recorder.sh", backend);
    fs::permissions(backend, fs::perms(0700));
    fs::copy_file(VORNEL_CUPS_FILES "/duplex.ppd", root_ / "conf/ppd/duplex.ppd");
    fs::copy_file(VORNEL_CUPS_FILES "/letter.ppd", root_ / "conf/ppd/letter.ppd");
}

CupsServer::~CupsServer()
{
    // The server goes first, so that it no longer writes into the folder while that is being
    // removed.
    stop();
    if (previousServer_)
        ::setenv("CUPS_SERVER", previousServer_->c_str(), 1);
    else
        ::unsetenv("CUPS_SERVER");
    // Forgets the address set for this thread, so that libcups looks it up anew; the environment
    // has to be restored by then.
    cupsSetServer(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// Written again for each attempt because the port changes. The paths all lie under root_, which
// keeps the spool and logs apart from those of a CUPS installed on the machine. LogLevel debug and
// MaxLogSize 0, which turns rotation off, keep the lines that jobLog looks for.
void CupsServer::writeConfiguration(int port) const
{
    const std::string root = root_.string();
    writeFile(root_ / "cups-files.conf",
              "ServerRoot " + root + "/conf\nRequestRoot " + root + "/spool\nCacheDir " + root +
                  "/cache\nStateDir " + root + "/state\nTempDir " + root + "/tmp\nServerBin " +
                  root + "/bin\nErrorLog " + root + "/logs/error_log\nAccessLog " + root +
                  "/logs/access_log\nPageLog " + root +
                  "/logs/page_log\nFileDevice Yes\nSandboxing Relaxed\nSystemGroup root\n");
    // Nothing but loopback, no browsing, and no authentication on a server no one else reaches.
    writeFile(root_ / "cupsd.conf",
              "Listen 127.0.0.1:" + std::to_string(port) +
                  "\nLogLevel debug\nMaxLogSize 0\nBrowsing No\nBrowseLocalProtocols none\n"
                  "WebInterface No\nDefaultAuthType None\nPreserveJobHistory Yes\n"
                  "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                  "    Allow from 127.0.0.1\n  </Limit>\n</Policy>\n");
    writeFile(root_ / "conf/printers.conf", printersConf(root_ / "records"));
}

// Returns true with pid_ set once the port answers, or false with pid_ at -1 and no child left.
// The option -f keeps cupsd in the foreground, so the forked pid is that of the server itself.
bool CupsServer::start(int port)
{
    // The paths are built before the fork, so the child has no memory to allocate between fork and
    // exec, which could hang if another thread held the allocator's lock.
    const std::string conf = (root_ / "cupsd.conf").string();
    const std::string files = (root_ / "cups-files.conf").string();
    const std::string output = (root_ / "logs/cupsd.out").string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // A test killed before it could stop the server takes the server with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // pid reveals that.
        if (::getppid() != parent)
            ::_exit(1);
        // Truncated at each attempt, so the constructor's error message quotes the output of the
        // last one.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execl(kCupsd, "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
        ::_exit(127);
    }
    pid_ = pid;
    bool ended = false;
    const bool up = waitFor(kStartTimeout, [&] {
        // Looks for the child's end before trying the port: if cupsd has exited because another
        // program holds the port, that program's answer must not count as success.
        ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        return ended || answers(port);
    });
    if (up && !ended)
        return true;
    // A child that has ended was already reaped by waitpid above, and its pid may be given to
    // another process, so only a live one is stopped.
    if (!ended)
        stop();
    pid_ = -1;
    return false;
}

// Does nothing when no server runs, so a repeated call does no harm.
void CupsServer::stop()
{
    if (pid_ < 0)
        return;
    ::kill(pid_, SIGTERM);
    // The condition also reaps the child. If it outlasts the 30 seconds it is killed, and the
    // blocking waitpid then leaves no zombie.
    if (!waitFor(kStopTimeout, [&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

fs::path CupsServer::queueFolder(const std::string& queue) const
{
    return root_ / "records" / queue;
}

void CupsServer::setBehaviour(const std::string& queue, Behaviour behaviour) const
{
    const fs::path folder = queueFolder(queue);
    const std::pair<const char*, Behaviour> marks[] = {
        {"fail", Behaviour::Fail}, {"stop", Behaviour::Stop}, {"hold", Behaviour::Hold}};
    // At most one mark remains: the matching file is created and the others are removed, where a
    // file that is not there is no error. A behaviour without a mark of its own clears all three.
    for (const auto& [mark, its] : marks) {
        if (its == behaviour)
            writeFile(folder / mark, "");
        else
            fs::remove(folder / mark);
    }
}

// The appearance of the folder named after the job is the sign to read it, so args and document
// must be complete by then. Throws if it does not appear in time.
RecordedJob CupsServer::awaitJob(const std::string& queue, int job,
                                 std::chrono::seconds timeout) const
{
    const fs::path folder = queueFolder(queue) / std::to_string(job);
    if (!waitFor(timeout, [&] { return fs::exists(folder); }))
        throw std::runtime_error("queue " + queue + " recorded no job " + std::to_string(job));
    // One value per line, in the order CUPS passes them to a backend: job id, user, title, copies,
    // options. The reads below depend on that order, and stoi throws if a number is missing.
    std::istringstream args(readFile(folder / "args"));
    RecordedJob recorded;
    std::string line;
    std::getline(args, line);
    recorded.id = std::stoi(line);
    std::getline(args, recorded.user);
    std::getline(args, recorded.title);
    std::getline(args, line);
    recorded.copies = std::stoi(line);
    std::getline(args, line);
    recorded.options = parseOptions(line);
    recorded.document = readFile(folder / "document");
    return recorded;
}

std::vector<int> CupsServer::recordedJobs(const std::string& queue) const
{
    std::vector<int> jobs;
    for (const auto& entry : fs::directory_iterator(queueFolder(queue))) {
        const std::string name = entry.path().filename().string();
        // Skips the mark files fail, stop and hold, which lie in the same folder as the jobs.
        if (entry.is_directory() && name.find_first_not_of("0123456789") == std::string::npos)
            jobs.push_back(std::stoi(name));
    }
    // A folder is listed in no particular order; sorting the numbers, not the names, puts 9 before
    // 10.
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

std::vector<int> CupsServer::activeJobs() const
{
    const std::string host = "127.0.0.1";
    const int port = std::stoi(address_.substr(host.size() + 1));
    http_t* http = httpConnect2(host.c_str(), port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                30000, nullptr);
    if (!http)
        throw std::runtime_error("the test's CUPS server does not answer");
    cups_job_t* jobs = nullptr;
    // No queue name and a 0 for "my jobs" ask for the active jobs of all queues and all users.
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(jobs[i].id);
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return ids;
}

std::string CupsServer::errorLog() const
{
    return readFile(root_ / "logs/error_log");
}

std::vector<std::string> CupsServer::jobLog(int job) const
{
    // The closing bracket belongs to the mark, so that job 1 does not also match the lines of job
    // 12.
    const std::string mark = "[Job " + std::to_string(job) + "]";
    std::istringstream log(errorLog());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        if (line.find(mark) != std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace cupstest
