// Write: a PDF written to its file as its pages come.

#include "write/PdfWriter.h"

#include "vornel/Error.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vornel::detail {
namespace {

/// What each page adds to a PDF besides its pictures (its dictionaries, drawing operators and
/// cross-reference entries take well under half of it).
constexpr std::uint64_t kPageOverheadBytes = 4096;
constexpr unsigned kCatalog = 1;
constexpr unsigned kPageTree = 2;

/// A number as PDF writes it: at most four decimals, no exponent, no trailing zeros.
std::string number(double value)
{
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4).ptr;
    while (end[-1] == '0')
        --end;
    if (end[-1] == '.')
        --end;
    std::string result(text, end);
    return result == "-0" ? "0" : result;
}

std::string reference(unsigned object)
{
    return std::to_string(object) + " 0 R";
}

std::string rectangle(const PdfRect& r)
{
    return number(r.x) + ' ' + number(r.y) + ' ' + number(r.width) + ' ' + number(r.height) +
           " re\n";
}

/// A box as the page dictionary gives it, turned with the page when the page is turned.
std::string box(std::string_view name, const PdfRect& r, const PdfPageLayout& layout)
{
    const PdfRect at = layout.turned ? PdfRect{layout.width - r.x - r.width,
                                               layout.height - r.y - r.height, r.width, r.height}
                                     : r;
    return std::string(" /") + std::string(name) + " [" + number(at.x) + ' ' + number(at.y) + ' ' +
           number(at.x + at.width) + ' ' + number(at.y + at.height) + ']';
}

/// The marks as thin black lines, the dashed ones after the solid ones.
std::string markDrawing(const std::vector<PdfLine>& marks)
{
    std::string drawing = "0 G 0.3 w\n";
    for (const bool dashed : {false, true}) {
        if (dashed)
            drawing += "[2 2] 0 d\n";
        for (const PdfLine& line : marks)
            if (line.dashed == dashed)
                drawing += number(line.x1) + ' ' + number(line.y1) + " m " + number(line.x2) + ' ' +
                           number(line.y2) + " l S\n";
    }
    return drawing;
}

/// The pictures a page shows, each once, in the order of its pages.
std::vector<const PdfImage*> picturesOf(const PdfPageLayout& layout)
{
    std::vector<const PdfImage*> pictures;
    for (const PdfPlacedPage& placed : layout.pages)
        if (placed.image &&
            std::find(pictures.begin(), pictures.end(), placed.image) == pictures.end())
            pictures.push_back(placed.image);
    return pictures;
}

} // namespace

PdfWriter::PdfWriter(int fd, std::string fileName)
    : file_(std::move(fileName)), out_(fd, file_, buffer_)
{
    objects_.resize(kPageTree);
    // The comment of bytes above 127 tells transfer programs that the file is binary.
    put("%PDF-1.6\n%\xE2\xE3\xCF\xD3\n");
}

unsigned PdfWriter::beginObject()
{
    objects_.push_back(0);
    const auto object = unsigned(objects_.size());
    beginObject(object);
    return object;
}

void PdfWriter::beginObject(unsigned number)
{
    objects_[number - 1] = out_.size();
    put(std::to_string(number) + " 0 obj\n");
}

/// A JPEG file goes in as its own bytes, its colour samples said to be YCbCr or RGB as libjpeg
/// reads them; Flate rows keep the Sub filter byte each row starts with, which the PNG
/// predictors of the decode parameters read.
unsigned PdfWriter::imageObject(const PdfImage& image)
{
    const unsigned object = beginObject();
    std::string dictionary =
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width()) + " /Height " +
        std::to_string(image.height()) + " /ColorSpace " +
        (image.components() == 1 ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 8";
    if (image.encoding() == PdfEncoding::Jpeg) {
        dictionary += " /Filter /DCTDecode";
        if (image.components() == 3)
            dictionary += std::string(" /DecodeParms << /ColorTransform ") +
                          (image.colourTransformed() ? "1" : "0") + " >>";
    } else
        dictionary += " /Filter /FlateDecode /DecodeParms << /Predictor 11 /Colors 3"
                      " /BitsPerComponent 8 /Columns " +
                      std::to_string(image.width()) + " >>";
    put(dictionary + " /Length " + std::to_string(image.streamSize()) + " >>\nstream\n");
    for (const BytePiece& piece : image.stream())
        put(piece);
    put("\nendstream\nendobj\n");
    return object;
}

unsigned PdfWriter::contentObject(const PdfPageLayout& layout)
{
    std::string content;
    if (layout.turned)
        content += "-1 0 0 -1 " + number(layout.width) + ' ' + number(layout.height) + " cm\n";
    // Marks lie outside the spread's clip, so the clip is undone before they are drawn.
    if (!layout.marks.empty())
        content += "q ";
    content += rectangle(layout.spread) + "W n\n";
    const auto pictures = picturesOf(layout);
    for (const PdfPlacedPage& placed : layout.pages) {
        const PdfRect& where = placed.where;
        if (!placed.image) {
            content += "1 g " + rectangle(where) + "f\n";
            continue;
        }
        const auto picture = std::find(pictures.begin(), pictures.end(), placed.image);
        content += "q ";
        if (placed.clip)
            content += rectangle(*placed.clip) + "W n ";
        content += number(where.width) + " 0 0 " + number(where.height) + ' ' + number(where.x) +
                   ' ' + number(where.y) + " cm /X" +
                   std::to_string(picture - pictures.begin() + 1) + " Do Q\n";
    }
    if (layout.collationMark)
        content += "0 g " + rectangle(*layout.collationMark) + "f\n";
    if (!layout.marks.empty())
        content += "Q\n" + markDrawing(layout.marks);
    const unsigned object = beginObject();
    put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
        "endstream\nendobj\n");
    return object;
}

void PdfWriter::addPage(const PdfPageLayout& layout)
{
    // What is written so far, this page's pictures, and a share of the rest for every page.
    std::uint64_t bytes = out_.size() + kPageOverheadBytes * (pages_.size() + 1);
    const auto pictures = picturesOf(layout);
    for (const PdfImage* picture : pictures)
        bytes += picture->streamSize();
    if (bytes > kMaxPdfBytes)
        throw Error(ErrorKind::WriteFailed, file_, Cause::PdfSizeLimit)
            .withNumbers(std::int64_t(kMaxPdfBytes));

    std::vector<unsigned> images;
    for (const PdfImage* picture : pictures)
        images.push_back(imageObject(*picture));
    const unsigned content = contentObject(layout);
    std::string resources;
    for (std::size_t i = 0; i < images.size(); ++i)
        resources += " /X" + std::to_string(i + 1) + ' ' + reference(images[i]);
    pages_.push_back(beginObject());
    put("<< /Type /Page /Parent " + reference(kPageTree) + " /MediaBox [0 0 " +
        number(layout.width) + ' ' + number(layout.height) + ']' +
        (layout.bleedBox ? box("BleedBox", *layout.bleedBox, layout) : "") +
        (layout.trimBox ? box("TrimBox", *layout.trimBox, layout) : "") +
        " /Resources << /XObject <<" + resources + " >> >> /Contents " + reference(content) +
        " >>\nendobj\n");
}

bool PdfWriter::finish(const std::atomic<bool>* cancel)
{
    if (cancel && cancel->load())
        return false;
    std::string kids;
    for (const unsigned page : pages_) {
        if (!kids.empty())
            kids += ' ';
        kids += reference(page);
    }
    beginObject(kPageTree);
    put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) +
        " >>\nendobj\n");
    beginObject(kCatalog);
    put("<< /Type /Catalog /Pages " + reference(kPageTree) +
        " /ViewerPreferences << /PrintScaling /None >> >>\nendobj\n");

    const std::uint64_t table = out_.size();
    put("xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n");
    for (const std::uint64_t start : objects_) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(start));
        put(entry);
    }
    put("trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " +
        reference(kCatalog) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
    if (failure_)
        throw *failure_;
    out_.flush();
    // A cancel that comes while the last bytes are written still stops the PDF being put in
    // place: a run interrupted before it is done writes nothing.
    return !(cancel && cancel->load());
}

void PdfWriter::put(std::span<const std::uint8_t> bytes)
{
    if (failure_)
        return;
    try {
        out_.put(bytes.data(), bytes.size());
    } catch (const Error& error) {
        failure_ = error;
    }
}

void PdfWriter::put(std::string_view text)
{
    put(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace vornel::detail
