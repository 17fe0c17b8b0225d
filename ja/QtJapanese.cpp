/*
 * Answers two gaps in the Japanese of Qt's dialogs: a translator looks a context and source text
 * up in a fixed table, and a proxy model rewrites the date column of a file list. Each handles
 * just the case it knows and leaves the rest to Qt, the translator through a null string, the
 * proxy through its base class.
 */
#include "QtJapanese.h"

#include <QFileSystemModel>
#include <QLocale>

#include <array>
#include <string_view>

namespace {

struct Text {
    std::string_view context;
    std::string_view source;
    const char* japanese;
};

// The kinds that the file icon provider gives the entries of a folder.
constexpr std::array<Text, 7> kTexts{{
    {"QAbstractFileIconProvider", "Drive", "ドライブ"},
    {"QAbstractFileIconProvider", "File", "ファイル"},
    {"QAbstractFileIconProvider", "Folder", "フォルダ"},
    {"QAbstractFileIconProvider", "File Folder", "ファイル フォルダ"},
    {"QAbstractFileIconProvider", "Shortcut", "ショートカット"},
    {"QAbstractFileIconProvider", "Alias", "エイリアス"},
    {"QAbstractFileIconProvider", "Unknown", "不明"},
}};

} // namespace

namespace ja {

QString MissingJapanese::translate(const char* context, const char* sourceText, const char*,
                                   int) const
{
    if (!context || !sourceText)
        return {};
    for (const Text& text : kTexts)
        if (text.context == context && text.source == sourceText)
            return QString::fromUtf8(text.japanese);
    // A null string makes Qt go on to the next installed translator.
    return {};
}

bool MissingJapanese::isEmpty() const
{
    // The texts live in kTexts, not in a loaded catalogue, and installTranslator returns false for
    // a translator that calls itself empty.
    return false;
}

QVariant JapaneseDates::data(const QModelIndex& index, int role) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || role != Qt::DisplayRole || index.column() != kModifiedColumn)
        return QIdentityProxyModel::data(index, role);
    // The index belongs to this proxy, so it is mapped to the source before the file model sees
    // it.
    return QLocale(QLocale::Japanese, QLocale::Japan)
        .toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
}

} // namespace ja
