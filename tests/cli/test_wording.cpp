// The English line that vornel-impose prints for each of the engine's errors: the file, then
// why, from the error's data alone.

#include "Wording.h"

#include "vornel/Image.h"
#include "vornel/Print.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using vornel::Cause;
using vornel::Error;
using vornel::ErrorKind;

// Pairs an error built by hand with its full expected line. No file, printer or full disk is
// needed to reach a wording, because the error object carries all that the text is made from.
struct WordingCase {
    const char* name;
    Error error;
    std::string text;
};

// Shows a failing case by its name. It must share the namespace of the struct, or GoogleTest falls
// back to printing raw bytes.
void PrintTo(const WordingCase& c, std::ostream* out)
{
    *out << c.name;
}

// One fixture serves all the instantiations below. Their prefixes, such as Folders and Pages,
// become part of the test names, which is why "Empty" and "PastThePixelLimit" can each appear in
// two groups; within one group a name may be used once.
class Wording : public testing::TestWithParam<WordingCase> {};

TEST_P(Wording, TellsTheFileAndWhyOnOneLine)
{
    // Compares the whole string, so a trailing newline or an extra word fails. std::string
    // equality also counts characters after a NUL, which the Nul case depends on.
    EXPECT_EQ(cli::englishText(GetParam().error), GetParam().text);
}

// Shared by the page and spread cases, which put the size in front of it. It starts with a blank
// for that reason, and it is built from the engine's constants so that a changed limit does not
// break the expected text.
const std::string kPixelLimit = " pixels passes the limit of " +
                                std::to_string(vornel::kMaxPixels) + " pixels or " +
                                std::to_string(vornel::kMaxSide) + " pixels a side";

// An error that carries an errno is told in the system's words, one without in the program's own.
// DestinationMissing shows both: with ENOENT it reads "No such file or directory", without it "not
// an existing folder".
INSTANTIATE_TEST_SUITE_P(
    Folders, Wording,
    testing::Values(
        WordingCase{"Missing", Error(ErrorKind::FolderMissing, "pages"), "pages: no such folder"},
        WordingCase{"Unreadable", vornel::systemError(ErrorKind::FolderUnreadable, "pages", EACCES),
                    "pages: Permission denied"},
        WordingCase{"DestinationGone",
                    vornel::systemError(ErrorKind::DestinationMissing, "dst", ENOENT),
                    "dst: No such file or directory"},
        WordingCase{"DestinationNoFolder", Error(ErrorKind::DestinationMissing, "dst"),
                    "dst: not an existing folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// For a damaged or unsupported picture the decoder's detail stands in place of the program's
// sentence; DamagedWithoutWords covers the fallback when there is none. NoPixels must print both
// sides, since 0 x 12 shows which one is empty. The file size limit is taken from the engine's
// constant, as the pixel limit is.
INSTANTIATE_TEST_SUITE_P(
    Pages, Wording,
    testing::Values(
        WordingCase{"Vanished",
                    vornel::systemError(ErrorKind::PageUnreadable, "src/01.png", ENOENT),
                    "src/01.png: No such file or directory"},
        WordingCase{"NotRegular",
                    Error(ErrorKind::PageUnreadable, "src/01.png", Cause::NotRegularFile),
                    "src/01.png: not a regular file"},
        WordingCase{"FileTooLarge",
                    Error(ErrorKind::PageUnreadable, "big.tif", Cause::FileTooLarge),
                    "big.tif: the file is larger than " +
                        std::to_string(vornel::kMaxPageFileBytes) + " bytes"},
        WordingCase{"Empty", Error(ErrorKind::PageInvalid, "08.png", Cause::EmptyFile),
                    "08.png: the file is empty"},
        WordingCase{"UnknownFormat", Error(ErrorKind::PageInvalid, "a.png", Cause::UnknownFormat),
                    "a.png: not a PNG, JPEG, BMP or TIFF picture"},
        WordingCase{"DamagedInTheDecodersWords",
                    Error(ErrorKind::PageInvalid, "a.bmp", Cause::Damaged)
                        .withDetail("truncated pixel data"),
                    "a.bmp: truncated pixel data"},
        WordingCase{"DamagedWithoutWords", Error(ErrorKind::PageInvalid, "a.jpg", Cause::Damaged),
                    "a.jpg: the picture is broken or cut short"},
        WordingCase{"Unsupported",
                    Error(ErrorKind::PageInvalid, "a.bmp", Cause::Unsupported)
                        .withDetail("unsupported compression 4"),
                    "a.bmp: unsupported compression 4"},
        WordingCase{"NoPixels",
                    Error(ErrorKind::PageInvalid, "a.png", Cause::NoPixels).withSize(0, 12),
                    "a.png: the picture has no pixels (0 x 12)"},
        WordingCase{
            "PastThePixelLimit",
            Error(ErrorKind::PageTooLarge, "a.bmp", Cause::PixelLimit).withSize(100000, 100000),
            "a.bmp: 100000 x 100000" + kPixelLimit},
        WordingCase{"OutOfMemory", Error(ErrorKind::PageInvalid, "a.png", Cause::OutOfMemory),
                    "a.png: out of memory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The number in NoWidth is the gutter: two pages of 420 pixels make 840, and 840 - 840 leaves 0.
// The width 2147484487 is 840 + 2147483647, the spread for the largest 32-bit gutter, so a size
// cut down to 32 bits would print wrongly here. The JPEG wording gives the limit alone and leaves
// the actual size out.
INSTANTIATE_TEST_SUITE_P(
    Spreads, Wording,
    testing::Values(WordingCase{"NoWidth",
                                Error(ErrorKind::SpreadTooNarrow, "dst/1a.png", Cause::NoWidth)
                                    .withSize(0, 594)
                                    .withNumbers(-840),
                                "dst/1a.png: the gutter -840 leaves a width of 0 pixels"},
                    WordingCase{"PastThePixelLimit",
                                Error(ErrorKind::SpreadTooLarge, "dst/1a.bmp", Cause::PixelLimit)
                                    .withSize(2147484487, 594),
                                "dst/1a.bmp: 2147484487 x 594" + kPixelLimit},
                    WordingCase{"PastTheJpegSide",
                                Error(ErrorKind::SpreadTooLarge, "dst/1a.jpg", Cause::JpegSideLimit)
                                    .withSize(65501, 594),
                                "dst/1a.jpg: a JPEG side may not pass " +
                                    std::to_string(vornel::kMaxJpegSide) + " pixels"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers how a library's detail and a system error combine: with both, the system's words follow
// in brackets; with one, it stands alone. When the error names no file, the text must start with
// the reason itself, without a leading colon.
INSTANTIATE_TEST_SUITE_P(
    Writing, Wording,
    testing::Values(
        WordingCase{"DiskFull", vornel::systemError(ErrorKind::WriteFailed, "dst/2a.png", EFBIG),
                    "dst/2a.png: File too large"},
        WordingCase{"LibraryAndSystem",
                    Error(ErrorKind::WriteFailed, "dst/1a.tiff", Cause::Library)
                        .withDetail("TIFFAppendToStrip: Write error")
                        .withSystemError(ENOSPC),
                    "dst/1a.tiff: TIFFAppendToStrip: Write error (No space left on device)"},
        WordingCase{"Library",
                    Error(ErrorKind::WriteFailed, "dst/1a.jpg", Cause::Library)
                        .withDetail("Maximum supported image dimension is 65500 pixels"),
                    "dst/1a.jpg: Maximum supported image dimension is 65500 pixels"},
        WordingCase{"NoFormat", Error(ErrorKind::WriteFailed, "dst/1a.gif", Cause::NoFormat),
                    "dst/1a.gif: no image format has this extension"},
        WordingCase{"OutOfMemoryOfNoFile", Error(ErrorKind::WriteFailed, {}, Cause::OutOfMemory),
                    "out of memory"}),
    [](const auto& info) { return std::string(info.param.name); });

// withNumbers takes the actual value first and the limit or expected count second: TooLong prints
// only the 255, CountOffThePlan both 3 and 4. The Nul case passes the length 3 explicitly, because
// a string built from the bare literal would end at "a"; the expected text is built the same way.
// An empty name gets no "name: " in front, just like an error without a file.
INSTANTIATE_TEST_SUITE_P(
    OutputNames, Wording,
    testing::Values(
        WordingCase{"Empty", Error(ErrorKind::OutputNameInvalid, "", Cause::NotAFileName),
                    "not a file name"},
        WordingCase{"Dots", Error(ErrorKind::OutputNameInvalid, "..", Cause::NotAFileName),
                    "..: not a file name"},
        WordingCase{"Separator",
                    Error(ErrorKind::OutputNameInvalid, "a/1a.png", Cause::HoldsSeparator),
                    "a/1a.png: a file name may not hold \"/\""},
        WordingCase{"Nul",
                    Error(ErrorKind::OutputNameInvalid, std::string("a\0b", 3), Cause::HoldsNul),
                    std::string("a\0b", 3) + ": a file name may not hold a NUL character"},
        WordingCase{
            "TooLong",
            Error(ErrorKind::OutputNameInvalid, "xx.png", Cause::NameTooLong).withNumbers(300, 255),
            "xx.png: longer than 255 bytes"},
        WordingCase{"ReplacesAPage", Error(ErrorKind::OutputIsPage, "src/01.png"),
                    "src/01.png: the output would replace one of the run's pages"},
        WordingCase{"CountOffThePlan",
                    Error(ErrorKind::PlanMismatch, {}, Cause::NameCount).withNumbers(3, 4),
                    "3 output names for 4 spreads"}),
    [](const auto& info) { return std::string(info.param.name); });

// The place that holds a file name in other errors holds the typed text in NotAWholeNumber, so 12a
// is quoted in front. TooManyDigits has no such text and has to work both numbers, 65 and 64, into
// its sentence.
INSTANTIATE_TEST_SUITE_P(
    TypedText, Wording,
    testing::Values(WordingCase{"NotAWholeNumber", Error(ErrorKind::NotAnInteger, "12a"),
                                "12a: not a whole number"},
                    WordingCase{"TooManyDigits",
                                Error(ErrorKind::DigitsOutOfRange, {}).withNumbers(65, 64),
                                "a zero-padding digit count of 65 passes the limit of 64"}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the name is a printer, and it goes inside "cannot print on ...". With an empty name that
// opening is dropped and the text speaks of the default printer. The detail from CUPS follows the
// program's sentence in brackets instead of replacing it, unlike a decoder's detail. The server
// address comes from printServer(), so the expected text names the same server as the engine does.
// For Copies, 0 is the count asked for and 9999 the upper bound.
INSTANTIATE_TEST_SUITE_P(
    Printing, Wording,
    testing::Values(
        WordingCase{"NoSuchPrinter",
                    Error(ErrorKind::PrintFailed, "duplex", Cause::NoPrinter)
                        .withDetail("The printer or class does not exist."),
                    "cannot print on duplex: CUPS has no such printer (The printer or class does "
                    "not exist.)"},
        WordingCase{"NoDefaultPrinter", Error(ErrorKind::PrintFailed, "", Cause::NoPrinter),
                    "CUPS has no default printer"},
        WordingCase{
            "NoServer",
            Error(ErrorKind::PrintFailed, "duplex", Cause::NoServer).withDetail("Host is down"),
            "cannot print on duplex: CUPS does not answer at " + vornel::printServer() +
                " (Host is down)"},
        WordingCase{"OneSidedPrinter", Error(ErrorKind::PrintFailed, "raw", Cause::OneSidedPrinter),
                    "cannot print on raw: the printer prints one side only: the fronts and the "
                    "backs go as two jobs"},
        WordingCase{"Refused",
                    Error(ErrorKind::PrintFailed, "raw", Cause::JobRefused)
                        .withDetail("Destination \"raw\" is not accepting jobs."),
                    "cannot print on raw: CUPS refused the job (Destination \"raw\" is not "
                    "accepting jobs.)"},
        WordingCase{
            "Aborted",
            Error(ErrorKind::PrintFailed, "raw", Cause::JobAborted).withDetail("Out of paper"),
            "cannot print on raw: the job was aborted (Out of paper)"},
        WordingCase{"PrinterStopped", Error(ErrorKind::PrintFailed, "raw", Cause::JobStopped),
                    "cannot print on raw: the printer stopped; the job waits in CUPS"},
        WordingCase{"Held", Error(ErrorKind::PrintFailed, "raw", Cause::JobHeld),
                    "cannot print on raw: the job is held in CUPS"},
        WordingCase{"Copies", Error(ErrorKind::CopiesInvalid, {}).withNumbers(0, 9999),
                    "0 copies is outside 1 to 9999"}),
    [](const auto& info) { return std::string(info.param.name); });

// An error with no cause beyond its kind still says what went wrong, in words of its own.
TEST(WordingOfAKindAlone, IsOneDistinctSentenceAfterTheFile)
{
    // Listed by hand, as C++ offers no loop over an enum's values; a new kind is covered only once
    // it is added. PrintFailed would not fit, because its texts open with "cannot print on" and
    // not with the name.
    const ErrorKind kinds[] = {
        ErrorKind::NotAnInteger,      ErrorKind::DigitsOutOfRange, ErrorKind::FolderMissing,
        ErrorKind::FolderUnreadable,  ErrorKind::PageUnreadable,   ErrorKind::PageInvalid,
        ErrorKind::PageTooLarge,      ErrorKind::SpreadTooLarge,   ErrorKind::SpreadTooNarrow,
        ErrorKind::OutputNameInvalid, ErrorKind::OutputIsPage,     ErrorKind::DestinationMissing,
        ErrorKind::WriteFailed,       ErrorKind::PlanMismatch,
    };
    // A set keeps equal texts only once, so two kinds that share a sentence leave it smaller than
    // the list of kinds.
    std::set<std::string> texts;
    for (const ErrorKind kind : kinds) {
        // Built with a kind and a name but no cause, detail, size or numbers, which forces the
        // wording to fall back on the kind alone. The name is the same for all, so any difference
        // between the texts comes from the kind.
        const std::string text = cli::englishText(Error(kind, "f"));
        EXPECT_TRUE(text.starts_with("f: ")) << text;
        // "f: " is 3 characters long, so a longer text means that something follows the name. The
        // start check alone would let an empty reason pass.
        EXPECT_GT(text.size(), 3u) << text;
        // A line break would split one error over two lines of output.
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        texts.insert(text);
    }
    // Checked after the loop, when all texts are in. The failed checks inside the loop do not stop
    // it, so one run reports each kind with a bad text as well as any duplicates.
    EXPECT_EQ(texts.size(), std::size(kinds));
}

} // namespace
