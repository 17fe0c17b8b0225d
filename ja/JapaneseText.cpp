/*
 * Turns a vornel::Error into the Japanese message shown to the user. A few kinds are told in one
 * fixed sentence; the others are put together from what failed, the file it concerns and, in
 * full-width brackets, the cause. The texts depend on how each kind and cause fills the error's
 * numbers, so the same field can be a resolution in one message and hundredths of a millimetre in
 * another. Nothing is stored between calls.
 */
#include "JapaneseText.h"

#include <vornel/Image.h>
#include <vornel/Pdf.h>
#include <vornel/Print.h>

#include <QLocale>

#include <cerrno>
#include <cstring>

namespace ja {
namespace {

using vornel::Cause;
using vornel::Error;
using vornel::ErrorKind;

// Uses the C locale, so a number looks the same under any user setting: 1234567 stays "1234567",
// without separators.
QString number(std::int64_t value)
{
    return QLocale::c().toString(qlonglong(value));
}

QString size(const Error& error)
{
    return number(error.width()) + QStringLiteral(" × ") + number(error.height());
}

// Words for the errno values a user is likely to meet. Others fall to the default, which shows the
// number with the system's own text, so no error goes untold.
QString systemText(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("ファイルまたはフォルダが見つかりません");
    case EACCES:
    case EPERM:
        return QStringLiteral("アクセスが拒否されました");
    case ENOSPC:
        return QStringLiteral("ディスクの空き容量が足りません");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量が上限に達しました");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムです");
    case ENOTDIR:
        return QStringLiteral("パスの途中にフォルダでないものがあります");
    case EISDIR:
        return QStringLiteral("フォルダです");
    case ENAMETOOLONG:
        return QStringLiteral("パスが長すぎます");
    case EIO:
        return QStringLiteral("入出力エラーが発生しました");
    case ENOMEM:
        return QStringLiteral("メモリが足りません");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("開いているファイルが多すぎます");
    default:
        // The number goes in first. It cannot contain a marker such as %2, so the second arg fills
        // the place meant for the system's text.
        return QStringLiteral("システムエラー %1（%2）")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

/// The first words of the message: what failed.
QString lead(const Error& error)
{
    switch (error.kind()) {
    // These three are empty here because wholeSentence tells them in full. A kind left empty in
    // both functions would give a message that starts with the colon before the file name.
    case ErrorKind::NotAnInteger:
    case ErrorKind::DigitsOutOfRange:
    case ErrorKind::FolderMissing:
        return {};
    case ErrorKind::FolderUnreadable:
        return QStringLiteral("フォルダを読み取れません");
    case ErrorKind::PageUnreadable:
        return QStringLiteral("画像ファイルを開けません");
    case ErrorKind::PageInvalid:
        return QStringLiteral("画像ファイルを読み込めません");
    case ErrorKind::PageTooLarge:
        return QStringLiteral("画像が大きすぎます");
    case ErrorKind::SpreadTooLarge:
        return QStringLiteral("結合後の画像が大きすぎます");
    case ErrorKind::SpreadTooNarrow:
        return QStringLiteral("ノドが小さすぎて結合後の画像の幅が0以下になります");
    case ErrorKind::OutputNameInvalid:
        // Here the cause already chooses the wording, which is why causeText returns nothing for a
        // separator, a NUL or a name that is none. For a name too long it adds the byte counts.
        switch (error.cause()) {
        case Cause::HoldsSeparator:
            return QStringLiteral("出力ファイル名にフォルダの区切り文字は使えません");
        case Cause::NameTooLong:
            return QStringLiteral("出力ファイル名が長すぎます");
        case Cause::HoldsNul:
            return QStringLiteral("出力ファイル名にNUL文字は使えません");
        default:
            return QStringLiteral("出力ファイル名が空か、ファイル名になっていません");
        }
    case ErrorKind::OutputIsPage:
        return QStringLiteral("出力ファイルが元の画像ファイルと同じになるため出力できません");
    case ErrorKind::DestinationMissing:
        return QStringLiteral("出力先が存在しません");
    case ErrorKind::WriteFailed:
        return QStringLiteral("ファイルを書き込めません");
    case ErrorKind::PlanMismatch:
        return QStringLiteral("出力ファイル名の数が見開きの数と合いません");
    case ErrorKind::PrintOptionsInvalid:
        return QStringLiteral("この印刷の設定は組み合わせられません");
    case ErrorKind::BookOptionsInvalid:
        return QStringLiteral("この折丁の設定では本になりません");
    case ErrorKind::PdfSettingsInvalid:
        return QStringLiteral("この解像度・用紙ではPDFを作れません");
    case ErrorKind::PdfPageSize:
        return QStringLiteral("%1 ピクセルの見開きを %2 dpi で置くと、PDFのページの一辺が "
                              "%3〜%4 ポイントの範囲を外れます")
            .arg(size(error), number(error.number()), QString::number(vornel::kMinPdfPageSide),
                 QString::number(vornel::kMaxPdfPageSide));
    // In the text, "%2%" is a marker followed by a real percent sign: a number of 62 reads "62%".
    // The number is the scale reached, expected the least one allowed.
    case ErrorKind::PaperTooSmall:
        return QStringLiteral("用紙が小さく、%1 ピクセルの見開きが %2% に縮小されます"
                              "（%3% 以上が必要です）")
            .arg(size(error), number(error.number()), number(error.expected()));
    case ErrorKind::CopiesInvalid:
        return QStringLiteral("部数 %1 は 1〜%2 の範囲外です")
            .arg(number(error.number()), number(error.expected()));
    case ErrorKind::PrintFailed:
        return QStringLiteral("印刷できません");
    }
    // Reached by a value that is none of the kinds above. As the switch has no default, a compiler
    // that warns about unhandled enumerators can point out a new kind.
    return {};
}

/// The whole message of the kinds that are told in one fixed sentence.
QString wholeSentence(const Error& error)
{
    switch (error.kind()) {
    // For this kind file() holds the text that was not a number, not the name of a file.
    case ErrorKind::NotAnInteger:
        return QStringLiteral("'%1' は整数ではありません").arg(displayName(error.file()));
    case ErrorKind::DigitsOutOfRange:
        return QStringLiteral("ゼロ埋め桁数は%1以下にしてください").arg(error.expected());
    case ErrorKind::FolderMissing:
        return QStringLiteral("指定されたパスが見つかりません");
    default:
        return {};
    }
}

} // namespace

// Takes the length from the string, so a NUL inside does not end the name early. Bytes that are
// not valid UTF-8 become replacement characters, so the result is for showing and may not lead
// back to the file.
QString displayName(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Gives the reason alone, without brackets, or an empty string when there is nothing to add to the
// message's first words. errorText tests for the empty string to leave the brackets out.
QString causeText(const Error& error)
{
    switch (error.cause()) {
    case Cause::None:
    case Cause::HoldsSeparator:
    case Cause::HoldsNul:
    case Cause::NotAFileName:
        return {};
    case Cause::System:
        return systemText(error.systemError());
    case Cause::NotRegularFile:
        return QStringLiteral("通常のファイルではありません");
    case Cause::FileTooLarge:
        return QStringLiteral("ファイルが%1バイトを超えています")
            .arg(number(vornel::kMaxPageFileBytes));
    case Cause::EmptyFile:
        return QStringLiteral("ファイルが空です");
    case Cause::UnknownFormat:
        return QStringLiteral("PNG・JPEG・BMP・TIFFのいずれの画像でもありません");
    case Cause::Damaged:
        return QStringLiteral("画像ファイルが壊れているか、途中で切れています");
    case Cause::Unsupported:
        return QStringLiteral("対応していない種類の画像です");
    case Cause::NoPixels:
        return QStringLiteral("画像の大きさが %1 ピクセルで、画素がありません").arg(size(error));
    case Cause::PixelLimit:
        return QStringLiteral("%1 ピクセルは上限（%2 ピクセル、一辺 %3 ピクセル）を超えています")
            .arg(size(error), number(vornel::kMaxPixels), number(vornel::kMaxSide));
    case Cause::JpegSideLimit:
        return QStringLiteral("%1 ピクセルですが、JPEGの一辺は %2 ピクセルまでです")
            .arg(size(error), number(vornel::kMaxJpegSide));
    // number is the gutter and width what it leaves: pages of 20 and 20 pixels with a gutter of
    // -50 give a width of -10.
    case Cause::NoWidth:
        return QStringLiteral("ノド %1 で幅が %2 ピクセルになります")
            .arg(number(error.number()), number(error.width()));
    case Cause::OutOfMemory:
        return QStringLiteral("メモリが足りません");
    case Cause::Library:
        return QStringLiteral("画像ライブラリが処理できませんでした");
    case Cause::NoFormat:
        return QStringLiteral("この拡張子の画像形式はありません");
    case Cause::NameTooLong:
        return QStringLiteral("%1 バイトで、%2 バイトを超えています")
            .arg(number(error.number()), number(error.expected()));
    case Cause::NameCount:
        return QStringLiteral("出力ファイル名が %1 個、見開きが %2 個です")
            .arg(number(error.number()), number(error.expected()));
    case Cause::OneSidedBinding:
        return QStringLiteral("袋綴じと四コマ配置は片面印刷のため、両面の設定はできません");
    case Cause::BacksOnly:
        return QStringLiteral("裏面の順序を逆にできるのは裏面だけを出力するときです");
    case Cause::SaddleOnly:
        return QStringLiteral("折丁・紙の厚さ・背丁の印は中綴じのときだけ設定できます");
    case Cause::EmptySignature:
        return QStringLiteral("折丁には1枚以上の紙が必要です");
    case Cause::SignatureCover:
        return QStringLiteral("折丁のページ数が %1、本のページ数が %2 です")
            .arg(number(error.number()), number(error.expected()));
    case Cause::DpiRange:
        return QStringLiteral("解像度 %1 dpi は 1〜%2 dpi の範囲外です")
            .arg(number(error.number()), number(error.expected()));
    // The sides come in hundredths of a millimetre: 21000 is shown as 210 and 21590 as 215.9. The
    // margin and the bleed below use the same unit.
    case Cause::PaperRange:
        return QStringLiteral("用紙 %1 × %2 mm の一辺が %3〜%4 ポイントの範囲外です")
            .arg(QString::number(double(error.width()) / 100),
                 QString::number(double(error.height()) / 100),
                 QString::number(vornel::kMinPdfPageSide),
                 QString::number(vornel::kMaxPdfPageSide));
    case Cause::ScaleNeedsPaper:
        return QStringLiteral("用紙に合わせるには用紙の指定が必要です");
    case Cause::MarginRange:
        return QStringLiteral("余白 %1 mm では用紙に見開きを置けません")
            .arg(QString::number(double(error.number()) / 100));
    case Cause::BleedRange:
        return QStringLiteral("塗り足し %1 mm は負の値か、ページが残らない長さです")
            .arg(QString::number(double(error.number()) / 100));
    case Cause::PdfSizeLimit:
        return QStringLiteral("PDFが上限の %1 バイトを超えます").arg(number(error.number()));
    case Cause::NoServer:
        return QStringLiteral("CUPSのサーバー（%1）が応答しません")
            .arg(QString::fromStdString(vornel::printServer()));
    // An empty file() means that no printer was named and the default was looked for; otherwise it
    // holds the printer's name, which errorText shows in front of this cause.
    case Cause::NoPrinter:
        return error.file().empty() ? QStringLiteral("既定のプリンターがありません")
                                    : QStringLiteral("このプリンターはCUPSにありません");
    case Cause::OneSidedPrinter:
        return QStringLiteral("このプリンターは片面印刷のみです");
    case Cause::JobRefused:
        return QStringLiteral("CUPSが印刷を受け付けませんでした");
    case Cause::JobAborted:
        return QStringLiteral("CUPSが印刷を打ち切りました");
    case Cause::JobStopped:
        return QStringLiteral("プリンターが停止しています。印刷はCUPSで待っています");
    case Cause::JobHeld:
        return QStringLiteral("印刷がCUPSで保留されています");
    }
    return {};
}

// For a damaged page "p3.png" the parts are the words for a page that cannot be loaded, ":
// p3.png", and the cause in brackets.
QString errorText(const Error& error)
{
    QString text = wholeSentence(error);
    // A fixed sentence stands without file and cause, so a missing folder's path is not shown.
    if (text.isEmpty()) {
        text = lead(error);
        if (!error.file().empty())
            text += QStringLiteral(": ") + displayName(error.file());
        if (const QString why = causeText(error); !why.isEmpty())
            text += QStringLiteral("（") + why + QStringLiteral("）");
    }
    // Added on its own line to both forms of message, the fixed sentences included.
    if (!error.detail().empty())
        text += QStringLiteral("\n詳細: ") + displayName(error.detail());
    return text;
}

} // namespace ja
