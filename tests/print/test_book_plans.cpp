// The engine's book plans proved on paper: signatures of every size, creep and two-page
// pictures, for books of 1 to 200 pages, printed, gathered into their signatures, folded,
// stacked and read by the simulator. The book must read in order, halves where a picture was
// split and facing each other, every page upright, every sheet in the signature it says, and
// every page moved toward the fold by the creep of the sheets folded around it.

#include "FoldAndRead.h"

#include "vornel/Error.h"
#include "vornel/Plan.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vornel;
using namespace vornel::proof;

constexpr std::size_t kMostPages = 200;
constexpr std::size_t kMostSheetsPerSignature = 10;
/// A sheet thickness of a fraction of a pixel, so that the creep's rounding shows.
constexpr double kCreep = 1.7;

std::vector<std::string> numberedNames(const char* stem, std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= count; ++i) {
        std::string name = stem;
        name += std::to_string(i);
        names.push_back(name + ".png");
    }
    return names;
}

/// The plan of pageCount pages and its spreads' names, the count first asked of the engine.
Plan planOf(std::size_t pageCount, Direction direction, const PrintOptions& print,
            const BookOptions& book)
{
    // Padding, picture blanks and split pages can make the planned count larger than pageCount, so
    // it is not derived here. Each spread holds two positions: 40 planned pages need 20 spread
    // names. Options the engine refuses throw out of this function to the caller.
    const std::size_t count = plannedPageCount(Binding::Saddle, pageCount, print, book);
    return makePlan("pages", numberedNames("p", pageCount), numberedNames("s", count / 2),
                    Binding::Saddle, direction, print, book);
}

/// The sizes a book of sheets sheets should have at perSignature sheets a signature: as few
/// signatures as hold it, the sheets shared out as evenly as they go, the larger first.
std::vector<std::size_t> expectedSignatures(std::size_t sheets, std::size_t perSignature)
{
    // Needed when perSignature is 0: count would be 1 below, and the result a signature of no
    // sheets instead of an empty list.
    if (sheets == 0)
        return {};
    // Rounded up, so 23 sheets at 5 give (23 + 4) / 5 = 5 signatures. Zero means an undivided book
    // and must not reach the division.
    const std::size_t count = perSignature == 0 ? 1 : (sheets + perSignature - 1) / perSignature;
    std::vector<std::size_t> sizes;
    // The remainder goes one sheet each to the leading signatures. For 23 sheets in 5 signatures,
    // 23 / 5 is 4 and 23 % 5 is 3, so the sizes are 5, 5, 5, 4, 4.
    for (std::size_t i = 0; i < count; ++i)
        sizes.push_back(sheets / count + (i < sheets % count ? 1 : 0));
    return sizes;
}

/// The blank pages that make count reading positions up to whole sheets, after the last or
/// before it.
std::vector<std::size_t> paddingBlanks(std::size_t count, Padding padding)
{
    // The outer remainder turns the 4 that a full last sheet would give into 0: five positions
    // lack 3, eight lack none. With Padding::None the result is 0 even for an uneven count, so
    // callers skip those counts.
    const std::size_t missing = padding == Padding::None ? 0 : (4 - count % 4) % 4;
    // Positions count from 1. Blanks before the back cover take the last page's position and push
    // it to the end: for 5 pages they are 5, 6, 7 and page 5 moves to 8, while padding at the end
    // gives 6, 7, 8. A lone page stays at position 1 in both modes.
    const std::size_t first = padding == Padding::BeforeBack && count > 1 ? count : count + 1;
    std::vector<std::size_t> blanks;
    for (std::size_t i = 0; i < missing; ++i)
        blanks.push_back(first + i);
    return blanks;
}

/// Prints plans (all sides, or the fronts and then the backs) on printer.
PrintedSheets printPlans(const std::vector<Plan>& plans, const Printer& printer)
{
    // Each plan becomes one job, in the order given. A printer fed the fronts and then the backs
    // needs exactly two plans, fronts first; the simulator throws when the number of jobs does not
    // suit the feed.
    std::vector<std::vector<SheetSide>> jobs;
    for (const Plan& plan : plans)
        jobs.push_back(sheetSides(plan));
    return print(jobs, printer);
}

/// The creep the simulator finds wrong: pages whose shift is not the creep of the sheets folded
/// around theirs, rounded to whole pixels.
std::vector<std::string> creepFaults(const std::vector<SeenPage>& reading, double creep)
{
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < reading.size(); ++i) {
        // The whole distance is rounded once, not sheet by sheet. At 1.7 pixels a sheet, depth 2
        // gives 3 (from 3.4) and depth 3 gives 5 (from 5.1), where adding up rounded steps would
        // give 4 and 6.
        const auto expected = static_cast<int>(std::lround(double(reading[i].depth) * creep));
        if (reading[i].shift != expected)
            faults.push_back("page " + std::to_string(i + 1) + " at depth " +
                             std::to_string(reading[i].depth) + " moved " +
                             std::to_string(reading[i].shift));
    }
    return faults;
}

// The marks of a correctly gathered book, one per signature: 0, 1, 2 and so on. They are optional
// because the simulator reports a signature showing no mark as nullopt, which is not the same as
// step 0.
std::vector<std::optional<std::size_t>> staircase(std::size_t steps)
{
    std::vector<std::optional<std::size_t>> marks;
    for (std::size_t i = 0; i < steps; ++i)
        marks.emplace_back(i);
    return marks;
}

// ---- signatures, creep and collation marks ---------------------------------------------------

struct SignatureCase {
    Direction direction;
    Padding padding;
    Duplex duplex;
    bool oneSideAtATime; ///< fronts, then the backs reversed for a printer that reverses them
};

std::vector<SignatureCase> signatureCases()
{
    std::vector<SignatureCase> cases;
    for (Direction direction : {Direction::Right, Direction::Left})
        for (Padding padding : {Padding::None, Padding::End, Padding::BeforeBack})
            for (Duplex duplex : {Duplex::ShortEdge, Duplex::LongEdge})
                for (bool apart : {false, true})
                    cases.push_back({direction, padding, duplex, apart});
    return cases;
}

std::string signatureCaseName(const testing::TestParamInfo<SignatureCase>& info)
{
    // The padding's enum value is the index into this list, so the two must keep the same order.
    // The parts join into a distinct name for each case, such as RightPadEndLongEdgeDuplex.
    static const char* const paddings[] = {"NoPadding", "PadEnd", "PadBeforeBack"};
    const SignatureCase& c = info.param;
    return std::string(c.direction == Direction::Right ? "Right" : "Left") +
           paddings[static_cast<int>(c.padding)] +
           (c.duplex == Duplex::LongEdge ? "LongEdge" : "ShortEdge") +
           (c.oneSideAtATime ? "BacksReversed" : "Duplex");
}

class Signatures : public testing::TestWithParam<SignatureCase> {};

// Each case runs the whole chain for every page count and signature size: plan, print, bind, then
// compare the reading, the labels, the creep and the spine marks. The assertions are fatal, so a
// case stops at its first wrong book, which the trace names.
TEST_P(Signatures, EachFoldedOnItsOwnReadInOrderWithCreepAndStaircase)
{
    const SignatureCase& c = GetParam();
    // The printer must agree with the print options given to the plans below: the same edge, and
    // reversed backs exactly when its restacking reverses the stack. Otherwise a correct plan
    // would come out upside down or on the wrong sheets.
    const Printer printer{c.oneSideAtATime ? Feed::FrontsThenBacks : Feed::Duplex,
                          c.duplex == Duplex::LongEdge ? Edge::Long : Edge::Short,
                          c.oneSideAtATime ? Restack::Reversed : Restack::SameOrder};
    for (std::size_t pageCount = 1; pageCount <= kMostPages; ++pageCount) {
        if (c.padding == Padding::None && pageCount % 4 != 0)
            continue;
        const auto blanks = paddingBlanks(pageCount, c.padding);
        const std::size_t sheets = (pageCount + blanks.size()) / 4;
        for (std::size_t perSignature = 0; perSignature <= kMostSheetsPerSignature;
             ++perSignature) {
            SCOPED_TRACE(std::to_string(pageCount) + " pages, " + std::to_string(perSignature) +
                         " sheets a signature");
            BookOptions book;
            book.sheetsPerSignature = perSignature;
            book.creep = kCreep;
            book.collationMarks = true;
            std::vector<Plan> plans;
            // The order matters, because the first plan becomes the first job and that must be the
            // fronts. Reversal is asked of the backs plan alone, since the fronts go onto an empty
            // stack.
            for (Sides sides : c.oneSideAtATime ? std::vector{Sides::Fronts, Sides::Backs}
                                                : std::vector{Sides::All})
                plans.push_back(planOf(pageCount, c.direction,
                                       {c.padding, c.duplex, sides, sides == Sides::Backs}, book));
            // Worked out apart from the engine and used twice, to check the plan's sizes and to
            // gather the printed sheets, so a wrong division cannot confirm itself.
            const auto expected = expectedSignatures(sheets, perSignature);
            ASSERT_EQ(plans.front().signatures, expected);
            ASSERT_EQ(plans.front().blanks, blanks);

            const PrintedSheets printed = printPlans(plans, printer);
            const BoundBook bound =
                bindAndRead(printed.sheets, Binding::Saddle, c.direction, expected);

            ASSERT_EQ(describe(bound.pages), describe(intendedReading(pageCount, blanks)));
            ASSERT_EQ(printed.misprints, std::vector<std::string>{});
            ASSERT_EQ(bound.misbound, std::vector<std::string>{});
            ASSERT_EQ(creepFaults(bound.pages, kCreep), std::vector<std::string>{});
            ASSERT_EQ(bound.spineMarks, staircase(expected.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, Signatures, testing::ValuesIn(signatureCases()),
                         signatureCaseName);

TEST(Signatures, SharedOutAsEvenlyAsTheyGoTheLargerFirst)
{
    struct Case {
        std::size_t sheets;
        std::size_t perSignature;
        std::vector<std::size_t> sizes;
    };
    // The cases include no division (0), a limit equal to or above the book, one sheet each and an
    // empty book. The ten ones need the vector's parentheses: braces would list just 10 and 1.
    for (const Case& c :
         {Case{10, 4, {4, 3, 3}}, Case{23, 5, {5, 5, 5, 4, 4}}, Case{10, 0, {10}},
          Case{10, 10, {10}}, Case{10, 11, {10}}, Case{10, 1, std::vector<std::size_t>(10, 1)},
          Case{7, 2, {2, 2, 2, 1}}, Case{1, 3, {1}}, Case{0, 3, {}}}) {
        SCOPED_TRACE(std::to_string(c.sheets) + " sheets at " + std::to_string(c.perSignature));
        EXPECT_EQ(signatureSizes(c.sheets, c.perSignature), c.sizes);
    }
}

// Two books: 40 pages at 4 sheets a signature, 92 pages at 5.
TEST(Signatures, NumberSheetsAndNamesOnThroughTheBook)
{
    BookOptions book;
    book.sheetsPerSignature = 4;
    const Plan plan = planOf(40, Direction::Right, {}, book);
    EXPECT_EQ(plan.signatures, (std::vector<std::size_t>{4, 3, 3}));
    // Fatal, because the indexing and back() below need these spreads. Forty pages are 10 sheets,
    // each with a front and a back spread.
    ASSERT_EQ(plan.spreads.size(), 20u);
    EXPECT_EQ(plan.spreads.back().sheet, 10u);
    EXPECT_EQ(plan.spreads.back().outputName, "s20.png");
    // The second signature's outermost sheet holds its first and last pages: 17 and 28.
    EXPECT_EQ(plan.spreads[8].sheet, 5u);
    EXPECT_EQ(plan.spreads[8].signature, 2u);
    // Slots count pages from 0, so 16 and 27 are pages 17 and 28. The first signature's 4 sheets
    // hold 16 pages, and this one's 3 sheets hold the next 12.
    EXPECT_EQ(plan.spreads[8].left, PageSlot(16));
    EXPECT_EQ(plan.spreads[8].right, PageSlot(27));

    book.sheetsPerSignature = 5;
    EXPECT_EQ(planOf(92, Direction::Right, {}, book).signatures,
              (std::vector<std::size_t>{5, 5, 5, 4, 4}));
}

// ---- signatures given one by one ---------------------------------------------------------------

TEST(GivenSignatures, ReadInOrderWithBlanksFillingThemUp)
{
    struct Case {
        std::size_t pages;
        std::vector<std::size_t> sizes;
        Padding padding;
        std::vector<std::size_t> blanks;
    };
    // Sizes 6, 5, 5, 6 are 22 sheets, or 88 pages. The 80-page book needs 8 blanks, more than a
    // sheet's worth, because given signatures are filled up whole and not just to the next
    // multiple of four. That is why the blanks are listed by hand instead of coming from
    // paddingBlanks.
    for (const Case& c :
         {Case{88, {6, 5, 5, 6}, Padding::None, {}},
          Case{85, {6, 5, 5, 6}, Padding::BeforeBack, {85, 86, 87}},
          Case{80, {6, 5, 5, 6}, Padding::End, {81, 82, 83, 84, 85, 86, 87, 88}},
          Case{4, {1}, Padding::None, {}}, Case{1, {2}, Padding::End, {2, 3, 4, 5, 6, 7, 8}}}) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages");
        BookOptions book;
        book.signatureSizes = c.sizes;
        book.creep = kCreep;
        const Plan plan = planOf(c.pages, Direction::Left, {c.padding}, book);
        // Given sizes must come back in their own order, not shared out again with the larger
        // first.
        EXPECT_EQ(plan.signatures, c.sizes);
        EXPECT_EQ(plan.blanks, c.blanks);
        const PrintedSheets printed = printPlans({plan}, {Feed::Duplex, Edge::Short});
        const BoundBook bound =
            bindAndRead(printed.sheets, Binding::Saddle, Direction::Left, c.sizes);
        EXPECT_EQ(describe(bound.pages), describe(intendedReading(c.pages, c.blanks)));
        EXPECT_EQ(bound.misbound, std::vector<std::string>{});
        EXPECT_EQ(creepFaults(bound.pages, kCreep), std::vector<std::string>{});
    }
}

TEST(GivenSignatures, ThatDoNotCoverTheBookAreRefusedWithBothCounts)
{
    struct Case {
        std::size_t pages;
        std::vector<std::size_t> sizes;
        Padding padding;
        std::int64_t held;
        std::int64_t book;
    };
    // Padding can fill signatures but not stretch them: 92 pages are refused even with padding at
    // the end, and 86 are refused when no padding may supply the 2 missing pages.
    for (const Case& c : {Case{86, {6, 5, 5, 6}, Padding::None, 88, 86},
                          Case{92, {6, 5, 5, 6}, Padding::None, 88, 92},
                          Case{92, {6, 5, 5, 6}, Padding::End, 88, 92}}) {
        BookOptions book;
        book.signatureSizes = c.sizes;
        try {
            planOf(c.pages, Direction::Right, {c.padding}, book);
            ADD_FAILURE() << c.pages << " pages: no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::BookOptionsInvalid);
            EXPECT_EQ(error.cause(), Cause::SignatureCover);
            EXPECT_EQ(error.number(), c.held);
            EXPECT_EQ(error.expected(), c.book);
        }
    }
}

TEST(GivenSignatures, OtherBindingsAndEmptySignaturesAreRefused)
{
    struct Case {
        const char* name;
        Binding binding;
        BookOptions book;
        Cause cause;
    };
    // Each option set changes one field from its default. The sizes 1, 1 and 1, 0, 1 both add up
    // to the 2 sheets that 8 pages need, so only the binding or the empty signature can be the
    // cause.
    BookOptions perSignature;
    perSignature.sheetsPerSignature = 2;
    BookOptions sizes;
    sizes.signatureSizes = {1, 1};
    BookOptions creep;
    creep.creep = 1;
    BookOptions marks;
    marks.collationMarks = true;
    BookOptions empty;
    empty.signatureSizes = {1, 0, 1};
    for (const Case& c : {Case{"SideSignatures", Binding::Side, perSignature, Cause::SaddleOnly},
                          Case{"PouchSizes", Binding::Pouch, sizes, Cause::SaddleOnly},
                          Case{"FourPanelCreep", Binding::FourPanel, creep, Cause::SaddleOnly},
                          Case{"SideMarks", Binding::Side, marks, Cause::SaddleOnly},
                          Case{"EmptySignature", Binding::Saddle, empty, Cause::EmptySignature}}) {
        SCOPED_TRACE(c.name);
        try {
            // Called directly because planOf is fixed to saddle binding. Eight pages make four
            // spreads, hence four names.
            makePlan("pages", numberedNames("p", 8), numberedNames("s", 4), c.binding,
                     Direction::Right, {}, c.book);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::BookOptionsInvalid);
            EXPECT_EQ(error.cause(), c.cause);
        }
    }
}

// ---- two-page pictures -----------------------------------------------------------------------

constexpr int kUsual = 300;

/// Where a book of page widths should read its split pictures and blanks: each wide page but
/// the covers as two halves, the first on an even position (the first page of an opening),
/// after a blank where it would fall on an odd one.
struct ExpectedPictures {
    // Page indices from 0, whereas pictureBlanks holds reading positions from 1.
    std::vector<std::size_t> split;
    std::vector<std::size_t> pictureBlanks;
    // Positions taken before any padding: one for a whole page, two for a split one, one for each
    // picture blank.
    std::size_t positions = 0;
};

ExpectedPictures expectedPictures(const std::vector<int>& widths)
{
    ExpectedPictures expected;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const bool cover = i == 0 || i + 1 == widths.size();
        // Wide means at least one and a half times the usual width, compared in whole numbers: 450
        // gives 900 and is wide, 449 gives 898 and is not.
        if (cover || 2 * widths[i] < 3 * kUsual) {
            ++expected.positions;
            continue;
        }
        // The next free position is positions + 1. After the front cover it is 2, so a wide second
        // page needs no blank. A wide third page would start at 3, so 3 becomes a blank and the
        // halves take 4 and 5. The increment counts the blank and yields its position at once.
        if ((expected.positions + 1) % 2 == 1)
            expected.pictureBlanks.push_back(++expected.positions);
        expected.split.push_back(i);
        expected.positions += 2;
    }
    return expected;
}

/// The blank positions of both kinds, in order.
std::vector<std::size_t> allBlanks(const ExpectedPictures& pictures, Padding padding)
{
    // Padding is worked out from positions, not pages, because halves and picture blanks take room
    // too. Appending keeps the list ascending: the last page is a cover and stays whole, so
    // picture blanks lie before the last position, where padding can start at the earliest.
    auto blanks = pictures.pictureBlanks;
    for (const std::size_t blank : paddingBlanks(pictures.positions, padding))
        blanks.push_back(blank);
    return blanks;
}

struct WideCase {
    Direction direction;
    Padding padding;
    std::size_t perSignature;
};

std::string wideCaseName(const testing::TestParamInfo<WideCase>& info)
{
    static const char* const paddings[] = {"NoPadding", "PadEnd", "PadBeforeBack"};
    const WideCase& c = info.param;
    return std::string(c.direction == Direction::Right ? "Right" : "Left") +
           paddings[static_cast<int>(c.padding)] + "SheetsPerSignature" +
           std::to_string(c.perSignature);
}

std::vector<WideCase> wideCases()
{
    // At one sheet a signature, positions 4 and 5 fall in different signatures, so halves are also
    // tried across that break.
    std::vector<WideCase> cases;
    for (Direction direction : {Direction::Right, Direction::Left})
        for (Padding padding : {Padding::None, Padding::End, Padding::BeforeBack})
            for (std::size_t perSignature : {0, 1, 3})
                cases.push_back({direction, padding, perSignature});
    return cases;
}

class WidePictures : public testing::TestWithParam<WideCase> {};

/// Reads the book of widths split as c asks, and checks it against what it should read.
void expectSplitBook(const WideCase& c, const std::vector<int>& widths)
{
    const auto pictures = expectedPictures(widths);
    // Positions decide, not pages: four pages with the second one split take 5 positions, which
    // unpadded sheets cannot hold evenly.
    if (c.padding == Padding::None && pictures.positions % 4 != 0)
        return;
    const auto blanks = allBlanks(pictures, c.padding);
    BookOptions book;
    book.wide = WidePages::Split;
    book.pageWidths = widths;
    book.sheetsPerSignature = c.perSignature;
    book.creep = kCreep;
    const Plan plan = planOf(widths.size(), c.direction, {c.padding, Duplex::LongEdge}, book);
    // A fatal assertion leaves only this function, so the calling loops go on to the next book.
    ASSERT_EQ(plan.split, pictures.split);
    ASSERT_EQ(plan.pictureBlanks, pictures.pictureBlanks);
    ASSERT_EQ(plan.blanks, blanks);
    ASSERT_EQ(plan.usualWidth, kUsual);
    for (const PlannedSpread& spread : plan.spreads) {
        // True only when one spread holds both halves of the same page, each on its own side. The
        // picture then runs across the fold unbroken, and the spread must have no gutter; all
        // other spreads must have one.
        const bool bothHalves = spread.left && spread.left == spread.right &&
                                spread.leftHalf == Half::Left && spread.rightHalf == Half::Right;
        ASSERT_EQ(spread.gutter, !bothHalves) << spread.outputName;
    }

    const PrintedSheets printed = printPlans({plan}, {Feed::Duplex, Edge::Long});
    const BoundBook bound =
        bindAndRead(printed.sheets, Binding::Saddle, c.direction, plan.signatures);
    ASSERT_EQ(describe(bound.pages),
              describe(intendedReading(widths.size(), blanks, pictures.split, c.direction)));
    ASSERT_EQ(printed.misprints, std::vector<std::string>{});
    ASSERT_EQ(bound.misbound, std::vector<std::string>{});
    ASSERT_EQ(creepFaults(bound.pages, kCreep), std::vector<std::string>{});
    // The halves of a picture face each other: the first on the first page of an opening.
    for (std::size_t i = 0; i + 1 < bound.pages.size(); ++i) {
        // This matches the first half only, since the page after a second half is a different one.
        // The position from 1 is i + 1 and must be even, because position 1 stands alone and
        // openings are 2 and 3, 4 and 5.
        if (bound.pages[i].half != Half::Whole && bound.pages[i].page == bound.pages[i + 1].page) {
            ASSERT_EQ((i + 1) % 2, 0u) << "halves at " << i + 1;
        }
    }
}

TEST_P(WidePictures, OneAtEveryPositionReadsAsItsHalvesFacingEachOther)
{
    // In a book of one or two pages the wide page is as common as any other.
    for (std::size_t pageCount = 3; pageCount <= 40; ++pageCount)
        for (std::size_t wide = 0; wide < pageCount; ++wide) {
            SCOPED_TRACE(std::to_string(pageCount) + " pages, wide page " +
                         std::to_string(wide + 1));
            std::vector<int> widths(pageCount, kUsual);
            // The loop includes both covers, where a wide page is expected to stay whole.
            widths[wide] = 2 * kUsual + 1;
            expectSplitBook(GetParam(), widths);
        }
}

TEST_P(WidePictures, TwoInARowAndManyApartRead)
{
    for (std::size_t pageCount = 4; pageCount <= 40; ++pageCount) {
        // Both wide pages lie between the covers. The second needs no blank, as halves at 2 and 3
        // leave 4 free. With 4 pages the widths 300, 600, 600, 300 tie, and 300 is usual because
        // it comes first.
        for (std::size_t first = 1; first + 2 < pageCount; ++first) {
            SCOPED_TRACE(std::to_string(pageCount) + " pages, wide pages " +
                         std::to_string(first + 1) + " and " + std::to_string(first + 2));
            std::vector<int> widths(pageCount, kUsual);
            widths[first] = widths[first + 1] = 2 * kUsual;
            expectSplitBook(GetParam(), widths);
        }
        SCOPED_TRACE(std::to_string(pageCount) + " pages, every third wide from the second");
        std::vector<int> widths(pageCount, kUsual);
        // The width set here is 450, the least that counts as wide. Where the series reaches the
        // last page, as with 5 pages, that page stays whole as a cover.
        for (std::size_t i = 1; i < pageCount; i += 3)
            widths[i] = 3 * kUsual / 2;
        expectSplitBook(GetParam(), widths);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, WidePictures, testing::ValuesIn(wideCases()), wideCaseName);

TEST(WidePictures, KeptWholeByDefaultButFound)
{
    std::vector<int> widths(8, kUsual);
    widths[3] = 2 * kUsual;
    widths[0] = 0; // a page whose header could not be read
    // The wide option keeps its default, so page 4 is reported in widePages but takes a single
    // position, and 8 pages still fill two sheets.
    BookOptions book;
    book.pageWidths = widths;
    const Plan plan = planOf(8, Direction::Right, {}, book);
    EXPECT_EQ(plan.widePages, std::vector<std::size_t>{3});
    EXPECT_EQ(plan.split, std::vector<std::size_t>{});
    EXPECT_EQ(
        describe(foldAndRead(printPlans({plan}, {}).sheets, Binding::Saddle, Direction::Right)),
        "1 2 3 4 5 6 7 8");
}

TEST(WidePictures, TheUsualWidthIsTheMostCommonTheEarliestPagesOfATie)
{
    struct Case {
        std::vector<int> widths;
        int usual;
        std::vector<std::size_t> wide;
    };
    // In the first case 450 is just wide enough and 449 is not. A tie goes to the width met first:
    // 600 in the third and fourth cases, which leaves no page wide. When no width is known the
    // usual width is 0, and no page may count as wide although 2 * 0 >= 3 * 0 holds.
    for (const Case& c :
         {Case{{300, 450, 449, 300, 300, 600}, 300, {1, 5}},
          Case{{300, 300, 600, 600}, 300, {2, 3}}, Case{{200, 600, 600, 300, 300}, 600, {}},
          Case{{0, 600, 300, 300, 600}, 600, {}}, Case{{0, 0, 0, 0}, 0, {}}}) {
        BookOptions book;
        book.pageWidths = c.widths;
        const Plan plan = planOf(c.widths.size(), Direction::Right, {Padding::End}, book);
        EXPECT_EQ(plan.usualWidth, c.usual);
        EXPECT_EQ(plan.widePages, c.wide);
    }
}

TEST(WidePictures, HalvesSplitInTheMiddleTheOddPixelToTheHalfReadFirst)
{
    // A span is the first column and the number of columns. The two halves must meet without gap
    // or overlap: 0 to 299 and 300 to 600 for a book read from the right, 0 to 300 and 301 to 600
    // for one read from the left.
    EXPECT_EQ(halfColumns(601, Half::Right, Direction::Right), (ColumnSpan{300, 301}));
    EXPECT_EQ(halfColumns(601, Half::Left, Direction::Right), (ColumnSpan{0, 300}));
    EXPECT_EQ(halfColumns(601, Half::Left, Direction::Left), (ColumnSpan{0, 301}));
    EXPECT_EQ(halfColumns(601, Half::Right, Direction::Left), (ColumnSpan{301, 300}));
    EXPECT_EQ(halfColumns(600, Half::Right, Direction::Left), (ColumnSpan{300, 300}));
    EXPECT_EQ(halfColumns(601, Half::Whole, Direction::Left), (ColumnSpan{0, 601}));
}

} // namespace
