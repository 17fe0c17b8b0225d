// The checks made before anything is written: each failure is one English line and exit 1,
// in a fixed order, and leaves every file as it was.

#include "CliSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;

/// Copies the first count sample pages into root/name, named as given or as shipped.
void copyPages(const Sandbox& sandbox, const std::string& name, std::size_t count,
               const std::vector<std::string>& names = {})
{
    // count must not pass the eight sample pages, nor the length of names when names are given;
    // neither is checked. A renamed page keeps its bytes, so a copy called .tiff still holds what
    // the .png sample holds.
    const auto folder = sandbox.makeFolder(name);
    const auto pages = samplePageNames();
    for (std::size_t i = 0; i < count; ++i)
        fs::copy_file(samplePages() / pages[i], folder / (names.empty() ? pages[i] : names[i]));
}

struct CheckCase {
    const char* name;
    // Lays out the folders before the first snapshot is taken, so what it makes counts as there
    // before the run.
    std::function<void(const Sandbox&)> prepare;
    std::vector<std::string> args;
    // Only a part of the line, looked for anywhere in it, so a case can leave out wording it is
    // not about.
    const char* message;
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailedCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(FailedCheck, PrintsOneLineExitsOneAndTouchesNothing)
{
    Sandbox sandbox;
    GetParam().prepare(sandbox);
    const auto before = snapshot(sandbox.root());

    const auto outcome = runImpose(sandbox.root(), GetParam().args);

    EXPECT_EQ(outcome.exitCode, 1);
    // Counts line ends, so a message without its closing newline fails too.
    EXPECT_EQ(lineCount(outcome.err), 1u) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("vornel-impose: ")) << outcome.err;
    EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    // Covers the whole sandbox, sources included: a page written over, a spread in dst or a
    // temporary file left behind would show as a changed hash or a new key.
    EXPECT_EQ(snapshot(sandbox.root()), before);
}

// A layout that passes the checks of source, page count and destination, so only the options can
// make the run fail. The prefix of 260 letters is past 255 bytes by itself, whatever number and
// ending follow.
void eightPagesAndDestination(const Sandbox& sandbox)
{
    copyPages(sandbox, "src", 8);
    sandbox.makeFolder("dst");
}

// The cases with two faults fix the order: pages found, then page count, then destination, then
// output names against the pages. In the clash cases -z 2 turns the output 1.png into 01.png, the
// name of a sample page, and the prefix 0 leads to the same name.
INSTANTIATE_TEST_SUITE_P(
    Cli, FailedCheck,
    testing::Values(
        CheckCase{"NoSuchSource",
                  [](const Sandbox& s) { s.makeFolder("dst"); },
                  {"missing", "dst"},
                  "missing: no such folder"},
        CheckCase{"EmptySource",
                  [](const Sandbox& s) {
                      s.makeFolder("src");
                      s.makeFolder("dst");
                  },
                  {"src", "dst"},
                  "no page images (.png .jpg .bmp .tif .tiff) in src"},
        CheckCase{"NoPageAmongOtherFiles",
                  [](const Sandbox& s) {
                      const auto src = s.makeFolder("src");
                      writeText(src / "notes.txt", "not a page");
                      // A real picture under an ending in capitals, which does not count as a
                      // page.
                      fs::copy_file(samplePages() / "01.png", src / "01.PNG");
                      fs::copy_file(samplePages() / "02.png", src / "02.png.bak");
                      // A folder is no page even when its name ends like one.
                      s.makeFolder("src/03.png");
                      s.makeFolder("dst");
                  },
                  {"src", "dst"},
                  "no page images"},
        CheckCase{"SaddleStitchSixPages",
                  [](const Sandbox& s) {
                      // Six pages are two short of eight, and without --pad the run must stop
                      // instead of adding blanks.
                      copyPages(s, "src", 6);
                      s.makeFolder("dst");
                  },
                  {"src", "dst"},
                  "6 pages: saddle stitch needs a multiple of 4 pages"},
        CheckCase{"SideStitchTwoPages",
                  [](const Sandbox& s) {
                      copyPages(s, "src", 2);
                      s.makeFolder("dst");
                  },
                  {"-b", "side", "src", "dst"},
                  "2 pages: side stitch needs a multiple of 4 pages"},
        CheckCase{"PouchSevenPages",
                  [](const Sandbox& s) {
                      copyPages(s, "src", 7);
                      s.makeFolder("dst");
                  },
                  {"-b", "pouch", "src", "dst"},
                  "7 pages: pouch binding needs a multiple of 2 pages"},
        CheckCase{"FourPanelOnePage",
                  [](const Sandbox& s) {
                      // A single page also tries the singular in the message.
                      copyPages(s, "src", 1);
                      s.makeFolder("dst");
                  },
                  {"--binding=four-panel", "src", "dst"},
                  "1 page: the four-panel layout needs a multiple of 2 pages"},
        CheckCase{"NoDestination",
                  [](const Sandbox& s) { copyPages(s, "src", 8); },
                  {"src", "nowhere"},
                  "nowhere: not an existing folder"},
        CheckCase{"DestinationIsAFile",
                  [](const Sandbox& s) {
                      copyPages(s, "src", 8);
                      // Here dst exists, but as a file: being there is not enough, it must be a
                      // folder.
                      writeText(s / "dst", "a file");
                  },
                  {"src", "dst"},
                  "dst: not an existing folder"},
        // When several checks fail, the first in order is the one told.
        CheckCase{"NoPagesBeforeNoDestination",
                  [](const Sandbox& s) { s.makeFolder("src"); },
                  {"src", "nowhere"},
                  "no page images"},
        CheckCase{"PageCountBeforeNoDestination",
                  [](const Sandbox& s) { copyPages(s, "src", 6); },
                  {"src", "nowhere"},
                  "6 pages: saddle stitch"},
        CheckCase{"NoDestinationBeforeOutputIsPage",
                  [](const Sandbox& s) { copyPages(s, "src", 8); },
                  {"-b", "pouch", "-z", "2", "src", "src/nowhere"},
                  "src/nowhere: not an existing folder"},
        // Writing into the source folder under a page's name would destroy that page.
        CheckCase{"DigitsMakeAPageName",
                  [](const Sandbox& s) { copyPages(s, "src", 8); },
                  {"-b", "pouch", "-z", "2", "src", "src"},
                  "the output would replace one of the run's pages"},
        CheckCase{"PrefixMakesAPageName",
                  [](const Sandbox& s) { copyPages(s, "src", 8); },
                  {"-b", "four-panel", "-p", "0", "src", "src/."},
                  "the output would replace one of the run's pages"},
        CheckCase{"FormatMakesAPageName",
                  [](const Sandbox& s) {
                      // The outputs have no leading zero here, so these names clash only through
                      // -f tiff; with the .png ending they would differ from every page.
                      copyPages(s, "src", 8,
                                {"1.tiff", "2.tiff", "3.tiff", "4.tiff", "5.tiff", "6.tiff",
                                 "7.tiff", "8.tiff"});
                  },
                  {"-b", "pouch", "-f", "tiff", "src", "src"},
                  "the output would replace one of the run's pages"},
        CheckCase{"SheetSideNameMatchesAPage",
                  [](const Sandbox& s) {
                      // Four pages are one sheet, whose sides are 1a.png and 1b.png: two of the
                      // four pages are hit, and that is enough. The destination is spelt ./src, so
                      // comparing the two arguments as text would miss that they are one folder.
                      copyPages(s, "src", 4, {"1a.png", "1b.png", "2a.png", "2b.png"});
                  },
                  {"src", "./src"},
                  "the output would replace one of the run's pages"},
        CheckCase{"DestinationLinkedToSource",
                  [](const Sandbox& s) {
                      copyPages(s, "src", 8);
                      // The target is read from the folder the link stands in, so link leads to
                      // src in the sandbox. Only following it shows that both arguments are one
                      // folder.
                      fs::create_directory_symlink("src", s / "link");
                  },
                  {"-b", "pouch", "-z", "2", "src", "link"},
                  "the output would replace one of the run's pages"},
        // The link would show the new spread 1a in place of page 3, whose picture is gone.
        CheckCase{"PageLinkedToAnOutput",
                  [](const Sandbox& s) {
                      copyPages(s, "src", 8);
                      s.makeFolder("dst");
                      // src and dst are different folders and no name in src is that of an output;
                      // the clash shows only when a page's link is followed to the file behind it.
                      fs::rename(s / "src/03.png", s / "dst/1a.png");
                      fs::create_symlink("../dst/1a.png", s / "src/03.png");
                  },
                  {"src", "dst"},
                  "the output would replace one of the run's pages"},
        CheckCase{"OutputNameTooLong",
                  eightPagesAndDestination,
                  {"-p", std::string(260, 'x'), "src", "dst"},
                  "longer than 255 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
