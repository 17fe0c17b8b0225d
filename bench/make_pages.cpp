// Draws the benchmark's two page sets of 64 A4 pages at 300 dpi each. The comic set is laid out
// like the pages of a comic book (panels framed in black, inked line art, hatching and speed
// lines, screentone dots, grey gradients, balloons and captions lettered with rows of small
// glyph-like marks, colour covers); the flat set is mostly white paper (framed panels, a few
// thin-lined figures, lettered balloons, now and then a small patch of tone). Each set is
// written as PNG into DIR/SET/png and as JPEG into DIR/SET/jpg. Each page is drawn from a seed
// of its own with a generator whose output is fixed, so the sets are the same everywhere.

#include "PageSet.h"

#include "Wording.h"
#include "vornel/Image.h"
#include "vornel/Machine.h"
#include "vornel/Writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::kPageHeight;
using bench::kPageWidth;
using vornel::RgbImage;

struct Colour {
    double r, g, b;
};

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kInk{20, 20, 22};

Colour grey(double level)
{
    return {level, level, level};
}

struct Point {
    double x, y;
};

struct Rect {
    int x, y, w, h;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    Rect inset(int by) const { return {x + by, y + by, w - 2 * by, h - 2 * by}; }
};

/// splitmix64: a small generator whose sequence is fixed by its seed on every platform (the
/// standard distributions are not).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// A whole number in [low, high].
    int range(int low, int high) { return low + int(next() % std::uint64_t(high - low + 1)); }
    /// A real number in [low, high).
    double real(double low, double high)
    {
        return low + (high - low) * double(next() >> 11) * 0x1p-53;
    }
    bool chance(double p) { return real(0, 1) < p; }

private:
    std::uint64_t state_;
};

/// Drawing on a page with anti-aliased edges, each call clipped to a rectangle.
class Canvas {
public:
    explicit Canvas(RgbImage& image) : image_(image) {}

    Rect bounds() const { return {0, 0, image_.width, image_.height}; }

    void fill(Rect area, Colour colour)
    {
        forEachPixel(area, [&](int, int, std::uint8_t* p) { set(p, colour); });
    }

    /// Top to bottom from one colour to the other.
    void verticalGradient(Rect area, Colour top, Colour bottom)
    {
        forEachPixel(area, [&](int, int y, std::uint8_t* p) {
            const double t = double(y - area.y) / std::max(1, area.h - 1);
            set(p, {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                    top.b + (bottom.b - top.b) * t});
        });
    }

    /// Dots on a grid turned by 45 degrees, as printed screentone; the dot radius goes from
    /// radiusTop to radiusBottom down the area (equal radii give a flat tone).
    void screentone(Rect area, double pitch, double radiusTop, double radiusBottom, Colour ink)
    {
        const double scale = 1.0 / (pitch * std::sqrt(2.0));
        forEachPixel(area, [&](int x, int y, std::uint8_t* p) {
            const double t = double(y - area.y) / std::max(1, area.h - 1);
            const double radius = radiusTop + (radiusBottom - radiusTop) * t;
            const double u = (x + y) * scale;
            const double v = (x - y) * scale;
            const double du = u - std::floor(u) - 0.5;
            const double dv = v - std::floor(v) - 0.5;
            const double distance = std::sqrt(du * du + dv * dv) * pitch * std::sqrt(2.0);
            blend(p, ink, radius + 0.5 - distance);
        });
    }

    /// A stroke of the given width along the points, round at both ends, inside clip.
    void stroke(const std::vector<Point>& points, double width, Colour ink, Rect clip)
    {
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            strokePiece(points[i], points[i + 1], width / 2, i == 0, i + 2 == points.size(), ink,
                        clip);
    }

    void line(Point a, Point b, double width, Colour ink, Rect clip)
    {
        stroke(subdivide(a, b), width, ink, clip);
    }

    /// An ellipse filled with one colour and outlined with another.
    void ellipse(Rect box, Colour inside, double outline, Colour ink)
    {
        const double a = box.w / 2.0;
        const double b = box.h / 2.0;
        const double cx = box.x + a;
        const double cy = box.y + b;
        forEachPixel(box, [&](int x, int y, std::uint8_t* p) {
            const double nx = (x + 0.5 - cx) / a;
            const double ny = (y + 0.5 - cy) / b;
            // Distance from the edge in pixels, close enough for the gentle curve of a balloon.
            const double edge = (std::sqrt(nx * nx + ny * ny) - 1) * std::min(a, b);
            blend(p, inside, 0.5 - (edge + outline / 2));
            blend(p, ink, outline / 2 + 0.5 - std::abs(edge));
        });
    }

    static std::vector<Point> subdivide(Point a, Point b)
    {
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const int pieces = std::max(1, int(length / kPieceLength));
        std::vector<Point> points;
        for (int i = 0; i <= pieces; ++i) {
            const double t = double(i) / pieces;
            points.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
        return points;
    }

    static std::vector<Point> quadratic(Point a, Point control, Point b)
    {
        const double length = std::hypot(control.x - a.x, control.y - a.y) +
                              std::hypot(b.x - control.x, b.y - control.y);
        const int pieces = std::max(2, int(length / kPieceLength));
        std::vector<Point> points;
        for (int i = 0; i <= pieces; ++i) {
            const double t = double(i) / pieces;
            const double s = 1 - t;
            points.push_back({s * s * a.x + 2 * s * t * control.x + t * t * b.x,
                              s * s * a.y + 2 * s * t * control.y + t * t * b.y});
        }
        return points;
    }

private:
    // Short pieces keep the box of pixels looked at around each piece small.
    static constexpr double kPieceLength = 10;

    template <typename Fn> void forEachPixel(Rect area, Fn&& fn)
    {
        const int x0 = std::max(area.x, 0);
        const int y0 = std::max(area.y, 0);
        const int x1 = std::min(area.right(), image_.width);
        const int y1 = std::min(area.bottom(), image_.height);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* p = image_.row(y) + std::size_t(x0) * 3;
            for (int x = x0; x < x1; ++x, p += 3)
                fn(x, y, p);
        }
    }

    static void set(std::uint8_t* p, Colour c)
    {
        p[0] = std::uint8_t(std::lround(c.r));
        p[1] = std::uint8_t(std::lround(c.g));
        p[2] = std::uint8_t(std::lround(c.b));
    }

    static void blend(std::uint8_t* p, Colour c, double coverage)
    {
        if (coverage <= 0)
            return;
        const double a = std::min(coverage, 1.0);
        set(p, {p[0] + (c.r - p[0]) * a, p[1] + (c.g - p[1]) * a, p[2] + (c.b - p[2]) * a});
    }

    /// The part of a stroke around the piece from a to b; only the stroke's ends are round, so
    /// that neighbouring pieces do not ink the same pixels twice.
    void strokePiece(Point a, Point b, double radius, bool roundStart, bool roundEnd, Colour ink,
                     Rect clip)
    {
        const int margin = int(std::ceil(radius)) + 1;
        const Rect box{int(std::floor(std::min(a.x, b.x))) - margin,
                       int(std::floor(std::min(a.y, b.y))) - margin,
                       int(std::abs(b.x - a.x)) + 2 * margin + 1,
                       int(std::abs(b.y - a.y)) + 2 * margin + 1};
        const int x0 = std::max(box.x, clip.x);
        const int y0 = std::max(box.y, clip.y);
        const Rect area{x0, y0, std::min(box.right(), clip.right()) - x0,
                        std::min(box.bottom(), clip.bottom()) - y0};
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double lengthSquared = std::max(dx * dx + dy * dy, 1e-9);
        forEachPixel(area, [&](int x, int y, std::uint8_t* p) {
            const double px = x + 0.5 - a.x;
            const double py = y + 0.5 - a.y;
            const double t = (px * dx + py * dy) / lengthSquared;
            if ((t < 0 && !roundStart) || (t >= 1 && !roundEnd))
                return;
            const double c = std::clamp(t, 0.0, 1.0);
            const double distance = std::hypot(px - c * dx, py - c * dy);
            blend(p, ink, radius + 0.5 - distance);
        });
    }

    RgbImage& image_;
};

/// Lettering: rows of glyph-like marks of two to five short strokes each on a 4 × 4 lattice.
void drawText(Canvas& canvas, Random& random, Rect area, int cell, Colour ink)
{
    const double stroke = std::max(2.0, cell / 11.0);
    const double step = cell * 0.8 / 3;
    const int rows = area.h / (cell + cell / 3);
    const int columns = area.w / cell;
    for (int row = 0; row < rows; ++row) {
        const int length = row + 1 == rows ? random.range(columns / 3, columns) : columns;
        const int y = area.y + row * (cell + cell / 3);
        for (int column = 0; column < length; ++column) {
            if (random.chance(0.06))
                continue; // a space between words
            const double x = area.x + column * cell + cell * 0.1;
            const int strokes = random.range(2, 5);
            for (int s = 0; s < strokes; ++s) {
                const Point from{x + random.range(0, 3) * step, y + random.range(0, 3) * step};
                const Point to{x + random.range(0, 3) * step, y + random.range(0, 3) * step};
                canvas.line(from, to.x == from.x && to.y == from.y ? Point{to.x + step, to.y} : to,
                            stroke, ink, area);
            }
        }
    }
}

/// How a figure is inked: how many strokes, how wide, how far each runs from its start and how
/// far its middle bends, in figure sizes.
struct LineWork {
    int fewestStrokes, mostStrokes;
    double thinnest, widest;
    double reach, bend;
};

/// The comic set's figures, heavily inked, and the flat set's, sketched in thin lines.
constexpr LineWork kInkedFigure{14, 30, 2.0, 6.5, 0.8, 0.5};
constexpr LineWork kSketchedFigure{10, 18, 2.0, 3.5, 1.0, 0.4};

/// A figure: a bundle of curved strokes of varying weight around a centre.
void drawFigure(Canvas& canvas, Random& random, Rect panel, Point centre, double size,
                const LineWork& work = kInkedFigure)
{
    const int strokes = random.range(work.fewestStrokes, work.mostStrokes);
    for (int i = 0; i < strokes; ++i) {
        const Point a{centre.x + random.real(-size, size), centre.y + random.real(-size, size)};
        const Point b{a.x + random.real(-size, size) * work.reach,
                      a.y + random.real(-size, size) * work.reach};
        const Point control{(a.x + b.x) / 2 + random.real(-size, size) * work.bend,
                            (a.y + b.y) / 2 + random.real(-size, size) * work.bend};
        canvas.stroke(Canvas::quadratic(a, control, b), random.real(work.thinnest, work.widest),
                      kInk, panel);
    }
}

/// A panel's frame in ink, border pixels wide.
void drawFrame(Canvas& canvas, Rect panel, int border)
{
    canvas.fill({panel.x, panel.y, panel.w, border}, kInk);
    canvas.fill({panel.x, panel.bottom() - border, panel.w, border}, kInk);
    canvas.fill({panel.x, panel.y, border, panel.h}, kInk);
    canvas.fill({panel.right() - border, panel.y, border, panel.h}, kInk);
}

/// Hatching: parallel thin lines over a patch, as shading is inked.
void drawHatching(Canvas& canvas, Random& random, Rect panel)
{
    const int w = random.range(150, std::max(151, panel.w / 2));
    const int h = random.range(120, std::max(121, panel.h / 2));
    const int x = panel.x + random.range(0, std::max(0, panel.w - w));
    const int y = panel.y + random.range(0, std::max(0, panel.h - h));
    const int x0 = std::max(x, panel.x);
    const int y0 = std::max(y, panel.y);
    const Rect patch{x0, y0, std::min(x + w, panel.right()) - x0,
                     std::min(y + h, panel.bottom()) - y0};
    const double spacing = random.real(6, 11);
    for (double offset = 0; offset < w + h; offset += spacing)
        canvas.line({x + offset, double(y)}, {x + offset - h, double(y + h)}, 1.6, kInk, patch);
}

/// Speed lines: thin strokes running out from a focus past the panel's edge.
void drawSpeedLines(Canvas& canvas, Random& random, Rect panel)
{
    const Point focus{panel.x + panel.w * random.real(0.3, 0.7),
                      panel.y + panel.h * random.real(0.3, 0.7)};
    const double reach = std::hypot(panel.w, panel.h);
    const double inner = std::min(panel.w, panel.h) * random.real(0.15, 0.3);
    const int lines = random.range(60, 140);
    for (int i = 0; i < lines; ++i) {
        const double angle = random.real(0, 2 * M_PI);
        const double start = inner * random.real(1, 1.6);
        canvas.line({focus.x + std::cos(angle) * start, focus.y + std::sin(angle) * start},
                    {focus.x + std::cos(angle) * reach, focus.y + std::sin(angle) * reach},
                    random.real(1.2, 3), kInk, panel);
    }
}

void drawBalloon(Canvas& canvas, Random& random, Rect panel)
{
    const int w = std::min(panel.w - 40, random.range(320, 560));
    const int h = std::min(panel.h - 40, random.range(220, 420));
    if (w < 200 || h < 160)
        return;
    const Rect box{panel.x + random.range(20, panel.w - w - 20),
                   panel.y + random.range(20, panel.h - h - 20), w, h};
    canvas.ellipse(box, kWhite, 3.5, kInk);
    // The largest rectangle inside the ellipse, less a little air.
    const Rect text{box.x + int(w * 0.18), box.y + int(h * 0.2), int(w * 0.64), int(h * 0.6)};
    drawText(canvas, random, text, 34, kInk);
}

void drawCaption(Canvas& canvas, Random& random, Rect panel)
{
    const Rect box{panel.x, panel.y, std::min(panel.w, random.range(360, 620)),
                   std::min(panel.h, random.range(130, 220))};
    canvas.fill(box, kWhite);
    canvas.fill({box.x, box.bottom() - 4, box.w, 4}, kInk);
    canvas.fill({box.right() - 4, box.y, 4, box.h}, kInk);
    drawText(canvas, random, box.inset(24), 30, kInk);
}

void drawPanelBackground(Canvas& canvas, Random& random, Rect panel)
{
    const double kind = random.real(0, 1);
    if (kind < 0.35)
        return; // white
    if (kind < 0.6) {
        const double top = random.real(200, 245);
        canvas.verticalGradient(panel, grey(top), grey(top - random.real(40, 110)));
    } else if (kind < 0.85) {
        const Rect band{panel.x, panel.y + random.range(0, panel.h / 2), panel.w, panel.h / 2};
        const double radius = random.real(1.0, 2.8);
        canvas.screentone(band, random.real(6, 9), radius, radius, kInk);
    } else {
        canvas.screentone(panel, random.real(6, 9), 0.2, random.real(2.5, 4.0), kInk);
    }
}

void drawPanel(Canvas& canvas, Random& random, Rect panel)
{
    drawPanelBackground(canvas, random, panel);
    if (random.chance(0.3))
        drawSpeedLines(canvas, random, panel);
    const int figures = random.range(1, 3);
    for (int i = 0; i < figures; ++i)
        drawFigure(canvas, random, panel,
                   {panel.x + panel.w * random.real(0.2, 0.8),
                    panel.y + panel.h * random.real(0.25, 0.85)},
                   std::min(panel.w, panel.h) * random.real(0.15, 0.35));
    if (random.chance(0.4))
        drawHatching(canvas, random, panel);
    if (random.chance(0.7))
        drawBalloon(canvas, random, panel);
    if (random.chance(0.2))
        drawCaption(canvas, random, panel);
    drawFrame(canvas, panel, 6);
}

/// Cuts length into count parts of random sizes separated by gap.
std::vector<std::pair<int, int>> split(Random& random, int start, int length, int count, int gap)
{
    std::vector<double> weights;
    for (int i = 0; i < count; ++i)
        weights.push_back(random.real(0.6, 1.4));
    double total = 0;
    for (double w : weights)
        total += w;
    const int usable = length - gap * (count - 1);
    std::vector<std::pair<int, int>> parts;
    int at = start;
    for (int i = 0; i < count; ++i) {
        const int size = i + 1 == count ? start + length - at : int(usable * weights[i] / total);
        parts.emplace_back(at, size);
        at += size + gap;
    }
    return parts;
}

void drawPageNumber(Canvas& canvas, Random& random, int number)
{
    const int digits = int(std::to_string(number).size());
    const int cell = 36;
    drawText(canvas, random,
             {(kPageWidth - digits * cell) / 2, kPageHeight - 150, digits * cell, cell}, cell,
             kInk);
}

void drawStoryPage(Canvas& canvas, Random& random)
{
    const Rect frame{170, 200, kPageWidth - 340, kPageHeight - 440};
    for (const auto& [y, h] : split(random, frame.y, frame.h, random.range(3, 4), 50)) {
        for (const auto& [x, w] : split(random, frame.x, frame.w, random.range(1, 3), 36))
            drawPanel(canvas, random, {x, y, w, h});
    }
}

/// A cover: full-bleed colour, a large title and a figure.
void drawCover(Canvas& canvas, Random& random)
{
    const Colour top{random.real(60, 200), random.real(60, 200), random.real(120, 240)};
    const Colour bottom{random.real(180, 255), random.real(90, 200), random.real(40, 160)};
    canvas.verticalGradient(canvas.bounds(), top, bottom);
    canvas.screentone({0, kPageHeight * 2 / 3, kPageWidth, kPageHeight / 3}, 8, 0.5, 3.5,
                      {140, 30, 40});
    drawFigure(canvas, random, canvas.bounds(), {kPageWidth / 2.0, kPageHeight * 0.55}, 700);
    drawText(canvas, random, {220, 260, kPageWidth - 440, 330}, 150, kInk);
    drawText(canvas, random, {420, kPageHeight - 420, kPageWidth - 840, 100}, 60, kWhite);
}

RgbImage blankPage()
{
    RgbImage page;
    page.width = kPageWidth;
    page.height = kPageHeight;
    page.pixels.assign(std::size_t(kPageWidth) * kPageHeight * 3, 255);
    return page;
}

RgbImage drawComicPage(int number)
{
    RgbImage page = blankPage();
    Canvas canvas(page);
    Random random(0x5EED0000ull + std::uint64_t(number));
    if (number == 1 || number == bench::kPageCount) {
        drawCover(canvas, random);
    } else {
        drawStoryPage(canvas, random);
        drawPageNumber(canvas, random, number);
    }
    return page;
}

/// A panel of the flat set: a thin frame, a figure or two in light line work, a balloon, and
/// now and then a small patch of tone.
void drawFlatPanel(Canvas& canvas, Random& random, Rect panel)
{
    if (random.chance(0.35)) {
        const int w = std::min(panel.w - 60, random.range(200, 420));
        const int h = std::min(panel.h - 60, random.range(120, 260));
        const double radius = random.real(1.0, 2.2);
        canvas.screentone({panel.x + 30, panel.bottom() - h - 30, w, h}, 7, radius, radius, kInk);
    }
    const int figures = random.range(1, 3);
    for (int i = 0; i < figures; ++i) {
        const Point centre{panel.x + panel.w * random.real(0.25, 0.75),
                           panel.y + panel.h * random.real(0.35, 0.8)};
        drawFigure(canvas, random, panel, centre,
                   std::min(panel.w, panel.h) * random.real(0.12, 0.25), kSketchedFigure);
    }
    if (random.chance(0.75))
        drawBalloon(canvas, random, panel);
    drawFrame(canvas, panel, 4);
}

RgbImage drawFlatPage(int number)
{
    RgbImage page = blankPage();
    Canvas canvas(page);
    Random random(0xF1A70000ull + std::uint64_t(number));
    const Rect frame{170, 200, kPageWidth - 340, kPageHeight - 440};
    for (const auto& [y, h] : split(random, frame.y, frame.h, random.range(3, 4), 50)) {
        for (const auto& [x, w] : split(random, frame.x, frame.w, random.range(1, 2), 36))
            drawFlatPanel(canvas, random, {x, y, w, h});
    }
    drawPageNumber(canvas, random, number);
    return page;
}

/// A set of pages: its folder name and how each page is drawn.
struct PageSet {
    std::string_view name;
    RgbImage (*draw)(int number);
};

constexpr std::array<PageSet, 2> kPageSets{
    {{bench::kComicSet, drawComicPage}, {bench::kFlatSet, drawFlatPage}}};

/// Draws and writes the pages, one per worker at a time; the first error stops the rest.
class PageWriter {
public:
    explicit PageWriter(const fs::path& folder) : folder_(folder) {}

    void work()
    {
        for (int number = next_++; number <= bench::kPageCount && !failed_; number = next_++) {
            try {
                for (const PageSet& set : kPageSets) {
                    const RgbImage page = set.draw(number);
                    const fs::path folder = folder_ / set.name;
                    vornel::writeImage(page, vornel::Format::Png,
                                       folder / "png" / bench::pageFileName(number, "png"));
                    vornel::writeImage(page, vornel::Format::Jpeg,
                                       folder / "jpg" / bench::pageFileName(number, "jpg"));
                }
            } catch (const vornel::Error& error) {
                fail(cli::englishText(error));
            } catch (const std::exception& error) {
                fail(error.what());
            }
        }
    }

    const std::string& error() const { return error_; }

    void fail(const std::string& why)
    {
        std::lock_guard lock(mutex_);
        if (!failed_)
            error_ = why;
        failed_ = true;
    }
    bool failed() const { return failed_; }

private:
    fs::path folder_;
    std::atomic<int> next_{1};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::string error_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: vornel-bench-pages FOLDER\n"
                     "Writes the benchmark's two sets of "
                  << bench::kPageCount
                  << " pages into FOLDER/SET/png (PNG) and FOLDER/SET/jpg (JPEG), SET being "
                  << bench::kComicSet << " and " << bench::kFlatSet << ".\n";
        return 2;
    }
    const fs::path folder = argv[1];
    try {
        for (const PageSet& set : kPageSets) {
            fs::create_directories(folder / set.name / "png");
            fs::create_directories(folder / set.name / "jpg");
        }
    } catch (const std::exception& error) {
        std::cerr << "vornel-bench-pages: " << error.what() << '\n';
        return 1;
    }
    PageWriter writer(folder);
    const unsigned workers = vornel::usableThreads();
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back([&writer] { writer.work(); });
    threads.clear();
    if (writer.failed()) {
        std::cerr << "vornel-bench-pages: " << writer.error() << '\n';
        return 1;
    }
    std::cout << "vornel-bench-pages: wrote " << bench::kPageCount << " pages of each set to "
              << folder.string() << '\n';
    return 0;
}
