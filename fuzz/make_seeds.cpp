// Writes the fuzzers' seed corpus: small pages in every written format and typed numbers of
// every form. Run once after changing it: vornel-fuzz-seeds fuzz/corpus
#include "vornel/Writer.h"

#include <filesystem>
#include <fstream>

namespace {

vornel::RgbImage noise(int width, int height, std::uint32_t seed)
{
    vornel::RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (auto& byte : image.pixels) {
        seed = seed * 1103515245u + 12345u;
        byte = std::uint8_t(seed >> 24);
    }
    return image;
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
    const char* texts[] = {"0", "7", "  -12", "+2147483647", "-2147483648", "$7FFFFFFF",
                           "x10", "0XfF", "-$80000000", "12a", ""};
    int index = 0;
    for (const char* text : texts) {
        std::string name = "n";
        name += std::to_string(index++);
        std::ofstream(numbers / name) << text;
    }
    return 0;
}
