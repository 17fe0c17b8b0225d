// The engine's plans proved on paper: for 1 to 64 pages, every binding, direction, padding,
// duplex choice and way of printing, the sheets printed, folded and read by the simulator must
// give the pages in order, blanks where the padding puts them, every page upright.

#include "FoldAndRead.h"

#include "vornel/Error.h"
#include "vornel/Plan.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace vornel;
using namespace vornel::proof;

constexpr std::size_t kMostPages = 64;

/// How the sheet sides reach the printer.
enum class Way {
    AllSides,       ///< one job: every side (duplex, or one side a sheet)
    BacksSameOrder, ///< fronts, then backs for a printer that gives the stack back in order
    BacksReversed,  ///< fronts, then backs reversed for a printer that reverses the stack
};

struct PrintCase {
    Binding binding;
    Direction direction;
    Padding padding;
    Duplex duplex;
    Way way;
};

bool twoSided(Binding binding)
{
    return binding == Binding::Saddle || binding == Binding::Side;
}

/// The pages one sheet carries once folded.
std::size_t pagesPerSheet(Binding binding)
{
    return twoSided(binding) ? 4 : 2;
}

std::size_t missingPages(Binding binding, std::size_t pageCount)
{
    const std::size_t perSheet = pagesPerSheet(binding);
    return (perSheet - pageCount % perSheet) % perSheet;
}

/// The reading positions of the blank pages that make pageCount up to whole sheets: after the
/// last page, or before it so that the back cover stays last (a single page is the front cover,
/// so its blanks follow it).
std::vector<std::size_t> blankPositions(Binding binding, std::size_t pageCount, Padding padding)
{
    const bool beforeBack = padding == Padding::BeforeBack && pageCount > 1;
    const std::size_t first = beforeBack ? pageCount : pageCount + 1;
    std::vector<std::size_t> blanks;
    for (std::size_t i = 0; i < missingPages(binding, pageCount); ++i)
        blanks.push_back(first + i);
    return blanks;
}

Edge edgeOf(Duplex duplex)
{
    return duplex == Duplex::LongEdge ? Edge::Long : Edge::Short;
}

Printer printerFor(const PrintCase& c)
{
    if (!twoSided(c.binding))
        return {Feed::OneSided, Edge::Short, Restack::SameOrder};
    switch (c.way) {
    case Way::AllSides:
        return {Feed::Duplex, edgeOf(c.duplex), Restack::SameOrder};
    case Way::BacksSameOrder:
        return {Feed::FrontsThenBacks, edgeOf(c.duplex), Restack::SameOrder};
    case Way::BacksReversed:
        break;
    }
    return {Feed::FrontsThenBacks, edgeOf(c.duplex), Restack::Reversed};
}

std::vector<std::string> numberedNames(const char* stem, std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= count; ++i)
        names.push_back(stem + std::to_string(i) + ".png");
    return names;
}

Plan planFor(const PrintCase& c, std::size_t pageCount, Sides sides)
{
    const std::size_t spreads = (pageCount + missingPages(c.binding, pageCount)) / 2;
    const PrintOptions options{c.padding, c.duplex, sides,
                               sides == Sides::Backs && c.way == Way::BacksReversed};
    return makePlan("pages", numberedNames("p", pageCount), numberedNames("s", spreads), c.binding,
                    c.direction, options);
}

/// The plans that print the booklet in c's way: all sides at once, or the fronts and the backs.
std::vector<Plan> plansFor(const PrintCase& c, std::size_t pageCount)
{
    if (c.way == Way::AllSides)
        return {planFor(c, pageCount, Sides::All)};
    return {planFor(c, pageCount, Sides::Fronts), planFor(c, pageCount, Sides::Backs)};
}

/// Every case a binding takes: one-sided bindings refuse duplex choices and one side at a time.
std::vector<PrintCase> printCases()
{
    std::vector<PrintCase> cases;
    for (Binding binding : {Binding::Saddle, Binding::Side, Binding::Pouch, Binding::FourPanel})
        for (Direction direction : {Direction::Right, Direction::Left})
            for (Padding padding : {Padding::None, Padding::End, Padding::BeforeBack})
                for (Duplex duplex : {Duplex::None, Duplex::ShortEdge, Duplex::LongEdge})
                    for (Way way : {Way::AllSides, Way::BacksSameOrder, Way::BacksReversed}) {
                        if (twoSided(binding) || (duplex == Duplex::None && way == Way::AllSides))
                            cases.push_back({binding, direction, padding, duplex, way});
                    }
    return cases;
}

std::string caseName(const testing::TestParamInfo<PrintCase>& info)
{
    static const char* const bindings[] = {"Saddle", "Side", "Pouch", "FourPanel"};
    static const char* const paddings[] = {"NoPadding", "PadEnd", "PadBeforeBack"};
    static const char* const duplexes[] = {"NoDuplex", "ShortEdge", "LongEdge"};
    static const char* const ways[] = {"AllSides", "BacksSameOrder", "BacksReversed"};
    const PrintCase& c = info.param;
    return std::string(bindings[static_cast<int>(c.binding)]) +
           (c.direction == Direction::Right ? "Right" : "Left") +
           paddings[static_cast<int>(c.padding)] + duplexes[static_cast<int>(c.duplex)] +
           ways[static_cast<int>(c.way)];
}

class PrintPlans : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintPlans, ReadInOrderWithBlanksWherePaddingPutsThem)
{
    const PrintCase& c = GetParam();
    for (std::size_t pageCount = 1; pageCount <= kMostPages; ++pageCount) {
        if (c.padding == Padding::None && missingPages(c.binding, pageCount) != 0)
            continue;
        SCOPED_TRACE(std::to_string(pageCount) + " pages");
        const auto blanks = blankPositions(c.binding, pageCount, c.padding);

        std::vector<std::vector<SheetSide>> jobs;
        for (const Plan& plan : plansFor(c, pageCount)) {
            EXPECT_EQ(plan.blanks, blanks);
            jobs.push_back(sheetSides(plan));
        }
        const PrintedSheets printed = print(jobs, printerFor(c));
        const auto reading = foldAndRead(printed.sheets, c.binding, c.direction);

        EXPECT_EQ(describe(reading), describe(intendedReading(pageCount, blanks)));
        EXPECT_EQ(printed.misprints, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, PrintPlans, testing::ValuesIn(printCases()), caseName);

// Pouch binding and the four-panel layout print one side of a sheet: there is no back to
// turn or to print apart, and a plan that pretends otherwise would misprint.
struct RefusedCase {
    const char* name;
    Binding binding;
    PrintOptions options;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class OneSidedBindings : public testing::TestWithParam<RefusedCase> {};

TEST_P(OneSidedBindings, RefuseDuplexAndOneSideAtATime)
{
    const RefusedCase& c = GetParam();
    try {
        makePlan("pages", numberedNames("p", 4), numberedNames("s", 2), c.binding, Direction::Right,
                 c.options);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::PrintOptionsInvalid);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, OneSidedBindings,
    testing::Values(
        RefusedCase{"PouchShortEdge", Binding::Pouch, {Padding::None, Duplex::ShortEdge}},
        RefusedCase{"PouchLongEdge", Binding::Pouch, {Padding::None, Duplex::LongEdge}},
        RefusedCase{"PouchFronts", Binding::Pouch, {Padding::None, Duplex::None, Sides::Fronts}},
        RefusedCase{"PouchBacks", Binding::Pouch, {Padding::None, Duplex::None, Sides::Backs}},
        RefusedCase{"FourPanelShortEdge", Binding::FourPanel, {Padding::None, Duplex::ShortEdge}},
        RefusedCase{"FourPanelLongEdge", Binding::FourPanel, {Padding::None, Duplex::LongEdge}},
        RefusedCase{"FourPanelBacksReversed",
                    Binding::FourPanel,
                    {Padding::None, Duplex::None, Sides::Backs, true}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

} // namespace
