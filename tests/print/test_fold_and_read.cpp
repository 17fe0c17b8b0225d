// The fold-and-read simulator on plans written by hand: booklets known to be right read in
// order however they are printed, and faulty ones read wrong, each in its own way.

#include "FoldAndRead.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vornel;
using namespace vornel::proof;

/// A sheet side by hand: page numbers from 1 (0 for a blank page) and the turn of the image.
struct Image {
    int left = 0;
    int right = 0;
    // In degrees. A half turn also swaps the two places: {7, 2, 180} shows 2 on the left and 7 on
    // the right, both upside down.
    int rotation = 0;
};

// Slots count pages from 0, so page 1 becomes slot 0. A blank therefore has to be an empty slot
// and cannot be the number 0.
PageSlot slot(int number)
{
    return number == 0 ? PageSlot{} : PageSlot{static_cast<std::size_t>(number - 1)};
}

// Sheets of the other bindings are printed on one side, so each of their images is a sheet of its
// own. The labels, the printers tried and the turning of backs all depend on this.
bool twoSided(Binding binding)
{
    return binding == Binding::Saddle || binding == Binding::Side;
}

/// Images labelled as a plan labels them: fronts and backs in turn, or one side a sheet.
std::vector<SheetSide> labelled(const std::vector<Image>& images, Binding binding)
{
    std::vector<SheetSide> sides;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Image& image = images[i];
        // Starts with the one-sided label, where the image's number is the sheet's number.
        // Two-sided bindings replace it below: images 0 and 1 become the front and back of sheet
        // 1, images 2 and 3 those of sheet 2.
        SheetSide side{i + 1, Side::Single, slot(image.left), slot(image.right), image.rotation};
        if (twoSided(binding)) {
            side.sheet = i / 2 + 1;
            side.side = i % 2 == 0 ? Side::Front : Side::Back;
        }
        sides.push_back(side);
    }
    return sides;
}

/// The jobs that print sides on printer: the fronts and the backs apart for one side at a time,
/// the backs in reverse when reversed says so.
std::vector<std::vector<SheetSide>> jobsFor(const std::vector<SheetSide>& sides,
                                            const Printer& printer, bool reversed)
{
    if (printer.feed != Feed::FrontsThenBacks)
        return {sides};
    std::vector<SheetSide> fronts;
    std::vector<SheetSide> backs;
    // The side label picks the list, and each list keeps the order the sides came in. Anything not
    // labelled as a back goes with the fronts.
    for (const SheetSide& side : sides)
        (side.side == Side::Back ? backs : fronts).push_back(side);
    // Only the order of the files changes, not their labels: with two sheets, the back of sheet 2
    // is sent first. The flag is separate from printer.restack so that a test can send the backs
    // in the wrong order for the printer.
    if (reversed)
        std::ranges::reverse(backs);
    return {fronts, backs};
}

// ---- booklets known to be right --------------------------------------------------------------

struct KnownBooklet {
    const char* name;
    Binding binding;
    Direction direction;
    std::vector<Image> images;
};

// Each booklet has 8 pages, on two sheets printed on both sides or four printed on one. Saddle
// sheets are nested, so the two pages of a side add up to 9, as 1 and 8 or 7 and 2. Side-stitched
// sheets lie one after another, so the first holds pages 1 to 4 and the second 5 to 8. Changing
// the direction swaps left and right in each image.
const std::vector<KnownBooklet> kKnownBooklets = {
    {"SaddleRight", Binding::Saddle, Direction::Right, {{1, 8}, {7, 2}, {3, 6}, {5, 4}}},
    {"SaddleLeft", Binding::Saddle, Direction::Left, {{8, 1}, {2, 7}, {6, 3}, {4, 5}}},
    {"SideRight", Binding::Side, Direction::Right, {{1, 4}, {3, 2}, {5, 8}, {7, 6}}},
    {"SideLeft", Binding::Side, Direction::Left, {{4, 1}, {2, 3}, {8, 5}, {6, 7}}},
    {"PouchRight", Binding::Pouch, Direction::Right, {{2, 1}, {4, 3}, {6, 5}, {8, 7}}},
    {"PouchLeft", Binding::Pouch, Direction::Left, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
    {"FourPanelRight", Binding::FourPanel, Direction::Right, {{2, 1}, {4, 3}, {6, 5}, {8, 7}}},
    {"FourPanelLeft", Binding::FourPanel, Direction::Left, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
};

struct KnownCase {
    KnownBooklet booklet;
    Printer printer;
};

/// Every known booklet on every printer its binding can use: one-sided bindings one side a
/// sheet; two-sided ones in duplex or one side at a time, over either edge, on both kinds of
/// stack.
std::vector<KnownCase> knownCases()
{
    // The four one-sided booklets give one case each. The four two-sided ones give six each, two
    // edges by three ways of feeding, which makes 28 in all.
    std::vector<KnownCase> cases;
    for (const KnownBooklet& booklet : kKnownBooklets) {
        if (!twoSided(booklet.binding)) {
            // One fixed edge and stack order is enough, since no sheet is turned over. More would
            // also repeat a test name, as caseName gives one-sided cases the booklet's name alone.
            cases.push_back({booklet, {Feed::OneSided, Edge::Short, Restack::SameOrder}});
            continue;
        }
        for (Edge edge : {Edge::Short, Edge::Long}) {
            cases.push_back({booklet, {Feed::Duplex, edge, Restack::SameOrder}});
            for (Restack restack : {Restack::SameOrder, Restack::Reversed})
                cases.push_back({booklet, {Feed::FrontsThenBacks, edge, restack}});
        }
    }
    return cases;
}

// Names must differ between cases, so the edge, the feed and the stack order are added where they
// vary, as in SaddleLeftLongEdgeBacksReversed.
std::string caseName(const testing::TestParamInfo<KnownCase>& info)
{
    const Printer& printer = info.param.printer;
    std::string name = info.param.booklet.name;
    if (printer.feed == Feed::OneSided)
        return name;
    name += printer.edge == Edge::Short ? "ShortEdge" : "LongEdge";
    if (printer.feed == Feed::Duplex)
        return name + "Duplex";
    return name + (printer.restack == Restack::SameOrder ? "BacksSameOrder" : "BacksReversed");
}

class KnownBooklets : public testing::TestWithParam<KnownCase> {};

TEST_P(KnownBooklets, ReadInOrderUpright)
{
    const KnownBooklet& booklet = GetParam().booklet;
    const Printer& printer = GetParam().printer;
    // What a plan for a long-edge printer does: every back turned half a turn.
    std::vector<Image> images = booklet.images;
    for (std::size_t i = 1; i < images.size(); i += 2) {
        // Without the half turn, a sheet flipped over its long edge would show its back upside
        // down. The binding is checked because the odd images of a one-sided booklet are sheets,
        // not backs.
        if (twoSided(booklet.binding) && printer.edge == Edge::Long)
            images[i].rotation = 180;
    }
    const auto sides = labelled(images, booklet.binding);
    // The backs are sent in reverse exactly when the printer's stack comes back reversed, so that
    // each back meets its own front.
    const bool reversed = printer.restack == Restack::Reversed;

    const PrintedSheets printed = print(jobsFor(sides, printer, reversed), printer);
    const auto reading = foldAndRead(printed.sheets, booklet.binding, booklet.direction);

    EXPECT_EQ(describe(reading), "1 2 3 4 5 6 7 8");
    EXPECT_EQ(printed.misprints, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Simulator, KnownBooklets, testing::ValuesIn(knownCases()), caseName);

// ---- faulty booklets --------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    Binding binding;
    Direction direction;
    Printer printer;
    // How the backs are sent, whatever the printer's restack expects. A difference between the two
    // is itself a fault to test.
    bool backsReversed;
    std::vector<Image> images;
    /// What the booklet should read, as describe() gives it.
    const char* intended;
    /// What the reader sees instead.
    const char* seen;
    // True when a file lands somewhere other than its label says. Wrong pages under correct labels
    // leave the printer with nothing to report.
    bool misprinted;
};

// GoogleTest finds this overload through the type's namespace and calls it to print the parameter,
// so a failure shows the case's name instead of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr Printer kShortDuplex{Feed::Duplex, Edge::Short, Restack::SameOrder};
constexpr Printer kLongDuplex{Feed::Duplex, Edge::Long, Restack::SameOrder};
constexpr Printer kReversingPrinter{Feed::FrontsThenBacks, Edge::Short, Restack::Reversed};
constexpr Printer kOneSided{Feed::OneSided, Edge::Short, Restack::SameOrder};
constexpr const char* kEight = "1 2 3 4 5 6 7 8";

class FaultyBooklets : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultyBooklets, ReadWrong)
{
    const FaultCase& c = GetParam();
    const auto sides = labelled(c.images, c.binding);

    const PrintedSheets printed = print(jobsFor(sides, c.printer, c.backsReversed), c.printer);
    const auto reading = foldAndRead(printed.sheets, c.binding, c.direction);

    EXPECT_EQ(describe(reading), c.seen);
    // Guards the table itself: an entry whose seen text equals its intended text would show no
    // fault at all.
    EXPECT_NE(describe(reading), c.intended);
    EXPECT_EQ(printed.misprints.empty(), !c.misprinted);
}

// In BackTurnedForShortEdge the turned back has 7 where 2 belongs, so position 2 reads ~7 and
// position 7 reads ~2. In BacksNotReversedForReversingPrinter the back {5, 4} lands on sheet 1 and
// {7, 2} on sheet 2, giving 1 4 3 2 7 6 5 8. It is the one entry where files miss the places they
// are labelled for, so the one marked as misprinted.
INSTANTIATE_TEST_SUITE_P(Simulator, FaultyBooklets,
                         testing::Values(FaultCase{"TwoPagesSwapped",
                                                   Binding::Saddle,
                                                   Direction::Right,
                                                   kShortDuplex,
                                                   false,
                                                   {{8, 1}, {7, 2}, {3, 6}, {5, 4}},
                                                   kEight,
                                                   "8 2 3 4 5 6 7 1",
                                                   false},
                                         FaultCase{"BackTurnedForShortEdge",
                                                   Binding::Saddle,
                                                   Direction::Right,
                                                   kShortDuplex,
                                                   false,
                                                   {{1, 8}, {7, 2, 180}, {3, 6}, {5, 4}},
                                                   kEight,
                                                   "1 ~7 3 4 5 6 ~2 8",
                                                   false},
                                         FaultCase{"BacksNotTurnedForLongEdge",
                                                   Binding::Saddle,
                                                   Direction::Right,
                                                   kLongDuplex,
                                                   false,
                                                   {{1, 8}, {7, 2}, {3, 6}, {5, 4}},
                                                   kEight,
                                                   "1 ~7 3 ~5 ~4 6 ~2 8",
                                                   false},
                                         FaultCase{"FrontTurned",
                                                   Binding::Side,
                                                   Direction::Left,
                                                   kShortDuplex,
                                                   false,
                                                   {{4, 1}, {2, 3}, {8, 5, 180}, {6, 7}},
                                                   kEight,
                                                   "1 2 3 4 ~8 6 7 ~5",
                                                   false},
                                         // Six pages with a blank before the back cover, one of the
                                         // two blanks left out: the back cover is no longer last.
                                         FaultCase{"BlankMissingBeforeBackCover",
                                                   Binding::Saddle,
                                                   Direction::Right,
                                                   kShortDuplex,
                                                   false,
                                                   {{1, 0}, {6, 2}, {3, 0}, {5, 4}},
                                                   "1 2 3 4 5 - - 6",
                                                   "1 2 3 4 5 - 6 -",
                                                   false},
                                         FaultCase{"BacksNotReversedForReversingPrinter",
                                                   Binding::Saddle,
                                                   Direction::Right,
                                                   kReversingPrinter,
                                                   false,
                                                   {{1, 8}, {7, 2}, {3, 6}, {5, 4}},
                                                   kEight,
                                                   "1 4 3 2 7 6 5 8",
                                                   true},
                                         FaultCase{"ReadAgainstItsDirection",
                                                   Binding::Saddle,
                                                   Direction::Left,
                                                   kShortDuplex,
                                                   false,
                                                   {{1, 8}, {7, 2}, {3, 6}, {5, 4}},
                                                   kEight,
                                                   "8 7 6 5 4 3 2 1",
                                                   false},
                                         FaultCase{"SideStitchPlanNested",
                                                   Binding::Saddle,
                                                   Direction::Right,
                                                   kShortDuplex,
                                                   false,
                                                   {{1, 4}, {3, 2}, {5, 8}, {7, 6}},
                                                   kEight,
                                                   "1 2 5 6 7 8 3 4",
                                                   false},
                                         FaultCase{"PouchSheetsOutOfOrder",
                                                   Binding::Pouch,
                                                   Direction::Right,
                                                   kOneSided,
                                                   false,
                                                   {{4, 3}, {2, 1}},
                                                   "1 2 3 4",
                                                   "3 4 1 2",
                                                   false},
                                         FaultCase{"PouchPlanForTheOtherDirection",
                                                   Binding::Pouch,
                                                   Direction::Left,
                                                   kOneSided,
                                                   false,
                                                   {{2, 1}, {4, 3}},
                                                   "1 2 3 4",
                                                   "2 1 4 3",
                                                   false}),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- books of signatures -----------------------------------------------------------------------

/// A sheet side by hand for a book: page numbers from 1 (0 for a blank page), a half of a page
/// as 'L' or 'R' ('-' for a whole page), the signature it says, its creep and its mark.
struct BookImage {
    int left = 0;
    int right = 0;
    // What the sheet claims, which the simulator compares with the signature it is gathered into.
    std::size_t signature = 1;
    int shift = 0;
    char leftHalf = '-';
    char rightHalf = '-';
    // Empty for no mark; 0 is a real mark, the first step of the staircase.
    std::optional<std::size_t> mark{};
};

// Any character other than L or R counts as a whole page, the default '-' included.
Half halfOf(char half)
{
    return half == 'L' ? Half::Left : half == 'R' ? Half::Right : Half::Whole;
}

std::vector<SheetSide> bookSides(const std::vector<BookImage>& images)
{
    std::vector<SheetSide> sides;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const BookImage& image = images[i];
        // The values must follow the order of SheetSide's fields; the 0 after the slots is the
        // rotation. Sheets are numbered through the whole book, but the signature is copied from
        // the image, so a case can label a sheet for a signature it is not gathered into.
        sides.push_back({i / 2 + 1, i % 2 == 0 ? Side::Front : Side::Back, slot(image.left),
                         slot(image.right), 0, halfOf(image.leftHalf), halfOf(image.rightHalf),
                         image.signature, image.shift, image.mark});
    }
    return sides;
}

/// Each page's shift and the sheets folded around it: "0/0 3/1 ...".
std::string creepOf(const std::vector<SeenPage>& reading)
{
    std::string text;
    // An entry 3/1 is a page moved 3 pixels with one sheet folded around it. Showing both numbers
    // tells a wrong shift (0/1) from wrong nesting (0/2).
    for (const SeenPage& page : reading)
        text += (text.empty() ? "" : " ") + std::to_string(page.shift) + "/" +
                std::to_string(page.depth);
    return text;
}

struct BookCase {
    const char* name;
    Direction direction;
    // Sheets in each signature, in the order they are gathered. An empty list puts all sheets into
    // one signature, as the split-picture cases do.
    std::vector<std::size_t> signatures;
    std::vector<BookImage> images;
    const char* reading;
    const char* creep;
    std::vector<std::string> misbound;
    // One entry for each signature as bound, including one made of sheets left over, and empty
    // where the spine shows no mark.
    std::vector<std::optional<std::size_t>> spineMarks;
};

void PrintTo(const BookCase& c, std::ostream* out)
{
    *out << c.name;
}

/// Sixteen pages in two signatures of two sheets, bound on the right, 3 pixels of creep a
/// sheet, the marks of a staircase on the outermost fronts.
const std::vector<BookImage> kTwoSignatures = {
    {1, 8, 1, 0, '-', '-', 0},  {7, 2, 1, 0},   {3, 6, 1, 3},   {5, 4, 1, 3},
    {9, 16, 2, 0, '-', '-', 1}, {15, 10, 2, 0}, {11, 14, 2, 3}, {13, 12, 2, 3},
};
constexpr const char* kSixteen = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";
// In each signature, positions 1, 2, 7 and 8 are on the outer sheet and stay put, while 3 to 6 are
// on the inner sheet and move 3 pixels. The pattern starts again at the ninth page because each
// signature is folded on its own.
constexpr const char* kTwoSignaturesCreep =
    "0/0 0/0 3/1 3/1 3/1 3/1 0/0 0/0 0/0 0/0 3/1 3/1 3/1 3/1 0/0 0/0";

// Works on its own copy, so the shared list stays as it is for the other cases. The index counts
// images from 0, fronts even and backs odd, so 2 is the front of sheet 2. It must lie within the
// list, as the access is unchecked.
std::vector<BookImage> withChange(std::vector<BookImage> images, std::size_t index,
                                  const BookImage& image)
{
    images[index] = image;
    return images;
}

class Books : public testing::TestWithParam<BookCase> {};

TEST_P(Books, ReadAsTheirSheetsWereGatheredFoldedAndStacked)
{
    const BookCase& c = GetParam();
    // Over the short edge the backs need no half turn, which fits the rotation of 0 that bookSides
    // gives each side.
    const PrintedSheets printed = printDuplex(bookSides(c.images), Edge::Short);
    const BoundBook book = bindAndRead(printed.sheets, Binding::Saddle, c.direction, c.signatures);

    EXPECT_EQ(describe(book.pages), c.reading);
    EXPECT_EQ(creepOf(book.pages), c.creep);
    EXPECT_EQ(book.misbound, c.misbound);
    EXPECT_EQ(book.spineMarks, c.spineMarks);
    EXPECT_EQ(printed.misprints, std::vector<std::string>{});
}

// Nested as one, sheet 3 lies inside two others but keeps its shift of 0, so its pages read 0/2.
// With sizes 2 and 1, sheet 4 is left over and bound as a third signature: its pages read 3/0 and
// its spine has no mark. In CreepFromTheWrongEnd only two fronts change, so pages 1 and 8 read 3/0
// and pages 3 and 6 read 0/1, while their backs stay right.
INSTANTIATE_TEST_SUITE_P(
    Simulator, Books,
    testing::Values(
        BookCase{"TwoSignatures",
                 Direction::Right,
                 {2, 2},
                 kTwoSignatures,
                 kSixteen,
                 kTwoSignaturesCreep,
                 {},
                 {0, 1}},
        // The same sheets nested as one: the second signature's pages land inside the first.
        BookCase{"TwoSignaturesNestedAsOne",
                 Direction::Right,
                 {4},
                 kTwoSignatures,
                 "1 2 3 4 9 10 11 12 13 14 15 16 5 6 7 8",
                 "0/0 0/0 3/1 3/1 0/2 0/2 3/3 3/3 3/3 3/3 0/2 0/2 3/1 3/1 0/0 0/0",
                 {"sheet 3 says signature 2 but is gathered into signature 1",
                  "sheet 4 says signature 2 but is gathered into signature 1"},
                 {0}},
        BookCase{"SignaturesThatLeaveASheetOver",
                 Direction::Right,
                 {2, 1},
                 kTwoSignatures,
                 "1 2 3 4 5 6 7 8 9 10 15 16 11 12 13 14",
                 "0/0 0/0 3/1 3/1 3/1 3/1 0/0 0/0 0/0 0/0 0/0 0/0 3/0 3/0 3/0 3/0",
                 {"signatures of 3 sheets for 4 sheets",
                  "sheet 4 says signature 2 but is gathered into signature 3"},
                 {0, 1, std::nullopt}},
        // Creep counted from the innermost sheet: the outer sheet moves, the inner one not.
        BookCase{
            "CreepFromTheWrongEnd",
            Direction::Right,
            {2, 2},
            withChange(withChange(kTwoSignatures, 0, {1, 8, 1, 3, '-', '-', 0}), 2, {3, 6, 1, 0}),
            kSixteen,
            "3/0 0/0 0/1 3/1 3/1 0/1 0/0 3/0 0/0 0/0 3/1 3/1 3/1 3/1 0/0 0/0",
            {},
            {0, 1}},
        // The mark printed on the back of the outermost sheet lies inside the signature.
        BookCase{
            "MarkInside",
            Direction::Right,
            {2, 2},
            withChange(withChange(kTwoSignatures, 4, {9, 16, 2}), 5, {15, 10, 2, 0, '-', '-', 1}),
            kSixteen,
            kTwoSignaturesCreep,
            {},
            {0, std::nullopt}},
        // Page 3 of eight is a two-page picture, read right half first: a blank before it.
        BookCase{"SplitPictureAtTheCentre",
                 Direction::Right,
                 {},
                 {{1, 7}, {6, 2}, {0, 5}, {3, 3, 1, 0, 'L', 'R'}},
                 "1 2 - 3R 3L 5 6 7",
                 "0/0 0/0 0/1 0/1 0/1 0/1 0/0 0/0",
                 {},
                 {std::nullopt}},
        BookCase{"SplitPictureHalvesSwapped",
                 Direction::Right,
                 {},
                 {{1, 7}, {6, 2}, {0, 5}, {3, 3, 1, 0, 'R', 'L'}},
                 "1 2 - 3L 3R 5 6 7",
                 "0/0 0/0 0/1 0/1 0/1 0/1 0/0 0/0",
                 {},
                 {std::nullopt}},
        BookCase{"SplitPictureAcrossSheetsLeftBound",
                 Direction::Left,
                 {},
                 {{8, 1}, {2, 7, 1, 0, 'L'}, {6, 2, 1, 0, '-', 'R'}, {4, 5}},
                 "1 2L 2R 4 5 6 7 8",
                 "0/0 0/0 0/1 0/1 0/1 0/1 0/0 0/0",
                 {},
                 {std::nullopt}}),
    [](const testing::TestParamInfo<BookCase>& info) { return std::string(info.param.name); });

TEST(IntendedReading, PutsBothHalvesOfASplitPageInReadingOrder)
{
    // Blanks are positions from 1 but split pages are indices from 0: {2} is the second position,
    // {1, 2} are pages 2 and 3. Read from the right, the right half of each comes first.
    EXPECT_EQ(describe(intendedReading(4, {2}, {1, 2}, Direction::Right)), "1 - 2R 2L 3R 3L 4");
    EXPECT_EQ(describe(intendedReading(3, {}, {1}, Direction::Left)), "1 2L 2R 3");
    // Index 5 lies outside a book of 2 pages and must be refused, not ignored.
    EXPECT_THROW(intendedReading(2, {}, {5}, Direction::Left), std::invalid_argument);
}

// ---- what the printer reports -----------------------------------------------------------------

TEST(Misprints, NameTheFileAndWhereItLanded)
{
    std::vector<SheetSide> files = labelled({{1, 4}, {3, 2}}, Binding::Side);
    // The duplex printer places files by their order alone, two to a sheet, so file 2 still lands
    // on the back of sheet 1. The changed label leads to a report, not to another placement.
    files[1].sheet = 2;

    const PrintedSheets printed = printDuplex(files, Edge::Short);

    EXPECT_EQ(printed.misprints,
              std::vector<std::string>{"file 2 says sheet 2 back but lands on sheet 1 back"});
}

TEST(Misprints, BackWithoutSheet)
{
    const auto sides = labelled({{1, 4}, {3, 2}, {0, 0}}, Binding::Side);
    std::vector<SheetSide> backs = {sides[1], sides[2]};
    // This image was labelled as the front of sheet 2. As a back it makes two backs for a stack of
    // one sheet, so the second has nothing to land on.
    backs[1].side = Side::Back;

    const PrintedSheets printed =
        printFrontsThenBacks({sides[0]}, backs, Edge::Long, Restack::SameOrder);

    EXPECT_EQ(printed.misprints, std::vector<std::string>{"back file 2 finds no sheet"});
}

TEST(Printing, UnprintedBackReadsBlank)
{
    // Only a front is sent, so both pages of its back must read as blanks. Bound on the left, the
    // front has the last position on its left and the first on its right, which puts page 1 at
    // position 4.
    const auto sides = labelled({{1, 0}}, Binding::Saddle);

    const PrintedSheets printed = printDuplex(sides, Edge::Long);

    EXPECT_EQ(describe(foldAndRead(printed.sheets, Binding::Saddle, Direction::Left)), "- - - 1");
}

TEST(Printing, RefusesAQuarterTurn)
{
    // The third value is the rotation. The simulator works with upright and half-turned images, so
    // 90 degrees must throw and not be read as either.
    const auto sides = labelled({{1, 4, 90}}, Binding::Side);
    EXPECT_THROW(printDuplex(sides, Edge::Short), std::invalid_argument);
}

TEST(Printing, RefusesJobsTheFeedDoesNotTake)
{
    const auto sides = labelled({{1, 4}, {3, 2}}, Binding::Side);
    // Fronts and backs need two jobs and get one here; duplex takes one job and gets two on the
    // next line.
    EXPECT_THROW(print({sides}, {Feed::FrontsThenBacks}), std::invalid_argument);
    EXPECT_THROW(print({sides, sides}, {Feed::Duplex}), std::invalid_argument);
}

// ---- the intended reading -----------------------------------------------------------------------

TEST(IntendedReading, PutsBlanksAtTheirPositions)
{
    // Blank positions are counted in the finished reading. Three pages and two blanks fill 5
    // positions, so with blanks at 2 and 4 the pages take 1, 3 and 5.
    EXPECT_EQ(describe(intendedReading(3, {2, 4})), "1 - 2 - 3");
    EXPECT_EQ(describe(intendedReading(1, {2, 3, 4})), "1 - - -");
    EXPECT_EQ(describe(intendedReading(0, {})), "");
}

TEST(IntendedReading, RefusesBlanksThatDoNotFit)
{
    // A position can hold one blank, so naming 2 twice is refused. On the next line, two pages and
    // one blank make 3 positions, and 4 lies beyond them.
    EXPECT_THROW(intendedReading(2, {2, 2}), std::invalid_argument);
    EXPECT_THROW(intendedReading(2, {4}), std::invalid_argument);
}

TEST(Describe, MarksPagesUpsideDown)
{
    // Each entry gives the page's index from 0 and whether it is upright, so {1, false} is page 2
    // upside down, written ~2. An empty slot is written as a dash.
    EXPECT_EQ(describe({{0, true}, {1, false}, {{}, true}}), "1 ~2 -");
}

} // namespace
