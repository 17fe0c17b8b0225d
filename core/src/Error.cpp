/*
 * Gives an error its two texts. The English one is joined in the constructor and kept by
 * std::runtime_error; the Japanese one is put together on request from the stored kind, file and
 * cause.
 */
#include "vornel/Error.h"

namespace vornel {
namespace {

// An empty part is left out together with the ": ", so "a.png" with no cause gives just "a.png".
std::string describe(const std::string& file, const std::string& cause)
{
    if (file.empty())
        return cause;
    if (cause.empty())
        return file;
    return file + ": " + cause;
}

// Null means the kind has no lead, and japaneseText then returns the cause alone, without the
// file.
const char* japaneseLead(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::NotAnInteger:
    case ErrorKind::DigitsOutOfRange:
    case ErrorKind::FolderMissing:
        return nullptr;
    case ErrorKind::FolderUnreadable:
        return "フォルダを読み取れません";
    case ErrorKind::PageUnreadable:
        return "画像ファイルを開けません";
    case ErrorKind::PageInvalid:
        return "画像ファイルを読み込めません";
    case ErrorKind::PageTooLarge:
        return "画像が大きすぎます";
    case ErrorKind::SpreadTooLarge:
        return "結合後の画像が大きすぎます";
    case ErrorKind::SpreadTooNarrow:
        return "ノドが小さすぎて結合後の画像の幅が0以下になります";
    case ErrorKind::OutputNameInvalid:
        return "出力ファイル名にフォルダの区切り文字は使えません";
    case ErrorKind::OutputIsPage:
        return "出力ファイルが元の画像ファイルと同じになるため出力できません";
    case ErrorKind::DestinationMissing:
        return "出力先が存在しません";
    case ErrorKind::WriteFailed:
        return "ファイルを書き込めません";
    }
    return nullptr;
}

} // namespace

// The base is initialised before the members, so describe reads both strings before they are moved
// from.
Error::Error(ErrorKind kind, std::string file, std::string cause)
    : std::runtime_error(describe(file, cause)), kind_(kind), file_(std::move(file)),
      cause_(std::move(cause))
{
}

std::string japaneseText(const Error& error)
{
    const char* lead = japaneseLead(error.kind());
    if (!lead)
        return error.cause();
    std::string text = std::string(lead) + ": " + error.file();
    if (!error.cause().empty())
        text += "（" + error.cause() + "）";
    return text;
}

} // namespace vornel
