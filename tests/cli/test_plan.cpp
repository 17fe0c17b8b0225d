// --plan: the whole plan as JSON and nothing written; the sheet sides it lists, printed, folded
// and read by the fold-and-read simulator, give the pages in order, blanks where the padding
// puts them, every page upright.

#include "CliSupport.h"
#include "FoldAndRead.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using namespace vornel::proof;
using vornel::Binding;
using vornel::Direction;
using vornel::Half;
using vornel::PageSlot;
using vornel::Side;

/// What one --plan run prints.
struct PrintedPlan {
    std::size_t pages = 0;
    // Places in the padded book, counted from 1: 6 pages padded before the back to 8 have their
    // blanks at 6 and 7.
    std::vector<std::size_t> blanks;
    // How many sheets each signature has, in order.
    std::vector<std::size_t> signatures;
    // In the order the plan lists them, which the simulator takes as the order of printing.
    std::vector<SheetSide> sheets;
    /// Whether each sheet side says it is drawn without its gutter.
    std::vector<bool> withoutGutter;
    /// How many page slots were null.
    std::size_t nullPages = 0;
};

/// Reads exactly the JSON --plan prints: {"pages": N, "blanks": [...], "signatures": [...],
/// "sheets": [{"sheet": 1, "side": "front", "name": "1a.png", "left": "01.png", "right": null,
/// "rotate": 0, "signature": 1, "shift": 0}, ...]}, a half page as {"file": "05.png", "half":
/// "left"}, a sheet side drawn whole with "gutter": 0 and one with a collation mark with "mark":
/// k; page names turned into their index in pageNames. Throws std::runtime_error on anything
/// else.
class PlanReader {
public:
    // Keeps references to both arguments, so they must outlive the reader. The test builds it as a
    // temporary from two locals and calls plan() in the same expression.
    PlanReader(const std::string& text, const std::vector<std::string>& pageNames)
        : text_(text), pageNames_(pageNames)
    {
    }

    // Walks the text once from front to back, each helper taking its part and leaving pos_ behind
    // it. The result builds up in plan_, so a reader is good for one call. Keys may come in any
    // order; one left out keeps its starting value, for the caller's comparisons to catch.
    PrintedPlan plan()
    {
        object([this](const std::string& key) {
            if (key == "pages")
                plan_.pages = number();
            else if (key == "blanks")
                list([this] { plan_.blanks.push_back(number()); });
            else if (key == "signatures")
                list([this] { plan_.signatures.push_back(number()); });
            else if (key == "sheets")
                list([this] { plan_.sheets.push_back(sheet()); });
            else
                fail("an unknown key " + key);
        });
        // The line end after the closing brace is allowed; anything else there is an error.
        skipSpace();
        if (pos_ != text_.size())
            fail("text after the plan");
        return plan_;
    }

private:
    // Marked noreturn so that functions such as side() can end with it and need no value to
    // return. The offset is where reading stood, which may be just behind the wrong word.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error(what + " at offset " + std::to_string(pos_));
    }

    void skipSpace()
    {
        // The functions of cctype are undefined for negative values other than EOF, which a plain
        // char can hold for bytes above 127; hence the cast.
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }

    // On false the blanks before the character are consumed but the character is not, so a caller
    // can go on to try something else.
    bool skip(char c)
    {
        skipSpace();
        if (pos_ == text_.size() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }

    void expect(char c)
    {
        if (!skip(c))
            fail(std::string("no '") + c + "'");
    }

    bool skipWord(const std::string& word)
    {
        skipSpace();
        // At the end of the text compare sees an empty string and gives a mismatch; it would throw
        // only for a position past the end, which pos_ does not reach.
        if (text_.compare(pos_, word.size(), word) != 0)
            return false;
        pos_ += word.size();
        return true;
    }

    // A backslash is dropped and the character after it taken as it stands, so an escaped quote
    // does not end the string.
    std::string string()
    {
        expect('"');
        std::string value;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            // Steps over the backslash within the condition. If the text ends right there, the
            // loop stops and the missing closing quote is reported below.
            if (text_[pos_] == '\\' && ++pos_ == text_.size())
                break;
            value += text_[pos_++];
        }
        expect('"');
        return value;
    }

    // Takes digits only. A minus sign gives "no number", and for 1.5 the 1 is read and the point
    // then fails where a comma or a bracket is due.
    std::size_t number()
    {
        skipSpace();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        if (pos_ == start)
            fail("no number");
        return std::stoul(text_.substr(start, pos_ - start));
    }

    // Hands each key to readField, which must consume exactly the value behind it, since the loop
    // next looks for a comma or the closing brace. A comma before the closing brace fails, because
    // another key is then expected.
    template <class ReadField> void object(ReadField readField)
    {
        expect('{');
        if (skip('}'))
            return;
        do {
            const std::string key = string();
            expect(':');
            readField(key);
        } while (skip(','));
        expect('}');
    }

    // As with object, readItem must consume one item and store it itself. The empty list is dealt
    // with first, since the loop reads an item before it looks for a comma.
    template <class ReadItem> void list(ReadItem readItem)
    {
        expect('[');
        if (skip(']'))
            return;
        do
            readItem();
        while (skip(','));
        expect(']');
    }

    PageSlot pageNamed(const std::string& name) const
    {
        const auto found = std::ranges::find(pageNames_, name);
        if (found == pageNames_.end())
            fail("an unknown page " + name);
        // An index from 0, so the first name gives 0, whereas the blanks in the plan count from 1.
        return static_cast<std::size_t>(found - pageNames_.begin());
    }

    // Reads one of three forms: null for a blank, a name for a whole page, or an object for half
    // of a picture. The half goes out through the parameter, set to Whole first so that it holds
    // for the first two forms.
    PageSlot page(Half& half)
    {
        half = Half::Whole;
        if (skipWord("null")) {
            // Counted here because left and right both pass through this function; the test
            // compares the sum over its runs with the number of blanks.
            ++plan_.nullPages;
            return {};
        }
        skipSpace();
        // Only looks at the character and leaves it, as string() and object() each expect their
        // own opening character.
        if (pos_ == text_.size() || text_[pos_] != '{')
            return pageNamed(string());
        PageSlot slot;
        object([&](const std::string& key) {
            if (key == "file") {
                slot = pageNamed(string());
            } else if (key == "half") {
                const std::string which = string();
                if (which != "left" && which != "right")
                    fail("an unknown half " + which);
                half = which == "left" ? Half::Left : Half::Right;
            } else {
                fail("an unknown page key " + key);
            }
        });
        // Checked after the object is read, as its two keys may come in either order. Whole means
        // that no "half" key was seen.
        if (!slot || half == Half::Whole)
            fail("a half page without its file or half");
        return slot;
    }

    Side side()
    {
        const std::string name = string();
        if (name == "front")
            return Side::Front;
        if (name == "back")
            return Side::Back;
        if (name == "single")
            return Side::Single;
        fail("an unknown side " + name);
    }

    SheetSide sheet()
    {
        SheetSide sheet;
        bool withoutGutter = false;
        // Each branch has to consume its value, so even the unused name is read. Marks are printed
        // from 1 and kept from 0. A gutter is accepted only as 0: with another number the
        // condition is false and the chain ends in the error for an unknown key.
        object([&](const std::string& key) {
            if (key == "sheet")
                sheet.sheet = number();
            else if (key == "side")
                sheet.side = side();
            else if (key == "name")
                string();
            else if (key == "left")
                sheet.left = page(sheet.leftHalf);
            else if (key == "right")
                sheet.right = page(sheet.rightHalf);
            else if (key == "rotate")
                sheet.rotation = static_cast<int>(number());
            else if (key == "signature")
                sheet.signature = number();
            else if (key == "shift")
                sheet.shift = static_cast<int>(number());
            else if (key == "gutter" && number() == 0)
                withoutGutter = true;
            else if (key == "mark")
                sheet.mark = number() - 1;
            else
                fail("an unknown sheet key " + key);
        });
        // Pushed once a sheet side, with or without the key, so that withoutGutter and sheets have
        // the same length and one index serves both.
        plan_.withoutGutter.push_back(withoutGutter);
        return sheet;
    }

    const std::string& text_;
    const std::vector<std::string>& pageNames_;
    // Moves only forward and does not pass text_.size().
    std::size_t pos_ = 0;
    PrintedPlan plan_;
};

/// The pages whose creep is not the creep of the sheets folded around theirs, rounded.
std::vector<std::size_t> wrongCreep(const std::vector<SeenPage>& reading, double creep)
{
    // Page numbers from 1. The product is rounded, not the creep of one sheet: at 1.18 pixels a
    // sheet, a page with three sheets around it must shift by 3.54, so 4, where rounding first
    // would give 3.
    std::vector<std::size_t> wrong;
    for (std::size_t i = 0; i < reading.size(); ++i)
        if (reading[i].shift != static_cast<int>(std::lround(double(reading[i].depth) * creep)))
            wrong.push_back(i + 1);
    return wrong;
}

struct PlanCase {
    const char* name;
    // Pages in the source folder, before blanks are added and pictures split.
    std::size_t pageCount;
    /// The options of each --plan run, one run per print job.
    std::vector<std::vector<std::string>> runs;
    Binding binding;
    Direction direction;
    // How the simulated printer feeds, turns and restacks the sheets. It must agree with the
    // options in runs: --duplex long goes with Edge::Long, --reverse-backs with Restack::Reversed.
    Printer printer;
    // Places in the padded book, counted from 1, unlike widePages and split, which are indices
    // from 0.
    std::vector<std::size_t> blanks;
    /// The sheets of each signature.
    std::vector<std::size_t> signatures;
    /// Pages twice as wide as the others, and those of them split into halves.
    std::vector<std::size_t> widePages{};
    // Has to be a subset of widePages; a wide page not listed here, such as a front cover, is
    // expected whole.
    std::vector<std::size_t> split{};
    /// The creep of a sheet in pixels.
    double creep = 0;
};

void PrintTo(const PlanCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlanOutput : public testing::TestWithParam<PlanCase> {};

// Gets the plan of each print job, checks what it states about the book, then prints, folds and
// reads the sheets in simulation. The order found is compared with one worked out from the case
// alone, so a mistake in the plan cannot also slip into the expectation.
TEST_P(PlanOutput, ReadsInOrderAndWritesNothing)
{
    const PlanCase& c = GetParam();
    Sandbox sandbox;
    const auto names = numberedPageNames(c.pageCount);
    copySamplePagesAs(sandbox.makeFolder("src"), names, c.widePages);
    sandbox.makeFolder("dst");
    const auto before = snapshot(sandbox.root());

    std::vector<std::vector<SheetSide>> jobs;
    std::size_t nullPages = 0;
    // Taken by value, as "--plan" and the folders are added to it and the parameter is const.
    for (auto args : c.runs) {
        args.insert(args.begin(), "--plan");
        args.insert(args.end(), {"src", "dst"});
        const auto outcome = runImpose(sandbox.root(), args);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        PrintedPlan plan;
        // The plan is declared outside because the macro puts its statement in a block of its own.
        // The program's output is shown when it cannot be read.
        ASSERT_NO_THROW(plan = PlanReader(outcome.out, names).plan()) << outcome.out;
        // Holds for each run, also one that prints only the fronts or the backs: the counts
        // describe the whole book, not the job.
        EXPECT_EQ(plan.pages, c.pageCount);
        EXPECT_EQ(plan.blanks, c.blanks);
        EXPECT_EQ(plan.signatures, c.signatures);
        nullPages += plan.nullPages;
        jobs.push_back(plan.sheets);
        // A side drawn whole holds both halves of one picture, each on its own side.
        for (std::size_t i = 0; i < plan.sheets.size(); ++i) {
            const SheetSide& side = plan.sheets[i];
            // The first test is needed because two blank slots are equal too, and such a side
            // keeps its gutter.
            const bool bothHalves = side.left && side.left == side.right &&
                                    side.leftHalf == Half::Left && side.rightHalf == Half::Right;
            EXPECT_EQ(plan.withoutGutter[i], bothHalves) << "sheet side " << i + 1;
        }
    }
    EXPECT_EQ(snapshot(sandbox.root()), before);
    // The fronts and the backs together hold every blank page once.
    EXPECT_EQ(nullPages, c.blanks.size());

    // Takes all jobs together, since fronts and backs printed apart meet on the same sheets only
    // here.
    const PrintedSheets printed = print(jobs, c.printer);
    const BoundBook book = bindAndRead(printed.sheets, c.binding, c.direction, c.signatures);
    EXPECT_EQ(describe(book.pages),
              describe(intendedReading(c.pageCount, c.blanks, c.split, c.direction)));
    EXPECT_EQ(printed.misprints, std::vector<std::string>{});
    EXPECT_EQ(book.misbound, std::vector<std::string>{});
    // Compared as lists, so a failure names the pages whose shift is wrong.
    EXPECT_EQ(wrongCreep(book.pages, c.creep), std::vector<std::size_t>{});
}

// For the pouch and four-panel cases, where a sheet carries two pages on one side: 6 places make 3
// sheets.
constexpr Printer kOneSided{Feed::OneSided, Edge::Short, Restack::SameOrder};

// A sheet printed on both sides holds four places: 6 pages become 8 on 2 sheets, and "before-back"
// puts the blanks at 6 and 7 so that the last page is the back cover. 85 pages become 88, on 6 + 5
// + 5 + 6 = 22 sheets. A split picture takes two places: ten pages with two pictures need 12, the
// blank at 3 makes 13, and three more at the end fill 16.
INSTANTIATE_TEST_SUITE_P(
    Cli, PlanOutput,
    testing::Values(PlanCase{"SaddleBeforeBackLongEdge",
                             6,
                             {{"-b", "saddle", "--pad", "before-back", "--duplex", "long"}},
                             Binding::Saddle,
                             Direction::Right,
                             {Feed::Duplex, Edge::Long, Restack::SameOrder},
                             {6, 7},
                             {2}},
                    PlanCase{"SaddleOnePageBeforeBack",
                             1,
                             {{"--pad", "before-back"}},
                             Binding::Saddle,
                             Direction::Right,
                             {Feed::Duplex, Edge::Short, Restack::SameOrder},
                             {2, 3, 4},
                             {1}},
                    PlanCase{"SaddleLeftPadEndShortEdge",
                             7,
                             {{"-d", "left", "--pad", "end", "--duplex", "short"}},
                             Binding::Saddle,
                             Direction::Left,
                             {Feed::Duplex, Edge::Short, Restack::SameOrder},
                             {8},
                             {2}},
                    PlanCase{"PouchPadEnd",
                             5,
                             {{"-b", "pouch", "--pad", "end"}},
                             Binding::Pouch,
                             Direction::Right,
                             kOneSided,
                             {6},
                             {1, 1, 1}},
                    PlanCase{"FourPanelLeftBeforeBack",
                             3,
                             {{"-b", "four-panel", "-d", "left", "--pad", "before-back"}},
                             Binding::FourPanel,
                             Direction::Left,
                             kOneSided,
                             {3},
                             {1, 1}},
                    PlanCase{"SideFrontsThenBacksReversed",
                             12,
                             {{"-b", "side", "--sides", "fronts"},
                              {"-b", "side", "--sides", "backs", "--reverse-backs"}},
                             Binding::Side,
                             Direction::Right,
                             {Feed::FrontsThenBacks, Edge::Short, Restack::Reversed},
                             {},
                             {1, 1, 1}},
                    PlanCase{"SideLeftFrontsThenBacksLongEdge",
                             10,
                             {{"-b", "side", "-d", "left", "--pad", "before-back", "--duplex",
                               "long", "--sides", "fronts"},
                              {"-b", "side", "-d", "left", "--pad", "before-back", "--duplex",
                               "long", "--sides", "backs"}},
                             Binding::Side,
                             Direction::Left,
                             {Feed::FrontsThenBacks, Edge::Long, Restack::SameOrder},
                             {10, 11},
                             {1, 1, 1}},
                    // 40 pages at 4 sheets a signature: 4, 3 and 3 sheets, 3 pixels of creep a
                    // sheet that starts again at each.
                    PlanCase{"SaddleSignaturesWithCreepLongEdge",
                             40,
                             {{"--signature", "4", "--creep", "3px", "--duplex", "long"}},
                             Binding::Saddle,
                             Direction::Right,
                             {Feed::Duplex, Edge::Long, Restack::SameOrder},
                             {},
                             {4, 3, 3},
                             {},
                             {},
                             3},
                    // 0.1 mm at 300 dpi is 1.18 pixels a sheet; the backs reversed.
                    PlanCase{"SaddleGivenSignaturesPaddedOneSideAtATime",
                             85,
                             {{"--signatures", "6,5,5,6", "--pad", "before-back", "--creep",
                               "0.1mm", "-d", "left", "--sides", "fronts"},
                              {"--signatures", "6,5,5,6", "--pad", "before-back", "--creep",
                               "0.1mm", "-d", "left", "--sides", "backs", "--reverse-backs"}},
                             Binding::Saddle,
                             Direction::Left,
                             {Feed::FrontsThenBacks, Edge::Short, Restack::Reversed},
                             {85, 86, 87},
                             {6, 5, 5, 6},
                             {},
                             {},
                             300 * 0.1 / 25.4},
                    // Pages 3 and 6 of ten are pictures: the first would begin on the second page
                    // of an opening and comes after a blank, the second begins one; the wide front
                    // cover stays whole.
                    PlanCase{
                        "SaddleTwoPagePicturesInSignatures",
                        10,
                        {{"--wide", "split", "--pad", "end", "--signature", "2", "--creep", "2px"}},
                        Binding::Saddle,
                        Direction::Right,
                        {Feed::Duplex, Edge::Short, Restack::SameOrder},
                        {3, 14, 15, 16},
                        {2, 2},
                        {0, 2, 5},
                        {2, 5},
                        2},
                    PlanCase{"SideTwoPagePictureLeft",
                             7,
                             {{"-b", "side", "-d", "left", "--wide", "split"}},
                             Binding::Side,
                             Direction::Left,
                             {Feed::Duplex, Edge::Short, Restack::SameOrder},
                             {},
                             {1, 1},
                             {3},
                             {3}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

} // namespace
