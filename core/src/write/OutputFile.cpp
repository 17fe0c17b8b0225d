// Write: output files that appear under their final name only when whole.

#include "write/OutputFile.h"

#include "vornel/Error.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel::detail {
namespace {

// Creates files in an open folder, fills them through a buffer, and gives them their final name by
// a link or a rename. An OutputFile starts unnamed or, failing that, under a temporary name;
// whether temporaryName_ is empty tells commit, close and discard which case they handle. FdWriter
// does not flush on destruction, so flush() must come before commit(), which closes the
// descriptor.
[[noreturn]] void failWrite(const std::string& file, int error)
{
    throw systemError(ErrorKind::WriteFailed, file, error);
}

// The counter separates calls within a process and the process id separates processes; the random
// part helps where ids can coincide, as on a share used by two machines. Callers still create
// exclusively and retry on EEXIST.
std::string unfinishedName()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    return ".vornel-unfinished-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
           "-" + std::to_string(random() % 1000000) + ".tmp";
}

} // namespace

Directory::Directory(const std::filesystem::path& folder) : path_(folder)
{
    // O_DIRECTORY makes a path that is no folder fail with ENOTDIR, reported below like a missing
    // one.
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw systemError(ErrorKind::DestinationMissing, folder.string(), error);
        failWrite(folder.string(), error);
    }
}

Directory::~Directory()
{
    if (fd_ >= 0)
        ::close(fd_);
}

OutputFile::OutputFile(const Directory& folder, std::string name)
    : folder_(folder), name_(std::move(name)), display_((folder.path() / name_).string())
{
    fd_ = ::openat(folder_.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0)
        return;
    // File systems without unnamed files (some network shares, FAT sticks on old kernels).
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporaryName_ = unfinishedName();
        // O_EXCL turns a name already taken into EEXIST, which moves on to another name; any other
        // error ends the attempts.
        fd_ = ::openat(folder_.fd(), temporaryName_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        const int error = errno;
        temporaryName_.clear();
        failWrite(display_, error);
    }
}

OutputFile::~OutputFile()
{
    // After a failed rename the descriptor is already closed but temporaryName_ is still set, so
    // discarding removes that file.
    if (!committed_)
        discard();
}

void OutputFile::discard() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporaryName_.empty())
        ::unlinkat(folder_.fd(), temporaryName_.c_str(), 0);
    temporaryName_.clear();
}

void OutputFile::commit()
{
    if (temporaryName_.empty()) {
        // An unnamed file takes its final name in one step where that name is free; where a
        // file is already there, it gets a name of its own first and the rename replaces the
        // old file in one step, so the final name never holds a partial file.
        if (linkUnnamed(name_)) {
            closeForCommit();
            committed_ = true;
            return;
        }
        if (errno != EEXIST)
            failWrite(display_, errno);
        for (int attempt = 0; attempt < 100 && temporaryName_.empty(); ++attempt) {
            const std::string candidate = unfinishedName();
            if (linkUnnamed(candidate))
                temporaryName_ = candidate;
            else if (errno != EEXIST)
                failWrite(display_, errno);
        }
        if (temporaryName_.empty())
            failWrite(display_, EEXIST);
    }
    closeForCommit();
    if (::renameat(folder_.fd(), temporaryName_.c_str(), folder_.fd(), name_.c_str()) != 0)
        failWrite(display_, errno);
    temporaryName_.clear();
    committed_ = true;
}

bool OutputFile::linkUnnamed(const std::string& name) const
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // AT_SYMLINK_FOLLOW links the open file behind the /proc entry, not the entry itself.
    if (::linkat(AT_FDCWD, self.c_str(), folder_.fd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Returns before the second linkat can change errno, since commit() reads EEXIST as a name
    // already taken.
    if (errno == EEXIST)
        return false;
    return ::linkat(fd_, "", folder_.fd(), name.c_str(), AT_EMPTY_PATH) == 0;
}

void OutputFile::closeForCommit()
{
    // Network file systems report some write errors only when the file is closed.
    const int fd = fd_;
    // Cleared before closing, so that discard() cannot close the same descriptor number again
    // after a failure.
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        // With no temporary name, the file is already linked under its final name and must be
        // removed here; otherwise the destructor removes the temporary one.
        if (temporaryName_.empty())
            ::unlinkat(folder_.fd(), name_.c_str(), 0);
        failWrite(display_, error);
    }
}

FdWriter::FdWriter(int fd, const std::string& file, ByteBuffer& buffer)
    : fd_(fd), file_(file), buffer_(buffer)
{
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
}

void FdWriter::put(const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    size_ += length;
    // Flushing first keeps the bytes in order. With 1,000,000 bytes held, a put of 60,000 would
    // pass 1,048,576, so the buffer is written out and the 60,000 are then copied in; a put of
    // 65,536 or more goes straight to the file.
    if (buffer_.size() + length > kBufferBytes || length >= kDirectBytes)
        flush();
    if (length >= kDirectBytes) {
        writeAll(bytes, length);
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + length);
}

void FdWriter::flush()
{
    writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void FdWriter::writeAll(const std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        // A write may take only part of the data, so the loop goes on from where it stopped.
        const ssize_t written = ::write(fd_, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failWrite(file_, errno);
        }
        data += written;
        length -= std::size_t(written);
    }
}

} // namespace vornel::detail
