#pragma once

// Print: the parts of libcups that printing uses, each held by an owner that frees it.

#include "vornel/Print.h"

#include <cups/cups.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace vornel::detail {

/// libcups's own words on its last failure on this thread.
std::string cupsWords();

/// SIGPIPE held back on this thread while it lasts. libcups writes to its connection with plain
/// send(), so a server that goes away in the middle of a request would end the program; held
/// back, the write fails and libcups reports it.
class QuietPipes {
public:
    QuietPipes();
    QuietPipes(const QuietPipes&) = delete;
    QuietPipes& operator=(const QuietPipes&) = delete;
    ~QuietPipes();

private:
    sigset_t previous_;
};

/// A connection to the CUPS server that printServer() names.
class CupsConnection {
public:
    /// Connects; throws Error(PrintFailed, printer, Cause::NoServer) when no server answers.
    explicit CupsConnection(const std::string& printer);
    /// Connects for questions that are soon answered: a wait for the server gives up once
    /// cancel is set or the server has been silent for kLookupSeconds since the connection.
    CupsConnection(const std::string& printer, const std::atomic<bool>* cancel);
    CupsConnection(const CupsConnection&) = delete;
    CupsConnection& operator=(const CupsConnection&) = delete;
    ~CupsConnection();

    http_t* http() const noexcept { return http_; }

    /// How long a lookup may wait for the server in all.
    static constexpr double kLookupSeconds = 15;

private:
    static int keepWaiting(http_t*, void* connection);

    http_t* http_;
    const std::atomic<bool>* cancel_ = nullptr;
    std::chrono::steady_clock::time_point connected_{};
};

/// One destination and what its printer says of itself.
class CupsDestination {
public:
    /// The destination named name ("queue" or "queue/instance"), CUPS's default one when name
    /// is empty. Throws Error(PrintFailed, Cause::NoPrinter) when CUPS has none such, or none
    /// that answers.
    CupsDestination(const CupsConnection& connection, const std::string& name);
    CupsDestination(const CupsDestination&) = delete;
    CupsDestination& operator=(const CupsDestination&) = delete;
    ~CupsDestination();

    cups_dest_t* dest() const noexcept { return dest_; }
    cups_dinfo_t* info() const noexcept { return info_; }
    const Printer& printer() const noexcept { return printer_; }

private:
    cups_dest_t* dest_ = nullptr;
    cups_dinfo_t* info_ = nullptr;
    Printer printer_;
};

/// The name of a destination as it is told: "queue", or "queue/instance".
std::string destinationName(const cups_dest_t& dest);

/// A destination described from what its printer answered (info), or from its name alone when
/// info is null.
Printer describe(http_t* http, cups_dest_t* dest, cups_dinfo_t* info);

/// Job options, freed with them.
class CupsOptions {
public:
    CupsOptions() = default;
    CupsOptions(const CupsOptions&) = delete;
    CupsOptions& operator=(const CupsOptions&) = delete;
    ~CupsOptions();

    void add(const char* name, const std::string& value);
    int count() const noexcept { return count_; }
    cups_option_t* options() const noexcept { return options_; }

private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

/// A job as CUPS reports it now. Throws Error(PrintFailed, Cause::NoServer) when the server does
/// not answer.
JobStatus jobStatus(const CupsConnection& connection, const CupsDestination& destination, int job);

} // namespace vornel::detail
