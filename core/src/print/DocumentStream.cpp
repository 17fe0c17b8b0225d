// Print: a job's document sent to CUPS as it is written, through a pipe, by a thread of its own.

#include "print/DocumentStream.h"

#include "vornel/Error.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace vornel::detail {
namespace {

// Passes a job's document to CUPS from a second thread: the writer fills a pipe through fd(), and
// send() reads it in chunks and hands them to libcups. While the sender runs the connection is its
// own, so no other request may use it. finish() and abandon() both end through closeWriting(),
// which joins the sender; failure_ is read only after that join and so needs no lock.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
constexpr std::size_t kPipeBytes = std::size_t{1} << 20;

// The -1 marks the descriptor closed, so closeWriting() can run again from the destructor after
// finish() without closing a number that has since been reused.
void closeFd(int& fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

DocumentStream::DocumentStream(const CupsConnection& connection, const CupsDestination& destination,
                               int job, const std::string& name)
    : connection_(connection), destination_(destination)
{
    const std::string& printer = destination.printer().name;
    int ends[2];
    // O_CLOEXEC keeps both ends out of programs started meanwhile; one holding the write end would
    // keep send() from ever seeing the end of the document.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw systemError(ErrorKind::PrintFailed, printer, errno);
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    // Room for a whole buffer of the writer, where the system allows it, saves switching
    // between the threads.
    ::fcntl(writeEnd_, F_SETPIPE_SZ, int(kPipeBytes));
    // Done before the thread starts, as both use the connection. The final 1 says that this is the
    // job's last document. On failure the ends are closed by hand, since the destructor will not
    // run.
    if (cupsStartDestDocument(connection.http(), destination.dest(), destination.info(), job,
                              name.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                              1) != HTTP_STATUS_CONTINUE) {
        const std::string words = cupsWords();
        closeFd(readEnd_);
        closeFd(writeEnd_);
        throw Error(ErrorKind::PrintFailed, printer, Cause::JobRefused).withDetail(words);
    }
    try {
        sender_ = std::thread(&DocumentStream::send, this);
    } catch (const std::system_error& error) {
        closeFd(readEnd_);
        closeFd(writeEnd_);
        throw systemError(ErrorKind::PrintFailed, printer, error.code().value());
    }
}

DocumentStream::~DocumentStream()
{
    abandon();
}

void DocumentStream::send() noexcept
{
    // A failed write raises SIGPIPE on the thread that wrote, and the mask is per thread, so the
    // sender needs its own guard.
    QuietPipes quiet;
    std::array<char, kChunkBytes> chunk;
    for (;;) {
        const ssize_t length = ::read(readEnd_, chunk.data(), chunk.size());
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            failure_ = std::error_code(errno, std::generic_category()).message();
        // Zero means the write end is closed and everything has been read; a read error ends the
        // sending too, with its message kept.
        if (length <= 0)
            return;
        if (!failure_ && cupsWriteRequestData(connection_.http(), chunk.data(),
                                              std::size_t(length)) != HTTP_STATUS_CONTINUE)
            failure_ = cupsWords();
    }
}

void DocumentStream::closeWriting() noexcept
{
    // Closing the write end gives send() its end of file; joining first would wait forever. The
    // read end is closed last because the sender reads from it until the join.
    closeFd(writeEnd_);
    if (sender_.joinable())
        sender_.join();
    closeFd(readEnd_);
}

void DocumentStream::finish()
{
    closeWriting();
    const std::string& printer = destination_.printer().name;
    if (failure_)
        throw Error(ErrorKind::PrintFailed, printer, Cause::JobRefused).withDetail(*failure_);
    // Every status up to this one is a success, including those where CUPS ignored or replaced
    // some attributes.
    if (cupsFinishDestDocument(connection_.http(), destination_.dest(), destination_.info()) >
        IPP_STATUS_OK_CONFLICTING)
        throw Error(ErrorKind::PrintFailed, printer, Cause::JobRefused).withDetail(cupsWords());
}

void DocumentStream::abandon() noexcept
{
    closeWriting();
}

} // namespace vornel::detail
