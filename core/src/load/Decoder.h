#pragma once

// Load: the decoders behind loadPage and decodePage, and the choice between them (Decoder.cpp).

#include "vornel/Error.h"
#include "vornel/Image.h"
#include "vornel/Memory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vornel::detail {

/// Width and height read from a page's header, checked against the pixel limit.
struct PageHeader {
    int width = 0;
    int height = 0;
};

/// Receives one decoded row y: width pixels of 8-bit RGB, transparency already laid over white.
using RowSink = std::function<void(int y, const std::uint8_t* rgb)>;

/// A page whose header has been read; decode() delivers every row exactly once (in any order)
/// or throws Error. The bytes must outlive the decoder. The row scratch is used only inside
/// decode(), so that pages opened together and decoded in turn may share it.
/// Where row y may be decoded in place (width × 3 bytes), or nullptr where it may not.
using RowTarget = std::function<std::uint8_t*(int y)>;

class PageDecoder {
public:
    virtual ~PageDecoder() = default;
    virtual PageHeader header() const = 0;
    virtual void decode(const RowSink& sink) = 0;

    /// Reads the whole page as decode() does and throws what decode() would throw, without
    /// delivering its rows; a decoder may do it at less cost.
    virtual void check()
    {
        decode([](int, const std::uint8_t*) {});
    }

    /// Whether the page can also be read a row at a time from the top with nextRow(), in place
    /// of decode().
    virtual bool readsRowByRow() const { return false; }

    /// The next row from the top, 8-bit RGB, written to target where the decoder can write it
    /// there (target may be nullptr) and otherwise to memory of its own that the next call
    /// reuses; throws Error as decode() would, the last row's call included. Only for a page
    /// that readsRowByRow(), for each of its rows once.
    virtual const std::uint8_t* nextRow(std::uint8_t* target);

    /// Whether reading the page so far met a flaw that changes no pixel but that other readers
    /// of the file warn of too, such as stray bytes before a JPEG's marker.
    virtual bool warned() const { return false; }

    /// Lets decoders that can write a row straight to its destination do so; the sink still
    /// receives that row, at that address.
    void setRowTarget(RowTarget target) { target_ = std::move(target); }

    /// Offers memory of the caller's for the page's rows as stored, in place of the decoder's
    /// own scratch: the bytes placed at the end of room, 0 when it declines. A decoder that
    /// accepts writes each row to its row target, which must be set; the caller keeps the
    /// targets, and all else it writes to room while the page decodes, clear of the stored rows
    /// not yet delivered, each taking bytes / height of them.
    virtual std::size_t offerRoom(std::span<std::uint8_t> /*room*/) { return 0; }

protected:
    std::uint8_t* targetRow(int y) const { return target_ ? target_(y) : nullptr; }

private:
    RowTarget target_;
};

/// Whether bytes begin as a JPEG file does.
inline bool startsJpeg(std::span<const std::uint8_t> bytes) noexcept
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

/// Opens a page by its content; throws Error(PageInvalid) for an unknown format and the
/// decoders' errors (PageInvalid, PageTooLarge) for a bad header. rowScratch is memory the
/// decoder may reuse for its rows.
std::unique_ptr<PageDecoder> openPage(std::span<const std::uint8_t> bytes, const std::string& file,
                                      ByteBuffer& rowScratch);

/// How PNG image data is read: libdeflate's inflate for the common forms, or libpng alone.
enum class PngPath { Fast, LibpngOnly };

std::unique_ptr<PageDecoder> openPng(std::span<const std::uint8_t> bytes, const std::string& file,
                                     ByteBuffer& rowScratch, PngPath path = PngPath::Fast);
std::unique_ptr<PageDecoder> openJpeg(std::span<const std::uint8_t> bytes, const std::string& file,
                                      ByteBuffer& rowScratch);
std::unique_ptr<PageDecoder> openBmp(std::span<const std::uint8_t> bytes, const std::string& file,
                                     ByteBuffer& rowScratch);
std::unique_ptr<PageDecoder> openTiff(std::span<const std::uint8_t> bytes, const std::string& file,
                                      ByteBuffer& rowScratch);

/// A colour channel c of alpha a laid over white, rounded to the nearest value.
constexpr std::uint8_t overWhite(unsigned c, unsigned a) noexcept
{
    return static_cast<std::uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

/// Throws Error(PageTooLarge) unless width × height is a positive size within the limit.
void checkPageSize(std::int64_t width, std::int64_t height, const std::string& file);

/// Throws Error(PageInvalid, file, Cause::Damaged) with the decoder's own words.
[[noreturn]] void failPage(const std::string& file, const std::string& detail);

/// Throws Error(PageInvalid, file, Cause::Unsupported) saying what is not read.
[[noreturn]] void failUnsupported(const std::string& file, const std::string& detail);

} // namespace vornel::detail
