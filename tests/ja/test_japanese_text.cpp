// The windows' Japanese words for the engine's errors: what failed, the file, the cause in
// Japanese, and a library's own words only after it.

#include "JapaneseText.h"

#include <vornel/Print.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using vornel::Cause;
using vornel::Error;
using vornel::ErrorKind;

// Compares the whole text made for an error with an expected string, one table row per case. Each
// row carries a test name, a ready-built error and the expected words; the single parameterized
// test body runs once for each row of the two tables below. A separate test covers how file names
// are shown when their bytes are not valid UTF-8. The rows share no state, so a new wording needs
// only a new row.
struct TextCase {
    // Becomes the last part of the test's full name, as in
    // Errors/JapaneseTextTest.WordsTheErrorInJapanese/DiskFull. GoogleTest accepts only letters,
    // digits and underscores there, and a name must be unique within its table.
    const char* name;
    Error error;
    // The complete expected text, including full-width brackets and the line break before a
    // library's detail.
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class JapaneseTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(JapaneseTextTest, WordsTheErrorInJapanese)
{
    // toStdString() yields UTF-8, so the comparison is byte for byte and the literals in the
    // tables must be compiled as UTF-8 too.
    EXPECT_EQ(ja::errorText(GetParam().error).toStdString(), GetParam().text);
}

// The rows pin which values reach the text. DigitsOutOfRange passes 65 and 64 but shows only the
// limit 64, while NameTooLong shows both 300 and 255. In PageTooLarge each side of 100000 is under
// 1048576, but the product, 10000000000, is over 268435456. The systemError rows give an errno
// value, and the expected cause is in Japanese.
INSTANTIATE_TEST_SUITE_P(
    Errors, JapaneseTextTest,
    testing::Values(
        TextCase{"NotAnInteger", Error(ErrorKind::NotAnInteger, "7a"), "'7a' は整数ではありません"},
        TextCase{"DigitsOutOfRange", Error(ErrorKind::DigitsOutOfRange, {}).withNumbers(65, 64),
                 "ゼロ埋め桁数は64以下にしてください"},
        TextCase{"FolderMissing", Error(ErrorKind::FolderMissing, "/nowhere"),
                 "指定されたパスが見つかりません"},
        TextCase{"PageNotFound",
                 vornel::systemError(ErrorKind::PageUnreadable, "/p/05.png", ENOENT),
                 "画像ファイルを開けません: /p/05.png（ファイルまたはフォルダが見つかりません）"},
        TextCase{"PageAccessDenied",
                 vornel::systemError(ErrorKind::PageUnreadable, "/p/05.png", EACCES),
                 "画像ファイルを開けません: /p/05.png（アクセスが拒否されました）"},
        TextCase{"DiskFull", vornel::systemError(ErrorKind::WriteFailed, "/o/1a.png", ENOSPC),
                 "ファイルを書き込めません: /o/1a.png（ディスクの空き容量が足りません）"},
        TextCase{"ReadOnly", vornel::systemError(ErrorKind::WriteFailed, "/o/1a.png", EROFS),
                 "ファイルを書き込めません: /o/1a.png（読み取り専用のファイルシステムです）"},
        TextCase{"DamagedWithTheDecodersWords",
                 Error(ErrorKind::PageInvalid, "/p/03.png", Cause::Damaged)
                     .withDetail("IDAT: CRC error"),
                 "画像ファイルを読み込めません: /p/03.png（画像ファイルが壊れているか、途中で切れて"
                 "います）\n詳細: IDAT: CRC error"},
        TextCase{"Unsupported",
                 Error(ErrorKind::PageInvalid, "/p/03.bmp", Cause::Unsupported)
                     .withDetail("unsupported compression 4"),
                 "画像ファイルを読み込めません: /p/03.bmp（対応していない種類の画像です）\n"
                 "詳細: unsupported compression 4"},
        TextCase{"PageTooLarge",
                 Error(ErrorKind::PageTooLarge, "/p/big.png", Cause::PixelLimit)
                     .withSize(100000, 100000),
                 "画像が大きすぎます: /p/big.png（100000 × 100000 ピクセルは上限（268435456 "
                 "ピクセル、一辺 1048576 ピクセル）を超えています）"},
        TextCase{"NoWidth",
                 Error(ErrorKind::SpreadTooNarrow, "/o/1b.png", Cause::NoWidth)
                     .withSize(-11, 5)
                     .withNumbers(-30),
                 "ノドが小さすぎて結合後の画像の幅が0以下になります: /o/1b.png（ノド -30 "
                 "で幅が -11 ピクセルになります）"},
        TextCase{"NameHoldsSeparator",
                 Error(ErrorKind::OutputNameInvalid, "a/1a.png", Cause::HoldsSeparator),
                 "出力ファイル名にフォルダの区切り文字は使えません: a/1a.png"},
        TextCase{"NameTooLong",
                 Error(ErrorKind::OutputNameInvalid, std::string(300, 'a'), Cause::NameTooLong)
                     .withNumbers(300, 255),
                 ("出力ファイル名が長すぎます: " + std::string(300, 'a') +
                  "（300 バイトで、255 バイトを超えています）")},
        TextCase{"NameEmpty", Error(ErrorKind::OutputNameInvalid, "", Cause::NotAFileName),
                 "出力ファイル名が空か、ファイル名になっていません"},
        TextCase{"NameCount",
                 Error(ErrorKind::PlanMismatch, {}, Cause::NameCount).withNumbers(0, 4),
                 "出力ファイル名の数が見開きの数と合いません（出力ファイル名が 0 個、見開きが 4 "
                 "個です）"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty printer name drops the colon and name, and turns NoPrinter into the sentence about the
// default printer. NoServer builds its expectation from printServer(), so it doesn't depend on
// which CUPS server the machine is set to use. In Copies, 0 is the rejected count and 9999 the
// upper bound.
INSTANTIATE_TEST_SUITE_P(
    Printing, JapaneseTextTest,
    testing::Values(
        TextCase{"NoSuchPrinter",
                 Error(ErrorKind::PrintFailed, "duplex", Cause::NoPrinter)
                     .withDetail("The printer or class does not exist."),
                 "印刷できません: duplex（このプリンターはCUPSにありません）\n"
                 "詳細: The printer or class does not exist."},
        TextCase{"NoDefaultPrinter", Error(ErrorKind::PrintFailed, "", Cause::NoPrinter),
                 "印刷できません（既定のプリンターがありません）"},
        TextCase{
            "NoServer",
            Error(ErrorKind::PrintFailed, "duplex", Cause::NoServer).withDetail("Host is down"),
            "印刷できません: duplex（CUPSのサーバー（" + vornel::printServer() +
                "）が応答しません）\n詳細: Host is down"},
        TextCase{"OneSidedPrinter", Error(ErrorKind::PrintFailed, "raw", Cause::OneSidedPrinter),
                 "印刷できません: raw（このプリンターは片面印刷のみです）"},
        TextCase{"Refused",
                 Error(ErrorKind::PrintFailed, "raw", Cause::JobRefused)
                     .withDetail("Destination \"raw\" is not accepting jobs."),
                 "印刷できません: raw（CUPSが印刷を受け付けませんでした）\n"
                 "詳細: Destination \"raw\" is not accepting jobs."},
        TextCase{"Aborted",
                 Error(ErrorKind::PrintFailed, "raw", Cause::JobAborted).withDetail("Out of paper"),
                 "印刷できません: raw（CUPSが印刷を打ち切りました）\n詳細: Out of paper"},
        TextCase{"PrinterStopped", Error(ErrorKind::PrintFailed, "raw", Cause::JobStopped),
                 "印刷できません: raw（プリンターが停止しています。印刷はCUPSで待っています）"},
        TextCase{"Held", Error(ErrorKind::PrintFailed, "raw", Cause::JobHeld),
                 "印刷できません: raw（印刷がCUPSで保留されています）"},
        TextCase{"Copies", Error(ErrorKind::CopiesInvalid, {}).withNumbers(0, 9999),
                 "部数 0 は 1〜9999 の範囲外です"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes such as 0x83 and 0x81 can't begin a UTF-8 character, so the name can't be decoded as it
// stands. The literal is split before 01.png because a hex escape takes every hex digit that
// follows, and \x57 would swallow the 01.
TEST(DisplayNameTest, ShowsBytesThatAreNoUtf8WithReplacementCharacters)
{
    // "ページ01.png" in Shift_JIS.
    const std::string shiftJis = "\x83\x79\x81\x5B\x83\x57"
                                 "01.png";
    const QString shown = ja::displayName(shiftJis);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("01.png")));
    // Asks for at least one replacement character, not a count, so the test doesn't depend on how
    // the decoder groups bad bytes.
    EXPECT_TRUE(shown.contains(QChar::ReplacementCharacter));
    // A valid UTF-8 name must come through unchanged.
    EXPECT_EQ(ja::displayName("ページ01.png"), QStringLiteral("ページ01.png"));
}

} // namespace
