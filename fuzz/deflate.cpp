// Fuzz target: rows of any width and content, compressed into one zlib stream whole and in
// segments (on several threads, as a run splits them), inflate with zlib to exactly the rows
// after the Sub filter; the stream starts 78 DA and ends at its last byte, Adler-32 included.
#include "FuzzInput.h"

#include "write/Deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

/// Rows up to this many bytes, so that a case stays quick.
constexpr std::size_t kMaxRowBytes = std::size_t{1} << 17;
/// Rows up to 16384 pixels, longer than the deflate window, so that the row above can be out
/// of reach.
constexpr unsigned kMaxWidth = 16384;
constexpr unsigned kMaxHeight = 4096;
constexpr unsigned kMaxSegments = 16;
constexpr unsigned kMaxThreads = 4;

/// The bytes a PNG reader inflates: each row's filter type (Sub) and its Sub-filtered bytes.
Bytes subFiltered(const vornel::RgbImage& image)
{
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    Bytes rows;
    rows.reserve((rowBytes + 1) * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        rows.push_back(1);
        for (std::size_t x = 0; x < rowBytes; ++x)
            rows.push_back(std::uint8_t(row[x] - (x >= 3 ? row[x - 3] : 0)));
    }
    return rows;
}

/// Inflates stream with zlib; crashes unless it is one zlib stream of exactly expected, ending
/// at its last byte.
void checkInflates(const Bytes& stream, const Bytes& expected, const std::string& how)
{
    if (stream.size() < 2 || stream[0] != 0x78 || stream[1] != 0xDA)
        fuzz::fail(how + ": the zlib header is not 78 DA");
    const auto inflated = fuzz::inflateWithZlib(stream, expected.size());
    if (inflated.status != Z_STREAM_END)
        fuzz::fail(how + ": zlib does not find the stream's end (" +
                   std::to_string(inflated.status) + ' ' + inflated.message + ')');
    if (inflated.left != 0)
        fuzz::fail(how + ": " + std::to_string(inflated.left) + " bytes follow the stream's end");
    if (inflated.bytes != expected)
        fuzz::fail(how + ": the inflated rows are not the Sub-filtered rows");
}

/// Compresses image in segments on crew (none for one thread) and checks what comes out.
void checkCompressed(const vornel::RgbImage& image, const Bytes& expected, std::size_t segments,
                     vornel::detail::Crew* crew)
{
    // One stream for every case, as a worker keeps its own from spread to spread.
    static vornel::detail::ZlibStream stream;
    vornel::SpreadBuffer pixels;
    pixels.resize(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(pixels.row(y), image.row(y), std::size_t(image.width) * 3);
    const std::string how = std::to_string(image.width) + "x" + std::to_string(image.height) +
                            " in " + std::to_string(segments) + " segments on " +
                            std::to_string(crew ? crew->threads() : 1) + " threads";
    if (!vornel::detail::compressRows(pixels, segments, crew, stream, "fuzz"))
        fuzz::fail(how + ": compressing failed with no composing to wait for");
    const auto raw = pixels.raw();
    if (!std::equal(raw.begin(), raw.end(), expected.begin(), expected.end()))
        fuzz::fail(how + ": the rows are not left Sub-filtered in place");
    Bytes joined;
    for (const auto piece : stream.pieces())
        joined.insert(joined.end(), piece.begin(), piece.end());
    if (joined.size() != stream.size())
        fuzz::fail(how + ": the stream's size is not the size of its pieces");
    checkInflates(joined, expected, how);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const int width = 1 + int(input.pick(kMaxWidth));
    const int tallest = int(std::max<std::size_t>(1, kMaxRowBytes / (std::size_t(width) * 3)));
    const int height = std::min(1 + int(input.pick(kMaxHeight)), tallest);
    const std::size_t segments = 1 + input.pick(kMaxSegments);
    const unsigned threads = 1 + input.pick(kMaxThreads);
    const auto fill = fuzz::Fill(input.pick(fuzz::kFills));
    const auto image = fuzz::picture(width, height, input.rest(), fill);
    const Bytes expected = subFiltered(image);
    checkCompressed(image, expected, 1, nullptr);
    checkCompressed(image, expected, segments, threads > 1 ? &fuzz::crewOf(threads) : nullptr);
    return 0;
}
