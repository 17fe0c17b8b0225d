// Fuzz target: a picture written as JPEG in bands on several threads is, byte for byte, the
// JPEG that one libjpeg compressor makes of it with the same settings (quality 90, a restart
// marker after every row of MCUs), and so is the one written without threads.
#include "FuzzInput.h"

#include "vornel/Writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

/// Pictures up to this many pixels, so that a case stays quick; tall enough on every thread
/// count for several bands, wide enough for a band's bytes to take several chunks.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 18;
constexpr unsigned kMaxWidth = 1024;
constexpr unsigned kMaxHeight = 2048;
constexpr unsigned kMaxThreads = 8;

/// A file in memory that the writer's output goes to, emptied for every JPEG.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("fuzz-jpeg", MFD_CLOEXEC))
    {
        if (fd_ < 0)
            fuzz::fail("memfd_create");
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int emptied() const
    {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
            fuzz::fail("emptying the memory file");
        return fd_;
    }

    Bytes bytes() const
    {
        struct stat status {};
        if (::fstat(fd_, &status) != 0)
            fuzz::fail("fstat");
        Bytes bytes(std::size_t(status.st_size));
        if (::pread(fd_, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            fuzz::fail("reading the memory file");
        return bytes;
    }

private:
    int fd_;
};

/// The JPEG the engine writes of image, in bands on crew when there is one.
Bytes engineJpeg(const vornel::RgbImage& image, vornel::detail::Crew* crew)
{
    // One file and one scratch for every case, as a worker keeps its own from spread to spread.
    static MemoryFile file;
    static vornel::EncoderScratch scratch;
    vornel::SpreadBuffer spread;
    spread.resize(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(spread.row(y), image.row(y), std::size_t(image.width) * 3);
    vornel::encodeSpread(spread, vornel::Format::Jpeg, file.emptied(), scratch, "fuzz.jpg", crew);
    return file.bytes();
}

/// Where two JPEGs first differ, in words.
std::string firstDifference(const Bytes& actual, const Bytes& expected)
{
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return "at byte " + std::to_string(a - actual.begin()) + " of " +
           std::to_string(actual.size()) +
           " (one compressor's: " + std::to_string(expected.size()) + ")";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const int width = 1 + int(input.pick(kMaxWidth));
    const int height = std::min(1 + int(input.pick(kMaxHeight)),
                                int(std::max<std::int64_t>(1, kMaxPixels / width)));
    const unsigned threads = 2 + input.pick(kMaxThreads - 1);
    const auto fill = fuzz::Fill(input.pick(fuzz::kFills));
    const auto image = fuzz::picture(width, height, input.rest(), fill);
    const std::string how = std::to_string(width) + "x" + std::to_string(height);

    const Bytes expected = fuzz::libjpegFile(image, {.restartRows = 1});
    const Bytes alone = engineJpeg(image, nullptr);
    if (alone != expected)
        fuzz::fail(how + " without threads differs " + firstDifference(alone, expected));
    const Bytes banded = engineJpeg(image, &fuzz::crewOf(threads));
    if (banded != expected)
        fuzz::fail(how + " in bands on " + std::to_string(threads) + " threads differs " +
                   firstDifference(banded, expected));
    return 0;
}
