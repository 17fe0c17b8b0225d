// Fuzz target: a PDF run over a plan, pages and settings the fuzzer chooses, perhaps cancelled
// after some spreads, either puts one whole PDF in place or leaves nothing at all. The PDF is read
// back here: its cross-reference table points at every object, each stream's length is right, the
// page tree holds one page per spread at the size the settings give, the drawing names only its
// pictures, a JPEG page that goes in as it is keeps its very bytes and any other page's rows
// inflate with zlib to its pixels. With VORNEL_FUZZ_PDF_COPIES naming a folder, every PDF written
// is copied there, for checks by other programs (qpdf --check).
#include "Fixtures.h"
#include "FuzzInput.h"

#include "load/Decoder.h"
#include "vornel/Naming.h"
#include "vornel/Pdf.h"
#include "vornel/Spread.h"
#include "vornel/Writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The sizes stay small so that one case runs fast: at most 12 pages of at most 40 x 40 pixels,
// which is 4800 bytes of RGB samples for the largest page.
constexpr unsigned kMaxPages = 12;
constexpr int kMaxPageSide = 40;
constexpr int kMaxGutter = 48;
constexpr unsigned kMaxWorkers = 4;
constexpr double kPointsPerInch = 72;
constexpr double kMillimetresPerInch = 25.4;
/// Numbers in the PDF have four decimals.
constexpr double kRounding = 0.00005 + 1e-9;
constexpr std::array<int, 9> kDpis = {1, 7, 72, 96, 150, 300, 600, 2400, 10000};

// ---- the pages ----------------------------------------------------------------------------

enum class PageKind { Png, Bmp, Tiff, Jpeg, ProgressiveJpeg, GreyJpeg, CmykJpeg, Broken, RgbJpeg };
// Must equal the number of enumerators in PageKind: makeCase casts a pick below this number
// straight to the enum, so a kind added without raising it is not chosen.
constexpr unsigned kPageKinds = 9;

// The kinds whose file gives back exactly the pixels written into it. For these checkImage
// compares the PDF's pixels with the page's; a decoded JPEG page is held to its size and form
// alone.
bool lossless(PageKind kind)
{
    return kind == PageKind::Png || kind == PageKind::Bmp || kind == PageKind::Tiff;
}

/// Whether a PDF shows the page as its own JPEG bytes: a JPEG of grey, YCbCr or RGB as libjpeg
/// writes it.
bool keptAsItIs(PageKind kind)
{
    return kind == PageKind::Jpeg || kind == PageKind::ProgressiveJpeg ||
           kind == PageKind::GreyJpeg || kind == PageKind::RgbJpeg;
}

// One page as the checks need it: what was drawn, and the file as it finally stands on disk. Kept
// JPEG pages are compared by file, lossless ones by pixels.
struct Page {
    PageKind kind = PageKind::Png;
    vornel::RgbImage pixels;
    Bytes file; ///< the file's bytes
    /// Whether its header reads, which is all a test print reads of a page; a broken page's
    /// may, when it is cut after its header.
    bool headerReads = true;
};

// Asks the library's own decoder whether the header of these bytes can be read, without decoding a
// row. Any vornel::Error counts as no; another exception passes through and ends the run.
bool headerReads(const Bytes& file)
{
    vornel::ByteBuffer rows;
    try {
        vornel::detail::openPage(file, "page", rows)->header();
        return true;
    } catch (const vornel::Error&) {
        return false;
    }
}

// Page 3 as a TIFF becomes "p3.tif". The extension matters beyond looks: writePage hands it to
// formatForName to choose the encoder, so a broken page has to be called .png to start out as a
// real PNG.
std::string pageName(std::size_t index, PageKind kind)
{
    const char* extension = kind == PageKind::Bmp                        ? ".bmp"
                            : kind == PageKind::Tiff                     ? ".tif"
                            : lossless(kind) || kind == PageKind::Broken ? ".png"
                                                                         : ".jpg";
    std::string name = std::to_string(index);
    name.insert(0, 1, 'p');
    return name.append(extension);
}

/// Writes the page file of kind; a broken one is a PNG of pixels cut to cut 256ths of its
/// first half, which no decoder reads.
Page writePage(const fs::path& file, PageKind kind, vornel::RgbImage pixels, unsigned cut)
{
    Page page{kind, std::move(pixels), {}};
    if (lossless(kind) || kind == PageKind::Broken) {
        // The file is written whole first, also for a broken page, and read back so that page.file
        // holds exactly what the encoder made.
        vornel::writeImage(page.pixels, *vornel::formatForName(file.filename().string()), file);
        page.file = fixtures::readBytes(file);
        if (kind != PageKind::Broken)
            return page;
        // With a file of 200 bytes and a cut of 128 this keeps 200 / 2 * 128 / 256 = 50 bytes. As
        // cut is below 256, less than half the file remains, and a cut of 0 leaves it empty. How
        // much is left decides whether the header still reads, so that is asked after the cut.
        page.file.resize(page.file.size() / 2 * cut / 256);
        page.headerReads = headerReads(page.file);
    } else {
        page.file =
            fuzz::libjpegFile(page.pixels, {.components = kind == PageKind::GreyJpeg   ? 1
                                                          : kind == PageKind::CmykJpeg ? 4
                                                                                       : 3,
                                            .progressive = kind == PageKind::ProgressiveJpeg,
                                            .untransformed = kind == PageKind::RgbJpeg});
    }
    // Puts the final bytes on disk for the two cases that need it: the shortened PNG replaces the
    // whole one written above, and a libjpeg page, so far held in memory, gets its file.
    fixtures::writeBytes(file, page.file);
    return page;
}

// ---- reading the PDF back -----------------------------------------------------------------

[[noreturn]] void failPdf(const std::string& what)
{
    fuzz::fail("PDF: " + what);
}

// Reads the decimal number that starts exactly at at and stops at the first other character, so
// "0000000123 00000 n" gives 123. A leading space, a missing digit or a value beyond 64 bits fails
// the case. The caller must keep at within text.
std::int64_t integerAt(std::string_view text, std::size_t at, const std::string& what)
{
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + at)
        failPdf("no number for " + what);
    return value;
}

/// The whole number after key in a dictionary's text.
std::int64_t integerAfter(std::string_view dictionary, std::string_view key)
{
    // The space added to the key keeps a longer key from matching: "/Length" does not find
    // "/Length1 5". The number is then read one byte past the key. With nested dictionaries the
    // first match counts.
    const auto at = dictionary.find(std::string(key) + ' ');
    if (at == std::string_view::npos)
        failPdf("no " + std::string(key) + " in " + std::string(dictionary));
    return integerAt(dictionary, at + key.size() + 1, std::string(key));
}

bool has(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

/// The object numbers of the references "N 0 R" in text, in order.
std::vector<std::int64_t> references(std::string_view text)
{
    std::vector<std::int64_t> objects;
    // Each " 0 R" is found first and its number is read backwards from there: in "[3 0 R 12 0 R]"
    // the digits before the matches give 3 and 12. Stepping on by 4 passes the match. A match
    // without digits before it leaves start on the space, which integerAt rejects.
    for (std::size_t at = 0; (at = text.find(" 0 R", at)) != std::string_view::npos; at += 4) {
        std::size_t start = at;
        while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
            --start;
        objects.push_back(integerAt(text, start, "a reference"));
    }
    return objects;
}

/// A number as the PDF writes it: digits, at most four decimals, no exponent.
std::optional<double> pdfNumber(std::string_view token)
{
    // "-12.5" and "0.1234" pass. ".5", "1." and "-" lack digits on one side, "0.12345" has five
    // decimals, and "1e3" or "+1" hold a character that is no digit, so these give nullopt, as
    // does an empty token.
    std::size_t at = token.starts_with('-') ? 1 : 0;
    const auto point = token.find('.');
    const auto digits = [&](std::size_t from, std::size_t to) {
        return from < to && std::all_of(token.begin() + long(from), token.begin() + long(to),
                                        [](char c) { return c >= '0' && c <= '9'; });
    };
    if (point == std::string_view::npos ? !digits(at, token.size())
                                        : !digits(at, point) || !digits(point + 1, token.size()) ||
                                              token.size() - point - 1 > 4)
        return std::nullopt;
    double value = 0;
    std::from_chars(token.data(), token.data() + token.size(), value);
    return value;
}

// Both members are views into the bytes given to PdfFile, so an object is usable only while those
// bytes live. An object without a stream keeps stream empty, which differs from a stream of length
// 0.
struct PdfObject {
    std::string_view dictionary; ///< from << to >>
    std::optional<std::span<const std::uint8_t>> stream;
};

/// The PDF's objects by number, each found through the cross-reference table and read whole.
class PdfFile {
public:
    // Checks the file from the outside in: the header, the end marker, the offset in front of it,
    // then the table at that offset, which leads to the objects. Everything is read here, so
    // object() is a plain lookup later. The bytes are kept by reference and must outlive the
    // PdfFile.
    explicit PdfFile(const Bytes& bytes)
        : bytes_(bytes), text_(reinterpret_cast<const char*>(bytes.data()), bytes.size())
    {
        if (!text_.starts_with("%PDF-1.6\n"))
            failPdf("no header");
        constexpr std::string_view kEnd = "\n%%EOF\n";
        if (!text_.ends_with(kEnd))
            failPdf("does not end with %%EOF");
        // Searching from the end finds the closing startxref even if a stream happens to hold the
        // same word.
        const auto startxref = text_.rfind("startxref\n");
        if (startxref == std::string_view::npos)
            failPdf("no startxref");
        const auto table = std::size_t(integerAt(text_, startxref + 10, "startxref"));
        // The offset's digits must fill the whole gap up to the end marker. With startxref at byte
        // 1000 and an offset of 842, 3 + 1000 + 10 + 7 = 1020 must be the file's size. A leading
        // zero would break the sum too.
        if (std::to_string(table).size() + startxref + 10 + kEnd.size() != text_.size())
            failPdf("bytes between startxref's offset and %%EOF");
        readTable(table, startxref);
    }

    const PdfObject& object(std::int64_t number) const
    {
        const auto found = objects_.find(number);
        if (found == objects_.end())
            failPdf("no object " + std::to_string(number));
        return found->second;
    }
    std::string_view trailer() const { return trailer_; }

private:
    // Reads the table and the trailer behind it, then the objects in file order. The count from
    // the table's head sizes everything that follows, so it is checked against startxref before an
    // entry is touched.
    void readTable(std::size_t table, std::size_t startxref)
    {
        if (table >= startxref || text_.compare(table, 7, "xref\n0 ") != 0)
            failPdf("startxref does not point at the cross-reference table");
        const auto count = std::size_t(integerAt(text_, table + 7, "the table's size"));
        std::size_t at = text_.find('\n', table + 7) + 1;
        // An entry has a fixed length: ten digits of offset, a space, five of generation, a space,
        // a letter and a two-byte line end. That is why entry k can be found at at + k * 20
        // without reading those before it.
        constexpr std::size_t kEntry = 20;
        if (at + count * kEntry > startxref)
            failPdf("a cross-reference table of " + std::to_string(count) +
                    " entries runs past it");
        if (text_.compare(at, kEntry, "0000000000 65535 f \n") != 0)
            failPdf("the table's first entry is not the free head");
        std::vector<std::pair<std::size_t, std::int64_t>> starts;
        // Starts at 1 because entry 0 is the free head checked above. The index is the object's
        // number, and a free entry further on is refused, so the numbers run without holes.
        for (std::size_t k = 1; k < count; ++k) {
            const std::string_view entry = text_.substr(at + k * kEntry, kEntry);
            if (entry.size() != kEntry || entry.substr(10) != " 00000 n \n")
                failPdf("entry " + std::to_string(k) + " is not an object in use");
            starts.emplace_back(std::size_t(integerAt(entry, 0, "an offset")), std::int64_t(k));
        }
        const std::size_t trailer = at + count * kEntry;
        if (text_.compare(trailer, 8, "trailer\n") != 0)
            failPdf("no trailer after the table");
        trailer_ = dictionaryAt(trailer + 8);
        if (integerAfter(trailer_, "/Size") != std::int64_t(count))
            failPdf("the trailer's /Size is not the table's");
        // 8 is the length of "trailer\n" and 1 the line end after the dictionary. With both, the
        // trailer must meet startxref exactly.
        if (trailer + 8 + trailer_.size() + 1 != startxref)
            failPdf("bytes between the trailer and startxref");
        // The table is ordered by object number, not by place in the file. Sorted by offset, each
        // object can be held against the end of the one before it, which catches overlaps and two
        // entries with the same offset.
        std::sort(starts.begin(), starts.end());
        std::size_t end = 0;
        for (const auto& [start, number] : starts) {
            if (start < end)
                failPdf("object " + std::to_string(number) + " starts inside the one before");
            end = readObject(start, number);
        }
        if (end > table)
            failPdf("the last object runs into the table");
    }

    /// Reads object number at start; returns where it ends.
    std::size_t readObject(std::size_t start, std::int64_t number)
    {
        // The number at the offset must be the entry's own, so a table whose offsets are swapped
        // between two objects fails even though each points at some object.
        const std::string head = std::to_string(number) + " 0 obj\n";
        if (text_.compare(start, head.size(), head) != 0)
            failPdf("the table's offset of object " + std::to_string(number) +
                    " does not point at \"" + head.substr(0, head.size() - 1) + "\"");
        PdfObject object;
        object.dictionary = dictionaryAt(start + head.size());
        std::size_t at = start + head.size() + object.dictionary.size();
        // Decides between the two shapes an object may have: a dictionary with a stream, whose
        // length is taken from /Length and then proved by what follows it, or a dictionary and a
        // line end.
        if (text_.compare(at, 8, "\nstream\n") == 0) {
            const auto length = std::size_t(integerAfter(object.dictionary, "/Length"));
            at += 8;
            if (at + length > bytes_.size())
                failPdf("the stream of object " + std::to_string(number) + " runs past the end");
            object.stream = std::span(bytes_).subspan(at, length);
            at += length;
            // The end of line in front of endstream is not counted in /Length.
            if (text_.compare(at, 10, "\nendstream") == 0)
                ++at;
            if (text_.compare(at, 10, "endstream\n") != 0)
                failPdf("the /Length of object " + std::to_string(number) +
                        " does not end at endstream");
            at += 10;
        } else if (text_.compare(at, 1, "\n") == 0) {
            ++at;
        } else {
            failPdf("object " + std::to_string(number) + " has bytes after its dictionary");
        }
        if (text_.compare(at, 7, "endobj\n") != 0)
            failPdf("object " + std::to_string(number) + " does not end with endobj");
        // Stored after all its checks have passed; the returned end counts "endobj\n", so the next
        // object may start right there.
        objects_[number] = object;
        return at + 7;
    }

    /// The dictionary that starts at at, nested ones included.
    std::string_view dictionaryAt(std::size_t at) const
    {
        if (text_.compare(at, 2, "<<") != 0)
            failPdf("no dictionary at byte " + std::to_string(at));
        // Counts open brackets: in "<< /A << /B 1 >> >>" the depth goes 1, 2, 1, 0 and the view
        // ends at the last pair. Each match also skips its second character, so ">>>>" counts as
        // two ends and not three.
        int depth = 0;
        for (std::size_t k = at; k + 1 < text_.size(); ++k) {
            if (text_.compare(k, 2, "<<") == 0) {
                ++depth;
                ++k;
            } else if (text_.compare(k, 2, ">>") == 0) {
                ++k;
                if (--depth == 0)
                    return text_.substr(at, k + 1 - at);
            }
        }
        failPdf("a dictionary without its end");
    }

    // The views in text_, objects_ and trailer_ all point into these bytes, which belong to the
    // caller.
    const Bytes& bytes_;
    std::string_view text_;
    std::map<std::int64_t, PdfObject> objects_;
    std::string_view trailer_;
};

/// What the PDF should show of one spread.
struct ExpectedSpread {
    /// The pictures in drawing order (left, then right), by the page each shows or stands for.
    std::vector<const Page*> pictures;
    // Includes the gutter, which may be negative and then makes the spread narrower than its two
    // pages together.
    int width = 0; ///< the spread, in pixels
    int height = 0;
};

// Everything one run needs and everything its result is judged by. The plan refers to pages by
// their index in pages, so the two must be built in the same order.
struct Case {
    std::vector<Page> pages;
    vornel::Plan plan;
    vornel::PdfSettings settings;
    /// Cancels the run once this many spreads are in; never with 0.
    std::size_t cancelAfter = 0;
};

// Works out from the plan what the writer should have drawn. With the left side blank, page 3 on
// the right 30 pixels wide and a gutter of -4, the width is 30 - 4 + 30 = 56. A normal run then
// draws one picture; a test print draws two, both of page 3's size, since it marks blank sides as
// well.
ExpectedSpread expectedSpread(const Case& c, const vornel::PlannedSpread& planned)
{
    // A blank page takes the size of the page it faces, or of page 0 when both are blank.
    const Page* left = &c.pages.at(planned.left.value_or(planned.right.value_or(0)));
    const Page* right = &c.pages.at(planned.right.value_or(planned.left.value_or(0)));
    ExpectedSpread expected;
    const bool test = c.settings.testPrint.has_value();
    if (planned.left || test)
        expected.pictures.push_back(planned.left ? &c.pages[*planned.left] : left);
    if (planned.right || test)
        expected.pictures.push_back(planned.right ? &c.pages[*planned.right] : right);
    expected.width = left->pixels.width + c.settings.gutter + right->pixels.width;
    expected.height = std::max(left->pixels.height, right->pixels.height);
    return expected;
}

// Holds the page's size against the settings: without a paper the pixels at the chosen dpi, so 100
// pixels at 300 dpi are 24 points, and with a paper that paper's own size, whatever the spread
// measures.
void checkMediaBox(const Case& c, std::string_view page, const ExpectedSpread& spread)
{
    const auto at = page.find("/MediaBox [0 0 ");
    if (at == std::string_view::npos)
        failPdf("a page without a MediaBox at 0 0");
    // 15 is the length of "/MediaBox [0 0 ", so box holds the last two numbers, as in "595.2756
    // 841.8898".
    const auto box = page.substr(at + 15, page.find(']', at) - at - 15);
    const auto space = box.find(' ');
    const auto width = pdfNumber(box.substr(0, space));
    const auto height = pdfNumber(box.substr(space + 1));
    if (!width || !height)
        failPdf("a MediaBox of numbers a PDF does not write: " + std::string(box));
    for (const double side : {*width, *height})
        if (side < vornel::kMinPdfPageSide - kRounding ||
            side > vornel::kMaxPdfPageSide + kRounding)
            failPdf("a page side of " + std::to_string(side) + " points");
    double expectedWidth = spread.width * kPointsPerInch / c.settings.dpi;
    double expectedHeight = spread.height * kPointsPerInch / c.settings.dpi;
    if (const auto& paper = c.settings.paper) {
        // The paper's longer side follows the spread's longer side, whichever way round the paper
        // was given. A4, 210 x 297 mm, is 595.2756 x 841.8898 points for an upright spread and the
        // reverse for a wide one. A square spread is not wider than high and gets the upright
        // form.
        const double a = paper->width * kPointsPerInch / kMillimetresPerInch;
        const double b = paper->height * kPointsPerInch / kMillimetresPerInch;
        const bool landscape = spread.width > spread.height;
        expectedWidth = landscape ? std::max(a, b) : std::min(a, b);
        expectedHeight = landscape ? std::min(a, b) : std::max(a, b);
    }
    if (std::abs(*width - expectedWidth) > kRounding ||
        std::abs(*height - expectedHeight) > kRounding)
        failPdf("a MediaBox of " + std::string(box) + " for " + std::to_string(expectedWidth) +
                " x " + std::to_string(expectedHeight));
}

/// The drawing has only the operators the writer uses, numbers as a PDF writes them, and draws
/// each picture of the page's resources once.
void checkContent(std::span<const std::uint8_t> stream, std::size_t pictures)
{
    static const std::array<std::string_view, 9> kOperators = {"cm", "re", "W", "n", "q",
                                                               "Q",  "Do", "g", "f"};
    const std::string_view text(reinterpret_cast<const char*>(stream.data()), stream.size());
    std::vector<std::string_view> drawn;
    // Splits at spaces and line ends. Without a further separator find_first_of gives npos, which
    // min turns into the end of the text, so the last token needs no separator behind it. Two
    // separators in a row give an empty token, which is passed over.
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find_first_of(" \n", at), text.size());
        const auto token = text.substr(at, end - at);
        at = end + 1;
        if (token.empty())
            continue;
        if (token.starts_with("/X"))
            drawn.push_back(token);
        else if (std::find(kOperators.begin(), kOperators.end(), token) == kOperators.end() &&
                 !pdfNumber(token))
            failPdf("the drawing holds \"" + std::string(token) + "\"");
    }
    std::vector<std::string_view> expected;
    const std::array<std::string_view, 2> names = {"/X1", "/X2"};
    // pictures can be at most 2 here, because checkPdf has already matched it with
    // expectedSpread's list. Comparing whole lists checks the order as well: /X1 before /X2, with
    // no repeat and none missing.
    expected.assign(names.begin(), names.begin() + long(pictures));
    if (drawn != expected)
        failPdf("the drawing does not draw each of its " + std::to_string(pictures) +
                " pictures once");
}

// Checks one picture against the page it shows. The filter tells which way the page went in: its
// JPEG bytes unchanged, or rows of RGB deflated. Each branch first makes sure that this way was
// right for the page's kind, so a page taking the wrong way fails even if it would look the same.
void checkImage(const Case& c, const PdfObject& image, const Page& page)
{
    const std::string_view d = image.dictionary;
    if (!has(d, "/Type /XObject /Subtype /Image") || !has(d, "/BitsPerComponent 8") ||
        !image.stream)
        failPdf("a picture that is no image of 8-bit samples");
    const auto width = integerAfter(d, "/Width");
    const auto height = integerAfter(d, "/Height");
    if (width != page.pixels.width || height != page.pixels.height)
        failPdf("an image of " + std::to_string(width) + "x" + std::to_string(height) +
                " for a page of " + std::to_string(page.pixels.width) + "x" +
                std::to_string(page.pixels.height));
    const bool test = c.settings.testPrint.has_value();
    if (has(d, "/Filter /DCTDecode")) {
        if (test || !keptAsItIs(page.kind))
            failPdf("a page that is no JPEG to keep as it is went in as JPEG bytes");
        if (!std::equal(image.stream->begin(), image.stream->end(), page.file.begin(),
                        page.file.end()))
            failPdf("a JPEG page's bytes are not its file's");
        const bool grey = page.kind == PageKind::GreyJpeg;
        if (!has(d, grey ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceRGB"))
            failPdf("a JPEG page in the wrong colour space");
        // The JPEG's bytes go in unchanged, so a viewer has to be told how its colours are stored:
        // 0 for plain RGB components, 1 for YCbCr that must be turned back. A mismatch would show
        // false colours although the bytes agree. Grey has one component and needs neither.
        const char* transform =
            page.kind == PageKind::RgbJpeg ? "/ColorTransform 0" : "/ColorTransform 1";
        if (!grey && !has(d, transform))
            failPdf("a colour JPEG page without " + std::string(transform));
        return;
    }
    if (!test && keptAsItIs(page.kind))
        failPdf("a JPEG page that a PDF shows as it is was decoded");
    if (!has(d, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << "
                "/Predictor 11 /Colors 3 /BitsPerComponent 8 /Columns " +
                    std::to_string(width) + " >>"))
        failPdf("a Flate image without its predictor: " + std::string(d));
    // Three bytes a pixel, and one more in front of each row for the filter type. A page of 5 x 4
    // pixels has rows of 15 bytes and inflates to (15 + 1) * 4 = 64.
    const std::size_t rowBytes = std::size_t(width) * 3;
    const auto inflated =
        fuzz::inflateWithZlib(*image.stream, (rowBytes + 1) * std::size_t(height));
    if (inflated.status != Z_STREAM_END || inflated.left != 0)
        failPdf("an image's Flate stream does not end where its bytes do");
    const Bytes& rows = inflated.bytes;
    if (rows.size() != (rowBytes + 1) * std::size_t(height))
        failPdf("an image's rows inflate to " + std::to_string(rows.size()) + " bytes");
    vornel::RgbImage pixels{int(width), int(height), {}};
    // Undoes the Sub filter: each byte was stored as its difference from the same channel one
    // pixel to the left, modulo 256. A stored 250 followed three bytes later by 10 gives 250, then
    // 260 - 256 = 4. The first pixel of a row has no neighbour and is taken as it is. The lookup
    // back works because pixels are appended in order, row after row.
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        const std::uint8_t* row = rows.data() + y * (rowBytes + 1);
        if (row[0] != 1)
            failPdf("an image row not led by the Sub filter's type");
        for (std::size_t x = 0; x < rowBytes; ++x)
            pixels.pixels.push_back(
                std::uint8_t(row[1 + x] + (x >= 3 ? pixels.pixels[y * rowBytes + x - 3] : 0)));
    }
    if (!test && lossless(page.kind) && pixels != page.pixels)
        failPdf("a page's image is not its pixels: " +
                fixtures::firstDifference(pixels, page.pixels));
}

// Follows the PDF from its root as a viewer would: trailer, catalogue, page tree, then each page
// with its pictures and its drawing. PdfFile has by then proved that every object is whole, so
// what is left here is whether the objects say what the case asks for.
void checkPdf(const Case& c, const Bytes& bytes)
{
    const PdfFile pdf(bytes);
    if (!has(pdf.trailer(), "/Root 1 0 R"))
        failPdf("the trailer's /Root is not object 1");
    const std::string_view catalog = pdf.object(1).dictionary;
    if (!has(catalog, "/Type /Catalog /Pages 2 0 R") ||
        !has(catalog, "/ViewerPreferences << /PrintScaling /None >>"))
        failPdf("a catalogue without its pages or /PrintScaling /None: " + std::string(catalog));
    const std::string_view tree = pdf.object(2).dictionary;
    const auto kidsAt = tree.find("/Kids [");
    if (!has(tree, "/Type /Pages") || kidsAt == std::string_view::npos)
        failPdf("a page tree without its kids");
    const auto kids = references(tree.substr(kidsAt, tree.find(']', kidsAt) - kidsAt));
    const auto& spreads = c.plan.spreads;
    // Page k of the tree is then held against spread k of the plan, so this check of the counts
    // also keeps the indexing of spreads below in range.
    if (kids.size() != spreads.size() || integerAfter(tree, "/Count") != std::int64_t(kids.size()))
        failPdf(std::to_string(kids.size()) + " pages listed for " +
                std::to_string(spreads.size()) + " spreads, or a /Count that is not theirs");
    for (std::size_t k = 0; k < kids.size(); ++k) {
        const std::string_view page = pdf.object(kids[k]).dictionary;
        if (!has(page, "/Type /Page /Parent 2 0 R"))
            failPdf("a page whose parent is not the page tree");
        const ExpectedSpread expected = expectedSpread(c, spreads[k]);
        checkMediaBox(c, page, expected);
        const auto xobjects = page.find("/XObject <<");
        const auto contents = page.find("/Contents ");
        if (xobjects == std::string_view::npos || contents == std::string_view::npos)
            failPdf("a page without its pictures or its drawing");
        // Ends at the first ">>" after /XObject, so references from the rest of the page, such as
        // its drawing, are not taken for pictures. Their order is the one expectedSpread uses,
        // left before right.
        const auto pictures =
            references(page.substr(xobjects, page.find(">>", xobjects) - xobjects));
        if (pictures.size() != expected.pictures.size())
            failPdf("a page of " + std::to_string(pictures.size()) + " pictures for " +
                    std::to_string(expected.pictures.size()));
        for (std::size_t i = 0; i < pictures.size(); ++i)
            checkImage(c, pdf.object(pictures[i]), *expected.pictures[i]);
        // The text from /Contents on may hold further references; the first is the drawing's.
        const auto& drawing = pdf.object(references(page.substr(contents)).at(0));
        if (!drawing.stream)
            failPdf("a drawing without a stream");
        checkContent(*drawing.stream, pictures.size());
    }
}

// ---- the case -----------------------------------------------------------------------------

/// The folders of every case: the pages' and the PDF's.
struct Folders {
    // Declared before the two paths because members are initialised in this order and both are
    // built from it.
    fixtures::TempDir root;
    fs::path source = root / "pages";
    fs::path destination = root / "pdf";

    /// Empties both for a new case.
    void clear() const
    {
        // Removes and creates again, so neither pages of the last case nor a PDF it left can be
        // taken for this case's.
        for (const auto& folder : {source, destination}) {
            fs::remove_all(folder);
            fs::create_directory(folder);
        }
    }
};

// Gives no paper, one of the library's named papers, or one of free size. The free sizes reach far
// below and above real papers: a draw of 2100 is 210 mm, and a draw of 1 is 0.1 mm.
std::optional<vornel::Paper> choosePaper(fuzz::FuzzInput& input)
{
    switch (input.pick(3)) {
    case 0:
        return std::nullopt;
    case 1:
        return vornel::kPapers[input.pick(unsigned(vornel::kPapers.size()))].size;
    default:
        // Tenths of a millimetre, as the command line takes them.
        return vornel::Paper{input.between(1, 6000) / 10.0, input.between(1, 6000) / 10.0};
    }
}

/// The case the fuzzer's bytes choose, its pages written into source; nullopt when the choices
/// make no plan.
std::optional<Case> makeCase(fuzz::FuzzInput& input, const Folders& folders)
{
    // The number given to each pick has to fit its enum, as the result is cast without a check.
    // The choices are drawn one after another, so a change in their order or number gives stored
    // inputs another meaning.
    const auto binding = vornel::Binding(input.pick(4));
    const auto direction = vornel::Direction(input.pick(2));
    vornel::PrintOptions print;
    print.padding = vornel::Padding(input.pick(3));
    print.duplex = vornel::Duplex(input.pick(3));
    print.sides = vornel::Sides(input.pick(3));
    print.reverseBacks = input.flag();
    const std::size_t pageCount = 1 + input.pick(kMaxPages);

    Case c;
    c.settings.file = folders.destination / "out.pdf";
    c.settings.gutter = input.between(-kMaxGutter, kMaxGutter);
    // Either any resolution in the library's range or one from the list.
    c.settings.dpi = input.flag() ? input.between(vornel::kMinPdfDpi, vornel::kMaxPdfDpi)
                                  : kDpis[input.pick(unsigned(kDpis.size()))];
    c.settings.paper = choosePaper(input);
    c.settings.workers = 1 + input.pick(kMaxWorkers);
    if (input.flag())
        c.settings.testPrint = vornel::TestPrintWords{U"表", U"裏", U"白紙"};
    // May be more than the plan has spreads, in which case the run is not cancelled and has to
    // finish.
    c.cancelAfter = input.pick(kMaxPages + 1);

    std::vector<std::string> names;
    for (std::size_t k = 0; k < pageCount; ++k) {
        // Each choice gets its own variable before the call below. Drawn inside the call's
        // arguments they would come in an order the language leaves open, and one input could give
        // different pages under different compilers.
        const auto kind = PageKind(input.pick(kPageKinds));
        const int width = 1 + int(input.pick(kMaxPageSide));
        const int height = 1 + int(input.pick(kMaxPageSide));
        const auto fill = fuzz::Fill(input.pick(fuzz::kFills));
        const unsigned cut = input.pick(256);
        const auto content = input.take(input.pick(64));
        // The name and the page are added together, so index k means the same page in names, in
        // c.pages and in the plan made from names.
        names.push_back(pageName(k, kind));
        c.pages.push_back(writePage(folders.source / names.back(), kind,
                                    fuzz::picture(width, height, content, fill), cut));
    }
    try {
        // The plan is given one output name for each spread, counted after padding has added its
        // blank pages. The names are plain numbers, since the PDF goes to the file named in the
        // settings.
        const std::size_t padded = vornel::paddedPageCount(binding, pageCount, print.padding);
        std::vector<std::string> outputs;
        for (std::size_t k = 0; k < vornel::spreadOrder(binding, padded).size(); ++k)
            outputs.push_back(std::to_string(k));
        c.plan = vornel::makePlan(folders.source, names, outputs, binding, direction, print);
    } catch (const vornel::Error&) {
        return std::nullopt;
    }
    return c;
}

/// Whether the run reads more of a broken page than it holds. A page on a spread is read whole,
/// but for a test print, which reads its header; so is page 0 for a spread of two blank pages,
/// which takes its size.
bool readsBrokenPage(const Case& c)
{
    // A broken page is no obstacle where its header is enough and the cut left the header whole. A
    // broken page that no spread uses does not count at all.
    const auto unreadable = [&](std::size_t k, bool headerOnly) {
        const Page& page = c.pages[k];
        return page.kind == PageKind::Broken && !(headerOnly && page.headerReads);
    };
    const bool headersOnly = c.settings.testPrint.has_value();
    return std::any_of(c.plan.spreads.begin(), c.plan.spreads.end(),
                       [&](const vornel::PlannedSpread& spread) {
                           if (!spread.left && !spread.right)
                               return unreadable(0, true);
                           return (spread.left && unreadable(*spread.left, headersOnly)) ||
                                  (spread.right && unreadable(*spread.right, headersOnly));
                       });
}

/// Copies the PDF into the folder VORNEL_FUZZ_PDF_COPIES names, when it names one.
void keepCopy(const fs::path& pdf)
{
    // Both are static: the variable is looked up once in a process, and the count goes on from
    // case to case so that copies get different names. A new process starts at 1 again and
    // overwrites older copies.
    static const char* folder = std::getenv("VORNEL_FUZZ_PDF_COPIES");
    static unsigned copies = 0;
    if (folder && *folder)
        fs::copy_file(pdf, fs::path(folder) / ("written-" + std::to_string(++copies) + ".pdf"),
                      fs::copy_options::overwrite_existing);
}

} // namespace

// Runs one case from start to end: empty the folders, write the pages and make the plan, run the
// writer, then judge the outcome. A run that put nothing in place is checked and left early; the
// rest of the function deals with a finished PDF.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Shared by all cases of the process, so the temporary folder is made once. It has to be
    // cleared before makeCase, which writes the new pages into it.
    static const Folders folders;
    folders.clear();
    fuzz::FuzzInput input(data, size);
    const auto c = makeCase(input, folders);
    if (!c)
        return 0;
    // Atomic because the run may use several workers, any of which may look at it while the
    // progress callback sets it.
    std::atomic<bool> cancel = false;
    std::size_t reported = 0;
    const auto progress = [&](std::size_t written, std::size_t total) {
        // Reports must count 1, 2, 3 and so on without a gap or a repeat. The condition itself
        // advances reported, so the message takes 1 off to tell how many came before.
        if (written != ++reported || total != c->plan.spreads.size())
            fuzz::fail("progress of " + std::to_string(written) + " of " + std::to_string(total) +
                       " after " + std::to_string(reported - 1) + " reports");
        // Since the first report is 1, a cancelAfter of 0 matches none.
        if (written == c->cancelAfter)
            cancel = true;
    };
    const vornel::PdfOutcome outcome = vornel::writePdf(c->plan, c->settings, progress, &cancel);
    const auto left = fixtures::namesIn(folders.destination);
    const std::string why = outcome.failure ? outcome.failure->what() : "";
    // The two checks together tie the outcome to the flag. They include the last moment: a cancel
    // set in the report of the final spread must still keep the PDF from being put in place.
    if (outcome.end == vornel::RunEnd::Cancelled && !cancel)
        fuzz::fail("a PDF run that nothing cancelled was cancelled");
    if (outcome.end == vornel::RunEnd::Finished && cancel)
        fuzz::fail("a cancelled PDF run was put in place");
    // A plan without spreads may finish, but it too must leave no file, so it is judged like a run
    // that stopped.
    if (outcome.end != vornel::RunEnd::Finished || c->plan.spreads.empty()) {
        if (!left.empty())
            fuzz::fail("a PDF run that wrote no PDF left " + *left.begin() + " (" + why + ")");
        if (outcome.written != 0)
            fuzz::fail("a PDF run that wrote no PDF counts pages written");
        if (outcome.end == vornel::RunEnd::Failed && !readsBrokenPage(*c))
            fuzz::fail("a PDF run of sound pages failed: " + why);
        return 0;
    }
    if (readsBrokenPage(*c))
        fuzz::fail("a PDF was written of a broken page");
    // Compares the whole folder and not just the PDF's presence, so a temporary file left beside
    // it fails as well.
    if (left != std::set<std::string>{"out.pdf"})
        fuzz::fail("a PDF run left more than its PDF in the folder");
    if (outcome.written != c->plan.spreads.size() || reported != outcome.written)
        fuzz::fail("a whole PDF does not count, or report, every spread written");
    const auto pdf = folders.destination / "out.pdf";
    checkPdf(*c, fixtures::readBytes(pdf));
    // Comes after checkPdf, so other programs are given PDFs that have passed the checks here.
    keepCopy(pdf);
    return 0;
}
