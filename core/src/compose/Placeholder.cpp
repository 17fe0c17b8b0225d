// Compose: the numbered placeholder pages of a test print, in place of the page images.

#include "vornel/Placeholder.h"

#include "load/Decoder.h"
#include "load/FileBytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vornel {
namespace {

struct Glyph {
    char32_t code;
    int width;
    const char*
        rows; ///< hexadecimal, one bit a pixel, most significant first, rows padded to bytes
};

#include "compose/PlaceholderGlyphs.inc"

using Colour = std::array<std::uint8_t, 3>;
constexpr Colour kInk{40, 40, 40};
constexpr Colour kPale{150, 150, 150};
constexpr Colour kFrame{190, 190, 190};
constexpr Colour kWhite{255, 255, 255};

/// The part of a spread a placeholder page may paint: its own rectangle, clipped to the spread.
class Canvas {
public:
    Canvas(SpreadBuffer& spread, const PagePlace& place, int width)
        : spread_(spread), left_(std::max(place.from, 0)),
          right_(std::min(place.to, spread.width())),
          bottom_(std::min(place.height, spread.height())), x_(place.x), width_(width),
          height_(place.height)
    {
    }

    int x() const { return x_; }
    int width() const { return width_; }
    int height() const { return height_; }

    /// Lays colour over pixel (x, y) with the given coverage from 0 to 1.
    void blend(int x, int y, const Colour& colour, double coverage)
    {
        if (x < left_ || x >= right_ || y < 0 || y >= bottom_ || coverage <= 0)
            return;
        std::uint8_t* pixel = spread_.row(y) + std::size_t(x) * 3;
        for (int c = 0; c < 3; ++c)
            pixel[c] = std::uint8_t(std::lround(pixel[c] + (colour[c] - pixel[c]) * coverage));
    }

    void fill(int x, int y, int width, int height, const Colour& colour)
    {
        for (int row = std::max(y, 0); row < std::min(y + height, bottom_); ++row)
            for (int column = std::max(x, left_); column < std::min(x + width, right_); ++column)
                blend(column, row, colour, 1.0);
    }

private:
    SpreadBuffer& spread_;
    int left_;
    int right_;
    int bottom_;
    int x_;
    int width_;
    int height_;
};

const Glyph* glyphOf(char32_t code)
{
    for (const Glyph& glyph : kGlyphs)
        if (glyph.code == code)
            return &glyph;
    return nullptr;
}

bool inked(const Glyph& glyph, int x, int y)
{
    if (x < 0 || y < 0 || x >= glyph.width || y >= kGlyphHeight)
        return false;
    const int rowBytes = (glyph.width + 7) / 8;
    const char* hex = glyph.rows + (std::size_t(y) * rowBytes + std::size_t(x / 8)) * 2;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    const int byte = nibble(hex[0]) << 4 | nibble(hex[1]);
    return (byte >> (7 - x % 8)) & 1;
}

/// How much of glyph pixel space around (gx, gy) is ink, sampled between the four nearest
/// bitmap pixels so that large glyphs keep smooth edges.
double coverage(const Glyph& glyph, double gx, double gy)
{
    const double fx = gx - 0.5;
    const double fy = gy - 0.5;
    const int x0 = int(std::floor(fx));
    const int y0 = int(std::floor(fy));
    const double ax = fx - x0;
    const double ay = fy - y0;
    return (1 - ax) * (1 - ay) * inked(glyph, x0, y0) + ax * (1 - ay) * inked(glyph, x0 + 1, y0) +
           (1 - ax) * ay * inked(glyph, x0, y0 + 1) + ax * ay * inked(glyph, x0 + 1, y0 + 1);
}

/// The width of text drawn height pixels high.
double textWidth(std::u32string_view text, double height)
{
    double width = 0;
    for (char32_t code : text)
        if (const Glyph* glyph = glyphOf(code))
            width += glyph->width * height / kGlyphHeight;
    return width;
}

/// Draws text centred on column centre, its cell height pixels high from row top.
void drawText(Canvas& canvas, std::u32string_view text, double centre, int top, double height,
              const Colour& colour)
{
    const double scale = kGlyphHeight / height;
    double x = centre - textWidth(text, height) / 2;
    for (char32_t code : text) {
        const Glyph* glyph = glyphOf(code);
        if (!glyph)
            continue;
        const double width = glyph->width / scale;
        for (int py = top; py < top + int(std::ceil(height)); ++py)
            for (int px = int(std::floor(x)); px < int(std::ceil(x + width)); ++px)
                canvas.blend(px, py, colour,
                             coverage(*glyph, (px + 0.5 - x) * scale, (py + 0.5 - top) * scale));
        x += width;
    }
}

/// Text at most height high and at most width wide, centred on column centre.
void drawFitted(Canvas& canvas, std::u32string_view text, double centre, int top, double height,
                double width, const Colour& colour)
{
    const double wide = textWidth(text, height);
    drawText(canvas, text, centre, top, wide > width ? height * width / wide : height, colour);
}

/// A filled arrow within the box (x, y, size × size), pointing up, left or right.
void drawArrow(Canvas& canvas, int x, int y, int size, int dx, int dy, const Colour& colour)
{
    // Shaft a third of the box wide, head half of its length; drawn in the box's own frame.
    const double half = size / 2.0;
    for (int v = 0; v < size; ++v)
        for (int u = 0; u < size; ++u) {
            // along: 0 at the tail, size at the tip; across: distance from the axis.
            const double along = dy < 0 ? size - (v + 0.5) : dx > 0 ? u + 0.5 : size - (u + 0.5);
            const double across = std::abs((dy != 0 ? u : v) + 0.5 - half);
            const bool head = along >= half && across <= (size - along);
            const bool shaft = along < half && across <= size / 6.0;
            if (head || shaft)
                canvas.blend(x + u, y + v, colour, 1.0);
        }
}

std::u32string decimal(std::size_t number)
{
    std::u32string text;
    do {
        text.insert(text.begin(), char32_t(U'0' + number % 10));
        number /= 10;
    } while (number > 0);
    return text;
}

std::u32string sheetText(const PlaceholderLabel& label, const TestPrintWords& words)
{
    std::u32string text = decimal(label.sheet);
    if (label.side == Side::Front)
        text += words.front;
    else if (label.side == Side::Back)
        text += words.back;
    return text;
}

detail::PageHeader headerOf(const std::filesystem::path& file, PageScratch& scratch)
{
    detail::readFileBytes(file, scratch.leftBytes);
    return detail::openPage(scratch.leftBytes, file.string(), scratch.leftRows)->header();
}

PlaceholderLabel labelOf(const Plan& plan, PageSlot page, Half half, const PlannedSpread& spread)
{
    return {page ? readingPosition(plan, *page, half) : 0, spread.sheet, spread.side,
            plan.direction};
}

} // namespace

void drawPlaceholder(SpreadBuffer& spread, int x, int width, int height,
                     const PlaceholderLabel& label, const TestPrintWords& words)
{
    drawPlaceholder(spread, PagePlace{x, x, x + width, height}, width, label, words);
}

void drawPlaceholder(SpreadBuffer& spread, const PagePlace& place, int width,
                     const PlaceholderLabel& label, const TestPrintWords& words)
{
    Canvas canvas(spread, place, width);
    const int x = place.x;
    const int height = place.height;
    canvas.fill(x, 0, width, height, kWhite);
    const int frame = std::max(1, std::min(width, height) / 150);
    canvas.fill(x, 0, width, frame, kFrame);
    canvas.fill(x, height - frame, width, frame, kFrame);
    canvas.fill(x, 0, frame, height, kFrame);
    canvas.fill(x + width - frame, 0, frame, height, kFrame);

    const double centre = x + width / 2.0;
    const double room = width * 0.8;
    const int arrow = std::max(1, std::min(width, height) / 8);
    drawArrow(canvas, int(centre - arrow / 2.0), height / 20, arrow, 0, -1, kInk);
    if (label.position > 0)
        drawFitted(canvas, decimal(label.position), centre, int(height * 0.22), height * 0.36, room,
                   kInk);
    else
        drawFitted(canvas, words.blank, centre, int(height * 0.30), height * 0.2, room, kPale);
    drawFitted(canvas, sheetText(label, words), centre, int(height * 0.62), height * 0.1, room,
               kInk);
    const int dx = label.direction == Direction::Left ? 1 : -1;
    drawArrow(canvas, int(centre - arrow / 2.0), height - height / 20 - arrow, arrow, dx, 0, kInk);
}

std::size_t readingPosition(const Plan& plan, std::size_t page, Half half)
{
    const Half readSecond = plan.direction == Direction::Right ? Half::Left : Half::Right;
    std::size_t position = page + 1 + (half == readSecond ? 1 : 0);
    for (const std::size_t split : plan.split)
        if (split < page)
            ++position;
    for (const std::size_t blank : plan.blanks)
        if (blank <= position)
            ++position;
    return position;
}

SpreadLayout composeTestSpread(const Plan& plan, std::size_t k, int gutter,
                               const TestPrintWords& words, SpreadBuffer& spread,
                               PageScratch& scratch, const std::string& spreadName,
                               std::optional<PageSize> uniformSize)
{
    const PlannedSpread& planned = plan.spreads.at(k);
    const auto parts = *pageParts(planned, plan.direction, [&](std::size_t page) {
        if (!uniformSize)
            return headerOf(plan.pageFile(page), scratch);
        const PageSize size = *uniformSizeOf(plan, page, uniformSize);
        return detail::PageHeader{size.width, size.height};
    });
    // A placeholder stands for the part of its page that shows, and is that part's size.
    auto shown = [&](const PagePart& part) {
        return PagePart{halfColumns(part.width, part.half, plan.direction).width, part.height,
                        Half::Whole};
    };
    const auto layout = spreadLayout(shown(parts[0]), shown(parts[1]), plan.direction,
                                     gutterOf(planned, gutter), planned.shift, spreadName);
    spread.reset(layout.geometry.width, layout.geometry.height);
    drawPlaceholder(spread, layout.left, shown(parts[0]).width,
                    labelOf(plan, planned.left, planned.leftHalf, planned), words);
    drawPlaceholder(spread, layout.right, shown(parts[1]).width,
                    labelOf(plan, planned.right, planned.rightHalf, planned), words);
    return layout;
}

} // namespace vornel
