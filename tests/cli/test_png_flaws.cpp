// vornel-impose on PNG pages with one flaw each: an image run and a PDF run read a page with
// imperfect metadata as the page without it, and a damaged picture stops either run at its
// spread with one line naming the page.

#include "CliSupport.h"
#include "Fixtures.h"
#include "PngFlaws.h"

#include "vornel/Image.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using fixtures::PngFlaw;

/// "01.png": page names of two digits sort in page order.
std::string pageName(std::size_t number)
{
    std::string name = std::to_string(number) + ".png";
    return number < 10 ? "0" + name : name;
}

/// Writes into folder, for each flaw in turn, a page with it and then its sound twin; gives
/// the twins' pictures. Pouch binding sets each such pair on a spread of its own.
std::vector<vornel::RgbImage> writePairs(const fs::path& folder, const std::vector<PngFlaw>& flaws)
{
    std::vector<vornel::RgbImage> twins;
    for (const auto& flaw : flaws) {
        const auto sound = fixtures::soundPng(flaw.form, 30, 20, int(twins.size()) + 1);
        fixtures::writeBytes(folder / pageName(2 * twins.size() + 1), flaw.make(sound));
        fixtures::writeBytes(folder / pageName(2 * twins.size() + 2), sound);
        twins.push_back(vornel::loadPage(folder / pageName(2 * twins.size() + 2)));
    }
    return twins;
}

TEST(PngFlaws, ImperfectMetadataIsReadByAnImageRunAndAPdfRun)
{
    Sandbox sandbox;
    const auto src = sandbox.makeFolder("src");
    const auto dst = sandbox.makeFolder("dst");
    const auto flaws = fixtures::pngFlaws(true);
    const auto twins = writePairs(src, flaws);

    const auto images = runImpose(sandbox.root(), {"-q", "-b", "pouch", "-g", "4", "src", "dst"});
    const auto pdf = runImpose(sandbox.root(), {"-q", "-b", "pouch", "--pdf", "b.pdf", "src"});

    ASSERT_EQ(images.exitCode, 0) << images.err;
    for (std::size_t k = 0; k < flaws.size(); ++k)
        EXPECT_TRUE(vornel::loadPage(dst / (std::to_string(k + 1) + ".png")) ==
                    expectedSpread(twins[k], twins[k], 4))
            << flaws[k].name;
    EXPECT_EQ(pdf.exitCode, 0) << pdf.err;
    EXPECT_EQ(pdf.err, "");
    EXPECT_TRUE(fs::is_regular_file(sandbox / "b.pdf"));
}

TEST(PngFlaws, ADamagedPictureStopsAnImageRunAndAPdfRunNamingThePage)
{
    for (const auto& flaw : fixtures::pngFlaws(false)) {
        SCOPED_TRACE(flaw.name);
        Sandbox sandbox;
        const auto src = sandbox.makeFolder("src");
        const auto dst = sandbox.makeFolder("dst");
        // The second spread holds the damaged page: the first is written, then the run stops.
        writePairs(src, {fixtures::pngFlaws(true).front(), flaw});

        const auto images = runImpose(sandbox.root(), {"-b", "pouch", "src", "dst"});
        const auto pdf = runImpose(sandbox.root(), {"-b", "pouch", "--pdf", "b.pdf", "src"});

        EXPECT_EQ(images.exitCode, 1);
        const std::string lead = "vornel-impose: spread 2.png failed: src/03.png: ";
        ASSERT_TRUE(images.err.starts_with(lead)) << images.err;
        const std::string cause = images.err.substr(lead.size());
        EXPECT_EQ(lineCount(images.err), 1u) << images.err;
        EXPECT_GT(cause.size(), 1u) << "no cause given";
        EXPECT_EQ(namesIn(dst), std::set<std::string>{"1.png"});
        EXPECT_EQ(pdf.exitCode, 1);
        EXPECT_EQ(pdf.err, "vornel-impose: spread 2 failed: src/03.png: " + cause);
        EXPECT_EQ(namesIn(sandbox.root()), (std::set<std::string>{"dst", "src"}));
    }
}

} // namespace
