/*
 * Checks the path from a page count to a finished booklet plan: numbers are padded, output names
 * built, pages paired into spreads, and names, sheets, sides and rotations joined by makePlan.
 * Later tests add blank pages and the print options, and check which combinations are refused.
 * Orders and slots count pages from 0, while most expected tables count from 1 as a reader would,
 * so the tests convert before they compare. The planning tests work on file names alone and write
 * no pages.
 */
#include "vornel/Error.h"
#include "vornel/Naming.h"
#include "vornel/Order.h"
#include "vornel/Plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vornel;
using Names = std::vector<std::string>;

TEST(PadNumberTest, PadsToTheDigitCount)
{
    struct Case {
        int number, digits;
        std::string text;
    };
    // The digit count is a minimum width: 1234 is not cut to three digits, and counts of 0 or less
    // add nothing. Zeros go in front of the whole text, sign included, so -5 at width 3 becomes
    // 0-5.
    for (const auto& c : std::vector<Case>{{7, 3, "007"},
                                           {12, 1, "12"},
                                           {5, 0, "5"},
                                           {5, -4, "5"},
                                           {123, 3, "123"},
                                           {1234, 3, "1234"},
                                           {1, 64, std::string(63, '0') + "1"},
                                           {-5, 3, "0-5"}})
        EXPECT_EQ(padNumber(c.number, c.digits), c.text) << c.number << ", " << c.digits;
}

TEST(PadNumberTest, RefusesADigitCountAboveTheBound)
{
    try {
        // One above the bound is the smallest count that must be refused. The error then carries
        // both the count asked for and the bound.
        padNumber(1, kMaxDigits + 1);
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::DigitsOutOfRange);
        EXPECT_EQ(error.number(), kMaxDigits + 1);
        EXPECT_EQ(error.expected(), kMaxDigits);
    }
}

// The label becomes part of the test's name, so it may hold only letters, digits and underscores.
struct NamesCase {
    std::string label;
    // Pages, not spreads: two pages share one name.
    std::size_t pages;
    NameSettings settings;
    Names names;
};

class OutputNamesTest : public testing::TestWithParam<NamesCase> {};

TEST_P(OutputNamesTest, BuildsTheNamesInRunOrder)
{
    EXPECT_EQ(outputNames(GetParam().pages, GetParam().settings), GetParam().names);
}

// The arguments put first what differs between the cases and leave prefix and digits optional. The
// returned list has to follow the order of the fields in NameSettings.
NameSettings settings(Binding binding, NamingScheme scheme, std::string extension,
                      std::string prefix = {}, int digits = 1)
{
    return {std::move(prefix), digits, std::move(extension), binding, scheme};
}

// There are half as many names as pages, rounded down, so nine pages give four names and one page
// gives none. ByBinding numbers sheets with a and b for the saddle and side bindings and gives
// plain numbers for pouch and four-panel; SheetSides gives a and b to a pouch booklet too. An
// empty extension also drops the dot.
INSTANTIATE_TEST_SUITE_P(
    Schemes, OutputNamesTest,
    testing::Values(
        NamesCase{"saddle",
                  8,
                  settings(Binding::Saddle, NamingScheme::ByBinding, "png"),
                  {"1a.png", "1b.png", "2a.png", "2b.png"}},
        NamesCase{"side_prefixed",
                  8,
                  settings(Binding::Side, NamingScheme::ByBinding, "jpg", "p", 3),
                  {"p001a.jpg", "p001b.jpg", "p002a.jpg", "p002b.jpg"}},
        NamesCase{"pouch_numbered",
                  8,
                  settings(Binding::Pouch, NamingScheme::ByBinding, "tiff"),
                  {"1.tiff", "2.tiff", "3.tiff", "4.tiff"}},
        NamesCase{"four_panel_numbered",
                  8,
                  settings(Binding::FourPanel, NamingScheme::ByBinding, "bmp", "", 2),
                  {"01.bmp", "02.bmp", "03.bmp", "04.bmp"}},
        NamesCase{"pouch_sheet_sides",
                  8,
                  settings(Binding::Pouch, NamingScheme::SheetSides, "png"),
                  {"1a.png", "1b.png", "2a.png", "2b.png"}},
        NamesCase{"twelve_bmp",
                  12,
                  settings(Binding::Saddle, NamingScheme::SheetSides, "bmp"),
                  {"1a.bmp", "1b.bmp", "2a.bmp", "2b.bmp", "3a.bmp", "3b.bmp"}},
        NamesCase{"nine_pages_drop_the_last",
                  9,
                  settings(Binding::Saddle, NamingScheme::ByBinding, "png"),
                  {"1a.png", "1b.png", "2a.png", "2b.png"}},
        NamesCase{"no_extension",
                  4,
                  settings(Binding::Saddle, NamingScheme::SheetSides, ""),
                  {"1a", "1b"}},
        NamesCase{"no_pages", 0, settings(Binding::Saddle, NamingScheme::ByBinding, "png"), {}},
        NamesCase{"one_page", 1, settings(Binding::Pouch, NamingScheme::ByBinding, "png"), {}}),
    [](const auto& info) { return info.param.label; });

/// The worked example: pages 1…8, the pages lying left / right of each spread.
struct OrderCase {
    Binding binding;
    Direction direction;
    // Left and right page of each spread in the order the spreads are written, counted from 1.
    std::vector<std::pair<int, int>> leftRight;
};

class SpreadOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(SpreadOrderTest, PlacesEightPagesAsTheBookletNeeds)
{
    const auto& c = GetParam();
    std::vector<std::pair<int, int>> placed;
    // spreadOrder pairs the pages without regard to the reading direction, and place decides which
    // of the two lies on the left. Both count from 0, hence the + 1.
    for (const auto pair : spreadOrder(c.binding, 8)) {
        const auto p = place(pair, c.direction);
        placed.emplace_back(int(p.left) + 1, int(p.right) + 1);
    }
    EXPECT_EQ(placed, c.leftRight);
}

// Each Left row is its Right row with the two pages swapped. In a saddle booklet the pages of a
// spread add up to the page count plus one, here 9. Side stitching does the same within each group
// of four, so its sums are 5 in the first sheet and 13 in the second.
INSTANTIATE_TEST_SUITE_P(
    WorkedExample, SpreadOrderTest,
    testing::Values(
        OrderCase{Binding::Saddle, Direction::Right, {{1, 8}, {7, 2}, {3, 6}, {5, 4}}},
        OrderCase{Binding::Saddle, Direction::Left, {{8, 1}, {2, 7}, {6, 3}, {4, 5}}},
        OrderCase{Binding::Side, Direction::Right, {{1, 4}, {3, 2}, {5, 8}, {7, 6}}},
        OrderCase{Binding::Side, Direction::Left, {{4, 1}, {2, 3}, {8, 5}, {6, 7}}},
        OrderCase{Binding::Pouch, Direction::Right, {{2, 1}, {4, 3}, {6, 5}, {8, 7}}},
        OrderCase{Binding::Pouch, Direction::Left, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
        OrderCase{Binding::FourPanel, Direction::Right, {{2, 1}, {4, 3}, {6, 5}, {8, 7}}},
        OrderCase{Binding::FourPanel, Direction::Left, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}}));

TEST(SpreadOrderTest, CoversEveryPageOnceForLongBooklets)
{
    for (const auto binding : {Binding::Saddle, Binding::Side, Binding::Pouch}) {
        const auto pairs = spreadOrder(binding, 64);
        // Asserted before the counting: 32 pairs have room for exactly 64 pages.
        ASSERT_EQ(pairs.size(), 32u);
        std::vector<int> seen(64);
        for (const auto& p : pairs) {
            ++seen[p.first];
            ++seen[p.second];
        }
        // With 64 places for 64 pages, 64 counters at exactly 1 mean that no page is missing and
        // none appears twice.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 64);
    }
    // The sheets of a saddle-stitched booklet nest: spread k and k+1 are the two sides of
    // sheet k/2, and the pages of sheet s are s*2, s*2+1 and their mirrors.
    const auto saddle = spreadOrder(Binding::Saddle, 16);
    // Spreads 2 and 3 are the sides of sheet 1, whose pages are 2 and 3 and their mirrors 15 - 2 =
    // 13 and 15 - 3 = 12. The lower page comes first on the front and second on the back.
    EXPECT_EQ(saddle[2], (PagePair{2, 13}));
    EXPECT_EQ(saddle[3], (PagePair{12, 3}));
    EXPECT_EQ(spreadOrder(Binding::Side, 4), (std::vector<PagePair>{{0, 3}, {2, 1}}));
    EXPECT_EQ(spreadOrder(Binding::Pouch, 6), (std::vector<PagePair>{{1, 0}, {3, 2}, {5, 4}}));
}

TEST(SpreadOrderTest, PageCountMustMakeWholeSheets)
{
    struct Case {
        Binding binding;
        std::size_t pages;
        bool fits;
    };
    // Saddle and side sheets carry four pages, so 6 and 10 do not fit. Pouch and four-panel sheets
    // carry two, so 6 and 2 fit and 3 does not. Zero pages are refused although zero divides
    // evenly.
    for (const auto& c : std::vector<Case>{{Binding::Saddle, 8, true},
                                           {Binding::Saddle, 6, false},
                                           {Binding::Side, 4, true},
                                           {Binding::Side, 10, false},
                                           {Binding::Pouch, 6, true},
                                           {Binding::FourPanel, 2, true},
                                           {Binding::FourPanel, 3, false},
                                           {Binding::Saddle, 0, false},
                                           {Binding::Pouch, 0, false}})
        EXPECT_EQ(pageCountFits(c.binding, c.pages), c.fits)
            << int(c.binding) << " with " << c.pages << " pages";
}

struct PlanCase {
    Binding binding;
    Direction direction;
    /// Per spread: left page, right page (counted from 1), sheet and side.
    std::vector<std::tuple<int, int, std::size_t, Side>> spreads;
};

class MakePlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(MakePlanTest, PlacesNamesAndSidesEverySpread)
{
    const auto& c = GetParam();
    const Names pages{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png", "8.png"};
    const Names names{"w.png", "x.png", "y.png", "z.png"};
    // No print options are given, so this is the plain plan: all sides, no blanks and no rotation.
    const Plan plan = makePlan("/src", pages, names, c.binding, c.direction);

    EXPECT_EQ(plan.pages, pages);
    // Has to hold before the loop, which indexes the plan's spreads by the number of expected
    // ones.
    ASSERT_EQ(plan.spreads.size(), c.spreads.size());
    for (std::size_t k = 0; k < c.spreads.size(); ++k) {
        const auto& [left, right, sheet, side] = c.spreads[k];
        const PlannedSpread& spread = plan.spreads[k];
        EXPECT_EQ(spread.outputName, names[k]);
        // A slot is empty for a blank page. Both must be filled here, and the lines below
        // dereference them.
        ASSERT_TRUE(spread.left && spread.right) << k;
        EXPECT_EQ(plan.pageFile(*spread.left), "/src/" + std::to_string(left) + ".png") << k;
        EXPECT_EQ(plan.pageFile(*spread.right), "/src/" + std::to_string(right) + ".png") << k;
        EXPECT_EQ(spread.sheet, sheet) << k;
        EXPECT_EQ(spread.side, side) << k;
        EXPECT_EQ(spread.rotation, 0) << k;
    }
}

// Sheets count from 1. With two-sided bindings spreads 2s and 2s + 1 are front and back of sheet s
// + 1, so the third spread is the front of sheet 2. With pouch and four-panel each spread is a
// sheet of its own with the side Single, so the third spread is sheet 3.
INSTANTIATE_TEST_SUITE_P(WorkedExample, MakePlanTest,
                         testing::Values(PlanCase{Binding::Saddle,
                                                  Direction::Right,
                                                  {{1, 8, 1, Side::Front},
                                                   {7, 2, 1, Side::Back},
                                                   {3, 6, 2, Side::Front},
                                                   {5, 4, 2, Side::Back}}},
                                         PlanCase{Binding::Saddle,
                                                  Direction::Left,
                                                  {{8, 1, 1, Side::Front},
                                                   {2, 7, 1, Side::Back},
                                                   {6, 3, 2, Side::Front},
                                                   {4, 5, 2, Side::Back}}},
                                         PlanCase{Binding::Side,
                                                  Direction::Left,
                                                  {{4, 1, 1, Side::Front},
                                                   {2, 3, 1, Side::Back},
                                                   {8, 5, 2, Side::Front},
                                                   {6, 7, 2, Side::Back}}},
                                         PlanCase{Binding::Pouch,
                                                  Direction::Right,
                                                  {{2, 1, 1, Side::Single},
                                                   {4, 3, 2, Side::Single},
                                                   {6, 5, 3, Side::Single},
                                                   {8, 7, 4, Side::Single}}},
                                         PlanCase{Binding::FourPanel,
                                                  Direction::Left,
                                                  {{1, 2, 1, Side::Single},
                                                   {3, 4, 2, Side::Single},
                                                   {5, 6, 3, Side::Single},
                                                   {7, 8, 4, Side::Single}}}));

TEST(MakePlanTest, RefusesANameListThatIsNotOneNamePerSpread)
{
    const Names pages{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png", "8.png"};
    // Eight pages make four spreads, so an empty list, one name too few and one too many must all
    // be refused.
    for (const Names& names : {Names{}, Names{"1a.png", "1b.png", "2a.png"},
                               Names{"1a.png", "1b.png", "2a.png", "2b.png", "3a.png"}}) {
        try {
            makePlan("/src", pages, names, Binding::Saddle, Direction::Right);
            // ADD_FAILURE records the failure and goes on, so the remaining lists are still tried;
            // FAIL would leave the test here.
            ADD_FAILURE() << names.size() << " names made a plan";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::PlanMismatch);
            EXPECT_EQ(error.cause(), Cause::NameCount);
            // The error reports the count it was given next to the one it needed, for example 3
            // and 4.
            EXPECT_EQ(error.number(), std::int64_t(names.size()));
            EXPECT_EQ(error.expected(), 4);
        }
    }
}

/// Page names 1.png … count.png.
Names numberedPages(std::size_t count)
{
    Names pages;
    for (std::size_t i = 1; i <= count; ++i)
        pages.push_back(std::to_string(i) + ".png");
    return pages;
}

/// The reading number (from 1) of a slot, 0 for a blank page.
int number(PageSlot slot)
{
    // Reading numbers start at 1, so 0 is free to stand for a blank.
    return slot ? int(*slot) + 1 : 0;
}

struct PaddingCase {
    const char* name;
    Binding binding;
    // The pages there are before any blanks are added.
    std::size_t pages;
    Padding padding;
    // Positions of the blanks in the padded booklet, counted from 1: six pages padded at the end
    // to eight have blanks at 7 and 8.
    std::vector<std::size_t> blanks;
    /// Left and right reading numbers of every spread, right binding, 0 for a blank page.
    std::vector<std::pair<int, int>> spreads;
};

// Lets GoogleTest report a failing case by its name.
void PrintTo(const PaddingCase& c, std::ostream* out)
{
    *out << c.name;
}

class PaddingTest : public testing::TestWithParam<PaddingCase> {};

TEST_P(PaddingTest, MakesUpTheLastSheetWithBlankPages)
{
    const auto& c = GetParam();
    // The plan needs one name for each spread of the padded booklet, so the padded count has to be
    // worked out first: six pages become eight and need four names.
    const auto padded = paddedPageCount(c.binding, c.pages, c.padding);
    // All spreads share one name, since only the number of names matters to this test.
    const Names names(padded / 2, "s.png");
    const Plan plan = makePlan("/src", numberedPages(c.pages), names, c.binding, Direction::Right,
                               PrintOptions{c.padding, Duplex::None, Sides::All, false});
    EXPECT_EQ(plan.blanks, c.blanks);
    std::vector<std::pair<int, int>> spreads;
    for (const auto& spread : plan.spreads)
        spreads.emplace_back(number(spread.left), number(spread.right));
    EXPECT_EQ(spreads, c.spreads);
}

// BeforeBack keeps the last page on the back cover: with six saddle pages it moves to position 8,
// the blanks take 6 and 7, and the first spread is 1 and 6. A single page is the front cover and
// stays first, so its blanks follow at 2 to 4. Five side-stitched pages put page 5 at position 8,
// which leaves the last spread wholly blank. Without padding six pages stay six and give three
// spreads, although they do not fill whole saddle sheets.
INSTANTIATE_TEST_SUITE_P(
    Plan, PaddingTest,
    testing::Values(
        PaddingCase{"SixSaddleAtTheEnd",
                    Binding::Saddle,
                    6,
                    Padding::End,
                    {7, 8},
                    {{1, 0}, {0, 2}, {3, 6}, {5, 4}}},
        PaddingCase{"SixSaddleBeforeTheBack",
                    Binding::Saddle,
                    6,
                    Padding::BeforeBack,
                    {6, 7},
                    {{1, 6}, {0, 2}, {3, 0}, {5, 4}}},
        PaddingCase{"OneSaddlePageBeforeTheBackIsAtTheEnd",
                    Binding::Saddle,
                    1,
                    Padding::BeforeBack,
                    {2, 3, 4},
                    {{1, 0}, {0, 0}}},
        PaddingCase{"FiveSideStitchBeforeTheBack",
                    Binding::Side,
                    5,
                    Padding::BeforeBack,
                    {5, 6, 7},
                    {{1, 4}, {3, 2}, {0, 5}, {0, 0}}},
        PaddingCase{"ThreePouchAtTheEnd", Binding::Pouch, 3, Padding::End, {4}, {{2, 1}, {0, 3}}},
        PaddingCase{"EightSaddleNeedNone",
                    Binding::Saddle,
                    8,
                    Padding::BeforeBack,
                    {},
                    {{1, 8}, {7, 2}, {3, 6}, {5, 4}}},
        PaddingCase{"NoPaddingKeepsTheCount",
                    Binding::Saddle,
                    6,
                    Padding::None,
                    {},
                    {{1, 6}, {5, 2}, {3, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrintOptionsTest, LongEdgeTurnsEveryBackAndSidesPickAndOrderThem)
{
    // Twelve pages make six spreads on three sheets. The list names all six even where Sides picks
    // only three, because names are matched to the spreads before any are left out.
    const Names names{"1a", "1b", "2a", "2b", "3a", "3b"};
    auto plan = [&](Duplex duplex, Sides sides, bool reverse) {
        const Plan made =
            makePlan("/src", numberedPages(12), names, Binding::Saddle, Direction::Right,
                     PrintOptions{Padding::None, duplex, sides, reverse});
        // Name and rotation are enough here: the name tells which spread was kept and in what
        // place, the rotation how it is turned.
        std::vector<std::pair<std::string, int>> written;
        for (const auto& spread : made.spreads)
            written.emplace_back(spread.outputName, spread.rotation);
        return written;
    };
    using Written = std::vector<std::pair<std::string, int>>;
    // Turning the paper over its long edge leaves the back upside down against the front, so each
    // back is rotated by 180 and the fronts stay as they are.
    EXPECT_EQ(plan(Duplex::LongEdge, Sides::All, false),
              (Written{{"1a", 0}, {"1b", 180}, {"2a", 0}, {"2b", 180}, {"3a", 0}, {"3b", 180}}));
    // Over the short edge nothing needs turning, so the plan equals one without rotation.
    EXPECT_EQ(plan(Duplex::ShortEdge, Sides::All, false),
              (Written{{"1a", 0}, {"1b", 0}, {"2a", 0}, {"2b", 0}, {"3a", 0}, {"3b", 0}}));
    EXPECT_EQ(plan(Duplex::None, Sides::Fronts, false), (Written{{"1a", 0}, {"2a", 0}, {"3a", 0}}));
    // Picking only the backs does not lose their rotation or their names.
    EXPECT_EQ(plan(Duplex::LongEdge, Sides::Backs, false),
              (Written{{"1b", 180}, {"2b", 180}, {"3b", 180}}));
    // Reversed backs start with the last sheet, so 3b comes first.
    EXPECT_EQ(plan(Duplex::ShortEdge, Sides::Backs, true),
              (Written{{"3b", 0}, {"2b", 0}, {"1b", 0}}));
}

TEST(PrintOptionsTest, RefusesChoicesTheBindingOrEachOtherRuleOut)
{
    struct Case {
        Binding binding;
        PrintOptions print;
        Cause cause;
    };
    // Pouch and four-panel sheets are printed on one side, so neither a duplex mode nor a choice
    // of sides makes sense for them. Reversing is allowed only when the backs are printed alone,
    // so it is refused with the fronts and with all sides.
    for (const auto& c :
         {Case{Binding::Pouch,
               {Padding::None, Duplex::LongEdge, Sides::All, false},
               Cause::OneSidedBinding},
          Case{Binding::FourPanel,
               {Padding::None, Duplex::ShortEdge, Sides::All, false},
               Cause::OneSidedBinding},
          Case{Binding::Pouch,
               {Padding::None, Duplex::None, Sides::Fronts, false},
               Cause::OneSidedBinding},
          Case{Binding::Saddle,
               {Padding::None, Duplex::None, Sides::Fronts, true},
               Cause::BacksOnly},
          Case{Binding::Side, {Padding::None, Duplex::None, Sides::All, true}, Cause::BacksOnly}}) {
        try {
            // Eight pages and four names are right for each of these bindings, which leaves the
            // print options as the only reason for a refusal.
            makePlan("/src", numberedPages(8), Names(4, "n"), c.binding, Direction::Right, c.print);
            // Reported without leaving the loop, so one accepted combination does not hide the
            // others.
            ADD_FAILURE() << int(c.binding) << " made a plan";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::PrintOptionsInvalid);
            // The kind is the same for all of these refusals; only the cause tells which rule was
            // broken.
            EXPECT_EQ(error.cause(), c.cause);
        }
    }
    // The counterpart to the refusals: padding is not tied to two-sided printing, so a pouch
    // booklet may ask for it.
    EXPECT_NO_THROW(makePlan("/src", numberedPages(8), Names(4, "n"), Binding::Pouch,
                             Direction::Left,
                             PrintOptions{Padding::End, Duplex::None, Sides::All, false}));
}

} // namespace
