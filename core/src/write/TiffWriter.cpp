// Write: a spread as TIFF through libtiff, one RGB image compressed with LZW.

#include "vornel/Error.h"
#include "write/Encoders.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace vornel::detail {
namespace {

/// Collects libtiff's first error text for one file, and the system's cause behind it.
struct TiffMessages {
    std::string first;
    int systemError = 0;
};

// The step name is used only when the handler caught no text, and a zero system error adds
// nothing.
[[noreturn]] void failTiff(const std::string& file, const TiffMessages& messages, const char* step)
{
    Error error(ErrorKind::WriteFailed, file, Cause::Library);
    error.withDetail(messages.first.empty() ? step : messages.first);
    if (messages.systemError != 0)
        error.withSystemError(messages.systemError);
    throw error;
}

int tiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    // libtiff's write errors leave the system's cause (a full disk, say) in errno only.
    const int cause = errno;
    auto* messages = static_cast<TiffMessages*>(user);
    // Only the first error is kept, since later ones tend to follow from it; text past 511
    // characters is cut.
    if (messages->first.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        messages->first = module ? std::string(module) + ": " + text : text;
        messages->systemError = cause;
    }
    // Nonzero tells libtiff that the message is handled, so its global handler does not print it
    // as well.
    return 1;
}

int tiffIgnore(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

} // namespace

void encodeTiff(const SpreadBuffer& spread, int fd, const std::string& file)
{
    // Declared before the TIFF handle and so destroyed after it: closing may still report errors
    // into it.
    TiffMessages messages;
    struct OptionsDeleter {
        void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
    };
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffIgnore, nullptr);
    // TIFFClose closes the descriptor it was given, so libtiff gets a duplicate and the caller's
    // fd stays open.
    const int own = ::dup(fd);
    if (own < 0)
        throw systemError(ErrorKind::WriteFailed, file, errno);
    struct TiffCloser {
        void operator()(TIFF* t) const { TIFFClose(t); }
    };
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFFdOpenExt(own, file.c_str(), "w", options.get()));
    // After a failed open no handle exists to close the duplicate, so it is closed here.
    if (!tiff) {
        ::close(own);
        failTiff(file, messages, "TIFFFdOpen");
    }
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(spread.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(spread.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The default is worked out from the row size, so width, bits and samples must be set before
    // it.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    for (int y = 0; y < spread.height(); ++y) {
        // Cleared so that tiffError cannot take a value left by an earlier call as this row's
        // cause.
        errno = 0;
        if (TIFFWriteScanline(t, const_cast<std::uint8_t*>(spread.row(y)), std::uint32_t(y), 0) < 0)
            failTiff(file, messages, "TIFFWriteScanline");
    }
    errno = 0;
    // Writes the last strip and the directory while a failure can still be thrown; TIFFClose
    // returns no result.
    if (!TIFFFlush(t))
        failTiff(file, messages, "TIFFFlush");
}

} // namespace vornel::detail
