// Folder -> list: the page files of a folder, sorted as the user expects.

#include "vornel/Pages.h"

#include "vornel/Error.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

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

void sortPageNames(std::vector<std::string>& names)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(collationLocale(), status));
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
                                   std::span<const std::string_view> extensions)
{
    auto names = listPageFiles(folder, extensions);
    sortPageNames(names);
    return names;
}

} // namespace vornel
