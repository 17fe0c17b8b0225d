// Load: a page file's bytes become rows of 8-bit RGB. The decoder is chosen by the content,
// and every size is checked before pixel memory is taken.

#include "load/Decoder.h"

#include "load/FileBytes.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace vornel {
namespace detail {

// Picks a decoder by the first bytes of a page and gathers its rows into one RGB image. loadPage
// reads the file and hands the bytes to decodePage, which opens the page, sizes the image from its
// header and copies in each row as it arrives. The helpers that throw give the decoders one common
// way to report a bad size, damage or an unsupported feature.
void checkPageSize(std::int64_t width, std::int64_t height, const std::string& file)
{
    if (width <= 0 || height <= 0)
        throw Error(ErrorKind::PageInvalid, file, Cause::NoPixels).withSize(width, height);
    if (!sizeWithinLimit(width, height))
        throw Error(ErrorKind::PageTooLarge, file, Cause::PixelLimit).withSize(width, height);
}

void failPage(const std::string& file, const std::string& detail)
{
    throw Error(ErrorKind::PageInvalid, file, Cause::Damaged).withDetail(detail);
}

void failUnsupported(const std::string& file, const std::string& detail)
{
    throw Error(ErrorKind::PageInvalid, file, Cause::Unsupported).withDetail(detail);
}

const std::uint8_t* PageDecoder::nextRow(std::uint8_t*)
{
    // Reached only in a decoder that does not override nextRow; the base class knows no file name,
    // so the error carries an empty one.
    failUnsupported({}, "reading a row at a time");
}

std::unique_ptr<PageDecoder> openPage(std::span<const std::uint8_t> bytes, const std::string& file,
                                      ByteBuffer& rowScratch)
{
    auto startsWith = [&](std::initializer_list<std::uint8_t> magic) {
        // The length is tested first, so a file shorter than the signature is never read past its
        // end.
        return bytes.size() >= magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return openPng(bytes, file, rowScratch);
    if (startsJpeg(bytes))
        return openJpeg(bytes, file, rowScratch);
    if (startsWith({'B', 'M'}))
        return openBmp(bytes, file, rowScratch);
    // Both byte orders are accepted, for classic TIFF (42) and BigTIFF (43).
    if (startsWith({'I', 'I', 42, 0}) || startsWith({'M', 'M', 0, 42}) ||
        startsWith({'I', 'I', 43, 0}) || startsWith({'M', 'M', 0, 43}))
        return openTiff(bytes, file, rowScratch);
    throw Error(ErrorKind::PageInvalid, file,
                bytes.empty() ? Cause::EmptyFile : Cause::UnknownFormat);
}

} // namespace detail

RgbImage decodePage(std::span<const std::uint8_t> bytes, const std::string& fileName)
{
    // Declared before the decoder, which keeps a reference to it, so that it is destroyed after
    // it.
    ByteBuffer rowScratch;
    auto decoder = detail::openPage(bytes, fileName, rowScratch);
    const auto header = decoder->header();
    RgbImage image;
    image.width = header.width;
    image.height = header.height;
    image.pixels.assign(std::size_t(header.width) * std::size_t(header.height) * 3, 0xFF);
    const std::size_t rowBytes = std::size_t(header.width) * 3;
    // The copy is needed because a decoder may reuse the memory behind rgb for its next row. Rows
    // may come in any order, so y alone decides the place.
    decoder->decode(
        [&](int y, const std::uint8_t* rgb) { std::memcpy(image.row(y), rgb, rowBytes); });
    return image;
}

RgbImage loadPage(const std::filesystem::path& file)
{
    ByteBuffer bytes;
    detail::readFileBytes(file, bytes);
    return decodePage(bytes, file.string());
}

} // namespace vornel
