// Load: JPEG pages through libjpeg-turbo.

#include "load/Decoder.h"
#include "load/JpegScan.h"

#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

namespace vornel::detail {
namespace {

/// Progressive files with more scans than this are refused: each scan costs a pass over the
/// whole coefficient buffer, and hostile files carry thousands of them.
constexpr int kMaxScans = 1000;
constexpr long kMemorySlack = 64L << 20;

/// libjpeg's error manager with a place to jump to and the text of the first error.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jumpWithMessage(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    errors->manager.format_message(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

/// Whether a libjpeg warning leaves every pixel as the file means it. These do: stray bytes
/// before a marker, which some image editors write; an Adobe segment with an unknown colour
/// transform code, a JFIF segment of an unknown revision and a broken ICC profile segment, all
/// of which are ignored. Every other warning means picture data was lost or guessed (a file or
/// segment ending early, a bad Huffman or arithmetic code, a marker where a restart belonged, an
/// inconsistent progression): the page is refused rather than imposed with grey blocks.
bool losesNoPictureData(int code)
{
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
        return true;
    default:
        return false;
    }
}

void failOnWarning(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    if (!losesNoPictureData(cinfo->err->msg_code))
        jumpWithMessage(cinfo);
    ++cinfo->err->num_warnings;
}

void limitScans(j_common_ptr cinfo)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d progressive scans",
                      kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

/// A decompressor, destroyed when it was created.
struct JpegHandle {
    jpeg_decompress_struct info{};
    bool created = false;
    ~JpegHandle()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

class JpegDecoder final : public PageDecoder {
public:
    JpegDecoder(std::span<const std::uint8_t> bytes, const std::string& file,
                ByteBuffer& rowScratch)
        : file_(file), rows_(rowScratch)
    {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = jumpWithMessage;
        errors_.manager.emit_message = failOnWarning;
        progress_.progress_monitor = limitScans;
        if (!readHeader(bytes))
            failPage(file_, errors_.message);
        checkPageSize(info_.image_width, info_.image_height, file_);
    }

    PageHeader header() const override { return {int(info_.image_width), int(info_.image_height)}; }

    void decode(const RowSink& sink) override
    {
        start();
        while (info_.output_scanline < info_.output_height) {
            const int y = int(info_.output_scanline);
            sink(y, nextRow(targetRow(y)));
        }
    }

    bool readsRowByRow() const override { return true; }

    const std::uint8_t* nextRow(std::uint8_t* target) override
    {
        start();
        std::uint8_t* row = cmyk_ || !target ? rows_.data() : target;
        if (!readRow(row))
            failPage(file_, errors_.message);
        return cmyk_ ? toRgb(row) : row;
    }

    /// Every coefficient is still read, so every error and warning of a full decode comes up:
    /// by skipping through the codes where that shows the file sound, else by libjpeg making
    /// the pixels at an eighth of their size, from the DC coefficients alone.
    void check() override
    {
        if (scanDecodesCleanly(info_))
            return;
        info_.scale_num = 1;
        info_.scale_denom = 8;
        info_.do_fancy_upsampling = FALSE;
        decode([](int, const std::uint8_t*) {});
    }

    /// libjpeg counts the warnings from the start of the header on.
    bool warned() const override { return errors_.manager.num_warnings != 0; }

private:
    bool readHeader(std::span<const std::uint8_t> bytes)
    {
        if (setjmp(errors_.jump))
            return false;
        jpeg_create_decompress(&info_);
        handle_.created = true;
        info_.progress = &progress_;
        jpeg_mem_src(&info_, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info_, TRUE);
        cmyk_ = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
        info_.out_color_space = cmyk_ ? JCS_CMYK : JCS_RGB;
        // Enough for a full-size coefficient buffer of every component, as progressive
        // decoding needs; more than that means a lying file.
        info_.mem->max_memory_to_use = long(std::size_t(info_.image_width) * info_.image_height *
                                            std::size_t(info_.num_components) * 2) +
                                       kMemorySlack;
        return true;
    }

    /// Starts the decompression once, with room for a row as decoded and as RGB.
    void start()
    {
        if (started_)
            return;
        const std::size_t width = info_.image_width;
        rows_.resize(width * (cmyk_ ? 4 : 3) + width * 3);
        if (!startDecompress())
            failPage(file_, errors_.message);
        started_ = true;
    }

    bool startDecompress()
    {
        if (setjmp(errors_.jump))
            return false;
        jpeg_start_decompress(&info_);
        return true;
    }

    /// Reads the next row into row; after the last, reads the file to its end as decode() does.
    bool readRow(std::uint8_t* row)
    {
        if (setjmp(errors_.jump))
            return false;
        jpeg_read_scanlines(&info_, &row, 1);
        if (info_.output_scanline == info_.output_height)
            jpeg_finish_decompress(&info_);
        return true;
    }

    /// CMYK as Adobe writes it is stored inverted; plain CMYK is not.
    const std::uint8_t* toRgb(const std::uint8_t* cmyk)
    {
        std::uint8_t* rgb = rows_.data() + std::size_t(info_.image_width) * 4;
        const bool inverted = info_.saw_Adobe_marker;
        for (JDIMENSION x = 0; x < info_.image_width; ++x) {
            const std::uint8_t* p = cmyk + 4 * x;
            const unsigned k = inverted ? p[3] : 255u - p[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned ink = inverted ? p[c] : 255u - p[c];
                rgb[3 * x + c] = std::uint8_t((ink * k + 127) / 255);
            }
        }
        return rgb;
    }

    std::string file_;
    ByteBuffer& rows_;
    JpegErrors errors_;
    jpeg_progress_mgr progress_{};
    JpegHandle handle_;
    jpeg_decompress_struct& info_ = handle_.info;
    bool cmyk_ = false;
    bool started_ = false; ///< the decompression has started
};

} // namespace

std::unique_ptr<PageDecoder> openJpeg(std::span<const std::uint8_t> bytes, const std::string& file,
                                      ByteBuffer& rowScratch)
{
    return std::make_unique<JpegDecoder>(bytes, file, rowScratch);
}

} // namespace vornel::detail
