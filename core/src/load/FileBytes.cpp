// Load: a page file read whole, within the page file size limit.

#include "load/FileBytes.h"

#include "vornel/Error.h"
#include "vornel/Image.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel::detail {
namespace {

/// The most room kept past a page file's bytes for a larger one.
constexpr std::size_t kFileSpare = std::size_t{16} << 20;

/// Closes a file descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

[[noreturn]] void failRead(const std::filesystem::path& file, Cause cause)
{
    throw Error(ErrorKind::PageUnreadable, file.string(), cause);
}

[[noreturn]] void failRead(const std::filesystem::path& file, int error)
{
    throw systemError(ErrorKind::PageUnreadable, file.string(), error);
}

} // namespace

void readFileBytes(const std::filesystem::path& file, ByteBuffer& bytes)
{
    readFileStart(file, bytes, kMaxPageFileBytes);
}

bool readFileStart(const std::filesystem::path& file, ByteBuffer& bytes, std::size_t most)
{
    // O_NONBLOCK keeps a FIFO planted under a page's name from blocking the open.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        failRead(file, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        failRead(file, errno);
    if (!S_ISREG(info.st_mode))
        failRead(file, Cause::NotRegularFile);
    if (std::uint64_t(info.st_size) > kMaxPageFileBytes)
        failRead(file, Cause::FileTooLarge);
    const bool whole = std::uint64_t(info.st_size) <= most;
    const std::size_t size = whole ? std::size_t(info.st_size) : most;
    // Page files differ in size: room for a larger one spares taking fresh memory again.
    resizeScratch(bytes, size, std::min(size / 2, kFileSpare));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failRead(file, errno);
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    bytes.resize(done);
    return whole;
}

void resizeScratch(ByteBuffer& buffer, std::size_t size, std::size_t spare)
{
    if (size > buffer.capacity()) {
        ByteBuffer().swap(buffer);
        buffer.reserve(size + spare);
    }
    buffer.resize(size);
}

} // namespace vornel::detail
