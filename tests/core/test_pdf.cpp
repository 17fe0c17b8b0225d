// The PDF for printing, read back with poppler's tools: page sizes at the pages' resolution or on
// a paper, JPEG pages as their own bytes where Ghostscript, poppler and mupdf all show them as
// the image run does, other pages pixel for pixel, blank pages white, backs turned, pages in plan
// order; and nothing left behind by a refused, failed or cancelled run.

#include "Fixtures.h"
#include "PngFlaws.h"

#include "vornel/Error.h"
#include "vornel/Pdf.h"
#include "vornel/Spread.h"
#include "vornel/Writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. runProgram passes it on, so that the tools run
// in the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vornel;
using Bytes = std::vector<std::uint8_t>;

// ---- poppler's tools -------------------------------------------------------------------------

/// What a program printed on stdout and how it ended.
struct ProgramOutput {
    // Stays -1 when the program could not be started or was ended by a signal, so a comparison
    // with 0 fails in those cases too.
    int status = -1;
    std::string out;
};

/// Runs a program found on PATH with its arguments, stdin on /dev/null and stderr written to
/// errors.
ProgramOutput runProgram(const std::vector<std::string>& args, const fs::path& errors = "/dev/null")
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they are added. Its stdout must become a
    // copy of the pipe's write end before both original descriptors are closed, or there would be
    // nothing left to copy.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which outlive the call. The cast is needed only
    // because posix_spawnp takes pointers to plain char, and the list must end in a null pointer.
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ProgramOutput output;
    char buffer[4096];
    ssize_t got = 0;
    // The test's own write end is closed by now. While it stayed open, read would never report the
    // end and this loop would hang. Reading to the end before waiting matters as well: a child
    // that fills the pipe blocks until somebody empties it.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.out.append(buffer, std::size_t(got));
    ::close(pipeFds[0]);
    int status = 0;
    // The process number means something only after a successful start, so waitpid is skipped
    // otherwise. An exit by signal leaves the status at -1.
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        output.status = WEXITSTATUS(status);
    return output;
}

bool popplerPresent()
{
    // A tool that is not on PATH ends with a status other than 0, just like one that fails, so one
    // test covers both.
    for (const char* tool : {"pdfinfo", "pdfimages", "pdftocairo"})
        if (runProgram({tool, "-v"}).status != 0)
            return false;
    return true;
}

int pageCount(const fs::path& pdf)
{
    std::istringstream lines(runProgram({"pdfinfo", pdf.string()}).out);
    std::string line;
    // "Pages:" is six characters long and stoi skips the blanks after it. When pdfinfo prints no
    // such line, for instance because it cannot read the file, the count is -1, which matches no
    // expected number.
    while (std::getline(lines, line))
        if (line.starts_with("Pages:"))
            return std::stoi(line.substr(6));
    return -1;
}

struct Size {
    double width = 0;
    double height = 0;
};

/// The MediaBox of every page, as pdfinfo gives it (to a hundredth of a point).
std::vector<Size> mediaBoxes(const fs::path& pdf)
{
    // With a range of pages pdfinfo starts its lines with "Page 1 MediaBox:", which the pattern
    // below needs. Without one it prints the boxes of the first page alone and without a page
    // number, which is what pageBox reads.
    const std::string last = std::to_string(pageCount(pdf));
    std::istringstream lines(
        runProgram({"pdfinfo", "-box", "-f", "1", "-l", last, pdf.string()}).out);
    std::vector<Size> boxes;
    std::string line;
    while (std::getline(lines, line)) {
        int page = 0;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // A blank in the pattern matches any run of blanks. Lines of other boxes and of page sizes
        // yield fewer than five values and are passed over.
        if (std::sscanf(line.c_str(), "Page %d MediaBox: %lf %lf %lf %lf", &page, &x0, &y0, &x1,
                        &y1) == 5)
            boxes.push_back({x1 - x0, y1 - y0});
    }
    return boxes;
}

/// A line of pdfimages -list.
struct ListedImage {
    int page = 0;
    int width = 0;
    int height = 0;
    std::string color;
    std::string encoding;
    // The resolution at which the picture is shown on its page, so it changes with the scale: a
    // picture stored at 72 dpi and drawn at double size is listed with 36.
    int xPpi = 0;
};

std::vector<ListedImage> listImages(const fs::path& pdf)
{
    std::istringstream lines(runProgram({"pdfimages", "-list", pdf.string()}).out);
    std::vector<ListedImage> images;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        ListedImage image;
        std::string num, type, comp, bpc, interp, object, generation;
        // The table has no names to look up, so the columns are read by position and the unused
        // ones only hold their places. The heading and the line of dashes fail at the first number
        // and add nothing.
        if (words >> image.page >> num >> type >> image.width >> image.height >> image.color >>
            comp >> bpc >> image.encoding >> interp >> object >> generation >> image.xPpi)
            images.push_back(image);
    }
    return images;
}

/// Page number page of pdf drawn by pdftocairo at dpi; it draws an image at its own resolution
/// without smoothing.
RgbImage render(const fs::path& pdf, int page, double dpi, const fs::path& folder)
{
    const fs::path base = folder / ("page-" + std::to_string(page));
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "%.6g", dpi);
    // With -singlefile the tool writes the base name plus ".png" and adds no page number of its
    // own, so the name loaded below is known beforehand.
    runProgram({"pdftocairo", "-png", "-r", resolution, "-f", std::to_string(page), "-l",
                std::to_string(page), "-singlefile", pdf.string(), base.string()});
    return loadPage(base.string() + ".png");
}

/// The top left width × height of a render. poppler rounds a page's size in pixels up, so a
/// page of width pixels at the resolution (held as a float a hair above it) may give one
/// column or row more: it must be white.
RgbImage cropped(const RgbImage& image, int width, int height)
{
    // These checks do not end the function, so the copy below must cope with a render of any size.
    // It takes only the area both have in common, and whatever a too small render lacks stays
    // black.
    EXPECT_TRUE(image.width == width || image.width == width + 1) << image.width;
    EXPECT_TRUE(image.height == height || image.height == height + 1) << image.height;
    RgbImage part{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < std::min(image.height, height); ++y)
        std::copy_n(image.row(y), std::size_t(std::min(width, image.width)) * 3, part.row(y));
    // What is cut off is inspected too. Otherwise a picture drawn a pixel too wide would be
    // trimmed to the right size and pass.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (x >= width || y >= height) {
                const std::uint8_t* p = image.row(y) + 3 * x;
                EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << ", " << y;
            }
    return part;
}

// The mean is taken over samples, not pixels: two pixels that each differ by 3 in one channel give
// 6 / 6 = 1. Both images must have the same size and at least one pixel, since the length of the
// first steers the loop.
double meanDifference(const RgbImage& a, const RgbImage& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

// ---- pages and plans -------------------------------------------------------------------------

/// "01.png": page names of two digits sort in page order.
std::string pageName(int number, const char* extension)
{
    char name[32];
    // The extension comes without its dot: 7 and "png" give "07.png".
    std::snprintf(name, sizeof name, "%02d.%s", number, extension);
    return name;
}

RgbImage white(int width, int height)
{
    return fixtures::solid(width, height, 255, 255, 255);
}

/// A PNG of colour type 6 whose alpha runs across each row, so every pixel mixes with white.
Bytes translucentPng(const RgbImage& image)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.row(y) + 3 * x;
            // In a row of 40 pixels alpha runs from 0 to 39 * 255 / 40 = 248, so no pixel is fully
            // opaque.
            samples.insert(samples.end(), {p[0], p[1], p[2], std::uint8_t(x * 255 / image.width)});
        }
    return fixtures::encodePngWithLibpng(image.width, image.height, 6, 8, samples);
}

/// JPEG files of the kinds a PDF shows as they are, and of kinds it may not.
enum class JpegKind { Baseline, Progressive, Grey, GreyProgressive, Cmyk, Ycck, UntransformedRgb };

// Builds raw samples in the number of components the kind needs and leaves it to the settings
// which colour transform libjpeg applies. Two kinds with the same samples, such as Cmyk and Ycck,
// therefore differ only in how they are stored.
Bytes encodeJpeg(const RgbImage& image, JpegKind kind)
{
    const bool grey = kind == JpegKind::Grey || kind == JpegKind::GreyProgressive;
    const bool cmyk = kind == JpegKind::Cmyk || kind == JpegKind::Ycck;
    const int components = grey ? 1 : cmyk ? 4 : 3;
    Bytes samples;
    samples.reserve(std::size_t(image.width) * std::size_t(image.height) * std::size_t(components));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.row(y) + 3 * x;
            // Grey is a weighted mean in whole numbers: a pixel of 100, 50, 10 gives (300 + 300 +
            // 10) / 10 = 61.
            if (grey)
                samples.push_back(std::uint8_t((p[0] * 3 + p[1] * 6 + p[2]) / 10));
            else
                samples.insert(samples.end(), p, p + 3);
            // For four components the red, green and blue bytes serve as the first three inks,
            // with a constant fourth. The result does not look like the source image, so tests
            // compare against the decoded file and not against the pattern.
            if (cmyk)
                samples.push_back(200);
        }
    fixtures::LibjpegSettings settings;
    settings.components = components;
    settings.progressive = kind == JpegKind::Progressive || kind == JpegKind::GreyProgressive;
    if (kind == JpegKind::UntransformedRgb)
        settings.colour = fixtures::JpegColour::Rgb;
    if (kind == JpegKind::Ycck)
        settings.colour = fixtures::JpegColour::Ycck;
    return fixtures::encodeJpegWithLibjpeg(image.width, image.height, samples, settings);
}

/// A plan of the given spreads over pages in source.
Plan planOf(const fs::path& source, std::vector<std::string> pages,
            std::vector<PlannedSpread> spreads)
{
    // Only pages and spreads are filled in. Other members, such as the direction, keep their
    // defaults until a test sets them.
    Plan plan;
    plan.source = source;
    plan.pages = std::move(pages);
    plan.spreads = std::move(spreads);
    return plan;
}

PlannedSpread spread(std::string name, PageSlot left, PageSlot right, int rotation = 0)
{
    // A rotation other than 0 makes the spread a back, and 0 makes it a single side. The slots are
    // indices into the plan's pages, counted from 0, and an empty slot is a blank page.
    return {std::move(name), left, right, 1, rotation ? Side::Back : Side::Single, rotation};
}

/// The spread the image run composes of two pictures, turned as the plan says.
RgbImage composed(const RgbImage& left, const RgbImage& right, int gutter, int rotation)
{
    SpreadBuffer buffer;
    composeSpread(left, right, gutter, buffer, "expected");
    // Turned only after composing, so that both pages and the gutter turn as one piece and the
    // left page ends up on the right, upside down.
    if (rotation == 180)
        turnHalfway(buffer);
    return buffer.toImage();
}

/// Every name under a folder, each with its bytes.
std::map<std::string, Bytes> contents(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = fs::relative(entry.path(), folder).string();
        // Folders are entered with no bytes, so a newly made empty folder also shows as a
        // difference. The map sorts the names, so two snapshots compare equal whatever order the
        // file system lists them in.
        files[name] = entry.is_regular_file() ? fixtures::readBytes(entry.path()) : Bytes{};
    }
    return files;
}

/// A folder of pages, an output folder and a folder for renders; skips the test when poppler's
/// tools are missing.
class PdfTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The tools are tried once for the whole run, because each try starts up to three
        // programs. A skip in SetUp keeps the test body from running.
        static const bool present = popplerPresent();
        if (!present)
            GTEST_SKIP() << "poppler's pdfinfo, pdfimages and pdftocairo are missing "
                            "(tools/setup.sh installs poppler-utils)";
        fs::create_directory(src());
        fs::create_directory(out());
        fs::create_directory(renders());
    }

    // Pages, output and renders live apart, so a test can list the output folder and see exactly
    // what a run left there.
    fs::path src() const { return root_ / "src"; }
    fs::path out() const { return root_ / "out"; }
    fs::path renders() const { return root_ / "renders"; }
    fs::path pdf() const { return out() / "book.pdf"; }

    /// Writes a page and gives its name.
    std::string addPage(const std::string& name, const RgbImage& image, Format format)
    {
        writeImage(image, format, src() / name);
        return name;
    }

    // Takes finished file contents, for pages that must be damaged, odd or encoded in a special
    // way. They are written as they are, without a check.
    std::string addPage(const std::string& name, const Bytes& bytes)
    {
        fixtures::writeBytes(src() / name, bytes);
        return name;
    }

    PdfSettings settings(int dpi = 72) const
    {
        // The default of 72 dpi makes a pixel exactly one point, so sizes in pixels can be read as
        // PDF sizes. Tests that keep the result in a variable called settings must call this
        // through this->, as the variable hides the method.
        PdfSettings settings;
        settings.file = pdf();
        settings.dpi = dpi;
        return settings;
    }

    fixtures::TempDir root_;
};

// ---- page sizes ------------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    int pageWidth;
    int pageHeight;
    int gutter;
    int dpi;
    // Without a paper the PDF page is as large as the spread itself.
    std::optional<Paper> paper;
    Size expected; ///< the PDF page, in points
    // How far the spread is drawn below its own size, 1 for not at all.
    double scale;
};

// Makes GoogleTest print the name of a case instead of the bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class PdfPageSize : public PdfTest, public testing::WithParamInterface<SizeCase> {};

// Two black pages make a black spread (but for the gutter), so a render shows where it lies.
TEST_P(PdfPageSize, IsTheSpreadAtItsResolutionOrThePaperWithTheSpreadCentred)
{
    const SizeCase& c = GetParam();
    const auto page = fixtures::solid(c.pageWidth, c.pageHeight, 0, 0, 0);
    const Plan plan =
        planOf(src(), {addPage("01.png", page, Format::Png), addPage("02.png", page, Format::Png)},
               {spread("1", 0, 1)});
    PdfSettings settings = this->settings(c.dpi);
    settings.gutter = c.gutter;
    settings.paper = c.paper;

    const auto outcome = writePdf(plan, settings);

    ASSERT_EQ(outcome.end, RunEnd::Finished) << (outcome.failure ? outcome.failure->file() : "");
    EXPECT_EQ(outcome.written, 1u);
    EXPECT_NEAR(outcome.smallestScale, c.scale, 1e-4);
    const auto boxes = mediaBoxes(pdf());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].width, c.expected.width, 0.01);
    EXPECT_NEAR(boxes[0].height, c.expected.height, 0.01);
    // Drawing smaller packs the pixels closer: 30 dpi at a scale of 0.582679 is listed as about
    // 51.5.
    for (const auto& image : listImages(pdf()))
        EXPECT_NEAR(image.xPpi, c.dpi / c.scale, 1.0);

    // Drawn about 600 pixels across, the black area is where the spread should be.
    const double renderDpi = 72 * 600 / std::max(c.expected.width, c.expected.height);
    const RgbImage drawn = render(pdf(), 1, renderDpi, renders());
    // The bounds start inside out, so that the first dark pixel sets all four. If nothing is drawn
    // they stay that way and the comparisons below fail.
    int left = drawn.width, top = drawn.height, right = -1, bottom = -1;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (drawn.row(y)[3 * x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    const double pixelsPerPoint = renderDpi / 72;
    // From pixels to points by 72 / dpi, then by the scale onto the paper, then into pixels of the
    // render.
    const double spreadWidth =
        (2.0 * c.pageWidth + c.gutter) * 72 / c.dpi * c.scale * pixelsPerPoint;
    const double spreadHeight = c.pageHeight * 72.0 / c.dpi * c.scale * pixelsPerPoint;
    // Half of what the page has left over on each side. Without a paper the page is as large as
    // the spread and this comes to about 0.
    const double x0 = (c.expected.width * pixelsPerPoint - spreadWidth) / 2;
    const double y0 = (c.expected.height * pixelsPerPoint - spreadHeight) / 2;
    EXPECT_NEAR(left, x0, 1.0);
    // right is the last dark column, so the edge of the spread lies one further.
    EXPECT_NEAR(right + 1, x0 + spreadWidth, 1.0);
    EXPECT_NEAR(top, y0, 1.0);
    EXPECT_NEAR(bottom + 1, y0 + spreadHeight, 1.0);
}

// At300Dpi: two pages of 600 pixels are 1200 * 72 / 300 = 288 points wide and 900 pixels are 216
// high. On paper the shape of the spread decides how the sheet lies: 1200 × 800 turns A4 on its
// side, 600 × 1600 stands it upright, and a square spread leaves it upright. The function at the
// end turns each name into part of the test's name, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Pdf, PdfPageSize,
    testing::Values(
        SizeCase{"At300Dpi", 600, 900, 0, 300, {}, {288, 216}, 1},
        SizeCase{"GutterIncludedAt150Dpi", 300, 400, 50, 150, {}, {312, 192}, 1},
        SizeCase{"At72DpiAPixelIsAPoint", 100, 140, 10, 72, {}, {210, 140}, 1},
        SizeCase{"AtTheHighestDpi", 600, 800, 0, 10000, {}, {8.64, 5.76}, 1},
        SizeCase{"AtTheLowestDpi", 50, 100, 0, 1, {}, {7200, 7200}, 1},
        SizeCase{"OddPixelsAt96Dpi", 333, 517, 7, 96, {}, {504.75, 387.75}, 1},
        SizeCase{"WideSpreadOnA4Landscape", 600, 800, 0, 300, Paper{210, 297}, {841.89, 595.28}, 1},
        SizeCase{"TallSpreadOnA4Portrait", 300, 1600, 0, 300, Paper{210, 297}, {595.28, 841.89}, 1},
        SizeCase{
            "SquareSpreadStandsUpright", 300, 600, 0, 300, Paper{148, 210}, {419.53, 595.28}, 1},
        SizeCase{"LandscapePaperGivenUprightIsTurned",
                 600,
                 800,
                 0,
                 300,
                 Paper{297, 210},
                 {841.89, 595.28},
                 1},
        SizeCase{"A3", 600, 800, 0, 150, Paper{297, 420}, {1190.55, 841.89}, 1},
        SizeCase{"B4", 300, 1600, 0, 300, Paper{257, 364}, {728.50, 1031.81}, 1},
        SizeCase{"B5", 600, 800, 0, 300, Paper{182, 257}, {728.50, 515.91}, 1},
        SizeCase{"Letter", 600, 800, 0, 300, Paper{215.9, 279.4}, {792, 612}, 1},
        SizeCase{"Legal", 300, 1600, 0, 300, Paper{215.9, 355.6}, {612, 1008}, 1},
        // 960 × 720 points on 595.28 × 419.53: the height decides.
        SizeCase{"ScaledDownToFitA5", 200, 300, 0, 30, Paper{148, 210}, {595.28, 419.53}, 0.582679},
        // 800 × 400 points on 283.46 × 425.20 turned to 425.20 × 283.46: the width decides.
        SizeCase{"ScaledDownToFitAPaperOfGivenSize",
                 200,
                 200,
                 0,
                 36,
                 Paper{100, 150},
                 {425.20, 283.46},
                 0.531496}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PdfTest, ShowsNothingOfAPageOutsideItsSpreadOnAPaper)
{
    // Under a gutter of -20 the narrow right page ends 10 columns before the left page does.
    const Plan plan = planOf(src(),
                             {addPage("01.png", fixtures::solid(40, 60, 0, 0, 0), Format::Png),
                              addPage("02.png", fixtures::solid(10, 60, 0, 0, 0), Format::Png)},
                             {spread("1", 0, 1)});
    PdfSettings settings = this->settings(72);
    settings.gutter = -20;
    settings.paper = Paper{148, 210};

    ASSERT_EQ(writePdf(plan, settings).end, RunEnd::Finished);

    const RgbImage drawn = render(pdf(), 1, 72, renders());
    int blackColumns = 0;
    // The spread is 40 - 20 + 10 = 30 columns wide. A left page that was not cut at the spread's
    // end would show 40 black columns in the middle row.
    for (int x = 0; x < drawn.width; ++x)
        blackColumns += drawn.row(drawn.height / 2)[3 * x] < 128;
    EXPECT_EQ(blackColumns, 30);
}

// ---- fitting the paper -----------------------------------------------------------------------

/// Where a picture is drawn on a PDF page: the cm matrix before its Do, in points.
struct DrawnImage {
    double width = 0;
    double height = 0;
    double x = 0;
    // Measured up from the bottom of the page, as PDF does, so y belongs to the lower edge of the
    // picture.
    double y = 0;
};

/// The picture each page draws, in drawing order, read from the PDF's page contents.
std::vector<DrawnImage> drawnImages(const fs::path& pdf)
{
    const Bytes bytes = fixtures::readBytes(pdf);
    const std::string text(bytes.begin(), bytes.end());
    // This searches the raw file, so it finds pictures only while the page contents are stored
    // uncompressed and written in just this form. The two zeros in the pattern admit no slanted
    // picture and none turned by a quarter.
    static const std::regex placed(
        R"(([-0-9.]+) 0 0 ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) cm /X[0-9]+ Do)");
    std::vector<DrawnImage> images;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placed);
         it != std::sregex_iterator(); ++it)
        images.push_back(
            {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return images;
}

double points(double millimetres)
{
    // An inch is 25.4 mm or 72 points, so 210 mm are about 595.28 points.
    return millimetres * 72 / 25.4;
}

// Sizes of a single page. The spread is twice as wide: 120 × 80, 80 × 160 and 3000 × 1800.
struct FitShape {
    const char* name;
    int pageWidth;
    int pageHeight;
};

// At 72 dpi: a small wide spread and a small tall one, enlarged; a large one, reduced.
constexpr FitShape kFitShapes[] = {
    {"SmallWide", 60, 80},
    {"SmallTall", 40, 160},
    {"Large", 1500, 1800},
};

// Each picture is drawn where the paper, the margin and the spread's ratio put it, whatever
// the paper, and pdfimages sees it at the resolution the scale gives.
TEST_F(PdfTest, FitsEverySheetSideToEveryPaperWithinTheMarginRatioKeptAndCentred)
{
    for (const FitShape& shape : kFitShapes)
        for (const NamedPaper& paper : kPapers)
            for (const double margin : {0.0, 12.5}) {
                SCOPED_TRACE(std::string(shape.name) + " on " + std::string(paper.name) +
                             " within " + std::to_string(margin) + " mm");
                // Each round writes its pages under the same two names, so the folder is cleared
                // to keep pages of the last shape out of this one.
                fs::remove_all(src());
                fs::create_directory(src());
                const auto page = fixtures::solid(shape.pageWidth, shape.pageHeight, 0, 0, 0);
                const Plan plan = planOf(
                    src(),
                    {addPage("01.png", page, Format::Png), addPage("02.png", page, Format::Png)},
                    {spread("1", 0, 1)});
                PdfSettings settings = this->settings(72);
                settings.paper = paper.size;
                settings.scale = PdfScale::Fit;
                settings.margin = margin;

                const auto outcome = writePdf(plan, settings);

                ASSERT_EQ(outcome.end, RunEnd::Finished);
                const double spreadWidth = 2.0 * shape.pageWidth;
                const double spreadHeight = shape.pageHeight;
                // The sheet is turned to the shape of the spread: a wide spread gets the long side
                // across, any other gets the short side across.
                const bool wide = spreadWidth > spreadHeight;
                const double shortSide = points(std::min(paper.size.width, paper.size.height));
                const double longSide = points(std::max(paper.size.width, paper.size.height));
                const double pageWidth = wide ? longSide : shortSide;
                const double pageHeight = wide ? shortSide : longSide;
                // The tighter direction decides, or the spread would run into the margin in the
                // other one. A spread of 120 × 80 points on 210 × 297 mm without a margin allows
                // 841.89 / 120 = 7.02 across and 595.28 / 80 = 7.44 down, so it is drawn at 7.02.
                const double scale = std::min((pageWidth - 2 * points(margin)) / spreadWidth,
                                              (pageHeight - 2 * points(margin)) / spreadHeight);
                // The scales come straight from the run and must match almost exactly. The sizes
                // further down are read back from text with few decimals, hence their wider
                // tolerance.
                EXPECT_NEAR(outcome.smallestScale, scale, 1e-9);
                EXPECT_NEAR(outcome.largestScale, scale, 1e-9);
                const auto boxes = mediaBoxes(pdf());
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_NEAR(boxes[0].width, pageWidth, 0.01);
                EXPECT_NEAR(boxes[0].height, pageHeight, 0.01);
                const auto drawn = drawnImages(pdf());
                ASSERT_EQ(drawn.size(), 2u);
                // The margin does not appear here, as it is the same on opposite sides and leaves
                // the centre where it was.
                const double x0 = (pageWidth - spreadWidth * scale) / 2;
                const double y0 = (pageHeight - spreadHeight * scale) / 2;
                for (int i = 0; i < 2; ++i) {
                    EXPECT_NEAR(drawn[i].width, shape.pageWidth * scale, 0.01);
                    EXPECT_NEAR(drawn[i].height, shape.pageHeight * scale, 0.01);
                    // The second picture starts where the first one ends, with no gap at the fold,
                    // as the gutter is 0.
                    EXPECT_NEAR(drawn[i].x, x0 + i * shape.pageWidth * scale, 0.01);
                    EXPECT_NEAR(drawn[i].y, y0, 0.01);
                }
                for (const auto& image : listImages(pdf()))
                    EXPECT_NEAR(image.xPpi, 72 / scale, 1.0);
            }
}

TEST_F(PdfTest, FitTellsTheSmallestAndLargestScaleOfSpreadsOfDifferentSizes)
{
    const Plan plan = planOf(src(),
                             {addPage("01.png", fixtures::solid(100, 100, 0, 0, 0), Format::Png),
                              addPage("02.png", fixtures::solid(100, 100, 0, 0, 0), Format::Png),
                              addPage("03.png", fixtures::solid(50, 50, 0, 0, 0), Format::Png),
                              addPage("04.png", fixtures::solid(50, 50, 0, 0, 0), Format::Png)},
                             {spread("1", 0, 1), spread("2", 2, 3)});
    PdfSettings settings = this->settings(72);
    settings.paper = Paper{210, 297};
    settings.scale = PdfScale::Fit;

    const auto outcome = writePdf(plan, settings);

    ASSERT_EQ(outcome.end, RunEnd::Finished);
    // 200 × 100 and 100 × 50 points on 841.89 × 595.28: the widths decide.
    EXPECT_NEAR(outcome.smallestScale, points(297) / 200, 1e-9);
    // Each spread is fitted by itself, so the smaller one is enlarged twice as far: about 4.21
    // against 8.42.
    EXPECT_NEAR(outcome.largestScale, points(297) / 100, 1e-9);
}

TEST_F(PdfTest, UniformPagesFitAPageOfAnotherSizeIntoTheUsualOneAJpegAsPixels)
{
    const RgbImage usual = fixtures::pattern(40, 64, 1);
    const Bytes wideJpeg = encodeJpeg(fixtures::pattern(80, 64, 2), JpegKind::Baseline);
    const Plan plan = planOf(src(),
                             {addPage("01.png", usual, Format::Png),
                              addPage("02.png", fixtures::pattern(40, 64, 3), Format::Png),
                              addPage("03.jpg", wideJpeg)},
                             {spread("1", 0, 1), spread("2", 2, 0)});
    // Two of the three pages are 40 × 64, which makes that the usual size. The JPEG of 80 × 64 is
    // the odd one out.
    PdfSettings settings = this->settings(72);
    settings.uniformPages = true;

    ASSERT_EQ(writePdf(plan, settings).end, RunEnd::Finished);

    for (const Size& box : mediaBoxes(pdf()))
        EXPECT_EQ(std::pair(box.width, box.height), std::pair(80.0, 64.0));
    const auto images = listImages(pdf());
    // Two pictures on each of two pages. The first page is listed twice, since it stands in both
    // spreads.
    ASSERT_EQ(images.size(), 4u);
    for (const auto& image : images) {
        EXPECT_EQ(std::pair(image.width, image.height), std::pair(40, 64));
        // A JPEG that is fitted into another size cannot keep its own bytes, so it too must be
        // stored as pixels.
        EXPECT_EQ(image.encoding, "image");
    }
    const RgbImage first = cropped(render(pdf(), 1, 72, renders()), 80, 64);
    EXPECT_EQ(fixtures::firstDifference(first, composed(usual, loadPage(src() / "02.png"), 0, 0)),
              "");
    // 80 × 64 in 40 × 64: halved, 32 rows high, 16 rows of white above and below.
    const RgbImage second = cropped(render(pdf(), 2, 72, renders()), 80, 64);
    const RgbImage fitted =
        fixtures::resampledInto(loadPage(src() / "03.jpg"), {0, 16, 40, 32}, 40, 64);
    // Pages that already have the usual size must match exactly, as checked for the first spread.
    // Only resampled pixels are granted a difference of 2.
    EXPECT_LE(fixtures::maxDifference(second, composed(fitted, usual, 0, 0)), 2);
}

// ---- trim and fold marks, bleed --------------------------------------------------------------

/// A box of pdfinfo -box on the first page, as x0 y0 x1 y1.
std::optional<std::array<double, 4>> pageBox(const fs::path& pdf, const std::string& name)
{
    std::istringstream lines(runProgram({"pdfinfo", "-box", pdf.string()}).out);
    std::string line;
    while (std::getline(lines, line)) {
        std::array<double, 4> box{};
        // The name of the box becomes part of the scan pattern, so it must not hold a percent
        // sign. The pattern starts at the beginning of the line, so each name finds only its own
        // box, and a box that is not printed gives no value.
        if (std::sscanf(line.c_str(), (name + ": %lf %lf %lf %lf").c_str(), &box[0], &box[1],
                        &box[2], &box[3]) == 4)
            return box;
    }
    return std::nullopt;
}

struct MarkCase {
    const char* name;
    // In pixels at 100 dpi, so 40 stand for 28.8 points.
    int gutter;
    double bleed; ///< millimetres
    int rotation;
    PdfMarks marks;
};

void PrintTo(const MarkCase& c, std::ostream* out)
{
    *out << c.name;
}

class PdfMarksTest : public PdfTest, public testing::WithParamInterface<MarkCase> {};

// The two colours differ clearly from each other and from black and white, so a mark drawn over a
// page, or paper showing through, exceeds the tolerance of 2 in the check at the end.
constexpr std::uint8_t kLeftPage[3] = {40, 90, 200};
constexpr std::uint8_t kRightPage[3] = {200, 60, 40};

// Pages of 300 × 400 pixels at 100 dpi, 216 × 288 points, on landscape A4 at their size: a
// render at 144 dpi (two pixels a point) finds each mark, and the pages untouched.
TEST_P(PdfMarksTest, AreDrawnAtTheTrimAndTheSpineInTheMarginAndNeverOverAPage)
{
    const MarkCase& c = GetParam();
    const Plan plan = planOf(
        src(),
        {addPage("01.png", fixtures::solid(300, 400, kLeftPage[0], kLeftPage[1], kLeftPage[2]),
                 Format::Png),
         addPage("02.png", fixtures::solid(300, 400, kRightPage[0], kRightPage[1], kRightPage[2]),
                 Format::Png)},
        {spread("1", 0, 1, c.rotation)});
    PdfSettings settings = this->settings(100);
    settings.gutter = c.gutter;
    settings.paper = Paper{210, 297};
    settings.marks = c.marks;
    settings.bleed = c.bleed;

    const auto outcome = writePdf(plan, settings);

    ASSERT_EQ(outcome.end, RunEnd::Finished);
    EXPECT_EQ(outcome.sidesWithoutMarkRoom, 0u);
    const double pageW = 841.89, pageH = 595.28;
    // A pixel at 100 dpi is 0.72 points. Without a gutter the spread is 432 × 288 points, which
    // leaves about 205 points on the left and right and 154 above and below for the marks.
    const double spreadW = (600.0 + c.gutter) * 0.72, spreadH = 288;
    const double x0 = (points(297) - spreadW) / 2, y0 = (points(210) - spreadH) / 2;
    const double b = points(c.bleed);
    // Boxes as x0 y0 x1 y1 before the page is turned; a back turns them about the centre.
    auto turned = [&](std::array<double, 4> box) {
        // A half turn about the centre swaps the corners: the new left edge is the page's width
        // less the old right edge. The result again starts with the lower left corner, as pdfinfo
        // prints it.
        if (c.rotation == 180)
            box = {pageW - box[2], pageH - box[3], pageW - box[0], pageH - box[1]};
        return box;
    };
    const auto bleedBox = turned({x0, y0, x0 + spreadW, y0 + spreadH});
    // The bleed comes off the four outer edges of the spread. Nothing is taken off at the spine.
    const auto trimBox = turned({x0 + b, y0 + b, x0 + spreadW - b, y0 + spreadH - b});
    const auto bleedRead = pageBox(pdf(), "BleedBox");
    const auto trimRead = pageBox(pdf(), "TrimBox");
    ASSERT_TRUE(bleedRead && trimRead);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR((*bleedRead)[i], bleedBox[i], 0.01) << i;
        EXPECT_NEAR((*trimRead)[i], trimBox[i], 0.01) << i;
    }

    const RgbImage drawn = render(pdf(), 1, 144, renders());
    // A point of the page, up from its lower left corner, as the render's pixel.
    auto pixel = [&](double x, double y) {
        // Callers give positions as if the page had not been turned. Turning the point here lets
        // the same checks serve fronts and backs.
        if (c.rotation == 180) {
            x = pageW - x;
            y = pageH - y;
        }
        // At 144 dpi a point is two pixels, and rows count from the top while PDF counts from the
        // bottom. Clamping keeps a probe beside the page's edge within the picture.
        const int column = std::clamp(int(x * 2), 0, drawn.width - 1);
        const int row = std::clamp(int((pageH - y) * 2), 0, drawn.height - 1);
        return drawn.row(row) + 3 * column;
    };
    auto dark = [&](double x, double y) {
        // A mark 0.3 points wide may fall between two pixels of the render.
        for (const double dx : {-0.5, 0.0, 0.5})
            for (const double dy : {-0.5, 0.0, 0.5})
                if (const std::uint8_t* p = pixel(x + dx, y + dy); p[0] < 160 && p[1] < 160)
                    return true;
        return false;
    };
    // About 12.8 points outside the spread, so the probes meet neither a page nor the gap between
    // the page and the start of a mark.
    const double out = points(4.5); // beyond the gap, within the mark's length
    const double trimLeft = x0 + b, trimRight = x0 + spreadW - b;
    const double trimBottom = y0 + b, trimTop = y0 + spreadH - b;
    // The horizontal marks stand at the trim, not at the spread's edge: with a bleed of 3 mm they
    // lie about 8.5 points further in. The checks also demand that nothing is dark there when trim
    // marks are off.
    for (const double y : {trimBottom, trimTop}) {
        EXPECT_EQ(dark(x0 - out, y), c.marks.trim) << "horizontal, left, at " << y;
        EXPECT_EQ(dark(x0 + spreadW + out, y), c.marks.trim) << "horizontal, right, at " << y;
    }
    for (const double x : {trimLeft, trimRight}) {
        EXPECT_EQ(dark(x, y0 + spreadH + out), c.marks.trim) << "vertical, above, at " << x;
        EXPECT_EQ(dark(x, y0 - out), c.marks.trim) << "vertical, below, at " << x;
    }
    // The fold is in the middle of the gutter: with a gutter of 40 it lies (300 + 20) * 0.72 =
    // 230.4 points from the spread's left edge.
    const double spine = x0 + (300 + c.gutter / 2.0) * 0.72;
    // The fold mark is dashed: some point of its length is dark.
    for (const double y : {y0 + spreadH + out, y0 - out}) {
        bool found = false;
        // Any single point may fall into a gap between two dashes, so 2 mm to either side are
        // searched in steps of half a point.
        for (double along = -points(2); along <= points(2); along += 0.5)
            found = found || dark(spine, y + along);
        EXPECT_EQ(found, c.marks.fold) << "fold at " << y;
    }
    // Every pixel of the pages (the bleed box, less the gutter) keeps its page's colour.
    for (int row = 0; row < drawn.height; ++row)
        for (int column = 0; column < drawn.width; ++column) {
            // The centre of the pixel in points, turned back for a back, so that the areas of the
            // pages can be given in one way only.
            double x = (column + 0.5) / 2, y = pageH - (row + 0.5) / 2;
            if (c.rotation == 180) {
                x = pageW - x;
                y = pageH - y;
            }
            const double inset = 1; // antialiased edges
            if (y < y0 + inset || y > y0 + spreadH - inset)
                continue;
            // 216 points are the 300 pixels of one page. The right page is measured from the end
            // of the spread, which places it correctly for any gutter.
            const bool onLeft = x > x0 + inset && x < x0 + 216 - inset;
            const bool onRight = x > x0 + spreadW - 216 + inset && x < x0 + spreadW - inset;
            // Under a negative gutter the edge of one page lies within the other. A strip of a
            // point on both sides of it is left out, since its pixels may mix both colours.
            const bool nearAnEdge =
                std::abs(x - (x0 + 216)) < inset || std::abs(x - (x0 + spreadW - 216)) < inset;
            if ((!onLeft && !onRight) || nearAnEdge)
                continue;
            // The right page is drawn over the left one where they overlap.
            const std::uint8_t* expected = onRight ? kRightPage : kLeftPage;
            const std::uint8_t* p = drawn.row(row) + 3 * column;
            ASSERT_TRUE(std::abs(p[0] - expected[0]) <= 2 && std::abs(p[1] - expected[1]) <= 2 &&
                        std::abs(p[2] - expected[2]) <= 2)
                << "a mark over a page at " << column << ", " << row;
        }
}

// The two flags of the marks are trim and fold. The negative gutter is combined with a turned
// back, so overlap and rotation are tested together, and the case without marks shows that the
// boxes are written for the bleed alone.
INSTANTIATE_TEST_SUITE_P(Pdf, PdfMarksTest,
                         testing::Values(MarkCase{"TrimAndFold", 0, 0, 0, {true, true}},
                                         MarkCase{"TrimAndFoldWithBleed", 0, 3, 0, {true, true}},
                                         MarkCase{"OnATurnedBack", 0, 3, 180, {true, true}},
                                         MarkCase{"WithAGutter", 40, 2, 0, {true, true}},
                                         MarkCase{"WithANegativeGutter", -40, 2, 180, {true, true}},
                                         MarkCase{"TrimOnly", 0, 3, 0, {true, false}},
                                         MarkCase{"FoldOnly", 0, 0, 0, {false, true}},
                                         MarkCase{"BleedWithoutMarks", 0, 5, 0, {false, false}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a gutter of -20 the narrow right page ends 10 points before the left page does: the
// spread, and so the boxes, end with the right page.
TEST_F(PdfTest, TheBoxesLieWithinTheSpreadWhereAPageReachesPastIt)
{
    const Plan plan = planOf(src(),
                             {addPage("01.png", fixtures::solid(40, 60, 0, 0, 0), Format::Png),
                              addPage("02.png", fixtures::solid(10, 60, 0, 0, 0), Format::Png)},
                             {spread("1", 0, 1)});
    PdfSettings settings = this->settings(72);
    settings.gutter = -20;
    settings.paper = Paper{148, 210};
    settings.bleed = 25.4 / 72 * 2; // two points

    ASSERT_EQ(writePdf(plan, settings).end, RunEnd::Finished);

    // 30 × 60 points, centred on A5 standing upright.
    const double x0 = (points(148) - 30) / 2, y0 = (points(210) - 60) / 2;
    const auto bleed = pageBox(pdf(), "BleedBox");
    const auto trim = pageBox(pdf(), "TrimBox");
    ASSERT_TRUE(bleed && trim);
    const std::array<double, 4> bleedExpected{x0, y0, x0 + 30, y0 + 60};
    // Two points inside on each side. Boxes that followed the left page instead of the spread
    // would reach x0 + 40 before the bleed is taken off.
    const std::array<double, 4> trimExpected{x0 + 2, y0 + 2, x0 + 28, y0 + 58};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR((*bleed)[i], bleedExpected[i], 0.01) << i;
        EXPECT_NEAR((*trim)[i], trimExpected[i], 0.01) << i;
    }
}

TEST_F(PdfTest, WithoutAMarginForMarksTheyAreLeftOutAndTheSidesCounted)
{
    const auto page = fixtures::solid(300, 400, 0, 0, 0);
    const Plan plan =
        planOf(src(), {addPage("01.png", page, Format::Png), addPage("02.png", page, Format::Png)},
               {spread("1", 0, 1), spread("2", 1, 0), spread("3", 0, 1)});
    PdfSettings settings = this->settings(100);
    settings.marks = {true, true};

    // Without a paper the PDF page ends where the spread ends, so no side has room and all three
    // are counted. The run still finishes: missing marks are reported, not treated as a failure.
    auto outcome = writePdf(plan, settings);

    ASSERT_EQ(outcome.end, RunEnd::Finished);
    EXPECT_EQ(outcome.sidesWithoutMarkRoom, 3u);
    EXPECT_EQ(outcome.firstSideWithoutMarkRoom, std::optional<std::size_t>(0));
    EXPECT_FALSE(fixtures::readBytes(pdf()).empty());
    const Bytes bytes = fixtures::readBytes(pdf());
    // " l S" ends a line that is drawn and stroked in a page's contents. Its absence shows that no
    // mark was drawn at all, not even in part.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find(" l S"), std::string::npos);

    // Fitted to the paper's width, the spread leaves room above and below only.
    settings.paper = Paper{210, 297};
    // The spread of 432 × 288 points grows by 841.89 / 432 = 1.95 and fills the width. About 17
    // points are left above and below and none at the sides, so each side still counts as lacking
    // room.
    settings.scale = PdfScale::Fit;
    outcome = writePdf(plan, settings);
    ASSERT_EQ(outcome.end, RunEnd::Finished);
    EXPECT_EQ(outcome.sidesWithoutMarkRoom, 3u);
    // 10 mm, about 28 points, are now kept free all round, which is enough for the marks.
    settings.margin = 10;
    outcome = writePdf(plan, settings);
    ASSERT_EQ(outcome.end, RunEnd::Finished);
    EXPECT_EQ(outcome.sidesWithoutMarkRoom, 0u);
}

// ---- pages placed pixel for pixel ------------------------------------------------------------

enum class PageKind { Png, Bmp, Tiff, TranslucentPng };

struct PageFile {
    PageKind kind;
    int width;
    int height;
};

struct PixelCase {
    const char* name;
    std::vector<PageFile> pages;
    // An index into pages, counted from 0. Empty for a blank page.
    PageSlot left;
    PageSlot right;
    int gutter;
    int rotation;
    int dpi;
};

void PrintTo(const PixelCase& c, std::ostream* out)
{
    *out << c.name;
}

class LosslessPages : public PdfTest, public testing::WithParamInterface<PixelCase> {};

TEST_P(LosslessPages, DrawAtTheirResolutionAsTheImageRunComposesThem)
{
    const PixelCase& c = GetParam();
    std::vector<std::string> names;
    std::vector<RgbImage> decoded;
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        const PageFile& page = c.pages[i];
        const auto picture = fixtures::pattern(page.width, page.height, int(i) + 1);
        const int number = int(i) + 1;
        switch (page.kind) {
        case PageKind::Png:
            names.push_back(addPage(pageName(number, "png"), picture, Format::Png));
            break;
        case PageKind::Bmp:
            names.push_back(addPage(pageName(number, "bmp"), picture, Format::Bmp));
            break;
        case PageKind::Tiff:
            names.push_back(addPage(pageName(number, "tif"), picture, Format::Tiff));
            break;
        case PageKind::TranslucentPng:
            names.push_back(addPage(pageName(number, "png"), translucentPng(picture)));
            break;
        }
        // The expected picture is made from the file read back, not from the pattern. For a
        // translucent page that is the picture already laid over white, as the image run gets it.
        decoded.push_back(loadPage(src() / names.back()));
    }
    const Plan plan = planOf(src(), names, {spread("1b", c.left, c.right, c.rotation)});
    PdfSettings settings = this->settings(c.dpi);
    settings.gutter = c.gutter;

    ASSERT_EQ(writePdf(plan, settings).end, RunEnd::Finished);

    // A blank page is white at the size of the page it faces, or of page 0.
    const RgbImage& leftSize = decoded[c.left ? *c.left : c.right.value_or(0)];
    const RgbImage& rightSize = decoded[c.right ? *c.right : c.left.value_or(0)];
    const RgbImage left = c.left ? decoded[*c.left] : white(leftSize.width, leftSize.height);
    const RgbImage right = c.right ? decoded[*c.right] : white(rightSize.width, rightSize.height);
    const RgbImage expected = composed(left, right, c.gutter, c.rotation);
    // Rendered at the resolution of the PDF, so that one stored pixel becomes one drawn pixel and
    // the two can be compared without any tolerance.
    const RgbImage drawn =
        cropped(render(pdf(), 1, c.dpi, renders()), expected.width, expected.height);
    EXPECT_EQ(fixtures::firstDifference(drawn, expected), "");
    for (const auto& image : listImages(pdf()))
        EXPECT_EQ(image.encoding, "image");
}

INSTANTIATE_TEST_SUITE_P(
    Pdf, LosslessPages,
    testing::Values(PixelCase{"PngBesidePngAt72Dpi",
                              {{PageKind::Png, 40, 60}, {PageKind::Png, 40, 60}},
                              0,
                              1,
                              0,
                              0,
                              72},
                    PixelCase{"BmpBesideTiffWithAGutterAt300Dpi",
                              {{PageKind::Bmp, 50, 70}, {PageKind::Tiff, 50, 70}},
                              0,
                              1,
                              9,
                              0,
                              300},
                    PixelCase{"PagesOfDifferentHeightsMeetAtTheTop",
                              {{PageKind::Png, 40, 70}, {PageKind::Png, 46, 50}},
                              0,
                              1,
                              5,
                              0,
                              96},
                    PixelCase{"NegativeGutterLetsTheRightPageCoverTheLeft",
                              {{PageKind::Png, 40, 60}, {PageKind::Tiff, 40, 50}},
                              0,
                              1,
                              -11,
                              0,
                              150},
                    PixelCase{"TransparencyLaidOverWhite",
                              {{PageKind::TranslucentPng, 40, 60}, {PageKind::Png, 40, 60}},
                              0,
                              1,
                              3,
                              0,
                              72},
                    PixelCase{"BlankRightPageWhiteOverTheLeftUnderANegativeGutter",
                              {{PageKind::Png, 40, 60}},
                              0,
                              std::nullopt,
                              -10,
                              0,
                              72},
                    PixelCase{
                        "BlankLeftPageWhite", {{PageKind::Png, 40, 60}}, std::nullopt, 0, 6, 0, 72},
                    PixelCase{"BothBlankTakeTheFirstPagesSize",
                              {{PageKind::Png, 30, 45}, {PageKind::Png, 20, 20}},
                              std::nullopt,
                              std::nullopt,
                              4,
                              0,
                              72},
                    PixelCase{"BackTurnedHalfway",
                              {{PageKind::Png, 40, 70}, {PageKind::Bmp, 36, 50}},
                              0,
                              1,
                              7,
                              180,
                              72},
                    PixelCase{"BackTurnedHalfwayAt300Dpi",
                              {{PageKind::Tiff, 44, 64}, {PageKind::Png, 44, 58}},
                              1,
                              0,
                              -6,
                              180,
                              300}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- PNG pages with flaws ----------------------------------------------------------------------

// Each spread sets a page with imperfect metadata beside its sound twin.
TEST_F(PdfTest, PngPagesWithImperfectMetadataDrawAsThePagesWithoutIt)
{
    std::vector<std::string> names;
    std::vector<PlannedSpread> spreads;
    std::vector<const char*> flaws;
    std::vector<RgbImage> expected;
    for (const auto& flaw : fixtures::pngFlaws(true)) {
        const Bytes sound = fixtures::soundPng(flaw.form, 30, 40, int(flaws.size()) + 1);
        // Taken before the two names are added, so it is the index of the flawed page and its
        // sound twin follows at the next one.
        const std::size_t page = names.size();
        names.push_back(addPage(pageName(int(page) + 1, "png"), flaw.make(sound)));
        names.push_back(addPage(pageName(int(page) + 2, "png"), sound));
        spreads.push_back(spread(std::to_string(spreads.size() + 1), page, page + 1));
        flaws.push_back(flaw.name);
        const RgbImage twin = loadPage(src() / names.back());
        // The sound page stands in both halves of the expected picture, so the flawed page must
        // look exactly like its twin.
        expected.push_back(composed(twin, twin, 0, 0));
    }

    const auto outcome = writePdf(planOf(src(), names, spreads), settings(72));

    ASSERT_EQ(outcome.end, RunEnd::Finished)
        << outcome.failure->file() << ": " << outcome.failure->detail();
    for (std::size_t k = 0; k < flaws.size(); ++k) {
        // Spreads count from 0 here, while the tool counts PDF pages from 1.
        const RgbImage drawn = cropped(render(pdf(), int(k) + 1, 72, renders()), expected[k].width,
                                       expected[k].height);
        EXPECT_EQ(fixtures::firstDifference(drawn, expected[k]), "") << flaws[k];
    }
}

TEST_F(PdfTest, PngPagesWithADamagedPictureFailThePdfNamingThePage)
{
    // Each flaw gets a run of its own, since the first damaged page ends a run and would hide the
    // others.
    for (const auto& flaw : fixtures::pngFlaws(false)) {
        const Bytes sound = fixtures::soundPng(flaw.form, 30, 40, 1);
        const Plan plan =
            planOf(src(), {addPage("01.png", sound), addPage("02.png", flaw.make(sound))},
                   {spread("1", 0, 1)});

        const auto outcome = writePdf(plan, settings(72));

        ASSERT_EQ(outcome.end, RunEnd::Failed) << flaw.name;
        EXPECT_EQ(outcome.failure->kind(), ErrorKind::PageInvalid) << flaw.name;
        // The page on the left is sound, so the error must name the right one and not simply the
        // spread's first page.
        EXPECT_EQ(outcome.failure->file(), (src() / "02.png").string()) << flaw.name;
        EXPECT_TRUE(fixtures::namesIn(out()).empty()) << flaw.name;
    }
}

// ---- JPEG pages --------------------------------------------------------------------------------

struct JpegCase {
    const char* name;
    JpegKind kind;
    // Whether the file goes into the PDF unchanged instead of being decoded to pixels.
    bool asItIs;
    // The colour space as pdfimages names it. A page that is decoded is stored as "rgb" whatever
    // it was before.
    const char* color;
};

void PrintTo(const JpegCase& c, std::ostream* out)
{
    *out << c.name;
}

class JpegPage : public PdfTest, public testing::WithParamInterface<JpegCase> {};

// The JPEG page shares its spread with a PNG page, so one PDF page holds both kinds.
TEST_P(JpegPage, GoesInAsItsOwnBytesWhereAPdfShowsItSoElseAsLosslessRgb)
{
    const JpegCase& c = GetParam();
    const Bytes jpeg = encodeJpeg(fixtures::pattern(48, 64, 3), c.kind);
    const auto png = fixtures::pattern(40, 64, 4);
    const Plan plan = planOf(src(), {addPage("01.jpg", jpeg), addPage("02.png", png, Format::Png)},
                             {spread("1", 0, 1)});

    ASSERT_EQ(writePdf(plan, settings(72)).end, RunEnd::Finished);

    const Bytes file = fixtures::readBytes(pdf());
    // Looks for the complete file as one unbroken run of bytes, so even a changed header would
    // count as not kept.
    const bool bytesInFile =
        std::search(file.begin(), file.end(), jpeg.begin(), jpeg.end()) != file.end();
    EXPECT_EQ(bytesInFile, c.asItIs);
    const auto images = listImages(pdf());
    ASSERT_EQ(images.size(), 2u);
    // The left page comes first in the list, so index 0 is the JPEG and index 1 the PNG.
    EXPECT_EQ(images[0].encoding, c.asItIs ? "jpeg" : "image");
    EXPECT_EQ(images[0].color, c.color);
    EXPECT_EQ(images[1].encoding, "image");

    const RgbImage page = loadPage(src() / "01.jpg");
    const RgbImage expected = composed(page, loadPage(src() / "02.png"), 0, 0);
    const RgbImage drawn = cropped(render(pdf(), 1, 72, renders()), expected.width, 64);
    RgbImage drawnJpeg{48, 64, {}};
    // Cuts the left 48 columns, the JPEG page, out of the drawn spread, because the two halves are
    // judged by different rules.
    for (int y = 0; y < 64; ++y)
        drawnJpeg.pixels.insert(drawnJpeg.pixels.end(), drawn.row(y), drawn.row(y) + 48 * 3);
    // A JPEG kept as it is gets decoded by poppler, which may round differently, so a small mean
    // difference is allowed. A page stored as pixels leaves no room for that and must match
    // exactly.
    if (c.asItIs)
        EXPECT_LT(meanDifference(drawnJpeg, page), 2.0);
    else
        EXPECT_EQ(fixtures::firstDifference(drawnJpeg, page), "");
    // The PNG page must be exact in each case: sharing a PDF page with a JPEG must not change how
    // it is stored.
    for (int y = 0; y < 64; ++y)
        EXPECT_TRUE(std::equal(drawn.row(y) + 48 * 3, drawn.row(y) + drawn.width * 3,
                               expected.row(y) + 48 * 3))
            << "row " << y << " of the PNG page";
}

INSTANTIATE_TEST_SUITE_P(
    Pdf, JpegPage,
    testing::Values(JpegCase{"Baseline", JpegKind::Baseline, true, "rgb"},
                    JpegCase{"Progressive", JpegKind::Progressive, true, "rgb"},
                    JpegCase{"Grey", JpegKind::Grey, true, "gray"},
                    JpegCase{"GreyProgressive", JpegKind::GreyProgressive, true, "gray"},
                    JpegCase{"CmykDecoded", JpegKind::Cmyk, false, "rgb"},
                    JpegCase{"UntransformedRgbWithItsAdobeSegment", JpegKind::UntransformedRgb,
                             true, "rgb"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JPEG pages as other readers see them ------------------------------------------------------

/// A binary PPM as Ghostscript, pdftoppm and mutool write it; empty when the file is not one.
RgbImage readPpm(const fs::path& file)
{
    const Bytes bytes = fixtures::readBytes(file);
    std::size_t at = 0;
    // Gives the next word of the header. It skips blanks and comments from # to the end of the
    // line, and stops on the blank after the word without taking it.
    auto field = [&] {
        while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#'))
            if (bytes[at++] == '#')
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
        std::string text;
        while (at < bytes.size() && !std::isspace(bytes[at]))
            text += char(bytes[at++]);
        return text;
    };
    if (field() != "P6")
        return {};
    const int width = std::stoi(field());
    const int height = std::stoi(field());
    const bool eightBits = field() == "255";
    const std::size_t size = std::size_t(width) * height * 3;
    // Exactly one blank stands between the 255 and the pixels, and the increment steps over it.
    // Skipping more could swallow pixels whose value happens to be that of a blank. A file with
    // too few bytes gives an empty image.
    if (!eightBits || bytes.size() < ++at + size)
        return {};
    return {width, height, Bytes(bytes.begin() + std::ptrdiff_t(at), bytes.end())};
}

/// The top left width × height of a picture, every factor-th pixel from the middle of the
/// first factor × factor block.
RgbImage sampled(const RgbImage& image, int width, int height, int factor = 1)
{
    RgbImage part{width, height, {}};
    // A picture that is too small gives an image without pixels, which the caller notices by the
    // number of samples before it compares any.
    if (image.width < width * factor || image.height < height * factor)
        return part;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With a factor of 4 the pixel 1 is read from column 1 * 4 + 2 = 6, well inside its
            // block, where smoothing between neighbours has the least effect.
            const std::uint8_t* p =
                image.row(y * factor + factor / 2) + 3 * (x * factor + factor / 2);
            part.pixels.insert(part.pixels.end(), p, p + 3);
        }
    return part;
}

// An empty needle is found in any file that has bytes, so callers must deal with a page that has
// no bytes in the PDF before they ask.
bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

/// Where the segment of a marker starts in a JPEG's header, walked segment by segment.
std::size_t segmentStart(const Bytes& jpeg, std::uint8_t marker)
{
    // Starts behind the two bytes that open a JPEG. A segment is FF, a code and a two-byte length
    // that counts itself but not the marker, so a length of 67 leads 69 bytes on. The walk holds
    // only for a file without stray or fill bytes and only up to the scan, since coded data has no
    // lengths.
    for (std::size_t at = 2; at + 4 <= jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]))
        if (jpeg[at + 1] == marker)
            return at;
    ADD_FAILURE() << "no marker " << int(marker);
    return 2;
}

// Works on its own copy, so the caller's bytes and the places found in them stay valid.
Bytes inserted(Bytes bytes, std::size_t at, const Bytes& extra)
{
    bytes.insert(bytes.begin() + std::ptrdiff_t(at), extra.begin(), extra.end());
    return bytes;
}

Bytes withoutSegment(Bytes jpeg, std::uint8_t marker)
{
    const std::size_t at = segmentStart(jpeg, marker);
    // Removes the two bytes of the marker as well as the length and the data it covers, so the
    // next segment moves up without a gap.
    jpeg.erase(jpeg.begin() + std::ptrdiff_t(at),
               jpeg.begin() + std::ptrdiff_t(at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])));
    return jpeg;
}

/// An Adobe segment, with its colour transform code.
Bytes adobeSegment(std::uint8_t transform)
{
    // The length of 14 counts its own two bytes, the five letters, two bytes of version, four of
    // flags and the transform code at the very end.
    return {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform};
}

// The second byte of each marker, after FF: the JFIF and Adobe segments, the quantisation tables,
// the frame, the Huffman tables and the scan.
constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kApp14 = 0xEE;
constexpr std::uint8_t kTables = 0xDB;
// The frame marker of a baseline file. Progressive files use another code, so a search for this
// one would fail on them.
constexpr std::uint8_t kFrame = 0xC0;
constexpr std::uint8_t kCodes = 0xC4;
constexpr std::uint8_t kScan = 0xDA;

/// An Adobe segment put right after the JFIF one.
Bytes besideJfif(const Bytes& jpeg, std::uint8_t transform)
{
    // libjpeg writes the JFIF segment first and the tables after it, so the place before the
    // tables is the one right after JFIF.
    return inserted(jpeg, segmentStart(jpeg, kTables), adobeSegment(transform));
}

/// The JFIF segment replaced by an Adobe one.
Bytes adobeInsteadOfJfif(const Bytes& jpeg, std::uint8_t transform)
{
    // Offset 2 lies directly behind the start marker, where the JFIF segment stood.
    return inserted(withoutSegment(jpeg, kApp0), 2, adobeSegment(transform));
}

/// A JPEG page, and the bytes of it that the PDF holds: the file, the file without its stray
/// bytes, or nothing when the page is decoded.
struct JpegFixture {
    Bytes file;
    Bytes inPdf;
};

struct ReaderCase {
    const char* name;
    std::function<JpegFixture(const Bytes& jfif)> make; ///< given the page with a JFIF segment
    std::string colourTransform;                        ///< the image's, empty for none
};

void PrintTo(const ReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

/// The page of the readers' tests, 48 × 64 pixels: as libjpeg writes it, with a JFIF segment
/// unless told otherwise.
Bytes readersPage(JpegKind kind = JpegKind::Baseline)
{
    return encodeJpeg(fixtures::pattern(48, 64, 3), kind);
}

JpegFixture keptAsItIs(Bytes file)
{
    return {file, file};
}

JpegFixture decoded(Bytes file)
{
    return {std::move(file), {}};
}

/// The /ColorTransform of the first image in a PDF's bytes, empty for none.
std::string colourTransformOfImage(const Bytes& pdf)
{
    const std::string text(pdf.begin(), pdf.end());
    // The image's dictionary ends at the next "stream", so a key found beyond that belongs to a
    // later object and does not count. The value is a single digit, hence the one character.
    const std::size_t image = text.find("/Subtype /Image");
    const std::size_t end = text.find("stream\n", image);
    const std::string key = "/DecodeParms << /ColorTransform ";
    const std::size_t at = text.find(key, image);
    return image == std::string::npos || at > end ? "" : text.substr(at + key.size(), 1);
}

bool renderersPresent()
{
    return runProgram({"gs", "--version"}).status == 0 &&
           runProgram({"pdftoppm", "-v"}).status == 0 && runProgram({"mutool", "-v"}).status == 0;
}

/// Ghostscript, poppler and mupdf read a JPEG in a PDF with libjpeg or their own copy of it,
/// but follow an Adobe segment over a JFIF segment and over the image's /ColorTransform, and
/// print libjpeg's warnings.
class JpegReaders : public PdfTest, public testing::WithParamInterface<ReaderCase> {
protected:
    void SetUp() override
    {
        // A skip in the base class leaves only that method, and this one carries on. The test
        // stays skipped, whatever is found here.
        PdfTest::SetUp();
        static const bool present = renderersPresent();
        if (!present)
            GTEST_SKIP() << "Ghostscript or mupdf's mutool is missing (tools/setup.sh installs "
                            "ghostscript and mupdf-tools)";
    }

    /// Page 1 drawn by a renderer at 72 dpi (poppler at four times that, as it smooths an image
    /// drawn at less), cut to the JPEG page, with what the renderer printed.
    RgbImage drawn(const std::string& renderer, std::string& said)
    {
        ProgramOutput output;
        const fs::path picture = renders() / (renderer + ".ppm");
        // What a program writes to stderr goes into a file of its own, so that it can be joined to
        // the text from stdout. Warnings may turn up in either.
        const fs::path errors = renders() / (renderer + ".txt");
        int factor = 1;
        if (renderer == "gs") {
            // -dNOPAUSE and -dBATCH keep Ghostscript from waiting between pages and at its prompt
            // after the last one.
            output = runProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw",
                                 "-r72", "-sOutputFile=" + picture.string(), pdf().string()},
                                errors);
        } else if (renderer == "pdftoppm") {
            factor = 4;
            // 288 is four times 72, so each pixel of the page becomes a block of 4 × 4. pdftoppm
            // adds the ending .ppm itself and is therefore given the name without it.
            output = runProgram({"pdftoppm", "-r", "288", "-singlefile", pdf().string(),
                                 (renders() / renderer).string()},
                                errors);
        } else {
            // Without colour management, which Debian's mupdf lacks and warns of on every page.
            output = runProgram({"mutool", "draw", "-q", "-N", "-r", "72", "-c", "rgb", "-F", "pnm",
                                 "-o", picture.string(), pdf().string()},
                                errors);
        }
        const Bytes text = fixtures::readBytes(errors);
        said = output.out + std::string(text.begin(), text.end());
        return sampled(readPpm(picture), kWidth, kHeight, factor);
    }

    static constexpr int kWidth = 48;
    static constexpr int kHeight = 64;
};

// The page shares its spread with a blank page, so the JPEG is the only image of the PDF.
TEST_P(JpegReaders, ShowTheImageRunsPixelsWithoutAWarning)
{
    const ReaderCase& c = GetParam();
    // Each case starts from the same plain JFIF page. Cases that need another kind of JPEG ignore
    // it and encode their own.
    const JpegFixture page = c.make(readersPage());
    const Plan plan = planOf(src(), {addPage("01.jpg", page.file)}, {spread("1", 0, {})});

    ASSERT_EQ(writePdf(plan, settings(72)).end, RunEnd::Finished);

    const Bytes file = fixtures::readBytes(pdf());
    const auto images = listImages(pdf());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].encoding, page.inPdf.empty() ? "image" : "jpeg");
    if (!page.inPdf.empty()) {
        EXPECT_TRUE(contains(file, page.inPdf));
    }
    // When the page was decoded or cleaned of stray bytes, the file as it was must not be in the
    // PDF.
    if (page.inPdf != page.file) {
        EXPECT_FALSE(contains(file, page.file));
    }
    EXPECT_EQ(colourTransformOfImage(file), c.colourTransform);

    const RgbImage expected = loadPage(src() / "01.jpg");
    for (const char* renderer : {"gs", "pdftoppm", "mutool"}) {
        SCOPED_TRACE(renderer);
        std::string said;
        const RgbImage shown = drawn(renderer, said);
        // A render that failed or came out too small has no samples and stops here, before the
        // differences are taken over arrays of unequal length.
        ASSERT_EQ(shown.pixels.size(), expected.pixels.size());
        EXPECT_LT(meanDifference(shown, expected), 2.0);
        // The mean alone could hide a small area in wrong colours, so the largest single
        // difference is limited too.
        EXPECT_LE(fixtures::maxDifference(shown, expected), 8);
        // Even a page that looks right fails when a renderer printed anything about it.
        EXPECT_EQ(said, "");
    }
}

// Each row tells which bytes should end up in the PDF and which colour transform the image should
// declare. A decoded page declares none, as it is no longer a JPEG, and neither does a grey one,
// which has no colours to transform.
INSTANTIATE_TEST_SUITE_P(
    Pdf, JpegReaders,
    testing::Values(
        ReaderCase{"PlainJfif", [](const Bytes& jfif) { return keptAsItIs(jfif); }, "1"},
        // libjpeg reads YCbCr where a JFIF segment says so; readers follow the Adobe segment.
        ReaderCase{"JfifBesideAnAdobeSegmentOfTransform0",
                   [](const Bytes& jfif) { return decoded(besideJfif(jfif, 0)); }, ""},
        ReaderCase{"JfifBesideAnAdobeSegmentOfTransform1",
                   [](const Bytes& jfif) { return keptAsItIs(besideJfif(jfif, 1)); }, "1"},
        // What libjpeg writes for RGB: an Adobe segment of transform 0 and components R, G, B.
        ReaderCase{"AdobeTransform0WithRgbComponents",
                   [](const Bytes&) { return keptAsItIs(readersPage(JpegKind::UntransformedRgb)); },
                   "0"},
        // RGB told by the components' names alone, which Ghostscript does not read.
        ReaderCase{"RgbComponentsWithoutAnAdobeSegment",
                   [](const Bytes&) {
                       return decoded(
                           withoutSegment(readersPage(JpegKind::UntransformedRgb), kApp14));
                   },
                   ""},
        ReaderCase{"AdobeTransform1WithoutJfif",
                   [](const Bytes& jfif) { return keptAsItIs(adobeInsteadOfJfif(jfif, 1)); }, "1"},
        ReaderCase{"UnknownAdobeTransform7",
                   [](const Bytes& jfif) { return decoded(adobeInsteadOfJfif(jfif, 7)); }, ""},
        ReaderCase{"UnknownAdobeTransform2BesideJfif",
                   [](const Bytes& jfif) { return decoded(besideJfif(jfif, 2)); }, ""},
        ReaderCase{"StrayBytesBeforeAMarker",
                   [](const Bytes& jfif) {
                       return JpegFixture{
                           inserted(jfif, segmentStart(jfif, kTables), {1, 2, 3, 4, 5}), jfif};
                   },
                   "1"},
        // libjpeg skips the bytes after a segment up to the last FF before a marker's code,
        // pairs FF 00 among them; the FF bytes that pad a marker are no fault and stay.
        ReaderCase{"StrayBytesBeforeSeveralMarkersAndFillBytesKept",
                   [](const Bytes& jfif) {
                       const Bytes fill{0xFF, 0xFF};
                       // The stray bytes hold single and double FF and end in FF 00, so cleaning
                       // that stops at the first FF would leave some of them in place.
                       const Bytes stray{0x00, 0xFF, 0x00, 0x7F, 0xFF, 0xFF, 0x00};
                       // Put in from the last place to the first, so that each place found in
                       // the clean file is where it was.
                       const std::size_t codes = segmentStart(jfif, kCodes);
                       Bytes file = inserted(jfif, segmentStart(jfif, kScan), stray);
                       file = inserted(file, codes, fill);
                       file = inserted(file, segmentStart(jfif, kFrame), {0x20, 0x30});
                       // Only the fill bytes stay in what is expected. Both runs of stray bytes,
                       // before the frame and before the scan, must be gone.
                       return JpegFixture{file, inserted(jfif, codes, fill)};
                   },
                   "1"},
        // Bytes after the coded data cannot be told from it.
        ReaderCase{"StrayBytesAfterTheCodedData",
                   [](const Bytes& jfif) {
                       // The last two bytes are the end marker, so the additions sit right at the
                       // end of the coded data.
                       return decoded(inserted(jfif, jfif.size() - 2, Bytes(16, 0x11)));
                   },
                   ""},
        ReaderCase{
            "GreyBesideAnAdobeSegment",
            [](const Bytes&) { return keptAsItIs(besideJfif(readersPage(JpegKind::Grey), 7)); },
            ""},
        // Adobe's CMYK is stored inverted, which readers guess at.
        ReaderCase{"AdobeCmyk", [](const Bytes&) { return decoded(readersPage(JpegKind::Cmyk)); },
                   ""},
        ReaderCase{"AdobeYcck", [](const Bytes&) { return decoded(readersPage(JpegKind::Ycck)); },
                   ""},
        ReaderCase{"CmykWithoutAnAdobeSegment",
                   [](const Bytes&) {
                       return decoded(withoutSegment(readersPage(JpegKind::Cmyk), kApp14));
                   },
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the whole document ----------------------------------------------------------------------

class PdfDocument : public PdfTest {
protected:
    /// Five spreads of PNG pages, or of JPEG pages, which go in as they are; the pages are 20
    /// to 29 pixels wide, one width per page, so that pdfimages tells which page went where.
    Plan fiveSpreads(Format format = Format::Png)
    {
        const char* extension = format == Format::Png ? "png" : "jpg";
        std::vector<std::string> names;
        for (int i = 0; i < 10; ++i)
            names.push_back(
                addPage(pageName(i + 1, extension), fixtures::pattern(20 + i, 30, i), format));
        std::vector<PlannedSpread> spreads;
        // Spread k pairs page 9 - k with page k, counted from 0, so spread 0 holds widths of 29
        // and 20 and spread 4 widths of 25 and 24. Every second spread is turned, which makes
        // fronts and backs alternate.
        for (std::size_t k = 0; k < 5; ++k)
            spreads.push_back(spread(std::to_string(k + 1), 9 - k, k, k % 2 ? 180 : 0));
        return planOf(src(), names, spreads);
    }
};

TEST_F(PdfDocument, HasAPagePerSpreadInPlanOrderWhateverTheWorkers)
{
    // PNG pages are prepared a spread at a time on every thread, JPEG pages a spread per thread.
    for (const Format format : {Format::Png, Format::Jpeg}) {
        SCOPED_TRACE(format == Format::Png ? "PNG pages" : "JPEG pages");
        const Plan plan = fiveSpreads(format);
        std::vector<std::pair<std::size_t, std::size_t>> progress;
        PdfSettings settings = this->settings();
        settings.workers = 3;

        // The callback adds to the list without a lock, so this test relies on progress being
        // reported one call at a time, even with three workers.
        const auto outcome = writePdf(plan, settings, [&](std::size_t done, std::size_t total) {
            progress.emplace_back(done, total);
        });

        ASSERT_EQ(outcome.end, RunEnd::Finished);
        EXPECT_EQ(outcome.written, 5u);
        // Exactly one report for each spread, counted up without gaps, although the workers may
        // finish in another order.
        EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{
                                {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
        EXPECT_EQ(pageCount(pdf()), 5);
        std::vector<std::pair<int, int>> pageAndWidth;
        for (const auto& image : listImages(pdf()))
            pageAndWidth.emplace_back(image.page, image.width);
        // The left page is listed before the right one, on turned spreads as well.
        EXPECT_EQ(pageAndWidth, (std::vector<std::pair<int, int>>{{1, 29},
                                                                  {1, 20},
                                                                  {2, 28},
                                                                  {2, 21},
                                                                  {3, 27},
                                                                  {3, 22},
                                                                  {4, 26},
                                                                  {4, 23},
                                                                  {5, 25},
                                                                  {5, 24}}));
        const Bytes threeWorkers = fixtures::readBytes(pdf());
        settings.workers = 1;
        ASSERT_EQ(writePdf(plan, settings).end, RunEnd::Finished);
        // The file must be the same to the last byte whether one worker or three made it, so the
        // order in which threads finish must leave no trace.
        EXPECT_EQ(fixtures::readBytes(pdf()), threeWorkers);
    }
}

TEST_F(PdfDocument, AsksViewersNotToScaleItWhenPrinting)
{
    ASSERT_EQ(writePdf(fiveSpreads(), settings()).end, RunEnd::Finished);

    const Bytes file = fixtures::readBytes(pdf());
    // The viewer preference that asks for no scaling in the print dialogue, which would undo the
    // exact page sizes. It is looked up in the raw bytes and so must be written in just this form.
    const std::string asked = "/PrintScaling /None";
    EXPECT_NE(std::search(file.begin(), file.end(), asked.begin(), asked.end()), file.end());
}

// Readers find objects by the cross-reference table; poppler rebuilds a wrong one quietly, so
// the offsets are read here.
TEST_F(PdfDocument, ItsCrossReferenceTableLeadsToEveryObject)
{
    Plan plan = fiveSpreads();
    plan.spreads[2].right.reset(); // a blank page, drawn rather than pictured
    ASSERT_EQ(writePdf(plan, settings()).end, RunEnd::Finished);

    const Bytes bytes = fixtures::readBytes(pdf());
    const std::string file(bytes.begin(), bytes.end());
    const auto at = [&](std::size_t offset, const std::string& text) {
        return file.compare(offset, text.size(), text) == 0;
    };
    ASSERT_TRUE(at(0, "%PDF-1.6\n"));
    ASSERT_TRUE(file.ends_with("%%EOF\n"));
    // Searched from the end, because the last one in the file is the one readers use. The word and
    // its line end are ten characters, and the number after them is the offset of the table.
    const std::size_t startxref = file.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    const std::size_t table = std::stoull(file.substr(startxref + 10));
    ASSERT_TRUE(at(table, "xref\n0 "));
    // Skips "xref" and its line end, to read the first object number and the count of entries.
    std::istringstream entries(file.substr(table + 5));
    std::size_t first = 1, count = 0;
    entries >> first >> count;
    ASSERT_EQ(first, 0u);
    ASSERT_GT(count, 1u);
    // The trailer must state the same count as the table, the entry for object 0 included.
    EXPECT_NE(file.find("/Size " + std::to_string(count) + " "), std::string::npos);
    const std::size_t entriesStart = file.find('\n', table + 5) + 1;
    ASSERT_TRUE(at(entriesStart, "0000000000 65535 f \n"));
    for (std::size_t object = 1; object < count; ++object) {
        // PDF fixes an entry at 20 bytes: ten digits of offset, a blank, five digits of
        // generation, a blank, a letter and a line end of two characters. Entry number n can
        // therefore be found by multiplying, and a single byte too many would shift all entries
        // after it.
        const std::string entry = file.substr(entriesStart + 20 * object, 20);
        ASSERT_EQ(entry.substr(10), " 00000 n \n") << "entry " << object;
        // The offset must lead to the very line that opens the object with this number.
        EXPECT_TRUE(at(std::stoull(entry.substr(0, 10)), std::to_string(object) + " 0 obj\n"))
            << "object " << object;
    }
    // The trailer follows straight after the last entry, so the table holds no more entries than
    // it announces.
    EXPECT_EQ(entriesStart + 20 * count, file.find("trailer\n", table));
    EXPECT_EQ(pageCount(pdf()), 5);
}

TEST_F(PdfDocument, OfAnEmptyPlanIsNotWritten)
{
    // A plan without spreads counts as finished with nothing written. No PDF without pages may
    // appear in the folder.
    const auto outcome = writePdf(planOf(src(), {}, {}), settings());

    EXPECT_EQ(outcome.end, RunEnd::Finished);
    EXPECT_EQ(outcome.written, 0u);
    EXPECT_TRUE(fixtures::namesIn(out()).empty());
}

// ---- failures and cancels leave nothing --------------------------------------------------------

struct FailureCase {
    const char* name;
    // Damages the page's file after the plan is made, so the plan itself stays valid.
    std::function<void(const fs::path& page)> spoil;
    ErrorKind kind;
    unsigned workers;
    bool rightPageMissing = false; ///< the page beside it missing too
};

void cutInHalf(const fs::path& page)
{
    auto bytes = fixtures::readBytes(page);
    bytes.resize(bytes.size() / 2);
    fixtures::writeBytes(page, bytes);
}

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailedPdf : public PdfDocument, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedPdf, LeavesNoPdfNoTemporaryFileAndTheOlderFileWhole)
{
    const FailureCase& c = GetParam();
    const Plan plan = fiveSpreads();
    // An older PDF stands at the destination. It must survive, so the run may not touch that file
    // before the new one is complete.
    fixtures::writeBytes(pdf(), {'o', 'l', 'd'});
    // The fourth spread has index 3 and its left page index 9 - 3 = 6. Spreads before it are
    // sound, so the run fails with work already done that must be thrown away.
    c.spoil(plan.pageFile(6)); // the left page of the fourth spread
    if (c.rightPageMissing)
        fs::remove(plan.pageFile(*plan.spreads[3].right));
    PdfSettings settings = this->settings();
    settings.workers = c.workers;

    const auto outcome = writePdf(plan, settings);

    ASSERT_EQ(outcome.end, RunEnd::Failed);
    EXPECT_EQ(outcome.written, 0u);
    // Counted from 0, while the name of the spread given by the error is "4".
    EXPECT_EQ(outcome.failedSpread, std::optional<std::size_t>(3));
    EXPECT_EQ(outcome.failure->kind(), c.kind);
    EXPECT_EQ(outcome.failure->file(), plan.pageFile(6).string());
    EXPECT_EQ(outcome.failure->spread(), "4");
    // The older file is the only one left, so a temporary file has been removed as well.
    EXPECT_EQ(fixtures::namesIn(out()), std::set<std::string>{"book.pdf"});
    EXPECT_EQ(fixtures::readBytes(pdf()), (Bytes{'o', 'l', 'd'}));
}

// The number of workers varies from row to row, since the first failure may come up while other
// threads are still at work.
INSTANTIATE_TEST_SUITE_P(
    Pdf, FailedPdf,
    testing::Values(
        FailureCase{"BrokenPage",
                    [](const fs::path& page) {
                        fixtures::writeBytes(page, {0x17, 0x80, 1, 2});
                    },
                    ErrorKind::PageInvalid, 1},
        FailureCase{"CutShortPageWithThreeWorkers", cutInHalf, ErrorKind::PageInvalid, 3},
        // Its header reads well, so only decoding it all finds that it is cut short.
        FailureCase{"CutShortJpeg",
                    [](const fs::path& page) {
                        // The same 26 × 30 pixels as the page it replaces, so that nothing but the
                        // missing end of the data can be the cause of the failure.
                        auto bytes = encodeJpeg(fixtures::pattern(26, 30, 6), JpegKind::Baseline);
                        bytes.resize(bytes.size() * 2 / 3);
                        fixtures::writeBytes(page, bytes);
                    },
                    ErrorKind::PageInvalid, 1},
        // A marker in the middle of the picture data: libjpeg reads on with grey blocks and a
        // warning, which a page that goes into the PDF as its own bytes must not get past.
        FailureCase{"JpegWithAMarkerInItsData",
                    [](const fs::path& page) {
                        auto bytes = encodeJpeg(fixtures::pattern(64, 64, 6), JpegKind::Baseline);
                        // FF D5 is one of JPEG's restart markers. The file keeps its length and
                        // its proper end, so only decoding the data can reveal the damage.
                        bytes[bytes.size() * 3 / 4] = 0xFF;
                        bytes[bytes.size() * 3 / 4 + 1] = 0xD5;
                        fixtures::writeBytes(page, bytes);
                    },
                    ErrorKind::PageInvalid, 2},
        FailureCase{"MissingPage", [](const fs::path& page) { fs::remove(page); },
                    ErrorKind::PageUnreadable, 2},
        // The left page is named, though the missing right one fails before it is decoded.
        FailureCase{"CutShortPageBesideAMissingOne", cutInHalf, ErrorKind::PageInvalid, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

class CancelledPdf : public PdfDocument, public testing::WithParamInterface<std::size_t> {};

// Cancelled after the first page, or after the last one while the PDF is being written out.
TEST_P(CancelledPdf, LeavesNoPdfNoTemporaryFileAndTheOlderFileWhole)
{
    const Plan plan = fiveSpreads();
    fixtures::writeBytes(pdf(), {'o', 'l', 'd'});
    // Atomic because the callback sets it while the run, with its worker threads, reads it through
    // the pointer.
    std::atomic<bool> cancel{false};
    const std::size_t cancelAt = GetParam();

    const auto outcome = writePdf(
        plan, settings(),
        [&](std::size_t done, std::size_t) {
            if (done == cancelAt)
                cancel = true;
        },
        &cancel);

    EXPECT_EQ(outcome.end, RunEnd::Cancelled);
    // Nothing counts as written after a cancel, however many spreads were already prepared,
    // because a PDF is delivered whole or not at all.
    EXPECT_EQ(outcome.written, 0u);
    EXPECT_EQ(fixtures::namesIn(out()), std::set<std::string>{"book.pdf"});
    EXPECT_EQ(fixtures::readBytes(pdf()), (Bytes{'o', 'l', 'd'}));
}

// 5 is the number of spreads, so this cancel comes when each one has been reported and only the
// end of the file remains.
INSTANTIATE_TEST_SUITE_P(Pdf, CancelledPdf, testing::Values(1, 5));

// ---- refused before anything is written --------------------------------------------------------

struct RefusalCase {
    const char* name;
    // Changes the good settings in one respect. The root folder is passed for cases that need a
    // path of their own.
    std::function<void(PdfSettings&, const fs::path& root)> change;
    ErrorKind kind;
    Cause cause;
    // The index of the spread at fault. Empty when the settings are refused whatever the spreads
    // are.
    std::optional<std::size_t> spread;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedPdf : public PdfTest, public testing::WithParamInterface<RefusalCase> {};

// Pages of 150 × 200 pixels in the first spread and 7300 × 200 in the second.
TEST_P(RefusedPdf, IsToldBeforeAnythingIsWritten)
{
    const RefusalCase& c = GetParam();
    const auto small = fixtures::solid(150, 200, 90, 90, 90);
    // Two of these make 14600 pixels. At 300 dpi that is 3504 points, but at 72 dpi it is 14600
    // points and more than the 14400 a PDF page may measure.
    const auto wide = fixtures::solid(7300, 200, 90, 90, 90);
    fixtures::writeBytes(root_ / "elsewhere.png", {'x'});
    // The fifth page is a link and stands in no spread. It is there for the case whose output file
    // is the link's target, where writing the PDF would destroy a page under another name.
    fs::create_symlink(root_ / "elsewhere.png", src() / "05.png");
    const Plan plan = planOf(
        src(),
        {addPage("01.png", small, Format::Png), addPage("02.png", small, Format::Png),
         addPage("03.png", wide, Format::Png), addPage("04.png", wide, Format::Png), "05.png"},
        {spread("1", 0, 1), spread("2", 2, 3)});
    PdfSettings settings = this->settings(300);
    c.change(settings, root_.path());
    // Taken after the settings are changed and just before the calls, so any difference later on
    // comes from them.
    const auto before = contents(root_.path());

    // Asked both ways: a caller can learn of the refusal beforehand, and writePdf must refuse just
    // the same when nobody asked.
    const auto refusedEarly = pdfRefusal(plan, settings);
    const auto outcome = writePdf(plan, settings);

    ASSERT_TRUE(refusedEarly);
    EXPECT_EQ(refusedEarly->end, RunEnd::Refused);
    ASSERT_EQ(outcome.end, RunEnd::Refused);
    EXPECT_EQ(outcome.written, 0u);
    EXPECT_EQ(outcome.failure->kind(), c.kind);
    EXPECT_EQ(outcome.failure->cause(), c.cause);
    EXPECT_EQ(outcome.failedSpread, c.spread);
    // Compares the bytes of each file under the root, pages included, so neither a new file nor a
    // changed one goes unnoticed.
    EXPECT_EQ(contents(root_.path()), before);
}

// At 10000 dpi the first spread of 300 × 200 pixels is only 2.16 × 1.44 points, below the 3 points
// a PDF page needs. A gutter of -300 takes away the whole width of the two pages of 150.
INSTANTIATE_TEST_SUITE_P(
    Pdf, RefusedPdf,
    testing::Values(
        RefusalCase{"NoDpi", [](PdfSettings& s, const fs::path&) { s.dpi = 0; },
                    ErrorKind::PdfSettingsInvalid, Cause::DpiRange, std::nullopt},
        RefusalCase{"DpiPastTheLimit", [](PdfSettings& s, const fs::path&) { s.dpi = 10001; },
                    ErrorKind::PdfSettingsInvalid, Cause::DpiRange, std::nullopt},
        RefusalCase{"PaperTooSmallForAPdfPage",
                    [](PdfSettings& s, const fs::path&) {
                        // 1 mm is 2.83 points, just under the smallest side of 3 points.
                        s.paper = Paper{1, 297};
                    },
                    ErrorKind::PdfSettingsInvalid, Cause::PaperRange, std::nullopt},
        RefusalCase{"PaperTooLargeForAPdfPage",
                    [](PdfSettings& s, const fs::path&) {
                        // 5081 mm are about 14403 points, just over the largest side of 14400.
                        s.paper = Paper{210, 5081};
                    },
                    ErrorKind::PdfSettingsInvalid, Cause::PaperRange, std::nullopt},
        RefusalCase{"PaperShowingASpreadBelowTenPercent",
                    [](PdfSettings& s, const fs::path&) {
                        // At 3 dpi the first spread is 7200 × 4800 points. On the turned paper of
                        // 595.28 × 419.53 points its width would allow a scale of 0.083, which is
                        // below a tenth.
                        s.dpi = 3;
                        s.paper = Paper{148, 210};
                    },
                    ErrorKind::PaperTooSmall, Cause::None, 0},
        RefusalCase{"PageTooLargeForAPdfPage", [](PdfSettings& s, const fs::path&) { s.dpi = 72; },
                    ErrorKind::PdfPageSize, Cause::None, 1},
        RefusalCase{"PageTooSmallForAPdfPage",
                    [](PdfSettings& s, const fs::path&) { s.dpi = 10000; }, ErrorKind::PdfPageSize,
                    Cause::None, 0},
        RefusalCase{"GutterLeavingNoWidth",
                    [](PdfSettings& s, const fs::path&) { s.gutter = -300; },
                    ErrorKind::SpreadTooNarrow, Cause::NoWidth, 0},
        RefusalCase{"FitWithoutAPaper",
                    [](PdfSettings& s, const fs::path&) { s.scale = PdfScale::Fit; },
                    ErrorKind::PdfSettingsInvalid, Cause::ScaleNeedsPaper, std::nullopt},
        RefusalCase{"MarginLeavingNoPaper",
                    [](PdfSettings& s, const fs::path&) {
                        s.paper = Paper{148, 210};
                        s.scale = PdfScale::Fit;
                        // Twice 74 is 148, the whole short side of the paper, so nothing is left
                        // to draw on.
                        s.margin = 74;
                    },
                    ErrorKind::PdfSettingsInvalid, Cause::MarginRange, std::nullopt},
        RefusalCase{"NegativeBleed", [](PdfSettings& s, const fs::path&) { s.bleed = -1; },
                    ErrorKind::PdfSettingsInvalid, Cause::BleedRange, std::nullopt},
        // 150 pixels at 300 dpi are 12.7 mm: a bleed of 12.7 mm leaves nothing of a page.
        RefusalCase{"BleedLeavingNothingOfAPage",
                    [](PdfSettings& s, const fs::path&) { s.bleed = 12.7; },
                    ErrorKind::PdfSettingsInvalid, Cause::BleedRange, 0},
        RefusalCase{"NoFileName",
                    [](PdfSettings& s, const fs::path& root) { s.file = root / "out/"; },
                    ErrorKind::OutputNameInvalid, Cause::NotAFileName, std::nullopt},
        RefusalCase{"FolderMissing",
                    [](PdfSettings& s, const fs::path& root) { s.file = root / "gone/b.pdf"; },
                    ErrorKind::DestinationMissing, Cause::System, std::nullopt},
        RefusalCase{"FileIsAPage",
                    [](PdfSettings& s, const fs::path& root) { s.file = root / "src/02.png"; },
                    ErrorKind::OutputIsPage, Cause::None, std::nullopt},
        RefusalCase{"FileIsWhereAPageLinkLeads",
                    [](PdfSettings& s, const fs::path& root) { s.file = root / "elsewhere.png"; },
                    ErrorKind::OutputIsPage, Cause::None, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusals read only the start of a page file for its header, and the rest where the start
// does not give it: here comments of 240 000 bytes come before a JPEG page's size.
TEST_F(PdfTest, APageWhoseSizeComesLateInItsFileIsCheckedBeforeAnythingIsWritten)
{
    Bytes wide = encodeJpeg(fixtures::solid(7300, 200, 90, 90, 90), JpegKind::Baseline);
    Bytes comment{0xFF, 0xFE, 0xEA, 0x62}; // a comment segment of 60 000 bytes, its length too
    comment.resize(60000 + 2, 'x');
    // Offset 2 is right behind the start marker, so the comments come before everything else in
    // the file.
    for (int i = 0; i < 4; ++i)
        wide.insert(wide.begin() + 2, comment.begin(), comment.end());
    const auto small = fixtures::solid(150, 200, 90, 90, 90);
    const Plan plan =
        planOf(src(),
               {addPage("01.png", small, Format::Png), addPage("02.png", small, Format::Png),
                addPage("03.jpg", wide), addPage("04.jpg", wide)},
               {spread("1", 0, 1), spread("2", 2, 3)});
    const auto before = contents(root_.path());

    const auto refusal = pdfRefusal(plan, settings(72));

    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->failure->kind(), ErrorKind::PdfPageSize);
    // The first spread is 300 × 200 points at 72 dpi and passes. Only the second is too wide, and
    // that cannot be known before the size behind the comments has been read.
    EXPECT_EQ(refusal->failedSpread, std::optional<std::size_t>(1));
    EXPECT_EQ(contents(root_.path()), before);
}

// ---- books ------------------------------------------------------------------------------------

struct BookPdfCase {
    const char* name;
    /// Pages 01.png, 02.png...: width and height.
    std::vector<std::pair<int, int>> pages;
    Direction direction;
    // Its slots are indices into pages, counted from 0.
    PlannedSpread spread;
    int gutter;
    int dpi;
    /// The pictures the PDF holds: a picture drawn whole across two slots is there once.
    std::size_t pictures;
};

void PrintTo(const BookPdfCase& c, std::ostream* out)
{
    *out << c.name;
}

/// A spread of a book by hand: halves, creep, the gutter or none, a collation mark.
PlannedSpread bookSpread(PageSlot left, PageSlot right, Half leftHalf, Half rightHalf, int shift,
                         bool gutter = true, std::optional<CollationMark> mark = {},
                         int rotation = 0)
{
    // The side is always Front, even with a rotation, so these cases turn a spread by its rotation
    // alone. Halves, shift, gutter and mark are set afterwards, by name.
    PlannedSpread spread{"1a", left, right, 1, Side::Front, rotation};
    spread.leftHalf = leftHalf;
    spread.rightHalf = rightHalf;
    spread.shift = shift;
    spread.gutter = gutter;
    spread.mark = mark;
    return spread;
}

class BookPages : public PdfTest, public testing::WithParamInterface<BookPdfCase> {};

// What the image run writes of a spread, composed, marked and turned, is what the PDF shows.
TEST_P(BookPages, DrawWhereTheImageRunComposesThem)
{
    const BookPdfCase& c = GetParam();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.pages.size(); ++i)
        names.push_back(addPage(pageName(int(i) + 1, "png"),
                                fixtures::pattern(c.pages[i].first, c.pages[i].second, int(i) + 1),
                                Format::Png));
    Plan plan = planOf(src(), names, {c.spread});
    plan.direction = c.direction;
    plan.signatures = {1, 1, 1};
    PdfSettings settings = this->settings(c.dpi);
    settings.gutter = c.gutter;

    ASSERT_EQ(writePdf(plan, settings).end, RunEnd::Finished);

    const PlannedSpread& planned = plan.spreads.front();
    auto file = [&](PageSlot slot) {
        // A blank slot has no file. The composer gets the plan's first page besides the two slots,
        // so a blank spread still has a page to refer to.
        return slot ? std::optional(plan.pageFile(*slot)) : std::nullopt;
    };
    SpreadBuffer buffer;
    PageScratch scratch;
    const SpreadLayout layout =
        composeSpread({file(planned.left), file(planned.right), plan.pageFile(0), planned.leftHalf,
                       planned.rightHalf, plan.direction, planned.shift},
                      gutterOf(planned, c.gutter), buffer, scratch, "expected");
    // The mark is drawn before the turn, because the layout describes the spread as it was
    // composed. Drawn afterwards, the mark would land in the wrong place on a back.
    if (planned.mark)
        drawCollationMark(buffer, layout, *planned.mark);
    if (planned.rotation == 180)
        turnHalfway(buffer);
    const RgbImage expected = buffer.toImage();
    const RgbImage drawn =
        cropped(render(pdf(), 1, c.dpi, renders()), expected.width, expected.height);
    EXPECT_EQ(fixtures::firstDifference(drawn, expected), "");
    const Bytes bytes = fixtures::readBytes(pdf());
    const std::string text(bytes.begin(), bytes.end());
    std::size_t pictures = 0;
    // Counts the pictures stored in the file, not the times they are drawn. pdfimages would list a
    // picture again wherever it is used.
    for (auto at = text.find("/Subtype /Image"); at != std::string::npos;
         at = text.find("/Subtype /Image", at + 1))
        ++pictures;
    EXPECT_EQ(pictures, c.pictures);
}

// Widths of 81 cannot be halved evenly, so these cases show which half takes the odd column. A
// spread with the same page in both slots must store one picture, and a blank page adds none. The
// creep cases cover a shift of 3 against a gutter of 10 as well as one of 9 against a gutter of 7,
// larger than the gutter itself.
INSTANTIATE_TEST_SUITE_P(
    Pdf, BookPages,
    testing::Values(BookPdfCase{"CreepWithinTheGutter",
                                {{40, 60}, {40, 60}},
                                Direction::Right,
                                bookSpread(0, 1, Half::Whole, Half::Whole, 3),
                                10,
                                72,
                                2},
                    BookPdfCase{"CreepCutAtTheFold",
                                {{40, 60}, {44, 50}},
                                Direction::Right,
                                bookSpread(0, 1, Half::Whole, Half::Whole, 9),
                                7,
                                150,
                                2},
                    BookPdfCase{"CreepOnATurnedBack",
                                {{40, 60}, {40, 64}},
                                Direction::Left,
                                bookSpread(1, 0, Half::Whole, Half::Whole, 4, true, {}, 180),
                                4,
                                72,
                                2},
                    BookPdfCase{"CreepBesideABlankPage",
                                {{40, 60}},
                                Direction::Right,
                                bookSpread(std::nullopt, 0, Half::Whole, Half::Whole, 5),
                                6,
                                72,
                                1},
                    BookPdfCase{"HalvesOfTwoPictures",
                                {{81, 60}, {80, 56}},
                                Direction::Right,
                                bookSpread(0, 1, Half::Left, Half::Right, 2),
                                6,
                                72,
                                2},
                    BookPdfCase{"OddHalfOfALeftBoundPicture",
                                {{40, 60}, {81, 60}},
                                Direction::Left,
                                bookSpread(0, 1, Half::Whole, Half::Left, 0),
                                3,
                                300,
                                2},
                    BookPdfCase{"OnePictureWholeWithoutItsGutter",
                                {{40, 60}, {81, 60}},
                                Direction::Right,
                                bookSpread(1, 1, Half::Left, Half::Right, 0, false),
                                12,
                                72,
                                1},
                    BookPdfCase{"OnePictureMovedAndCut",
                                {{81, 60}},
                                Direction::Left,
                                bookSpread(0, 0, Half::Left, Half::Right, 3, false),
                                12,
                                72,
                                1},
                    BookPdfCase{
                        "CollationMark",
                        {{40, 200}, {40, 200}},
                        Direction::Right,
                        bookSpread(0, 1, Half::Whole, Half::Whole, 0, true, CollationMark{2, 3}),
                        8,
                        72,
                        2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
