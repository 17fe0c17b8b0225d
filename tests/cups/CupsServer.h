#pragma once

// A CUPS server of the tests' own on loopback, with queues that record every job they print.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cupstest {

/// What a recording queue's backend received for one job.
struct RecordedJob {
    int id = 0;
    std::string user;
    std::string title;
    /// The backend's copies argument; the document comes once however many there are.
    int copies = 0;
    /// The options cupsd gave the backend, its own among them (finishings, PageSize, Duplex…).
    std::map<std::string, std::string> options;
    std::string document;

    /// The value of option name, or "(not given)".
    std::string option(const std::string& name) const;
};

/// What a recording queue's backend does with the jobs it is given.
enum class Behaviour {
    Record, ///< records each job
    Fail,   ///< fails each job, which the queue then aborts
    Stop,   ///< stops the printer, which keeps the job waiting
    Hold,   ///< keeps each job processing until set to Record again, then records it
};

/// A cupsd started for a test on a free loopback port, its configuration, spool, cache, state
/// and logs in a temporary folder, and CUPS_SERVER pointing at it for this process and the
/// programs it starts. Its queues, each recording what it prints:
/// - "raw", the default destination: no PPD, so it lists neither sides nor media;
/// - "duplex": a PPD that offers both sides and A4 (its default) or Letter, the PDF untouched;
/// - "letter": a PPD of Letter paper only whose jobs go through cups-filters' pdftopdf.
/// Every queue aborts a job that fails. The server is stopped when this goes.
class CupsServer {
public:
    /// Why no server can be started here (not root, or cupsd or pdftopdf missing), or nothing.
    static std::optional<std::string> unavailable();

    /// Starts the server and waits until it answers. Throws std::runtime_error saying what
    /// failed, with cupsd's own output.
    CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;
    ~CupsServer();

    /// "127.0.0.1:PORT".
    const std::string& address() const { return address_; }

    /// Stops the server now, by its process id, and waits until it has ended.
    void stop();

    void setBehaviour(const std::string& queue, Behaviour behaviour) const;

    /// The job id recorded by queue, waiting up to timeout for it. Throws std::runtime_error
    /// when it does not come.
    RecordedJob awaitJob(const std::string& queue, int job,
                         std::chrono::seconds timeout = std::chrono::seconds(120)) const;

    /// The ids of the jobs queue has recorded so far.
    std::vector<int> recordedJobs(const std::string& queue) const;

    /// The ids of the jobs CUPS has not ended (pending, held, processing or stopped).
    std::vector<int> activeJobs() const;

    /// The server's error log (at LogLevel debug).
    std::string errorLog() const;

    /// The lines of the error log that concern job.
    std::vector<std::string> jobLog(int job) const;

private:
    /// The folders, the backend and the PPDs.
    void prepareFolder() const;
    void writeConfiguration(int port) const;
    /// Starts cupsd; false when it ended before it answered (its port taken meanwhile).
    bool start(int port);
    std::filesystem::path queueFolder(const std::string& queue) const;

    std::filesystem::path root_;
    std::string address_;
    pid_t pid_ = -1;
    std::optional<std::string> previousServer_;
};

} // namespace cupstest
