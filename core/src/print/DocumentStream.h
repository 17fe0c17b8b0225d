#pragma once

// Print: a job's document sent to CUPS as it is written, through a pipe, by a thread of its own.

#include "print/Cups.h"

#include <optional>
#include <string>
#include <thread>

namespace vornel::detail {

/// The document of a job: what is written to fd() goes to CUPS as it comes, so that no file
/// holds it and the printer starts on the first pages while later ones are made. A failure to
/// send stops the sending; the rest of what is written is read and dropped, so that the writer
/// never waits on a pipe nobody reads.
class DocumentStream {
public:
    /// Starts the document of job as one PDF. Throws Error(PrintFailed, Cause::JobRefused)
    /// when CUPS will not take it.
    DocumentStream(const CupsConnection& connection, const CupsDestination& destination, int job,
                   const std::string& name);
    DocumentStream(const DocumentStream&) = delete;
    DocumentStream& operator=(const DocumentStream&) = delete;
    /// An unfinished document is left unfinished: the connection must be dropped and the job
    /// cancelled.
    ~DocumentStream();

    /// Where the document is written.
    int fd() const noexcept { return writeEnd_; }

    /// Ends the writing and waits until every byte is sent; then the document is complete only
    /// if nothing failed. Throws Error(PrintFailed, Cause::JobRefused) with CUPS's words when
    /// sending failed or CUPS refused the whole.
    void finish();

    /// Ends the writing and waits for the sending to stop, leaving the document unfinished.
    void abandon() noexcept;

private:
    void closeWriting() noexcept;
    void send() noexcept;

    const CupsConnection& connection_;
    const CupsDestination& destination_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    /// CUPS's words when sending failed, set by the sender.
    std::optional<std::string> failure_;
    std::thread sender_;
};

} // namespace vornel::detail
