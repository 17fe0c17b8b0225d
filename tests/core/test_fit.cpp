// Pages of another size fitted into the booklet's usual page, and runs that make pages uniform.

#include "Fixtures.h"
#include "vornel/Error.h"
#include "vornel/Plan.h"
#include "vornel/Run.h"
#include "vornel/Spread.h"
#include "vornel/Writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vornel;

namespace {

// One scaling case: a page of pageWidth × pageHeight, the target width × height, and the rectangle
// the scaled page should cover. The name also becomes the test's name, so it has to be unique and
// made of letters and digits.
struct FitCase {
    const char* name;
    int pageWidth;
    int pageHeight;
    int width;
    int height;
    fixtures::Placed placed; ///< worked out by hand
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is reported by its name
// and not as a dump of bytes.
void PrintTo(const FitCase& c, std::ostream* out)
{
    *out << c.name;
}

class FitIntoPage : public testing::TestWithParam<FitCase> {};

TEST_P(FitIntoPage, MatchesAnIndependentResamplingCentredOnWhite)
{
    const FitCase& c = GetParam();
    const RgbImage page = fixtures::noise(c.pageWidth, c.pageHeight, 5);

    const RgbImage fitted = fitIntoPage(page, c.width, c.height);

    ASSERT_EQ(fitted.width, c.width);
    ASSERT_EQ(fitted.height, c.height);
    // The expected picture comes from the fixtures' own resampling into the hand-computed
    // rectangle, so a wrong size or offset in fitIntoPage is not repeated here. A difference of up
    // to 2 is accepted, which leaves room for the two computations to round differently.
    const RgbImage expected = fixtures::resampledInto(page, c.placed, c.width, c.height);
    EXPECT_LE(fixtures::maxDifference(fitted, expected), 2);
    // White around the page exactly, and nothing white-washed inside it.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            // Both ranges are half-open. For {0, 7, 30, 15} in a 30 × 30 target the page covers
            // rows 7 to 21, which leaves 7 white rows above and 8 below.
            const bool inside = x >= c.placed.x && x < c.placed.x + c.placed.width &&
                                y >= c.placed.y && y < c.placed.y + c.placed.height;
            // With !inside in the loop's condition, pixels of the page skip the check and only the
            // bars have to be pure white.
            for (int k = 0; k < 3 && !inside; ++k)
                ASSERT_EQ(fitted.row(y)[x * 3 + k], 0xFF) << "x " << x << " y " << y;
        }
}

// The smaller of the two ratios sets the scale, the other side is rounded to the nearest pixel but
// stays at least 1, and the offset is half the spare room rounded down. So 37 × 23 into 16 × 16
// gives a height of 23 · 16 / 37 = 9.95, hence 10, at y = 6 / 2 = 3. For 50 × 2 into 10 × 10 the
// height of 0.4 becomes 1, at y = 9 / 2 = 4.
INSTANTIATE_TEST_SUITE_P(
    Compose, FitIntoPage,
    testing::Values(FitCase{"HalvedExactly", 40, 60, 20, 30, {0, 0, 20, 30}},
                    FitCase{"ShrunkByAnUnevenRatio", 37, 23, 16, 16, {0, 3, 16, 10}},
                    FitCase{"DoubledExactly", 10, 15, 20, 30, {0, 0, 20, 30}},
                    FitCase{"GrownByAnUnevenRatio", 7, 5, 23, 19, {0, 1, 23, 16}},
                    FitCase{"WiderThanThePageBarsAboveAndBelow", 40, 20, 30, 30, {0, 7, 30, 15}},
                    FitCase{"TallerThanThePageBarsLeftAndRight", 20, 40, 30, 30, {7, 0, 15, 30}},
                    FitCase{"OddSizesShrunk", 13, 17, 9, 11, {0, 0, 8, 11}},
                    FitCase{"OnePixelGrown", 1, 1, 5, 7, {0, 1, 5, 5}},
                    FitCase{"OnePixelWideKeepsItsHeight", 1, 10, 10, 10, {4, 0, 1, 10}},
                    FitCase{"ShrunkToOneRow", 50, 2, 10, 10, {0, 4, 10, 1}},
                    FitCase{"GrownAcrossShrunkNot", 9, 30, 12, 30, {1, 0, 9, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitIntoPageTest, APageOfTheSizeIsCopiedPixelForPixel)
{
    const RgbImage page = fixtures::noise(13, 7, 2);
    // No tolerance here, unlike in the scaled cases: a page that already has the size must come
    // back unchanged.
    EXPECT_EQ(fitIntoPage(page, 13, 7), page);
}

TEST(FitIntoPageTest, AFlatPageStaysFlatWhereverItIsScaled)
{
    // A filter whose weights do not add up to one shows on a flat page at once.
    const RgbImage page = fixtures::solid(17, 29, 200, 10, 77);
    // The three sizes shrink the page, enlarge it, and leave its scale at 1 with only two white
    // rows to add.
    for (const auto& [width, height] : {std::pair{5, 5}, std::pair{60, 100}, std::pair{17, 31}}) {
        const RgbImage fitted = fitIntoPage(page, width, height);
        // The page is centred and the bars lie at the edges, so the middle pixel belongs to the
        // page at each of these sizes. At 5 × 5 the page shrinks to 3 × 5 from x = 1, and pixel
        // (2, 2) is inside it.
        const int x = width / 2;
        const int y = height / 2;
        EXPECT_EQ(fitted.row(y)[x * 3], 200) << width << "x" << height;
        EXPECT_EQ(fitted.row(y)[x * 3 + 1], 10) << width << "x" << height;
        EXPECT_EQ(fitted.row(y)[x * 3 + 2], 77) << width << "x" << height;
    }
}

TEST(FitIntoPageTest, ASizePastThePixelLimitIsRefusedBeforeAnyMemoryIsTaken)
{
    // The source is tiny, so only the requested size can be the reason for the refusal: 2^15 ×
    // 2^15 is 2^30 pixels, over 3 GB at three bytes each.
    const RgbImage page = fixtures::solid(2, 2, 0, 0, 0);
    try {
        fitIntoPage(page, 1 << 15, 1 << 15);
        // FAIL records the failure and returns from the test; it is not caught as an Error below.
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::PageTooLarge);
    }
}

/// A saddle-stitched booklet of four pages of 30 × 40, but page 3 is of its own size.
class UniformRunTest : public testing::Test {
protected:
    // Both folders have to exist before write() and run() put files into them. The fixture is
    // built anew for each test, so a page replaced in one test does not reach another.
    void SetUp() override
    {
        std::filesystem::create_directory(dir_ / "src");
        std::filesystem::create_directory(dir_ / "out");
        for (int i = 0; i < 4; ++i)
            pages_.push_back(fixtures::pattern(30, 40, i + 1));
    }

    // Saves pages_ as p1.png, p2.png and so on and plans a booklet from them. The files are a
    // snapshot, so a test that changes pages_ has to call this again before its next run. The two
    // output names fit exactly four pages.
    Plan write() const
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            std::string name = "p";
            name += std::to_string(i + 1);
            names.push_back(name + ".png");
            writeImage(pages_[i], Format::Png, dir_ / "src" / names.back());
        }
        return makePlan(dir_ / "src", names, {"1a.png", "1b.png"}, Binding::Saddle,
                        Direction::Right);
    }

    RunSettings settings(bool uniform) const
    {
        RunSettings s;
        s.destination = dir_ / "out";
        s.uniformPages = uniform;
        s.workers = 2;
        return s;
    }

    /// The bytes of every spread written by a run.
    std::vector<std::vector<std::uint8_t>> run(const Plan& plan, bool uniform)
    {
        const auto outcome = runPlan(plan, settings(uniform));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(outcome.end, RunEnd::Finished);
        std::vector<std::vector<std::uint8_t>> files;
        for (const auto& spread : plan.spreads)
            files.push_back(fixtures::readBytes(dir_ / "out" / spread.outputName));
        // The contents are returned and not the paths, since the next run of the same plan writes
        // to the same names.
        return files;
    }

    fixtures::TempDir dir_;
    // In reading order and counted from 0 like the plan's slots, so pages_[2] is page 3.
    std::vector<RgbImage> pages_;
};

TEST_F(UniformRunTest, APageOfAnotherSizeIsFittedIntoTheUsualOneAndTheRestCopied)
{
    // One page is too wide and must shrink, the other is too small and must grow.
    for (const auto& [width, height] : {std::pair{45, 40}, std::pair{12, 20}}) {
        pages_[2] = fixtures::noise(width, height, 9);
        const Plan plan = write();
        run(plan, true);

        for (const auto& spread : plan.spreads) {
            const RgbImage written = loadPage(dir_ / "out" / spread.outputName);
            ASSERT_EQ(written.width, 60) << width;
            ASSERT_EQ(written.height, 40) << width;
            // Each written spread is two pages of 30 side by side, so the left half starts at
            // column 0 and the right half at column 30.
            for (const auto& [slot, x0] :
                 {std::pair{spread.left, 0}, std::pair{spread.right, 30}}) {
                // The picture starts with no pixels and is filled row by row; 40 rows of 30 · 3 =
                // 90 bytes make up its full size.
                RgbImage half{30, 40, {}};
                for (int y = 0; y < 40; ++y)
                    half.pixels.insert(half.pixels.end(), written.row(y) + x0 * 3,
                                       written.row(y) + (x0 + 30) * 3);
                const RgbImage& page = pages_[*slot];
                // Pages of the usual size must not pass through the scaling at all, so they are
                // compared exactly. Only page 3 gets the tolerance.
                if (*slot != 2) {
                    EXPECT_EQ(fixtures::firstDifference(half, page), "") << "page " << *slot;
                    continue;
                }
                // 45 × 40 is scaled by 30 / 45 to 30 × 27, with 13 spare rows and so y = 6. 12 ×
                // 20 is doubled to 24 × 40, with 6 spare columns and so x = 3.
                const fixtures::Placed placed =
                    width == 45 ? fixtures::Placed{0, 6, 30, 27} : fixtures::Placed{3, 0, 24, 40};
                EXPECT_LE(
                    fixtures::maxDifference(half, fixtures::resampledInto(page, placed, 30, 40)),
                    2);
            }
        }
    }
}

TEST_F(UniformRunTest, WithoutTheSettingOrPagesOfOtherSizesTheSpreadsAreWhatTheyWere)
{
    const Plan alike = write();
    // With all pages alike the setting must change nothing, down to the bytes of the files.
    EXPECT_EQ(run(alike, true), run(alike, false));

    pages_[2] = fixtures::noise(45, 40, 9);
    const Plan mixed = write();
    const auto unequal = run(mixed, false);
    for (std::size_t k = 0; k < mixed.spreads.size(); ++k) {
        const auto& spread = mixed.spreads[k];
        // Without the setting page 3 keeps its width. It lies on the left of the second spread,
        // beside page 2, so that spread is 45 + 30 = 75 wide and the first one stays at 60.
        const int rightWidth = *spread.right == 2 ? 45 : 30;
        const int leftWidth = *spread.left == 2 ? 45 : 30;
        EXPECT_EQ(loadPage(dir_ / "out" / spread.outputName).width, leftWidth + rightWidth);
    }
}

TEST_F(UniformRunTest, ATestPrintDrawsEveryPlaceholderAtTheUsualSize)
{
    pages_[2] = fixtures::noise(45, 40, 9);
    const Plan plan = write();
    RunSettings s = settings(true);
    // Words for a test print make the run draw placeholders. They too must take the usual 30 × 40,
    // so that the spread with page 3 is 60 wide and not 75.
    s.testPrint = TestPrintWords{U"F", U"B", U"-"};

    ASSERT_EQ(runPlan(plan, s).end, RunEnd::Finished);

    for (const auto& spread : plan.spreads)
        EXPECT_EQ(loadPage(dir_ / "out" / spread.outputName).width, 60) << spread.outputName;
}

TEST_F(UniformRunTest, AWidePictureSplitIntoHalvesIsFittedIntoTwoUsualPages)
{
    // Inserted third, which gives it index 2 in the plan's split list and in the survey below.
    pages_.insert(pages_.begin() + 2, fixtures::noise(64, 44, 4));
    pages_.push_back(fixtures::pattern(30, 40, 7));
    std::vector<std::string> names;
    BookOptions book;
    book.wide = WidePages::Split;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        std::string name = "p";
        name += std::to_string(i + 1);
        names.push_back(name + ".png");
        writeImage(pages_[i], Format::Png, dir_ / "src" / names.back());
        // Widths go in beside the names, one for each file in the same order; the planner needs
        // them to tell which picture is wide.
        book.pageWidths.push_back(pages_[i].width);
    }
    PrintOptions print;
    print.padding = Padding::End;
    // Six files, one of them split, make seven pages, and the padding brings them to eight. The
    // count has to be known first, because makePlan refuses a list that does not hold one name for
    // each spread.
    const std::size_t count = plannedPageCount(Binding::Saddle, names.size(), print, book);
    std::vector<std::string> outputs;
    for (std::size_t k = 0; k < count / 2; ++k)
        outputs.push_back(std::to_string(k) + ".png");
    const Plan plan =
        makePlan(dir_ / "src", names, outputs, Binding::Saddle, Direction::Right, print, book);
    ASSERT_EQ(plan.split, std::vector<std::size_t>{2});

    // Its halves of 32 × 44 count as two pages of another size than the usual 30 × 40.
    const PageSizeSurvey survey = surveyPageSizes(plan);
    EXPECT_EQ(std::pair(survey.usualWidth, survey.usualHeight), std::pair(30, 40));
    // The picture is listed once, by its file's index, although it fills two pages.
    EXPECT_EQ(survey.differing, std::vector<std::size_t>{2});

    ASSERT_EQ(runPlan(plan, settings(true)).end, RunEnd::Finished);
    // One of the eight slots is the blank page, so this also checks that a blank takes the usual
    // size.
    for (const auto& spread : plan.spreads) {
        const RgbImage written = loadPage(dir_ / "out" / spread.outputName);
        EXPECT_EQ(std::pair(written.width, written.height), std::pair(60, 40)) << spread.outputName;
    }
}

} // namespace
