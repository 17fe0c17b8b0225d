// Plan: the names of the spread files.

#include "vornel/Naming.h"

#include "vornel/Error.h"
#include "vornel/Pages.h"

#include <algorithm>
#include <cctype>

namespace vornel {

// Pads with zeros on the left and never shortens: 7 at three digits gives "007", 1234 stays
// "1234". Throws DigitsOutOfRange above kMaxDigits.
std::string padNumber(std::int32_t number, std::int32_t digits)
{
    if (digits > kMaxDigits)
        throw Error(ErrorKind::DigitsOutOfRange, {}).withNumbers(digits, kMaxDigits);
    std::string text = std::to_string(number);
    // The size is cast to signed so that a negative digits compares as smaller and adds nothing,
    // instead of wrapping to a huge count.
    if (digits > static_cast<std::int32_t>(text.size()))
        text.insert(0, std::size_t(digits) - text.size(), '0');
    return text;
}

// Gives one name for every two pages, in spread order; an odd last page gets none.
std::vector<std::string> outputNames(std::size_t pageCount, const NameSettings& settings)
{
    // Saddle and Side take the sheet-and-letter form whatever scheme is set.
    const bool sheetSides = settings.scheme == NamingScheme::SheetSides ||
                            settings.binding == Binding::Saddle ||
                            settings.binding == Binding::Side;
    const std::string suffix = settings.extension.empty() ? "" : "." + settings.extension;
    std::vector<std::string> names;
    names.reserve(pageCount / 2);
    for (std::size_t n = 0; n < pageCount / 2; ++n) {
        std::string name = settings.prefix;
        if (sheetSides) {
            // Two spreads share a sheet number, so n = 0, 1, 2 give 1a, 1b, 2a.
            name += padNumber(static_cast<std::int32_t>(n / 2 + 1), settings.digits);
            name += n % 2 == 0 ? 'a' : 'b';
        } else {
            name += padNumber(static_cast<std::int32_t>(n + 1), settings.digits);
        }
        names.push_back(name + suffix);
    }
    return names;
}

std::optional<Format> formatForName(std::string_view fileName) noexcept
{
    const auto dotted = extensionOf(fileName);
    if (dotted.empty())
        return std::nullopt;
    std::string extension(dotted.substr(1));
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF,
    // which bytes beyond ASCII can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "png")
        return Format::Png;
    if (extension == "jpg" || extension == "jpeg")
        return Format::Jpeg;
    if (extension == "bmp")
        return Format::Bmp;
    if (extension == "tif" || extension == "tiff")
        return Format::Tiff;
    return std::nullopt;
}

} // namespace vornel
