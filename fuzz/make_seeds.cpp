// Writes the fuzzers' seed corpus: small pages in every written format, typed numbers of every
// form, and for the writers' targets the choices of a few cases (sizes, threads, fills, plans).
// Run once after changing it: vornel-fuzz-seeds fuzz/corpus
#include "vornel/Writer.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

vornel::RgbImage noise(int width, int height, std::uint32_t seed)
{
    vornel::RgbImage image{width, height,
                           std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (auto& byte : image.pixels) {
        seed = seed * 1103515245u + 12345u;
        byte = std::uint8_t(seed >> 24);
    }
    return image;
}

/// One seed of a writer's target: its choices, one byte each (two for a choice of more than 256,
/// high byte first), then content bytes.
struct Seed {
    const char* name;
    std::vector<unsigned> choices;
    std::string content;
};

void writeSeeds(const std::filesystem::path& folder, std::initializer_list<Seed> seeds)
{
    std::filesystem::create_directories(folder);
    for (const Seed& seed : seeds) {
        std::ofstream out(folder / seed.name, std::ios::binary);
        for (const unsigned choice : seed.choices)
            out.put(char(choice));
        out << seed.content;
    }
}

/// The choices of one page of a PDF case: kind (0 PNG, 1 BMP, 2 TIFF, 3 JPEG, 4 progressive JPEG,
/// 5 grey JPEG, 6 CMYK JPEG, 7 broken, 8 RGB JPEG), width and height less one, fill, where a broken
/// one is cut, and how many content bytes follow.
std::vector<unsigned> pdfPage(unsigned kind, unsigned width, unsigned height, unsigned fill)
{
    return {kind, width - 1, height - 1, fill, 128, 4, 'p', 'a', 'g', 'e'};
}

std::vector<unsigned> joined(std::initializer_list<std::vector<unsigned>> parts)
{
    std::vector<unsigned> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path corpus = argv[1];
    const auto pages = corpus / "decode_page";
    std::filesystem::create_directories(pages);
    const std::pair<const char*, vornel::Format> formats[] = {{"png", vornel::Format::Png},
                                                              {"jpg", vornel::Format::Jpeg},
                                                              {"bmp", vornel::Format::Bmp},
                                                              {"tif", vornel::Format::Tiff}};
    for (const auto& [extension, format] : formats) {
        vornel::writeImage(noise(4, 3, 1), format, (pages / "small").replace_extension(extension));
        vornel::writeImage(noise(17, 9, 2), format, (pages / "odd").replace_extension(extension));
    }
    const auto numbers = corpus / "read_int";
    std::filesystem::create_directories(numbers);
    const char* texts[] = {"0",           "7",         "  -12", "+2147483647",
                           "-2147483648", "$7FFFFFFF", "x10",   "0XfF",
                           "-$80000000",  "12a",       ""};
    int index = 0;
    for (const char* text : texts) {
        std::string name = "n";
        name += std::to_string(index++);
        std::ofstream(numbers / name) << text;
    }
    // Width less one and height less one in two bytes each, segments less one, threads less
    // one, fill (0 repeated, 1 then flat, 2 then the row above, 3 noise).
    writeSeeds(corpus / "deflate",
               {{"one-pixel", {0, 0, 0, 0, 0, 0, 0}, "abc"},
                {"odd-noise-3-segments", {0, 16, 0, 8, 2, 1, 3}, "seed"},
                {"rows-past-the-window", {0x2E, 0xDF, 0, 19, 3, 2, 2}, std::string(64, 'x') + "y"},
                {"flat-15-segments", {1, 43, 1, 143, 14, 2, 1}, "\xff"},
                {"repeated-line-art", {2, 127, 1, 223, 6, 3, 0}, std::string(90, ' ') + "#"}});
    // Width less one and height less one in two bytes each, threads less two, fill.
    writeSeeds(corpus / "jpeg_bands",
               {{"one-pixel", {0, 0, 0, 0, 0, 0}, "z"},
                {"odd-noise", {0, 16, 0, 8, 0, 3}, "seed"},
                {"bands-on-8-threads", {0, 99, 2, 87, 6, 2}, std::string(300, 'q') + "r"},
                {"bands-across-chunks", {3, 255, 0, 255, 0, 3}, "chunks"},
                {"tall-16-bands", {0, 63, 7, 255, 6, 0}, "0123456789abcdef"},
                {"partial-mcu-rows", {0, 32, 0, 128, 1, 3}, "edge"}});
    // Binding, direction, padding, duplex, sides, reverse backs, page count less one, gutter
    // plus 48, whether the dpi is any number, the dpi (its index in a short list, or two bytes),
    // paper (0 none, 1 by name and its index, 2 width and height in tenths of a millimetre less
    // one, two bytes each), workers less one, test print, the spreads after which the run is
    // cancelled (0 never), then each page.
    writeSeeds(
        corpus / "write_pdf",
        {{"saddle-png-pages",
          joined({{0, 0, 0, 0, 0, 0, 7, 48, 0, 2, 0, 0, 0, 0},
                  pdfPage(0, 12, 16, 0),
                  pdfPage(0, 12, 16, 3),
                  pdfPage(0, 12, 16, 1),
                  pdfPage(0, 12, 16, 2),
                  pdfPage(0, 12, 16, 0),
                  pdfPage(0, 12, 16, 3),
                  pdfPage(0, 12, 16, 1),
                  pdfPage(0, 12, 16, 2)}),
          ""},
         {"side-jpeg-pages-on-a4-long-edge",
          joined({{1, 1, 0, 2, 0, 0, 3, 56, 0, 5, 1, 1, 2, 0, 0},
                  pdfPage(3, 20, 30, 3),
                  pdfPage(4, 20, 30, 3),
                  pdfPage(5, 17, 30, 2),
                  pdfPage(8, 20, 25, 3)}),
          ""},
         {"pouch-test-print-on-custom-paper",
          joined({{2, 0, 0, 0, 0, 0, 5, 40, 1, 0x01, 0x2B, 2, 0x03, 0xE7, 0x05, 0x63, 3, 1, 0},
                  pdfPage(1, 9, 9, 0),
                  pdfPage(2, 31, 7, 3),
                  pdfPage(6, 16, 16, 3),
                  pdfPage(0, 1, 1, 0),
                  pdfPage(1, 40, 40, 2),
                  pdfPage(2, 5, 33, 1)}),
          ""},
         {"four-panel-padded",
          joined({{3, 1, 1, 0, 0, 0, 2, 48, 0, 4, 0, 1, 0, 0},
                  pdfPage(0, 10, 10, 3),
                  pdfPage(3, 10, 12, 3),
                  pdfPage(2, 8, 10, 3)}),
          ""},
         {"saddle-broken-page",
          joined({{0, 0, 2, 1, 0, 0, 4, 48, 0, 3, 0, 0, 0, 0},
                  pdfPage(0, 8, 8, 0),
                  pdfPage(7, 8, 8, 3),
                  pdfPage(0, 8, 8, 0),
                  pdfPage(3, 8, 8, 3),
                  pdfPage(0, 8, 8, 1)}),
          ""},
         {"cancelled-after-two-spreads",
          joined({{0, 0, 0, 0, 0, 0, 7, 48, 0, 5, 0, 3, 0, 2},
                  pdfPage(0, 12, 16, 0),
                  pdfPage(3, 12, 16, 3),
                  pdfPage(0, 12, 16, 1),
                  pdfPage(3, 12, 16, 2),
                  pdfPage(0, 12, 16, 0),
                  pdfPage(3, 12, 16, 3),
                  pdfPage(0, 12, 16, 1),
                  pdfPage(3, 12, 16, 2)}),
          ""},
         {"negative-gutter-backs-reversed",
          joined({{0, 1, 0, 1, 2, 1, 3, 8, 0, 1, 0, 2, 0, 0},
                  pdfPage(0, 30, 20, 3),
                  pdfPage(3, 30, 20, 3),
                  pdfPage(0, 30, 20, 3),
                  pdfPage(5, 30, 20, 3)}),
          ""}});
    return 0;
}
