/*
 * Turns the bytes of a page into an RGB picture. The leading bytes, not the file name, choose the
 * decoder; its header then gives the size of the buffer, which the decoder fills row by row
 * through a callback. The name passed along is there for error messages. Apart from that path, a
 * file name's extension is mapped to a format.
 */
#include "vornel/Image.h"

#include "Decoder.h"
#include "FileBytes.h"
#include "vornel/Pages.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace vornel {
namespace detail {

// Sides of zero or less are refused first, as PageInvalid; sizeWithinLimit rejects them too, so
// otherwise they would be reported as PageTooLarge.
void checkPageSize(std::int64_t width, std::int64_t height, const std::string& file)
{
    if (width <= 0 || height <= 0)
        failPage(file, "the picture has no pixels (" + std::to_string(width) + " x " +
                           std::to_string(height) + ")");
    if (!sizeWithinLimit(width, height))
        throw Error(ErrorKind::PageTooLarge, file,
                    std::to_string(width) + " x " + std::to_string(height) +
                        " pixels passes the limit of " + std::to_string(kMaxPixels) +
                        " pixels or " + std::to_string(kMaxSide) + " pixels a side");
}

void failPage(const std::string& file, const std::string& cause)
{
    throw Error(ErrorKind::PageInvalid, file, cause);
}

std::unique_ptr<PageDecoder> openPage(std::span<const std::uint8_t> bytes, const std::string& file,
                                      std::vector<std::uint8_t>& rowScratch)
{
    // The length is compared first, so that std::equal never reads past the end of a file shorter
    // than the signature.
    auto startsWith = [&](std::initializer_list<std::uint8_t> magic) {
        return bytes.size() >= magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return openPng(bytes, file, rowScratch);
    if (startsWith({0xFF, 0xD8, 0xFF}))
        return openJpeg(bytes, file, rowScratch);
    if (startsWith({'B', 'M'}))
        return openBmp(bytes, file, rowScratch);
    // II marks little-endian and MM big-endian TIFF; 42 is classic TIFF and 43 BigTIFF.
    if (startsWith({'I', 'I', 42, 0}) || startsWith({'M', 'M', 0, 42}) ||
        startsWith({'I', 'I', 43, 0}) || startsWith({'M', 'M', 0, 43}))
        return openTiff(bytes, file, rowScratch);
    // Empty input matches no signature above, so it gets here and is given its own message.
    if (bytes.empty())
        failPage(file, "the file is empty");
    failPage(file, "not a PNG, JPEG, BMP or TIFF picture");
}

} // namespace detail

bool sizeWithinLimit(std::int64_t width, std::int64_t height) noexcept
{
    // The signs are tested before the unsigned casts: -1 x -1 would otherwise wrap to a product of
    // 1 and pass.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           std::uint64_t(width) * std::uint64_t(height) <= kMaxPixels;
}

RgbImage decodePage(std::span<const std::uint8_t> bytes, const std::string& fileName)
{
    // Declared before the decoder that is handed a reference to it, so it is destroyed after it.
    std::vector<std::uint8_t> rowScratch;
    auto decoder = detail::openPage(bytes, fileName, rowScratch);
    const auto header = decoder->header();
    RgbImage image;
    image.width = header.width;
    image.height = header.height;
    // Three bytes per pixel, all white at first: a row the decoder never delivers stays white.
    image.pixels.assign(std::size_t(header.width) * std::size_t(header.height) * 3, 0xFF);
    const std::size_t rowBytes = std::size_t(header.width) * 3;
    // Each row is placed by its y, so the order of delivery does not matter; rgb must hold width x
    // 3 bytes.
    decoder->decode(
        [&](int y, const std::uint8_t* rgb) { std::memcpy(image.row(y), rgb, rowBytes); });
    return image;
}

RgbImage loadPage(const std::filesystem::path& file)
{
    std::vector<std::uint8_t> bytes;
    detail::readFileBytes(file, bytes);
    return decodePage(bytes, file.string());
}

std::optional<Format> formatForName(std::string_view fileName) noexcept
{
    const auto dotted = extensionOf(fileName);
    // substr(1) throws on an empty view, which in this noexcept function would end the program.
    if (dotted.empty())
        return std::nullopt;
    std::string extension(dotted.substr(1));
    // Letter case is ignored, so "JPG" becomes "jpg"; the unsigned char parameter keeps negative
    // values out of std::tolower.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "png")
        return Format::Png;
    if (extension == "jpg" || extension == "jpeg")
        return Format::Jpeg;
    if (extension == "bmp")
        return Format::Bmp;
    if (extension == "tif" || extension == "tiff")
        return Format::Tiff;
    return std::nullopt;
}

} // namespace vornel
