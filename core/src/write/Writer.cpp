// Write: a spread encoded as PNG, JPEG, BMP or TIFF by the encoder of its format.

#include "vornel/Writer.h"

#include "write/Encoders.h"
#include "write/OutputFile.h"

#include <cstring>

namespace vornel {

// Making and destroying a State needs its full definition, so these members are defined here.
EncoderScratch::EncoderScratch() : state_(std::make_unique<State>()) {}
EncoderScratch::~EncoderScratch() = default;
EncoderScratch::EncoderScratch(EncoderScratch&&) noexcept = default;
EncoderScratch& EncoderScratch::operator=(EncoderScratch&&) noexcept = default;

void encodeSpread(SpreadBuffer& spread, Format format, int fd, EncoderScratch& scratch,
                  const std::string& fileName, detail::Crew* crew, const ComposeProgress* rowsFrom)
{
    // PNG and JPEG take rows as they become final; the others wait for the whole spread.
    const bool byRows = format == Format::Png || format == Format::Jpeg;
    // spread.height() is read only once waitFor(0) has succeeded, and a false from either wait
    // returns with nothing written. For 3000 rows, BMP and TIFF wait for 0 and then 3000, PNG and
    // JPEG only for 0.
    if (rowsFrom && !(rowsFrom->waitFor(0) && (byRows || rowsFrom->waitFor(spread.height()))))
        return;
    // libtiff writes through its own duplicate of fd, so TIFF needs no FdWriter.
    if (format == Format::Tiff) {
        detail::encodeTiff(spread, fd, fileName);
        return;
    }
    detail::FdWriter out(fd, fileName, scratch.state().output);
    switch (format) {
    case Format::Png:
        detail::encodePng(spread, out, scratch.state().zlib, fileName, crew, rowsFrom);
        break;
    case Format::Jpeg:
        detail::encodeJpeg(spread, out, scratch.state().jpegChunks, fileName, crew, rowsFrom);
        break;
    case Format::Bmp:
        detail::encodeBmp(spread, out, scratch.state().rows);
        break;
    case Format::Tiff:
        break;
    }
    // Sends out what the encoders left in the writer's buffer.
    out.flush();
}

void writeImage(const RgbImage& image, Format format, const std::filesystem::path& file,
                detail::Crew* crew)
{
    SpreadBuffer spread;
    spread.reset(image.width, image.height);
    // Copied row by row at 3 bytes a pixel, so a row of 100 pixels takes 300 bytes.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(spread.row(y), image.row(y), std::size_t(image.width) * 3);
    // A bare name such as a.png has an empty parent, which means the current directory.
    const auto parent =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    detail::Directory folder(parent);
    detail::OutputFile output(folder, file.filename().string());
    EncoderScratch scratch;
    encodeSpread(spread, format, output.fd(), scratch, output.displayName(), crew);
    // Reached only when encoding did not throw, so a failed image is not committed.
    output.commit();
}

} // namespace vornel
