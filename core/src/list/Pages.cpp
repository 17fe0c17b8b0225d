// Folder -> list: the page files of a folder, sorted as the user expects.

#include "vornel/Pages.h"

#include "vornel/Error.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace vornel {
namespace {

namespace fs = std::filesystem;

/// The locale whose collation the user expects: LC_ALL, LC_COLLATE, then LANG.
icu::Locale collationLocale()
{
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    name = name.substr(0, name.find_first_of(".@"));
    // ICU's POSIX tailoring sorts every capital before every small letter; the C locale gets
    // the root collation instead.
    if (name.empty() || name == "C" || name == "POSIX")
        return icu::Locale::getRoot();
    return icu::Locale(name.c_str());
}

struct KeyedName {
    std::string key;
    std::string name;
};

std::string sortKey(const icu::Collator& collator, const std::string& name)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    text.foldCase();
    std::string key(64, '\0');
    for (;;) {
        const int32_t length = collator.getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                                   static_cast<int32_t>(key.size()));
        if (length <= static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(length));
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

/// A name as its numbers are compared: the name without its extension, case folded, every run
/// of digits replaced by one mark; and the numbers' values in ASCII digits, without leading
/// zeros.
struct NumberedName {
    std::string shape;
    std::vector<std::string> numbers;
};

/// No file name holds a NUL, so it cannot be mistaken for a character of the name.
constexpr UChar32 kNumberMark = 0;

NumberedName numberedName(std::string_view name)
{
    const std::string_view stem = name.substr(0, name.size() - extensionOf(name).size());
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(stem.data(), int32_t(stem.size())));
    text.foldCase();
    NumberedName numbered;
    icu::UnicodeString shape;
    bool inNumber = false;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        const int32_t digit = u_charDigitValue(c);
        if (digit < 0) {
            shape.append(c);
            inNumber = false;
            continue;
        }
        if (!inNumber) {
            shape.append(kNumberMark);
            numbered.numbers.emplace_back();
            inNumber = true;
        }
        std::string& number = numbered.numbers.back();
        if (!number.empty() || digit != 0)
            number.push_back(char('0' + digit));
    }
    shape.toUTF8String(numbered.shape);
    return numbered;
}

/// Whether a's numbers are smaller than b's, the leftmost that differs deciding; both names
/// have one shape, so as many numbers.
bool numbersBelow(const NumberedName& a, const NumberedName& b)
{
    return std::lexicographical_compare(
        a.numbers.begin(), a.numbers.end(), b.numbers.begin(), b.numbers.end(),
        [](const std::string& x, const std::string& y) {
            return x.size() != y.size() ? x.size() < y.size() : x < y;
        });
}

/// Among the names of one shape (members: their list positions, in order), the earliest that a
/// smaller number follows and the first smaller one after it, as indexes into members.
std::optional<std::pair<std::size_t, std::size_t>>
firstMisorderIn(const std::vector<std::size_t>& members, const std::vector<NumberedName>& names)
{
    const auto at = [&](std::size_t k) -> const NumberedName& { return names[members[k]]; };
    // Walking back, least is the smallest number after k; k is followed by a smaller one when
    // it is above it.
    std::optional<std::size_t> first;
    std::size_t least = members.size() - 1;
    for (std::size_t k = members.size() - 1; k-- > 0;) {
        if (numbersBelow(at(least), at(k)))
            first = k;
        else
            least = k;
    }
    if (!first)
        return std::nullopt;
    std::size_t smaller = *first + 1;
    while (!numbersBelow(at(smaller), at(*first)))
        ++smaller;
    return std::pair{*first, smaller};
}

} // namespace

std::string_view extensionOf(std::string_view fileName) noexcept
{
    const auto dot = fileName.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot);
}

std::vector<std::string> listPageFiles(const fs::path& folder,
                                       std::span<const std::string_view> extensions)
{
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        throw Error(ErrorKind::FolderMissing, folder.string());
    std::vector<std::string> names;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        if (!it->is_regular_file(statError))
            continue;
        std::string name = it->path().filename().string();
        const auto extension = extensionOf(name);
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            names.push_back(std::move(name));
    }
    if (ec)
        throw systemError(ErrorKind::FolderUnreadable, folder.string(), ec.value());
    return names;
}

void sortPageNames(std::vector<std::string>& names, PageOrder order)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(collationLocale(), status));
    if (collator && order == PageOrder::Natural)
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status) || !collator) {
        std::sort(names.begin(), names.end());
        return;
    }
    std::vector<KeyedName> keyed;
    keyed.reserve(names.size());
    for (auto& name : names)
        keyed.push_back({sortKey(*collator, name), std::move(name)});
    std::sort(keyed.begin(), keyed.end(), [](const KeyedName& a, const KeyedName& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].name);
}

std::vector<std::string> listPages(const fs::path& folder,
                                   std::span<const std::string_view> extensions, PageOrder order)
{
    auto names = listPageFiles(folder, extensions);
    sortPageNames(names, order);
    return names;
}

std::optional<NamePair> firstNumberMisorder(std::span<const std::string> names)
{
    std::vector<NumberedName> numbered;
    numbered.reserve(names.size());
    std::unordered_map<std::string, std::vector<std::size_t>> shapes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        numbered.push_back(numberedName(names[i]));
        if (!numbered.back().numbers.empty())
            shapes[numbered.back().shape].push_back(i);
    }
    std::optional<std::pair<std::size_t, std::size_t>> first;
    for (const auto& [shape, members] : shapes) {
        const auto misorder = firstMisorderIn(members, numbered);
        if (misorder && (!first || members[misorder->first] < first->first))
            first = std::pair{members[misorder->first], members[misorder->second]};
    }
    if (!first)
        return std::nullopt;
    return NamePair{names[first->first], names[first->second]};
}

} // namespace vornel
