// Draws the sample pages of examples/pages: a white page with a grey frame, its number drawn
// large in the middle and a small mark in its top outer corner.

#include "Wording.h"
#include "vornel/Error.h"
#include "vornel/Image.h"
#include "vornel/Writer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using vornel::RgbImage;

constexpr int kPageWidth = 420;
constexpr int kPageHeight = 594;
constexpr int kPageCount = 8;
constexpr int kFrameInset = 12;
constexpr int kFrameThickness = 2;
constexpr int kDigitScale = 28;
constexpr int kMarkSide = 24;

struct Colour {
    std::uint8_t r, g, b;
};

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kFrameGrey{160, 160, 160};
constexpr Colour kInk{32, 32, 32};
constexpr Colour kMarkRed{200, 40, 40};

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
using Glyph = std::array<const char*, kGlyphHeight>;

// A 5 × 7 bitmap of each decimal digit, '#' for ink.
constexpr std::array<Glyph, 10> kDigits{{
    {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "},
    {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},
    {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"},
    {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "},
    {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},
    {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "},
    {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "},
    {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "},
    {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "},
    {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "},
}};

RgbImage whitePage()
{
    RgbImage page;
    page.width = kPageWidth;
    page.height = kPageHeight;
    page.pixels.assign(std::size_t(kPageWidth) * kPageHeight * 3, 255);
    return page;
}

void fillRect(RgbImage& image, int x, int y, int width, int height, Colour colour)
{
    for (int row = y; row < y + height; ++row) {
        std::uint8_t* pixel = image.row(row) + std::size_t(x) * 3;
        for (int column = 0; column < width; ++column, pixel += 3) {
            pixel[0] = colour.r;
            pixel[1] = colour.g;
            pixel[2] = colour.b;
        }
    }
}

void drawFrame(RgbImage& image)
{
    const int inner = kFrameInset + kFrameThickness;
    const int width = image.width - 2 * kFrameInset;
    const int height = image.height - 2 * kFrameInset;
    fillRect(image, kFrameInset, kFrameInset, width, kFrameThickness, kFrameGrey);
    fillRect(image, kFrameInset, image.height - inner, width, kFrameThickness, kFrameGrey);
    fillRect(image, kFrameInset, kFrameInset, kFrameThickness, height, kFrameGrey);
    fillRect(image, image.width - inner, kFrameInset, kFrameThickness, height, kFrameGrey);
}

void drawGlyph(RgbImage& image, const Glyph& glyph, int x, int y)
{
    for (int row = 0; row < kGlyphHeight; ++row)
        for (int column = 0; column < kGlyphWidth; ++column)
            if (glyph[row][column] == '#')
                fillRect(image, x + column * kDigitScale, y + row * kDigitScale, kDigitScale,
                         kDigitScale, kInk);
}

void drawNumberCentred(RgbImage& image, int number)
{
    const std::string text = std::to_string(number);
    // One blank glyph column between digits.
    const int advance = (kGlyphWidth + 1) * kDigitScale;
    const int width = int(text.size()) * advance - kDigitScale;
    int x = (image.width - width) / 2;
    const int y = (image.height - kGlyphHeight * kDigitScale) / 2;
    for (const char digit : text) {
        drawGlyph(image, kDigits[digit - '0'], x, y);
        x += advance;
    }
}

/// Marks the top outer corner of a page in a booklet bound on the right: odd pages lie on the
/// left of an opening, so their outer edge is the left one. In a spread the marks then show
/// which page went to which side.
void drawCornerMark(RgbImage& image, int number)
{
    const int margin = kFrameInset + kFrameThickness + 6;
    const int x = number % 2 == 1 ? margin : image.width - margin - kMarkSide;
    fillRect(image, x, margin, kMarkSide, kMarkSide, kMarkRed);
}

RgbImage drawPage(int number)
{
    RgbImage page = whitePage();
    drawFrame(page);
    drawNumberCentred(page, number);
    drawCornerMark(page, number);
    return page;
}

/// "01.png" for page 1: zero-padded so that the names sort in page order.
std::string pageFileName(int number)
{
    std::string name = std::to_string(number);
    if (name.size() < 2)
        name.insert(0, 1, '0');
    return name + ".png";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: vornel-example-pages FOLDER\n";
        return 2;
    }
    const fs::path folder = argv[1];
    try {
        fs::create_directories(folder);
        for (int number = 1; number <= kPageCount; ++number)
            vornel::writeImage(drawPage(number), vornel::Format::Png,
                               folder / pageFileName(number));
    } catch (const vornel::Error& error) {
        std::cerr << "vornel-example-pages: " << cli::englishText(error) << '\n';
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "vornel-example-pages: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
