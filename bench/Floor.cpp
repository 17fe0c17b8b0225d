/*
 * Joins pairs of page images side by side into spreads, calling libpng or libjpeg directly.
 * runFloor hands spread indices to its threads through a shared counter; each thread calls
 * makeSpread, which reads both page headers, sizes a SpreadRows buffer, decodes both pages into it
 * and encodes the result. The page and output classes share one error pattern: the library's error
 * callback stores a message and jumps back to a setjmp in a private bool function, whose caller
 * turns false into an exception through fail. The failure of the earliest spread in the list is
 * rethrown once the threads have joined.
 */
#include "Floor.h"

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr int kPngLevel = 7;
constexpr std::size_t kMaxIdatBytes = 65535;
constexpr int kJpegQuality = 90;

[[noreturn]] void fail(const fs::path& file, const std::string& cause)
{
    throw std::runtime_error(file.string() + ": " + cause);
}

// Ignores the result of fclose, which suits files that were read and outputs given up after an
// error. A finished output goes through closeWritten instead.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

File openFile(const fs::path& path, const char* mode)
{
    File file(std::fopen(path.c_str(), mode));
    if (!file)
        fail(path, std::strerror(errno));
    return file;
}

/// Closes a written file, so that a failed flush is an error too.
void closeWritten(File file, const fs::path& path)
{
    // The error flag is read first because the stream is gone after fclose. release() gives up
    // ownership, so CloseFile does not close the stream a second time, and fclose runs even when
    // an earlier write had failed.
    const bool failed = std::ferror(file.get()) != 0;
    if (std::fclose(file.release()) != 0 || failed)
        fail(path, "write failed");
}

/// The spread under construction: 8-bit RGB rows, packed, reused from spread to spread.
class SpreadRows {
public:
    // Makes the whole spread white, so whatever a page does not cover stays white. The buffer only
    // grows: 4960 x 3508 needs 14880 x 3508 = 52199040 bytes, and a smaller spread afterwards uses
    // the front of the same memory, packed at its own stride. Growing may move the pixels, so
    // pointers from row() do not outlast a reset.
    void reset(int width, int height)
    {
        width_ = width;
        height_ = height;
        const std::size_t bytes = stride() * std::size_t(height);
        if (bytes > pixels_.size())
            pixels_.resize(bytes);
        std::memset(pixels_.data(), 0xFF, bytes);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t stride() const { return std::size_t(width_) * 3; }
    std::uint8_t* row(int y) { return pixels_.data() + std::size_t(y) * stride(); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

/// Where libpng leaves its error text before jumping back.
struct PngErrors {
    char message[256] = "unknown error";
};

// libpng requires that its error callback does not return. The text is copied, cut to 255
// characters, into the PngErrors registered at creation, before the jump to the setjmp armed last
// on this png.
void pngError(png_structp png, png_const_charp message)
{
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    png_longjmp(png, 1);
}

// Takes the place of libpng's default handler, which prints warnings on stderr.
void pngWarning(png_structp, png_const_charp) {}

class PngPage {
public:
    explicit PngPage(const fs::path& path) : path_(path), file_(openFile(path, "rb"))
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, pngError, pngWarning);
        if (png_)
            info_ = png_create_info_struct(png_);
        if (!png_ || !info_)
            fail(path_, "out of memory");
        if (!readHeader())
            fail(path_, errors_.message);
    }
    ~PngPage() { png_destroy_read_struct(&png_, &info_, nullptr); }
    // libpng holds the address of errors_, so the object has to stay where it was built.
    PngPage(const PngPage&) = delete;
    PngPage& operator=(const PngPage&) = delete;

    int width() const { return int(png_get_image_width(png_, info_)); }
    int height() const { return int(png_get_image_height(png_, info_)); }

    /// Decodes every row into the spread, starting at column x.
    void decodeInto(SpreadRows& spread, int x)
    {
        if (!readRows(spread, x))
            fail(path_, errors_.message);
    }

private:
    // setjmp: no object with a destructor may live in these two functions.
    bool readHeader()
    {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_init_io(png_, file_.get());
        png_read_info(png_, info_);
        // With these settings palette, grey and 16-bit pages all arrive as 8-bit RGB. A palette
        // page with a tRNS chunk expands to 4 channels and is refused below. png_read_update_info
        // has to follow the settings, or png_get_channels would still report the file's own
        // layout.
        png_set_expand(png_);
        png_set_strip_16(png_);
        png_set_gray_to_rgb(png_);
        png_read_update_info(png_, info_);
        // Interlaced pages need several passes over the rows, while readRows makes one. png_error
        // jumps to the setjmp above, so this refusal reaches the constructor like libpng's own
        // errors.
        if (png_get_channels(png_, info_) != 3 ||
            png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE)
            png_error(png_, "the floor reads pages without alpha and not interlaced only");
        return true;
    }

    bool readRows(SpreadRows& spread, int x)
    {
        // Armed again because the jump target set in readHeader ended when that function returned;
        // jumping there would be undefined.
        if (setjmp(png_jmpbuf(png_)))
            return false;
        const int rows = height();
        // Rows go straight to their place: on a spread 4960 pixels wide with x = 2480, row 2
        // starts at byte 2 x 14880 + 7440 = 37200.
        for (int y = 0; y < rows; ++y)
            png_read_row(png_, spread.row(y) + std::size_t(x) * 3, nullptr);
        // Reads on to the end chunk, so a file cut off after its last row still fails.
        png_read_end(png_, nullptr);
        return true;
    }

    fs::path path_;
    File file_;
    PngErrors errors_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

class PngOutput {
public:
    explicit PngOutput(const fs::path& path) : path_(path), file_(openFile(path, "wb"))
    {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors_, pngError, pngWarning);
        if (png_)
            info_ = png_create_info_struct(png_);
        if (!png_ || !info_)
            fail(path_, "out of memory");
    }
    ~PngOutput() { png_destroy_write_struct(&png_, &info_); }
    PngOutput(const PngOutput&) = delete;
    PngOutput& operator=(const PngOutput&) = delete;

    // Works once per object, since closeWritten takes file_ away.
    void encode(SpreadRows& spread)
    {
        if (!write(spread))
            fail(path_, errors_.message);
        closeWritten(std::move(file_), path_);
    }

private:
    bool write(SpreadRows& spread)
    {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_init_io(png_, file_.get());
        png_set_IHDR(png_, info_, png_uint_32(spread.width()), png_uint_32(spread.height()), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png_, 0, PNG_FILTER_SUB);
        png_set_compression_level(png_, kPngLevel);
        // libpng writes one IDAT chunk each time this buffer fills.
        png_set_compression_buffer_size(png_, kMaxIdatBytes);
        png_write_info(png_, info_);
        for (int y = 0; y < spread.height(); ++y)
            png_write_row(png_, spread.row(y));
        png_write_end(png_, nullptr);
        return true;
    }

    fs::path path_;
    File file_;
    PngErrors errors_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// manager has to stay the first member: the library knows only its address, and jpegError casts
// that back to the whole struct.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "unknown error";
};

// Replaces the default error_exit, which would end the process. Like pngError, it must not return
// to the library.
[[noreturn]] void jpegError(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    errors->manager.format_message(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

class JpegPage {
public:
    explicit JpegPage(const fs::path& path) : path_(path), file_(openFile(path, "rb"))
    {
        // The error manager is attached before jpeg_create_decompress, which can already report an
        // error through it.
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = jpegError;
        if (!readHeader())
            fail(path_, errors_.message);
    }
    ~JpegPage()
    {
        if (created_)
            jpeg_destroy_decompress(&info_);
    }
    JpegPage(const JpegPage&) = delete;
    JpegPage& operator=(const JpegPage&) = delete;

    int width() const { return int(info_.image_width); }
    int height() const { return int(info_.image_height); }

    void decodeInto(SpreadRows& spread, int x)
    {
        if (!readRows(spread, x))
            fail(path_, errors_.message);
    }

private:
    bool readHeader()
    {
        if (setjmp(errors_.jump))
            return false;
        jpeg_create_decompress(&info_);
        // Set only once creation has returned, so the destructor leaves alone a struct that was
        // never set up.
        created_ = true;
        jpeg_stdio_src(&info_, file_.get());
        jpeg_read_header(&info_, TRUE);
        // jpeg_read_header picks a default output space from the file, so this choice has to come
        // after it and before jpeg_start_decompress. With RGB, a grey page also yields 3 bytes a
        // pixel, which the spread's stride counts on.
        info_.out_color_space = JCS_RGB;
        return true;
    }

    bool readRows(SpreadRows& spread, int x)
    {
        if (setjmp(errors_.jump))
            return false;
        jpeg_start_decompress(&info_);
        // jpeg_read_scanlines advances output_scanline itself. No scaling is set, so the output
        // has the width() and height() that the spread was sized by.
        while (info_.output_scanline < info_.output_height) {
            JSAMPROW row = spread.row(int(info_.output_scanline)) + std::size_t(x) * 3;
            jpeg_read_scanlines(&info_, &row, 1);
        }
        jpeg_finish_decompress(&info_);
        return true;
    }

    fs::path path_;
    File file_;
    JpegErrors errors_;
    jpeg_decompress_struct info_{};
    bool created_ = false;
};

class JpegOutput {
public:
    explicit JpegOutput(const fs::path& path) : path_(path), file_(openFile(path, "wb"))
    {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = jpegError;
    }
    ~JpegOutput()
    {
        if (created_)
            jpeg_destroy_compress(&info_);
    }
    JpegOutput(const JpegOutput&) = delete;
    JpegOutput& operator=(const JpegOutput&) = delete;

    void encode(SpreadRows& spread)
    {
        if (!write(spread))
            fail(path_, errors_.message);
        closeWritten(std::move(file_), path_);
    }

private:
    bool write(SpreadRows& spread)
    {
        if (setjmp(errors_.jump))
            return false;
        jpeg_create_compress(&info_);
        created_ = true;
        jpeg_stdio_dest(&info_, file_.get());
        info_.image_width = JDIMENSION(spread.width());
        info_.image_height = JDIMENSION(spread.height());
        // The input format has to be known before jpeg_set_defaults, which derives the file's
        // colour space and components from it.
        info_.input_components = 3;
        info_.in_color_space = JCS_RGB;
        // The defaults: JFIF, 4:2:0, standard Huffman tables, baseline.
        jpeg_set_defaults(&info_);
        // Comes after jpeg_set_defaults, which would put back its own quality. TRUE keeps the
        // quantization values within 255, as baseline requires.
        jpeg_set_quality(&info_, kJpegQuality, TRUE);
        jpeg_start_compress(&info_, TRUE);
        while (info_.next_scanline < info_.image_height) {
            JSAMPROW row = spread.row(int(info_.next_scanline));
            jpeg_write_scanlines(&info_, &row, 1);
        }
        jpeg_finish_compress(&info_);
        return true;
    }

    fs::path path_;
    File file_;
    JpegErrors errors_;
    jpeg_compress_struct info_{};
    bool created_ = false;
};

/// Opens both pages, sizes the spread to them (gutter 0, top-aligned), decodes them into it and
/// writes it.
template <typename Page, typename Output>
void makeSpread(const FloorSpread& spread, SpreadRows& rows)
{
    Page left(spread.left);
    Page right(spread.right);
    // Pages of 2480 x 3508 and 2480 x 3000 give a spread of 4960 x 3508 whose lowest 508 rows stay
    // white on the right.
    rows.reset(left.width() + right.width(), std::max(left.height(), right.height()));
    left.decodeInto(rows, 0);
    right.decodeInto(rows, left.width());
    // The output is opened only now, so a page that fails to decode leaves an existing output file
    // untouched.
    Output(spread.output).encode(rows);
}

} // namespace

void runFloor(const std::vector<FloorSpread>& spreads, vornel::Format format, unsigned threads)
{
    if (format != vornel::Format::Png && format != vornel::Format::Jpeg)
        throw std::invalid_argument("the floor writes PNG and JPEG only");
    std::atomic<std::size_t> next{0};
    std::mutex failed;
    std::optional<std::pair<std::size_t, std::exception_ptr>> failure;
    auto work = [&] {
        SpreadRows rows;
        for (std::size_t k; (k = next++) < spreads.size();) {
            try {
                if (format == vornel::Format::Png)
                    makeSpread<PngPage, PngOutput>(spreads[k], rows);
                else
                    makeSpread<JpegPage, JpegOutput>(spreads[k], rows);
            } catch (...) {
                // Every index below k was handed out before k, so those spreads still finish and
                // can report too. If spread 5 fails first and spread 3 later, 3 < 5 replaces it,
                // so the error thrown does not depend on timing. Moving next to the end stops new
                // spreads from being taken. The exception is kept rather than let out, as one
                // leaving a thread's function would end the process.
                std::lock_guard lock(failed);
                if (!failure || k < failure->first)
                    failure.emplace(k, std::current_exception());
                next = spreads.size();
            }
        }
    };
    {
        // The calling thread works too: threads = 4 starts 3 others, and 0 or 1 starts none. The
        // jthread destructors join at the end of this block, so failure is read afterwards without
        // the lock.
        std::vector<std::jthread> others;
        for (unsigned i = 1; i < threads; ++i)
            others.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure->second);
}

} // namespace bench
