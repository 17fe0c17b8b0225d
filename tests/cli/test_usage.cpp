// Usage errors, --help and --version, and the reading of typed whole numbers.

#include "CliSupport.h"

#include "vornel/Image.h"

#include <gtest/gtest.h>

namespace {

using namespace clitest;

// A command line that must be refused. The args are complete, operands included, because some
// cases are about operands that are missing or one too many.
struct UsageCase {
    // Becomes the last part of the test's name, so it must be unique within its instantiation and
    // hold only letters, digits and underscores; GoogleTest rejects other names when it registers
    // the tests.
    const char* name;
    std::vector<std::string> args;
    // The start of the reason, not always the whole of it: SortInUpperCase stops after the quoted
    // value, while the signature cases spell out the accepted range as well.
    const char* message;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as the struct. Without it a failing case would be shown as a dump of the object's
// bytes.
void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.name;
}

// Holds no state: TestWithParam supplies GetParam(), and each case makes its own Sandbox in the
// test body, so no case sees files left by another. The class name is what ties the TEST_P body to
// its list of cases.
class UsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, ExitsTwoWithTheReasonAndWritesNothing)
{
    Sandbox sandbox;
    // Even refused runs get real pages and an existing destination, so that the command line is
    // the only thing wrong. The last two cases also need the pages themselves, because their
    // messages compare the signatures with the 8 pages of the book.
    sandbox.copySamplePages("src");
    const auto dst = sandbox.makeFolder("dst");
    // Must come after the folders are set up and before the program runs; taken any earlier, the
    // test's own setup would show up as a change.
    const auto before = snapshot(sandbox.root());

    const auto outcome = runImpose(sandbox.root(), GetParam().args);

    EXPECT_EQ(outcome.exitCode, 2);
    // Joining the program name to the message pins where the reason begins, while text after it
    // stays free. A message that only turned up later in some longer sentence would not match.
    EXPECT_NE(outcome.err.find(std::string("vornel-impose: ") + GetParam().message),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("Try 'vornel-impose --help'."), std::string::npos);
    EXPECT_EQ(outcome.out, "");
    // Compares from the sandbox root rather than from dst, so a stray file beside the two folders
    // fails the test as well.
    EXPECT_EQ(snapshot(sandbox.root()), before);
}

// Some cases sit right at a limit. 2147483648 is one more than a signed 32-bit number holds,
// $100000000 needs 33 bits, and $41 is 65, one above the 64 digits allowed. In -nqy the first two
// letters pass and only -y is named; a bad -z is reported under its long name, --digits. A sheet
// carries 4 pages, so signatures 1,2 hold 3 x 4 = 12 pages, too many for 8 without --pad, and
// signature 1 holds 4, too few even with it. WideUnknown has no operands, yet the bad value is
// what must be reported.
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageError,
    testing::Values(
        UsageCase{"UnknownLongOption", {"--bogus", "src", "dst"}, "unknown option '--bogus'"},
        UsageCase{"UnknownShortOption", {"-y", "src", "dst"}, "unknown option '-y'"},
        UsageCase{"UnknownInAGroup", {"-nqy", "src"}, "unknown option '-y'"},
        UsageCase{
            "MissingLongValue", {"src", "dst", "--gutter"}, "option '--gutter' needs a value"},
        UsageCase{"MissingShortValue", {"src", "dst", "-z"}, "option '--digits' needs a value"},
        UsageCase{
            "ValueForAFlag", {"--quiet=yes", "src", "dst"}, "option '--quiet' takes no value"},
        UsageCase{
            "GutterFraction", {"-g", "1.5", "src", "dst"}, "invalid value '1.5' for --gutter"},
        UsageCase{
            "GutterWithUnit", {"-g", "12px", "src", "dst"}, "invalid value '12px' for --gutter"},
        UsageCase{"GutterEmpty", {"--gutter=", "src", "dst"}, "invalid value '' for --gutter"},
        UsageCase{"GutterBeyond32Bits",
                  {"-g", "2147483648", "src", "dst"},
                  "invalid value '2147483648' for --gutter"},
        UsageCase{"GutterHexBeyond32Bits",
                  {"-g", "$100000000", "src", "dst"},
                  "invalid value '$100000000' for --gutter"},
        UsageCase{
            "GutterBlankAfter", {"-g", "16 ", "src", "dst"}, "invalid value '16 ' for --gutter"},
        UsageCase{"DigitsWord", {"-z", "two", "src", "dst"}, "invalid value 'two' for --digits"},
        UsageCase{"DigitsAboveBound",
                  {"-z", "65", "src", "dst"},
                  "invalid value '65' for --digits: a whole number up to 64"},
        UsageCase{"DigitsAboveBoundInHex",
                  {"--digits=$41", "src", "dst"},
                  "invalid value '$41' for --digits"},
        UsageCase{"JobsZero", {"-j", "0", "src", "dst"}, "invalid value '0' for --jobs"},
        UsageCase{"JobsFraction", {"-j", "2.0", "src", "dst"}, "invalid value '2.0' for --jobs"},
        UsageCase{"JobsAttachedWord", {"-jx", "src", "dst"}, "invalid value 'x' for --jobs"},
        UsageCase{"SortUnknown",
                  {"--sort", "numeric", "src", "dst"},
                  "invalid value 'numeric' for --sort: name or natural"},
        UsageCase{"SortInUpperCase", {"--sort=Natural", "src", "dst"}, "invalid value 'Natural'"},
        UsageCase{
            "PrefixWithSeparator", {"-p", "a/b", "src", "dst"}, "invalid value 'a/b' for --prefix"},
        UsageCase{"PrefixEndingInSeparator",
                  {"--prefix=../", "src", "dst"},
                  "invalid value '../' for --prefix"},
        UsageCase{"UnknownBinding",
                  {"-b", "spiral", "src", "dst"},
                  "invalid value 'spiral' for --binding"},
        UsageCase{
            "UnknownDirection", {"-d", "up", "src", "dst"}, "invalid value 'up' for --direction"},
        UsageCase{"UnknownFormat", {"-f", "gif", "src", "dst"}, "invalid value 'gif' for --format"},
        UsageCase{"NoOperands", {}, "expected SOURCE DEST"},
        UsageCase{"SourceOnly", {"src"}, "expected SOURCE DEST"},
        UsageCase{"ThreeOperands", {"src", "dst", "more"}, "expected SOURCE DEST"},
        UsageCase{"ListWithoutSource", {"--list"}, "expected SOURCE [DEST]"},
        // Books.
        UsageCase{"SignatureNegative",
                  {"--signature", "-1", "src", "dst"},
                  "invalid value '-1' for --signature: a whole number of sheets from 0 (one "
                  "signature) to 100000"},
        UsageCase{"SignatureNoNumber",
                  {"--signature", "four", "src", "dst"},
                  "invalid value 'four' for --signature: a whole number of sheets from 0 (one "
                  "signature) to 100000"},
        UsageCase{"SignaturesWithAnEmptyOne",
                  {"--signatures", "6,0,5", "src", "dst"},
                  "invalid value '6,0,5' for --signatures: sheet counts from 1 to 100000 "
                  "between commas, such as 6,5,5,6"},
        UsageCase{"SignaturesWithAMissingOne",
                  {"--signatures=6,,5", "src", "dst"},
                  "invalid value '6,,5' for --signatures: sheet counts from 1 to 100000 "
                  "between commas, such as 6,5,5,6"},
        UsageCase{"SignaturesEndingInAComma",
                  {"--signatures", "2,", "src", "dst"},
                  "invalid value '2,' for --signatures: sheet counts from 1 to 100000 "
                  "between commas, such as 6,5,5,6"},
        UsageCase{"SignatureAndSignatures",
                  {"--signature", "4", "--signatures", "1,1", "src", "dst"},
                  "--signature and --signatures cannot be given together"},
        UsageCase{"SignatureForSideStitch",
                  {"-b", "side", "--signature", "2", "src", "dst"},
                  "--signature needs saddle stitch: only saddle stitch nests its sheets"},
        UsageCase{"SignaturesForPouchBinding",
                  {"-b", "pouch", "--signatures", "1,1", "src", "dst"},
                  "--signatures needs saddle stitch: only saddle stitch nests its sheets"},
        UsageCase{"CreepForTheFourPanelLayout",
                  {"-b", "four-panel", "--creep", "0.1mm", "src", "dst"},
                  "--creep needs saddle stitch: only saddle stitch nests its sheets"},
        UsageCase{"MarksForSideStitch",
                  {"-b", "side", "--collation-marks", "src", "dst"},
                  "--collation-marks needs saddle stitch: only saddle stitch nests its sheets"},
        UsageCase{"CreepWithoutItsUnit",
                  {"--creep", "0.1", "src", "dst"},
                  "invalid value '0.1' for --creep: the thickness of a sheet such as 0.1mm "
                  "or 3px, at most 10mm or 1000px"},
        UsageCase{"CreepNegative",
                  {"--creep", "-1px", "src", "dst"},
                  "invalid value '-1px' for --creep: the thickness of a sheet such as 0.1mm "
                  "or 3px, at most 10mm or 1000px"},
        UsageCase{"CreepTooThick",
                  {"--creep", "10.5mm", "src", "dst"},
                  "invalid value '10.5mm' for --creep: the thickness of a sheet such as "
                  "0.1mm or 3px, at most 10mm or 1000px"},
        UsageCase{"CreepOverlappingPages",
                  {"--creep", "2px", "-g", "-4", "src", "dst"},
                  "--creep needs a gutter of 0 or more: the pages already overlap at the fold"},
        UsageCase{"DpiForACreepInPixels",
                  {"--creep", "2px", "--dpi", "600", "src", "dst"},
                  "--dpi needs --pdf, --print or a --creep in mm, not in px"},
        UsageCase{
            "WideUnknown", {"--wide", "both"}, "invalid value 'both' for --wide: split or keep"},
        UsageCase{"SignaturesHoldingMoreThanTheBook",
                  {"--signatures", "1,2", "src", "dst"},
                  "--signatures 1,2 holds 12 pages and the book has 8 pages: --pad fills the "
                  "signatures up with blank pages"},
        UsageCase{"SignaturesHoldingLessThanTheBook",
                  {"--signatures", "1", "--pad", "end", "src", "dst"},
                  "--signatures 1 holds 4 pages, fewer than the book's 8 pages"}),
    [](const auto& info) { return std::string(info.param.name); });

struct InfoCase {
    const char* name;
    std::vector<std::string> args;
    // Only the beginning of stdout, so the help text can grow without touching these cases. The
    // version strings include the newline, which keeps a longer number such as 1.0.01 from
    // passing.
    const char* output;
};

void PrintTo(const InfoCase& c, std::ostream* out)
{
    *out << c.name;
}

class InfoOption : public testing::TestWithParam<InfoCase> {};

// The counterpart of the refusals above: here the text belongs on stdout, stderr has to stay empty
// and the exit code is 0.
TEST_P(InfoOption, PrintsOnStdoutAndExitsZero)
{
    // Left empty on purpose of the check: HelpBesideOperands names src and dst, which do not exist
    // here, so the run succeeds only if -h is answered before the folders are needed.
    Sandbox sandbox;
    const auto outcome = runImpose(sandbox.root(), GetParam().args);

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.out.starts_with(GetParam().output)) << outcome.out;
    EXPECT_EQ(outcome.err, "");
    // The sandbox started with nothing in it, so an empty listing is enough to show that nothing
    // was written; no snapshot from before the run is needed.
    EXPECT_TRUE(namesIn(sandbox.root()).empty());
}

// Each option is tried in its long and short form with the same expected text, so the two cannot
// drift apart. The case with operands puts -h between them, which shows that it need not come
// first.
INSTANTIATE_TEST_SUITE_P(
    Cli, InfoOption,
    testing::Values(
        InfoCase{"LongHelp", {"--help"}, "Usage: vornel-impose [OPTIONS] SOURCE DEST\n"},
        InfoCase{"ShortHelp", {"-h"}, "Usage: vornel-impose [OPTIONS] SOURCE DEST\n"},
        InfoCase{"HelpBesideOperands", {"src", "-h", "dst"}, "Usage: vornel-impose"},
        InfoCase{"LongVersion", {"--version"}, "vornel-impose 1.0.0\n"},
        InfoCase{"ShortVersion", {"-V"}, "vornel-impose 1.0.0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct GutterCase {
    const char* name;
    // A list rather than one string, because the way the number is attached is part of the case:
    // "-g" and "16" are two arguments, while "-g16" and "--gutter=0x10" are one.
    std::vector<std::string> gutter;
    // Written out as a number instead of computed from the gutter, so a misread value shows as a
    // wrong width: a $10 taken as decimal ten would give 850 instead of 856.
    int spreadWidth;
};

void PrintTo(const GutterCase& c, std::ostream* out)
{
    *out << c.name;
}

class GutterNumber : public testing::TestWithParam<GutterCase> {};

// The sample pages are 420 pixels wide, so a spread is 840 + gutter wide.
TEST_P(GutterNumber, IsReadAsATypedWholeNumber)
{
    Sandbox sandbox;
    sandbox.copySamplePages("src");
    const auto dst = sandbox.makeFolder("dst");
    // A copy, since GetParam() returns a const reference and the common arguments still have to be
    // appended.
    std::vector<std::string> args = GetParam().gutter;
    // The gutter stays in front and the operands come last. The bmp format has to agree with the
    // file name that is loaded below.
    args.insert(args.end(), {"-q", "-f", "bmp", "src", "dst"});

    const auto outcome = runImpose(sandbox.root(), args);

    // ASSERT rather than EXPECT: after a failed run there may be no spread to load, and stderr is
    // the useful thing to show.
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto spread = vornel::loadPage(dst / "1a.bmp");
    EXPECT_EQ(spread.width, GetParam().spreadWidth);
    // The gutter widens the spread only sideways, so the height must be 594 in every case,
    // negative gutters included.
    EXPECT_EQ(spread.height, 594);
}

// Hexadecimal is marked by $, 0x, 0X or X: $10 is 16, giving 840 + 16 = 856. A hexadecimal value
// may fill all 32 bits and is then read as two's complement, so $FFFFFFF8 is -8 and gives 832,
// although the smaller decimal 2147483648 is refused above. Blanks before the number and a plus
// sign are accepted here, whereas a blank after it is a usage error.
INSTANTIATE_TEST_SUITE_P(Cli, GutterNumber,
                         testing::Values(GutterCase{"Dollar", {"-g", "$10"}, 856},
                                         GutterCase{"ZeroX", {"--gutter=0x10"}, 856},
                                         GutterCase{"CapitalX", {"--gutter", "X10"}, 856},
                                         GutterCase{"Decimal", {"-g", "16"}, 856},
                                         GutterCase{"AttachedToTheOption", {"-g16"}, 856},
                                         GutterCase{"BlanksAndSign", {"-g", "  +16"}, 856},
                                         GutterCase{"Negative", {"-g", "-8"}, 832},
                                         GutterCase{"HexTwosComplement", {"-g", "$FFFFFFF8"}, 832},
                                         GutterCase{"HexZero", {"-g", "0X0"}, 840}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
