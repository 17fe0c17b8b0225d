// Write: a JPEG file without the stray bytes before its markers, which readers warn of.
//
// The file is walked as libjpeg reads it: segment by segment by their lengths, and through
// coded data to the first marker that is not a restart. Only bytes that libjpeg passes over
// between a segment and the next marker are left out, so that it reads the rest as before.

#include "write/JpegStrayBytes.h"

#include <cstring>

namespace vornel::detail {
namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;

bool isRestart(std::uint8_t code)
{
    return code >= 0xD0 && code <= 0xD7;
}

/// Markers with no segment after them: the restarts, the image's start and end, and TEM.
bool standsAlone(std::uint8_t code)
{
    return isRestart(code) || code == kStartOfImage || code == kEndOfImage || code == 0x01;
}

/// Where the next marker at or after from starts, at the first of the FF bytes before its code,
/// passing FF 00 pairs; bytes.size() when none comes.
std::size_t nextMarker(std::span<const std::uint8_t> bytes, std::size_t from)
{
    while (from < bytes.size()) {
        const void* found = std::memchr(bytes.data() + from, kMarker, bytes.size() - from);
        if (found == nullptr)
            break;
        const std::size_t start =
            std::size_t(static_cast<const std::uint8_t*>(found) - bytes.data());
        std::size_t code = start;
        while (code < bytes.size() && bytes[code] == kMarker)
            ++code;
        if (code < bytes.size() && bytes[code] != 0)
            return start;
        from = code + 1;
    }
    return bytes.size();
}

/// The code of the marker that starts at start.
std::uint8_t codeAt(std::span<const std::uint8_t> bytes, std::size_t start)
{
    while (bytes[start] == kMarker)
        ++start;
    return bytes[start];
}

/// Where the marker that starts at start ends, with the segment after it; bytes.size() when
/// the segment's length runs past the end, which libjpeg reports as it reads on.
std::size_t segmentEnd(std::span<const std::uint8_t> bytes, std::size_t start)
{
    std::size_t at = start;
    while (bytes[at] == kMarker)
        ++at;
    const std::uint8_t code = bytes[at++];
    if (standsAlone(code))
        return at;
    if (bytes.size() - at < 2)
        return bytes.size();
    const std::size_t length = std::size_t(bytes[at]) << 8 | bytes[at + 1];
    if (length < 2 || length > bytes.size() - at)
        return bytes.size();
    return at + length;
}

/// Where the coded data after a scan's segment ends: at the first marker that is no restart.
std::size_t codedDataEnd(std::span<const std::uint8_t> bytes, std::size_t from)
{
    std::size_t at = nextMarker(bytes, from);
    while (at < bytes.size() && isRestart(codeAt(bytes, at)))
        at = nextMarker(bytes, segmentEnd(bytes, at));
    return at;
}

} // namespace

std::size_t leaveOutStrayBytes(std::span<std::uint8_t> jpeg) noexcept
{
    if (jpeg.size() < 2 || jpeg[0] != kMarker || jpeg[1] != kStartOfImage)
        return jpeg.size();
    std::size_t read = 2;
    std::size_t written = 2;
    auto keepUpTo = [&](std::size_t end) {
        if (written != read)
            std::memmove(jpeg.data() + written, jpeg.data() + read, end - read);
        written += end - read;
        read = end;
    };
    while (read < jpeg.size()) {
        const std::size_t marker = nextMarker(jpeg, read);
        if (marker == jpeg.size())
            break;
        read = marker;
        const std::uint8_t code = codeAt(jpeg, marker);
        if (code == kEndOfImage)
            break;
        keepUpTo(segmentEnd(jpeg, marker));
        if (code == kStartOfScan)
            keepUpTo(codedDataEnd(jpeg, read));
    }
    keepUpTo(jpeg.size());
    return written;
}

} // namespace vornel::detail
