/*
 * Turns down every BMP page through failPage, passing on the page's file name.
 */
#include "Decoder.h"

namespace vornel::detail {

std::unique_ptr<PageDecoder> openBmp(std::span<const std::uint8_t>, const std::string& file,
                                      std::vector<std::uint8_t>&)
{
    failPage(file, "Bmp pages are not read yet");
}

} // namespace vornel::detail
