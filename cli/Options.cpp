/*
 * Turns the words of a command line into an Options value or one usage error, and supplies the
 * help text and a few values worked out from the options. parseOptions walks the words once, finds
 * each option in kOptions and passes it to apply, which reads the value and stores that one
 * choice. Choices are compared with each other only after the last word, so options that depend on
 * one another may come in either order. Readers answer bad input with an empty optional, while the
 * checking functions return a message whose emptiness means success. dpiOf and creepPixels belong
 * after parsing, since --dpi may follow --creep.
 */
#include "Options.h"

#include "vornel/IntText.h"
#include "vornel/Naming.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace cli {
namespace {

using namespace vornel;

// Ties a row of kOptions to its case in apply. The rows name their Id outright, so the order here
// carries no meaning. An Id need not match the spelling on the command line: TestPrint is reached
// by --dummy.
enum class Id {
    Binding,
    Direction,
    Gutter,
    Format,
    Prefix,
    Digits,
    Jobs,
    Pad,
    Duplex,
    Sides,
    ReverseBacks,
    Pdf,
    Dpi,
    Paper,
    Scale,
    Margin,
    Marks,
    Bleed,
    Print,
    Printer,
    Copies,
    Printers,
    Signature,
    Signatures,
    CollationMarks,
    Creep,
    Wide,
    TestPrint,
    UniformPages,
    List,
    Sort,
    Plan,
    Quiet,
    Help,
    Version,
};

// What parseOptions must know about an option before it can read it: how it is spelled and whether
// a value follows. What the value may be is decided in apply.
struct OptionInfo {
    char shortName; ///< '\0' for an option that has only its long name
    std::string_view longName;
    // When true, parseOptions finds a value or reports that one is needed, though the value may be
    // empty, as in --prefix=. When false, apply gets an empty value and does not look at it.
    bool takesValue;
    Id id;
};

// The array size must equal the number of rows. A size too small does not compile, but one too
// large leaves rows with an empty long name, which findLong would then match for a word such as
// "--=x".
constexpr std::array<OptionInfo, 35> kOptions{{
    {'b', "binding", true, Id::Binding},
    {'d', "direction", true, Id::Direction},
    {'g', "gutter", true, Id::Gutter},
    {'f', "format", true, Id::Format},
    {'p', "prefix", true, Id::Prefix},
    {'z', "digits", true, Id::Digits},
    {'j', "jobs", true, Id::Jobs},
    {'\0', "pad", true, Id::Pad},
    {'\0', "duplex", true, Id::Duplex},
    {'\0', "sides", true, Id::Sides},
    {'\0', "reverse-backs", false, Id::ReverseBacks},
    {'\0', "pdf", true, Id::Pdf},
    {'\0', "dpi", true, Id::Dpi},
    {'\0', "paper", true, Id::Paper},
    {'\0', "scale", true, Id::Scale},
    {'\0', "margin", true, Id::Margin},
    {'\0', "marks", true, Id::Marks},
    {'\0', "bleed", true, Id::Bleed},
    {'\0', "print", false, Id::Print},
    {'\0', "printer", true, Id::Printer},
    {'\0', "copies", true, Id::Copies},
    {'\0', "printers", false, Id::Printers},
    {'\0', "signature", true, Id::Signature},
    {'\0', "signatures", true, Id::Signatures},
    {'\0', "collation-marks", false, Id::CollationMarks},
    {'\0', "creep", true, Id::Creep},
    {'\0', "wide", true, Id::Wide},
    {'\0', "dummy", false, Id::TestPrint},
    {'\0', "uniform-pages", false, Id::UniformPages},
    {'n', "list", false, Id::List},
    {'\0', "sort", true, Id::Sort},
    {'\0', "plan", false, Id::Plan},
    {'q', "quiet", false, Id::Quiet},
    {'h', "help", false, Id::Help},
    {'V', "version", false, Id::Version},
}};

// Looks up one letter, with upper and lower case distinct: v is not V. The pointer leads into
// kOptions, so it stays valid for the whole run.
const OptionInfo* findShort(char name)
{
    // Options without a letter hold '\0' there; the first test keeps those rows from ever
    // matching.
    for (const auto& option : kOptions)
        if (option.shortName != '\0' && option.shortName == name)
            return &option;
    return nullptr;
}

// Wants the whole name without its dashes. Shortened names are not accepted: "bind" does not find
// "binding".
const OptionInfo* findLong(std::string_view name)
{
    for (const auto& option : kOptions)
        if (option.longName == name)
            return &option;
    return nullptr;
}

// Finds the value that goes with a word in one of the tables below. The match is exact, case
// included, so "PNG" or "jpeg" finds nothing and apply reports the accepted words.
template <typename T, std::size_t N>
std::optional<T> pick(std::string_view value,
                      const std::array<std::pair<std::string_view, T>, N>& table)
{
    for (const auto& [name, choice] : table)
        if (name == value)
            return choice;
    return std::nullopt;
}

// The words in this table and the ones after it are written out again in the messages of apply and
// in helpText, so a new row needs a change in all three places.
constexpr std::array<std::pair<std::string_view, Binding>, 4> kBindings{{
    {"saddle", Binding::Saddle},
    {"side", Binding::Side},
    {"pouch", Binding::Pouch},
    {"four-panel", Binding::FourPanel},
}};
constexpr std::array<std::pair<std::string_view, Direction>, 2> kDirections{{
    {"right", Direction::Right},
    {"left", Direction::Left},
}};
constexpr std::array<std::pair<std::string_view, PageOrder>, 2> kPageOrders{{
    {"name", PageOrder::Name},
    {"natural", PageOrder::Natural},
}};
constexpr std::array<std::pair<std::string_view, Padding>, 3> kPaddings{{
    {"none", Padding::None},
    {"end", Padding::End},
    {"before-back", Padding::BeforeBack},
}};
constexpr std::array<std::pair<std::string_view, Duplex>, 3> kDuplexes{{
    {"none", Duplex::None},
    {"short", Duplex::ShortEdge},
    {"long", Duplex::LongEdge},
}};
constexpr std::array<std::pair<std::string_view, Sides>, 3> kSides{{
    {"all", Sides::All},
    {"fronts", Sides::Fronts},
    {"backs", Sides::Backs},
}};
constexpr std::array<std::pair<std::string_view, WidePages>, 2> kWidePages{{
    {"split", WidePages::Split},
    {"keep", WidePages::Keep},
}};
// These words are also what extensionText returns for the same formats; keep the two alike.
constexpr std::array<std::pair<std::string_view, Format>, 4> kFormats{{
    {"png", Format::Png},
    {"jpg", Format::Jpeg},
    {"bmp", Format::Bmp},
    {"tiff", Format::Tiff},
}};

constexpr std::array<std::pair<std::string_view, PdfScale>, 2> kScales{{
    {"none", PdfScale::None},
    {"fit", PdfScale::Fit},
}};

/// Marks named one or more times in a comma-separated list: trim, fold.
std::optional<PdfMarks> readMarks(std::string_view text)
{
    PdfMarks marks;
    // The test is <= so that an empty piece is still looked at. For "trim," start becomes 5, the
    // size of the text, the piece is empty and the list is refused; an empty text is refused in
    // the same way. For "trim,fold" start goes 0, 5, 10 and the loop ends.
    for (std::size_t start = 0; start <= text.size();) {
        // Without a further comma find gives npos, which min turns into the end of the text, so
        // the last piece needs no case of its own.
        const auto comma = std::min(text.find(',', start), text.size());
        const auto name = text.substr(start, comma - start);
        if (name == "trim")
            marks.trim = true;
        else if (name == "fold")
            marks.fold = true;
        else
            return std::nullopt;
        start = comma + 1;
    }
    return marks;
}

// Lets readThickness and readPaper accept units and paper names in any case.
std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    // The letter is taken as unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes outside ASCII.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

/// A length in millimetres written as digits with at most one decimal point between them.
std::optional<double> readMillimetres(std::string_view text)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // A digit is required at both ends, so "5." and ".5" are refused, and so are signs, exponents,
    // spaces and words such as "inf" that strtod would take. The result is therefore never
    // negative, which is why callers test only an upper limit for margins, bleeds and thicknesses.
    if (text.empty() || !isDigit(text.front()) || !isDigit(text.back()) ||
        std::count(text.begin(), text.end(), '.') > 1 ||
        !std::all_of(text.begin(), text.end(), [&](char c) { return isDigit(c) || c == '.'; }))
        return std::nullopt;
    // strtod needs a terminated text and a string_view need not have one, hence the copy.
    return std::strtod(std::string(text).c_str(), nullptr);
}

/// The most sheets a signature may have, and the thickest sheet: far past any paper.
constexpr int kMaxSignatureSheets = 100000;
// The two limits are for the two units of --creep and are not conversions of each other: the
// resolution that links them may come later on the command line. The message for --creep in apply
// spells both numbers out, so change them together.
constexpr double kMaxCreepMillimetres = 10;
constexpr double kMaxCreepPixels = 1000;

/// Sheet counts written as whole numbers from 1 between commas: "6,5,5,6".
std::optional<std::vector<std::size_t>> readSheetCounts(std::string_view text)
{
    std::vector<std::size_t> counts;
    // The loop ends only through a return: at the first bad count, or after the piece that has no
    // comma behind it. "6,5,5,6" gives four counts.
    for (std::size_t start = 0;;) {
        const auto comma = text.find(',', start);
        // At the last piece comma is npos, so comma - start is a huge length, which substr cuts to
        // what is left. After a trailing comma start equals the size of the text, which substr
        // still allows, and the piece is empty.
        const auto count = tryReadInt(text.substr(start, comma - start));
        // The lower limit has to be tested before the cast to std::size_t, where a negative count
        // would become an enormous one.
        if (!count || *count < 1 || *count > kMaxSignatureSheets)
            return std::nullopt;
        counts.push_back(std::size_t(*count));
        if (comma == std::string_view::npos)
            return counts;
        start = comma + 1;
    }
}

/// A sheet thickness: a length in millimetres ("0.1mm") or in pixels ("3px").
struct Thickness {
    double amount = 0;
    // Tells the unit of amount. The number is not converted here, because the resolution may not
    // be known yet; creepPixels does that later.
    bool millimetres = false;
};

// Splits off the two letters of the unit and reads the rest: "0.1mm" gives 0.1 with millimetres
// true, "3PX" gives 3 with it false. A bare number has no unit and is refused, as is "3 px", whose
// number would end in a space. Zero is accepted and means no creep to the checks further down.
std::optional<Thickness> readThickness(std::string_view text)
{
    const std::string lower = lowerCase(text);
    const bool millimetres = lower.ends_with("mm");
    if (!millimetres && !lower.ends_with("px"))
        return std::nullopt;
    const auto amount = readMillimetres(std::string_view(lower).substr(0, lower.size() - 2));
    if (!amount || *amount > (millimetres ? kMaxCreepMillimetres : kMaxCreepPixels))
        return std::nullopt;
    return Thickness{*amount, millimetres};
}

/// A paper and the name it is told by.
struct PaperChoice {
    Paper size;
    // Used in the message about a margin that leaves no paper: the spelling of kPapers for a named
    // paper, or the typed size in lower case.
    std::string name;
};

/// A paper by its name in any case (A4, letter) or as WIDTHxHEIGHTmm (210x297mm).
std::optional<PaperChoice> readPaper(std::string_view text)
{
    const std::string lower = lowerCase(text);
    // Names are tried first, with both sides in lower case, so "a4" finds A4 and is told in the
    // spelling of the table.
    for (const auto& paper : kPapers)
        if (lowerCase(paper.name) == lower)
            return PaperChoice{paper.size, std::string(paper.name)};
    if (!lower.ends_with("mm"))
        return std::nullopt;
    // For "210x297mm" the body is "210x297" and the x stands at 3, giving 210 and 297. The unit
    // may appear only once, at the end: in "210mmx297mm" the width would read "210mm" and fail. A
    // second x fails in the same way as part of the height.
    const std::string_view body = std::string_view(lower).substr(0, lower.size() - 2);
    const auto times = body.find('x');
    if (times == std::string_view::npos)
        return std::nullopt;
    const auto width = readMillimetres(body.substr(0, times));
    const auto height = readMillimetres(body.substr(times + 1));
    if (!width || !height)
        return std::nullopt;
    // Only the form has been checked so far. Whether the sides are of a usable length is asked in
    // apply, which has a message of its own for that.
    return PaperChoice{{*width, *height}, lower};
}

/// Millimetres to a hundredth, without trailing zeros: "1.06", "5080".
std::string millimetresText(double millimetres)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", millimetres);
    std::string shown = text;
    // Two decimals are always printed, so the trimming of zeros stops at the point at the latest
    // and cannot reach those of the whole part: 5080 becomes "5080.00", then "5080.", then "5080".
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.ends_with('.'))
        shown.pop_back();
    return shown;
}

/// Points in millimetres, to a hundredth, without trailing zeros.
std::string millimetresOf(double points)
{
    // A point is 1/72 inch and an inch is 25.4 mm: 3 points are 1.0583 mm, shown as "1.06".
    return millimetresText(points * 25.4 / 72);
}

/// Applies one option; returns a usage error or an empty text.
std::string apply(Options& options, const OptionInfo& option, std::string_view value)
{
    // Messages name the long form even when the option was given by its letter.
    const std::string name = "--" + std::string(option.longName);
    auto number = [&]() { return tryReadInt(value); };
    auto bad = [&](const std::string& expected) {
        return "invalid value '" + std::string(value) + "' for " + name + ": " + expected;
    };
    // Each case reads and checks its value before it stores anything, so a refused value leaves
    // the options as they were. An option given twice keeps the later value. There is no default
    // case: an Id added without one would fall through to the empty return and be accepted without
    // effect.
    switch (option.id) {
    case Id::Binding:
        if (const auto b = pick(value, kBindings))
            options.binding = *b;
        else
            return bad("saddle, side, pouch or four-panel");
        break;
    case Id::Direction:
        if (const auto d = pick(value, kDirections))
            options.direction = *d;
        else
            return bad("right or left");
        break;
    case Id::Format:
        if (const auto f = pick(value, kFormats))
            options.format = *f;
        else
            return bad("png, jpg, bmp or tiff");
        break;
    case Id::Gutter:
        // Negative numbers are let through on purpose of the option itself: they make the two
        // pages overlap. bookChoiceError refuses them together with creep.
        if (const auto n = number())
            options.gutter = *n;
        else
            return bad("a whole number");
        break;
    case Id::Digits:
        if (const auto n = number(); n && *n <= kMaxDigits)
            options.digits = *n;
        else
            return bad("a whole number up to " + std::to_string(kMaxDigits));
        break;
    case Id::Jobs:
        if (const auto n = number(); n && *n >= 1 && *n <= kMaxJobs)
            options.jobs = unsigned(*n);
        else
            return bad("a whole number from 1 to " + std::to_string(kMaxJobs));
        break;
    case Id::Prefix:
        // An empty prefix passes and is the same as none.
        if (value.find('/') != std::string_view::npos)
            return bad("a file name prefix may not hold '/'");
        options.prefix = value;
        break;
    case Id::Sort:
        if (const auto o = pick(value, kPageOrders))
            options.pageOrder = *o;
        else
            return bad("name or natural");
        break;
    case Id::Pad:
        if (const auto p = pick(value, kPaddings))
            options.print.padding = *p;
        else
            return bad("none, end or before-back");
        break;
    case Id::Duplex:
        if (const auto d = pick(value, kDuplexes))
            options.print.duplex = *d;
        else
            return bad("none, short or long");
        break;
    case Id::Sides:
        if (const auto s = pick(value, kSides))
            options.print.sides = *s;
        else
            return bad("all, fronts or backs");
        break;
    case Id::ReverseBacks:
        options.print.reverseBacks = true;
        break;
    case Id::Pdf:
        options.pdf = std::filesystem::path(value);
        break;
    case Id::Dpi:
        // Stays an optional value, so that printChoiceError can tell a given resolution from the
        // default that dpiOf fills in.
        if (const auto n = number(); n && *n >= kMinPdfDpi && *n <= kMaxPdfDpi)
            options.dpi = *n;
        else
            return bad("a whole number from " + std::to_string(kMinPdfDpi) + " to " +
                       std::to_string(kMaxPdfDpi));
        break;
    case Id::Paper: {
        // Two messages for two kinds of mistake: a text that is no paper at all, and a readable
        // size outside the limits. The limits are held in points and shown in millimetres.
        const auto paper = readPaper(value);
        if (!paper)
            return bad("A3, A4, A5, B4, B5, Letter, Legal or WIDTHxHEIGHTmm such as 210x297mm");
        if (!paperWithinLimits(paper->size))
            return bad("a paper side from " + millimetresOf(kMinPdfPageSide) + " to " +
                       millimetresOf(kMaxPdfPageSide) + " mm");
        options.paper = paper->size;
        options.paperName = paper->name;
        break;
    }
    case Id::Scale:
        // The scale is optional too, so even --scale none counts as given and needs --pdf or
        // --print.
        if (const auto scale = pick(value, kScales))
            options.scale = *scale;
        else
            return bad("none or fit");
        break;
    case Id::Margin:
        if (const auto mm = readMillimetres(value); mm && *mm <= kMaxMargin)
            options.margin = *mm;
        else
            return bad("millimetres from 0 to " + millimetresText(kMaxMargin));
        break;
    case Id::Marks:
        if (const auto marks = readMarks(value))
            options.marks = *marks;
        else
            return bad("trim, fold or trim,fold");
        break;
    case Id::Bleed:
        if (const auto mm = readMillimetres(value); mm && *mm <= kMaxBleed)
            options.bleed = *mm;
        else
            return bad("millimetres from 0 to " + millimetresText(kMaxBleed));
        break;
    case Id::Print:
        options.toPrinter = true;
        break;
    case Id::Printer:
        if (value.empty())
            return bad("the name of a printer");
        // Naming a printer is enough to print; --print need not be given as well. The name must
        // not be empty, as it would be in --printer=.
        options.toPrinter = true;
        options.printer = value;
        break;
    case Id::Copies:
        if (const auto n = number(); n && *n >= 1 && *n <= kMaxCopies)
            options.copies = *n;
        else
            return bad("a whole number from 1 to " + std::to_string(kMaxCopies));
        break;
    case Id::Printers:
        options.listPrinters = true;
        break;
    case Id::Signature:
        // 0 stands for one signature of all the sheets, and is the value that bookChoiceError
        // treats as no choice made.
        if (const auto n = number(); n && *n >= 0 && *n <= kMaxSignatureSheets)
            options.book.sheetsPerSignature = std::size_t(*n);
        else
            return bad("a whole number of sheets from 0 (one signature) to " +
                       std::to_string(kMaxSignatureSheets));
        break;
    case Id::Signatures:
        if (const auto counts = readSheetCounts(value)) {
            // A second --signatures replaces the list of the first and does not add to it. The
            // text is kept beside the counts as it was typed.
            options.book.signatureSizes = *counts;
            options.signaturesText = value;
        } else {
            return bad("sheet counts from 1 to " + std::to_string(kMaxSignatureSheets) +
                       " between commas, such as 6,5,5,6");
        }
        break;
    case Id::CollationMarks:
        options.book.collationMarks = true;
        break;
    case Id::Creep:
        if (const auto thickness = readThickness(value)) {
            // Number and unit are stored together and must be read together: 3 means three pixels
            // or three millimetres depending on the flag. creepPixels is the way to get a length
            // in one unit.
            options.creep = thickness->amount;
            options.creepInMillimetres = thickness->millimetres;
        } else {
            return bad("the thickness of a sheet such as 0.1mm or 3px, at most 10mm or 1000px");
        }
        break;
    case Id::Wide:
        if (const auto w = pick(value, kWidePages)) {
            options.book.wide = *w;
            // Records that the choice was made, even when it names the default, which the value of
            // wide alone could not show.
            options.wideGiven = true;
        } else {
            return bad("split or keep");
        }
        break;
    case Id::List:
        options.listOnly = true;
        break;
    case Id::Plan:
        options.planOnly = true;
        break;
    case Id::TestPrint:
        options.testPrint = true;
        break;
    case Id::UniformPages:
        options.uniformPages = true;
        break;
    case Id::Quiet:
        options.quiet = true;
        break;
    case Id::Help:
        options.help = true;
        break;
    case Id::Version:
        options.version = true;
        break;
    }
    return {};
}

/// Why the choices of signatures and creep do not go together, or nothing when they do.
std::string bookChoiceError(const Options& options)
{
    // Returns the first conflict found. Zero counts as not given here: --signature 0 may stand
    // beside --signatures, and --signature 0 or a creep of 0 passes with any binding.
    const BookOptions& book = options.book;
    if (book.sheetsPerSignature != 0 && !book.signatureSizes.empty())
        return "--signature and --signatures cannot be given together";
    if (options.binding != Binding::Saddle) {
        const std::string why = ": only saddle stitch nests its sheets";
        if (book.sheetsPerSignature != 0)
            return "--signature needs saddle stitch" + why;
        if (!book.signatureSizes.empty())
            return "--signatures needs saddle stitch" + why;
        if (options.creep > 0)
            return "--creep needs saddle stitch" + why;
        if (book.collationMarks)
            return "--collation-marks needs saddle stitch" + why;
    }
    // The test holds for a creep in either unit. With --gutter -4 and --creep 3px the pages would
    // overlap already before the creep moves them further toward the fold.
    if (options.creep > 0 && options.gutter < 0)
        return "--creep needs a gutter of 0 or more: the pages already overlap at the fold";
    return {};
}

/// Why the printing choices do not go together, or nothing when they do.
std::string printChoiceError(const Options& options)
{
    // Expects the options as they stand after the whole command line. The first conflict is the
    // one reported, and some later tests rely on earlier ones having returned, so their order
    // matters.
    const PrintOptions& print = options.print;
    if (!printedOnBothSides(options.binding)) {
        const std::string why = ": pouch binding and the four-panel layout print one side of a "
                                "sheet";
        if (print.duplex != Duplex::None)
            return "--duplex needs saddle or side stitch" + why;
        if (print.sides != Sides::All)
            return "--sides needs saddle or side stitch" + why;
    }
    // Covers the default as well: --reverse-backs alone fails because sides is then All, not
    // Backs.
    if (print.reverseBacks && print.sides != Sides::Backs)
        return "--reverse-backs needs --sides backs";
    if (options.listOnly && options.planOnly)
        return "--list and --plan cannot be given together";
    if (options.toPrinter && options.pdf)
        return "--print and --pdf cannot be given together";
    if (options.toPrinter && (options.listOnly || options.planOnly))
        return std::string("--print and ") + (options.listOnly ? "--list" : "--plan") +
               " cannot be given together";
    // Comes before the tests on --dpi and the rest of the page options, so a creep that does not
    // suit the binding is reported first.
    if (const auto error = bookChoiceError(options); !error.empty())
        return error;
    // True when the result is made of PDF pages, whether kept in a file or sent to a printer.
    // Resolution, paper, scale, marks and bleed mean something only then.
    const bool pages = options.pdf || options.toPrinter;
    // A creep in millimetres is the one other use of the resolution, as creepPixels needs it, so
    // --dpi is allowed with it even when spread files are written. With a creep in pixels the
    // message says that the unit is what is missing.
    if (!pages && options.dpi && !options.creepInMillimetres)
        return options.creep > 0 ? "--dpi needs --pdf, --print or a --creep in mm, not in px"
                                 : "--dpi needs --pdf or --print";
    if (!pages && options.paper)
        return "--paper needs --pdf or --print";
    if (!options.toPrinter && options.copies)
        return "--copies needs --print";
    if (!pages && options.scale)
        return "--scale needs --pdf or --print";
    if (options.scale == PdfScale::Fit && !options.paper)
        return "--scale fit needs --paper";
    // An unset scale also differs from Fit, so a margin without any --scale is refused here. Past
    // this test a margin implies Fit, and the test before it then implies a paper.
    if (options.margin && options.scale != PdfScale::Fit)
        return "--margin needs --scale fit";
    // The margin is taken from both edges, so the shorter side decides. On a 210x297mm paper a
    // margin of 105 takes 2 x 105 = 210 and leaves nothing, hence >=, while 104.5 would leave 1
    // mm.
    if (options.margin && options.paper &&
        2 * *options.margin >= std::min(options.paper->width, options.paper->height))
        return "invalid value '" + millimetresText(*options.margin) +
               "' for --margin: it leaves none of the paper " + options.paperName;
    if (!pages && (options.marks.trim || options.marks.fold))
        return "--marks needs --pdf or --print";
    if (!pages && options.bleed)
        return "--bleed needs --pdf or --print";
    return {};
}

} // namespace

// Reads the words after the program name and stops at the first error. On an error the options
// hold whatever was applied before it, so callers must look at error first. Unknown options and
// bad values are reported before conflicts between options, and those before a wrong number of
// operands.
ParseResult parseOptions(int argc, const char* const* argv)
{
    ParseResult result;
    std::vector<std::string_view> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" counts as an operand, and so does everything after "--", which is how a
        // folder whose name starts with a dash can be given.
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionInfo* option = nullptr;
        // Kept apart from an empty text: "--prefix=" gives an empty value, while "--prefix" gives
        // none and takes the next word.
        std::optional<std::string_view> value;
        if (arg.starts_with("--")) {
            const auto body = arg.substr(2);
            const auto equals = body.find('=');
            // Only the first = divides name from value, so the value may hold more of them.
            // Without one, equals is npos and substr takes the whole body.
            option = findLong(body.substr(0, equals));
            if (!option) {
                result.error = "unknown option '" + std::string(arg) + "'";
                return result;
            }
            if (equals != std::string_view::npos) {
                if (!option->takesValue) {
                    result.error =
                        "option '--" + std::string(option->longName) + "' takes no value";
                    return result;
                }
                value = body.substr(equals + 1);
            }
        } else {
            // Short flags may be grouped (-nq); a short option with a value takes the rest of
            // the word (-g12) or the next word.
            for (std::size_t c = 1; c < arg.size(); ++c) {
                option = findShort(arg[c]);
                if (!option) {
                    result.error = "unknown option '-" + std::string(1, arg[c]) + "'";
                    return result;
                }
                if (option->takesValue) {
                    if (c + 1 < arg.size())
                        value = arg.substr(c + 1);
                    // What follows a letter that takes a value is that value and not more flags:
                    // "-ng12" applies n, then gives g the value "12". If the letter ends the word,
                    // value stays unset and the next word is used.
                    break;
                }
                // Each flag but the last is applied here; the last is left to the call after the
                // branches, which long options share. In "-nq", n is applied here and q below, so
                // neither is applied twice.
                if (c + 1 < arg.size())
                    result.error = apply(result.options, *option, {});
            }
        }
        if (option->takesValue && !value) {
            if (i + 1 >= argc) {
                result.error = "option '--" + std::string(option->longName) + "' needs a value";
                return result;
            }
            // The next word is taken whatever it starts with, so "-g -4" sets a gutter of -4.
            // Moving i on keeps the loop from reading that word again as an option.
            value = argv[++i];
        }
        if (const auto error = apply(result.options, *option, value.value_or(""));
            !error.empty() || !result.error.empty()) {
            result.error = error.empty() ? result.error : error;
            return result;
        }
    }
    // Help and version skip the checks below, so they work without operands and beside options
    // that conflict. Words that could not be read have still been reported by now.
    if (result.options.help || result.options.version)
        return result;
    // Listing the printers takes no folder and returns before the choices are compared, so
    // printing options beside it are accepted without being checked against each other.
    if (result.options.listPrinters) {
        if (!operands.empty())
            result.error = "--printers lists the printers: give no SOURCE";
        return result;
    }
    result.error = printChoiceError(result.options);
    if (!result.error.empty())
        return result;
    // The PDF takes the place of DEST, so exactly one operand is left. The message depends on
    // whether SOURCE is missing or there is something too many.
    if (result.options.pdf && operands.size() != 1) {
        result.error = operands.empty() ? "expected SOURCE"
                                        : "--pdf FILE takes the place of DEST: give SOURCE alone";
        return result;
    }
    if (result.options.toPrinter && operands.size() != 1) {
        result.error = operands.empty()
                           ? "expected SOURCE"
                           : "--print sends the booklet to a printer in place of DEST: give "
                             "SOURCE alone";
        return result;
    }
    const bool writesNothing = result.options.listOnly || result.options.planOnly;
    // The least number of operands; the most is always 2. With --list or --plan a DEST may be
    // given but need not be, while --pdf and --print have already been held to exactly one above.
    // A plain run with SOURCE alone has 1 where 2 are wanted and fails.
    const std::size_t wanted =
        writesNothing || result.options.pdf || result.options.toPrinter ? 1 : 2;
    if (operands.size() < wanted || operands.size() > 2) {
        result.error = writesNothing ? "expected SOURCE [DEST]" : "expected SOURCE DEST";
        return result;
    }
    // There is at least one operand here, because wanted is never below 1.
    result.options.source = operands[0];
    if (operands.size() == 2)
        result.options.destination = operands[1];
    return result;
}

// The resolution to work with: the one given, or else the default of PdfSettings. Use this where a
// number is needed, and options.dpi where it matters whether --dpi was given.
int dpiOf(const Options& options)
{
    return options.dpi.value_or(PdfSettings{}.dpi);
}

double creepPixels(const Options& options)
{
    constexpr double kMillimetresPerInch = 25.4;
    return options.creepInMillimetres ? options.creep * dpiOf(options) / kMillimetresPerInch
                                      : options.creep;
}

// The file name ending without its dot. Jpeg gives "jpg", the word --format accepts, and not
// "jpeg".
std::string extensionText(Format format)
{
    switch (format) {
    case Format::Png:
        return "png";
    case Format::Jpeg:
        return "jpg";
    case Format::Bmp:
        return "bmp";
    case Format::Tiff:
        return "tiff";
    }
    // Reached only by a value that is none of the four formats; the empty text then stands for no
    // known ending.
    return {};
}

// Written out by hand: option names, defaults and limits are not drawn from kOptions or the
// constants. A change to a row there, to a limit such as kMaxDigits or kMaxCopies, or to the
// default resolution must be repeated here. The raw string keeps line breaks and spaces as they
// stand, and its help delimiter lets the text hold quotes and brackets freely.
std::string helpText()
{
    return R"help(Usage: vornel-impose [OPTIONS] SOURCE DEST
       vornel-impose [OPTIONS] --pdf FILE SOURCE
       vornel-impose [OPTIONS] --print [--printer NAME] SOURCE
       vornel-impose --printers
Turn the page images of SOURCE (.png .jpg .bmp .tif .tiff, sorted by name) into
imposed spreads in DEST: two pages side by side with the gutter between them, in
the order that printing, folding or stacking the sheets gives the booklet. With
--pdf, write them as the pages of one PDF for printing instead; with --print, send
that PDF straight to a printer through CUPS.

  -b, --binding TYPE    saddle (default), side, pouch or four-panel
  -d, --direction DIR   right (default: first page of a spread on the left) or left
  -g, --gutter N        pixels between the two pages (default 0; negative overlaps)
  -f, --format FMT      png (default), jpg, bmp or tiff
  -p, --prefix TEXT     fixed start of every output name (default none)
  -z, --digits N        zero-pad spread numbers to N digits (at most 64)
  -j, --jobs N          threads the run works on (default, and at most: the
                        processors the process may use)
      --sort ORDER      the page order: name (default: digits compare as characters,
                        so p10 comes before p2; the run says where that happens) or
                        natural (numbers in names compare as numbers: p2 before p10)
      --pad WHERE       make up a page count that does not fill the last sheet with
                        blank pages: none (default: refuse it), end, or before-back
                        (before the last page, so the back cover stays last)
      --duplex EDGE     how the printer turns a sheet: none (default), short, or long
                        (every back is turned 180 degrees); saddle and side stitch; with
                        --print, none prints both sides over the short edge
      --sides WHICH     all (default), fronts or backs: one side at a time, for printers
                        without duplex; saddle and side stitch
      --reverse-backs   write the backs in reverse order (only with --sides backs)
      --pdf FILE        write one PDF in place of the spread files, a page per sheet
                        side: JPEG pages as they are, other pages without loss; asks
                        viewers not to scale it when printing; the output name and
                        format options (-f, -p, -z) do not apply
      --dpi N           the pages' resolution in the PDF (--pdf or --print), and of a
                        --creep in mm, 1 to 10000 (default 300): a spread N pixels wide
                        is one inch wide
      --paper SIZE      put every sheet side of the PDF on this paper, centred, on its
                        side for a spread wider than tall, scaled down where it does not
                        fit: A3, A4, A5, B4, B5 (JIS), Letter, Legal or WIDTHxHEIGHTmm
                        (such as 210x297mm); without it a page is the spread's size;
                        with --pdf or --print
      --scale HOW       none (default: at --dpi, scaled down only where it does not fit)
                        or fit: every sheet side as large as the paper allows, up or
                        down, ratio kept, centred; fit needs --paper
      --margin MM       with --scale fit, millimetres of paper left blank on every edge
                        (default 0)
      --marks WHICH     trim, fold or trim,fold: thin marks in the paper's margin, trim
                        marks at the corners of the trimmed pages, a dashed fold mark
                        above and below the spine; never over a page (--pdf or --print)
      --bleed MM        the pages were drawn with MM millimetres beyond their trim on
                        every outer edge (none at the spine), at their size at --dpi:
                        the trim marks and the PDF's TrimBox lie that far inside them,
                        its BleedBox at their edges (--pdf or --print)
      --print           send the PDF to CUPS's default printer in place of writing files,
                        at its size (print-scaling=none) on the paper of --paper, both
                        sides as --duplex says; a printer that prints one side gets the
                        fronts, then the backs as a second job (with stdin a terminal,
                        once Enter is pressed); nothing is written to any folder
      --printer NAME    print on the printer NAME (implies --print)
      --copies N        collated copies of the booklet, 1 to 9999 (default 1; --print)
      --printers        list the printers CUPS offers, one a line: name<TAB>yes or no
                        (prints both sides)<TAB>default paper or -<TAB>default (the
                        default printer only)
      --signature N     saddle stitch in signatures of at most N sheets, each nested and
                        folded on its own, as equal as they can be, the larger first
                        (default 0: one signature of every sheet)
      --signatures LIST the sheets of each signature in turn, such as 6,5,5,6; their pages
                        must be the book's (with --pad, blank pages fill them up)
      --collation-marks a short bar on the spine of each signature's outermost sheet, one
                        bar lower for each signature, a staircase once stacked in order
      --creep T         the thickness of a sheet, such as 0.1mm (at --dpi) or 3px: the
                        i-th sheet of a signature from the outside has its pages moved
                        i x T toward the fold; what crosses the fold is cut there
      --wide HOW        split: a page 1.5 times as wide as the usual page or more is a
                        two-page picture, placed as its halves facing each other (a blank
                        page before it where needed; a wide cover stays whole); keep
                        (default): placed as any other page
      --dummy           a test print: in place of each page a numbered placeholder of its
                        size (reading number or 白紙, sheet and 表/裏, an arrow up and one
                        in the reading direction); print it on scrap paper to check the
                        duplex setting before spending ink
      --uniform-pages   make every page the booklet's usual size (that of most pages):
                        a page of another size is scaled to fit inside it, ratio kept,
                        centred on white; pages of the usual size stay as they are
  -n, --list            print "name<TAB>left page<TAB>right page" per spread, "-" for a
                        blank page, "NAME (left half)" for half a picture; write nothing
      --plan            print the whole plan as JSON; write nothing
  -q, --quiet           no progress bar, no summary
  -h, --help            show this help
  -V, --version         show the version

Whole numbers may be written in decimal or in hexadecimal after $, x or 0x ($10 is 16).
Saddle and side stitch need a multiple of 4 pages (or --pad) and name spreads 1a, 1b,
2a... (a: the front of a sheet, b: its back); pouch binding and the four-panel layout
need a multiple of 2 (or --pad) and name them 1, 2, 3...

Exit status: 0 success, 1 a failed check, spread or print, 2 a usage error.
)help";
}

} // namespace cli
