// Fuzz target: a page decoded from arbitrary bytes, every format, decided by the content.
// A page either decodes whole (every row delivered exactly once) or fails with an Error, and
// checking it without its rows fails exactly when decoding it does.
#include "load/Decoder.h"

#include <cstdlib>

namespace {

/// Larger valid headers are skipped after the size check: decoding them only costs time.
constexpr std::int64_t kFuzzPixels = std::int64_t{1} << 22;

bool checks(const std::uint8_t* data, std::size_t size)
{
    vornel::ByteBuffer rows;
    try {
        vornel::detail::openPage({data, size}, "fuzz", rows)->check();
        return true;
    } catch (const vornel::Error&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vornel::ByteBuffer rows;
    try {
        auto decoder = vornel::detail::openPage({data, size}, "fuzz", rows);
        const auto header = decoder->header();
        if (header.width <= 0 || header.height <= 0 ||
            !vornel::sizeWithinLimit(header.width, header.height))
            std::abort();
        if (std::int64_t(header.width) * header.height > kFuzzPixels)
            return 0;
        std::vector<int> seen(std::size_t(header.height), 0);
        unsigned checksum = 0;
        try {
            decoder->decode([&](int y, const std::uint8_t* rgb) {
                if (y < 0 || y >= header.height || seen[std::size_t(y)]++)
                    std::abort();
                for (int i = 0; i < header.width * 3; ++i)
                    checksum += rgb[i];
            });
        } catch (const vornel::Error&) {
            if (checks(data, size))
                std::abort();
            return 0;
        }
        if (!checks(data, size))
            std::abort();
        for (int count : seen)
            if (count != 1)
                std::abort();
        return checksum == 1 ? 1 : 0;
    } catch (const vornel::Error&) {
        return 0;
    }
}
