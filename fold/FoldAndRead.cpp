#include "FoldAndRead.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace vornel::proof {

namespace {

/// The line a half turn goes about: along y (an upright edge as the reader sees the table, as
/// a page is turned) or along x (a level edge).
enum class Axis { AlongY, AlongX };

/// Half a turn about the line along axis through x = pivotX (for AlongY) and z = pivotZ.
struct HalfTurn {
    Axis axis = Axis::AlongY;
    int pivotX = 0;
    int pivotZ = 0;
};

Vec turned(Vec v, Axis axis)
{
    return axis == Axis::AlongY ? Vec{-v.x, v.y, -v.z} : Vec{v.x, -v.y, -v.z};
}

void apply(const HalfTurn& turn, Panel& panel)
{
    if (turn.axis == Axis::AlongY) {
        panel.x = 2 * turn.pivotX - panel.x;
        panel.foldX = 2 * turn.pivotX - panel.foldX;
    }
    panel.z = 2 * turn.pivotZ - panel.z;
    panel.frontNormal = turned(panel.frontNormal, turn.axis);
    panel.frontTop = turned(panel.frontTop, turn.axis);
    for (auto* ink : {&panel.front, &panel.back}) {
        if (*ink)
            (*ink)->up = turned((*ink)->up, turn.axis);
    }
}

// ---- printing -------------------------------------------------------------------------------

constexpr Vec kAway{0, 1, 0};

/// A blank sheet in the printer, front up, centred on x = 0.
Sheet freshSheet(std::size_t number)
{
    Panel left;
    left.sheet = number;
    left.x = -1;
    Panel right = left;
    right.x = 1;
    return {left, right};
}

bool frontLooksUp(const Panel& panel)
{
    return panel.frontNormal.z > 0;
}

/// Prints file on the face of sheet that looks up, the image as it is: its left half on the
/// left, its top away from the reader.
void printImage(Sheet& sheet, const SheetSide& file)
{
    if (file.rotation != 0 && file.rotation != 180)
        throw std::invalid_argument("a spread turned neither 0 nor 180 degrees");
    // An image turned half a turn has its left page on the right, upside down.
    const int turn = file.rotation == 180 ? -1 : 1;
    for (Panel& panel : sheet) {
        const bool leftPage = panel.x * turn < 0;
        auto& face = frontLooksUp(panel) ? panel.front : panel.back;
        face = Ink{leftPage ? file.left : file.right,
                   Vec{0, turn, 0},
                   leftPage ? file.leftHalf : file.rightHalf,
                   file.signature,
                   file.shift,
                   file.mark};
    }
}

void turnOver(Sheet& sheet, Edge edge)
{
    const HalfTurn turn{edge == Edge::Short ? Axis::AlongY : Axis::AlongX, 0, 0};
    for (Panel& panel : sheet)
        apply(turn, panel);
}

/// Turns sheet back over whichever edge brings its front up with the front's top away.
void layFrontUp(Sheet& sheet)
{
    const Panel& any = sheet.front();
    if (!frontLooksUp(any))
        turnOver(sheet, any.frontTop == kAway ? Edge::Short : Edge::Long);
}

std::string label(std::size_t sheet, Side side)
{
    const char* sideName = side == Side::Front ? "front" : side == Side::Back ? "back" : "single";
    return "sheet " + std::to_string(sheet) + " " + sideName;
}

/// Notes file (called what) as a misprint unless it says it is the sheet side it landed on.
void checkLanding(PrintedSheets& printed, const std::string& what, const SheetSide& file,
                  std::size_t sheet, Side side)
{
    if (file.sheet != sheet || file.side != side)
        printed.misprints.push_back(what + " says " + label(file.sheet, file.side) +
                                    " but lands on " + label(sheet, side));
}

// ---- folding and binding --------------------------------------------------------------------

/// Panels folded together.
using Bundle = std::vector<Panel>;

int lowest(const Bundle& bundle)
{
    return std::ranges::min_element(bundle, {}, &Panel::z)->z;
}

int highest(const Bundle& bundle)
{
    return std::ranges::max_element(bundle, {}, &Panel::z)->z;
}

/// How many sheets each signature gathers: as given, or all of them in one for saddle stitch,
/// and one each for the bindings that fold every sheet on its own.
std::vector<std::size_t> signatureSheets(std::size_t sheets, Binding binding,
                                         const std::vector<std::size_t>& given)
{
    if (!given.empty())
        return given;
    if (binding == Binding::Saddle)
        return {sheets};
    return std::vector<std::size_t>(sheets, 1);
}

/// Notes sheet (in signature, both counted from 1) as misbound unless every file printed on it
/// says that signature.
void checkSignature(const Sheet& sheet, std::size_t signature, std::vector<std::string>& misbound)
{
    for (const Panel& panel : sheet)
        for (const auto* ink : {&panel.front, &panel.back})
            if (*ink && (*ink)->signature != signature) {
                misbound.push_back("sheet " + std::to_string(panel.sheet) + " says signature " +
                                   std::to_string((*ink)->signature) +
                                   " but is gathered into signature " + std::to_string(signature));
                return;
            }
}

/// The sheets gathered as they are folded: each signature's sheets in a stack, its first sheet
/// on top, which nests it outermost once the stack is folded at once. Sheets the signatures
/// leave over make one more.
std::vector<Bundle> gatherSignatures(const std::vector<Sheet>& sheets, Binding binding,
                                     const std::vector<std::size_t>& given,
                                     std::vector<std::string>& misbound)
{
    const auto counts = signatureSheets(sheets.size(), binding, given);
    const std::size_t gathered = std::accumulate(counts.begin(), counts.end(), std::size_t{0});
    if (gathered != sheets.size())
        misbound.push_back("signatures of " + std::to_string(gathered) + " sheets for " +
                           std::to_string(sheets.size()) + " sheets");
    std::vector<Bundle> bundles;
    std::size_t next = 0;
    for (std::size_t s = 0; next < sheets.size(); ++s) {
        const std::size_t count = s < counts.size() ? counts[s] : sheets.size() - next;
        Bundle bundle;
        for (std::size_t depth = 0; depth < count && next < sheets.size(); ++depth, ++next) {
            checkSignature(sheets[next], s + 1, misbound);
            for (Panel panel : sheets[next]) {
                panel.z = -2 * static_cast<int>(depth);
                panel.depth = depth;
                bundle.push_back(panel);
            }
        }
        if (!bundle.empty())
            bundles.push_back(std::move(bundle));
    }
    return bundles;
}

/// Folds the right half under the left about the middle line, so that the front (or the
/// printed side) stays outside; the bundle then spans x from -2 to 0, its fold at 0.
void foldRightHalfUnder(Bundle& bundle)
{
    const HalfTurn fold{Axis::AlongY, 0, lowest(bundle) - 1};
    for (Panel& panel : bundle) {
        if (panel.x > 0)
            apply(fold, panel);
    }
}

/// Saddle and side stitch bind at the fold; pouch binding and the four-panel layout bind the
/// open edges, the fold at the fore-edge.
bool bindsAtFold(Binding binding)
{
    return binding == Binding::Saddle || binding == Binding::Side;
}

int spineOf(const Bundle& bundle, Binding binding)
{
    const Panel& any = bundle.front();
    return bindsAtFold(binding) ? any.foldX : 2 * any.x - any.foldX;
}

/// Where the spine lies once the booklet (spanning x from -2 to 0) lies to be read: on the
/// right for right binding.
int readingSpine(Direction direction)
{
    return direction == Direction::Right ? 0 : -2;
}

/// Turns bundle over about its upright middle line when its spine lies on the wrong side.
void putSpineAt(Bundle& bundle, Binding binding, int spine)
{
    if (spineOf(bundle, binding) == spine)
        return;
    for (Panel& panel : bundle)
        apply({Axis::AlongY, -1, 0}, panel);
}

/// Lays each bundle under the ones before it: sheet 1 on top.
Bundle stack(const std::vector<Bundle>& bundles)
{
    Bundle booklet;
    for (const Bundle& bundle : bundles) {
        const int shift = (booklet.empty() ? 0 : lowest(booklet) - 2) - highest(bundle);
        for (Panel panel : bundle) {
            panel.z += shift;
            booklet.push_back(panel);
        }
    }
    return booklet;
}

// ---- reading --------------------------------------------------------------------------------

const Panel& topOf(const Bundle& pile)
{
    return *std::ranges::max_element(pile, {}, &Panel::z);
}

const std::optional<Ink>& inkLookingUp(const Panel& panel)
{
    return frontLooksUp(panel) ? panel.front : panel.back;
}

/// The page on the face of panel that looks up, as the reader sees it.
SeenPage seen(const Panel& panel)
{
    const auto& ink = inkLookingUp(panel);
    if (!ink)
        return {{}, true, Half::Whole, 0, panel.depth};
    if (!ink->page)
        return {{}, true, Half::Whole, ink->shift, panel.depth};
    return {ink->page, ink->up == kAway, ink->half, ink->shift, panel.depth};
}

/// The mark across the fold on the outside of a folded signature: on the face that looks up
/// from its top leaf, which is its outermost sheet's.
std::optional<std::size_t> spineMark(const Bundle& folded)
{
    const auto& ink = inkLookingUp(*std::ranges::max_element(folded, {}, &Panel::z));
    return ink ? ink->mark : std::nullopt;
}

/// Turns the top leaf of unread over the spine onto turned. A sheet hinged at the spine turns
/// one half at a time; one whose fold lies at the fore-edge turns as a whole.
void turnLeaf(Bundle& unread, Bundle& turned, int spine)
{
    const Panel top = topOf(unread);
    const bool hinged = top.foldX == spine;
    // No two panels of a pile lie at one height, so a height names one panel.
    const auto inLeaf = [&](const Panel& panel) {
        return hinged ? panel.z == top.z : panel.sheet == top.sheet;
    };
    for (Panel panel : unread) {
        if (!inLeaf(panel))
            continue;
        apply({Axis::AlongY, spine, 0}, panel);
        turned.push_back(panel);
    }
    std::erase_if(unread, inLeaf);
}

bool readsFirst(const Panel& a, const Panel& b, Direction direction)
{
    return direction == Direction::Right ? a.x > b.x : a.x < b.x;
}

/// Reads the front cover, then each opening in the binding direction, then the back cover.
std::vector<SeenPage> read(Bundle unread, Direction direction)
{
    const int spine = readingSpine(direction);
    std::vector<SeenPage> reading;
    if (unread.empty())
        return reading;
    Bundle turned;
    reading.push_back(seen(topOf(unread)));
    while (!unread.empty()) {
        turnLeaf(unread, turned, spine);
        if (unread.empty()) {
            reading.push_back(seen(topOf(turned)));
            break;
        }
        const Panel& one = topOf(turned);
        const Panel& other = topOf(unread);
        const bool oneFirst = readsFirst(one, other, direction);
        reading.push_back(seen(oneFirst ? one : other));
        reading.push_back(seen(oneFirst ? other : one));
    }
    return reading;
}

} // namespace

std::vector<SheetSide> sheetSides(const Plan& plan)
{
    std::vector<SheetSide> sides;
    for (const PlannedSpread& spread : plan.spreads) {
        std::optional<std::size_t> mark;
        if (spread.mark)
            mark = spread.mark->step;
        sides.push_back({spread.sheet, spread.side, spread.left, spread.right, spread.rotation,
                         spread.leftHalf, spread.rightHalf, spread.signature, spread.shift, mark});
    }
    return sides;
}

PrintedSheets printOneSided(const std::vector<SheetSide>& files)
{
    PrintedSheets printed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Sheet sheet = freshSheet(i + 1);
        printImage(sheet, files[i]);
        checkLanding(printed, "file " + std::to_string(i + 1), files[i], i + 1, Side::Single);
        printed.sheets.push_back(sheet);
    }
    return printed;
}

PrintedSheets printDuplex(const std::vector<SheetSide>& files, Edge edge)
{
    PrintedSheets printed;
    for (std::size_t i = 0; i < files.size(); i += 2) {
        const std::size_t number = i / 2 + 1;
        Sheet sheet = freshSheet(number);
        printImage(sheet, files[i]);
        checkLanding(printed, "file " + std::to_string(i + 1), files[i], number, Side::Front);
        if (i + 1 < files.size()) {
            turnOver(sheet, edge);
            printImage(sheet, files[i + 1]);
            checkLanding(printed, "file " + std::to_string(i + 2), files[i + 1], number,
                         Side::Back);
        }
        layFrontUp(sheet);
        printed.sheets.push_back(sheet);
    }
    return printed;
}

PrintedSheets printFrontsThenBacks(const std::vector<SheetSide>& fronts,
                                   const std::vector<SheetSide>& backs, Edge edge, Restack restack)
{
    PrintedSheets printed;
    for (std::size_t i = 0; i < fronts.size(); ++i) {
        Sheet sheet = freshSheet(i + 1);
        printImage(sheet, fronts[i]);
        checkLanding(printed, "front file " + std::to_string(i + 1), fronts[i], i + 1, Side::Front);
        printed.sheets.push_back(sheet);
    }
    for (Sheet& sheet : printed.sheets)
        turnOver(sheet, edge);
    const std::size_t count = printed.sheets.size();
    for (std::size_t i = 0; i < backs.size(); ++i) {
        const std::string what = "back file " + std::to_string(i + 1);
        if (i >= count) {
            printed.misprints.push_back(what + " finds no sheet");
            continue;
        }
        const std::size_t index = restack == Restack::SameOrder ? i : count - 1 - i;
        printImage(printed.sheets[index], backs[i]);
        checkLanding(printed, what, backs[i], index + 1, Side::Back);
    }
    for (Sheet& sheet : printed.sheets)
        layFrontUp(sheet);
    return printed;
}

PrintedSheets print(const std::vector<std::vector<SheetSide>>& jobs, const Printer& printer)
{
    const std::size_t wanted = printer.feed == Feed::FrontsThenBacks ? 2 : 1;
    if (jobs.size() != wanted)
        throw std::invalid_argument("a print job count that the feed does not take");
    switch (printer.feed) {
    case Feed::OneSided:
        return printOneSided(jobs[0]);
    case Feed::Duplex:
        return printDuplex(jobs[0], printer.edge);
    case Feed::FrontsThenBacks:
        break;
    }
    return printFrontsThenBacks(jobs[0], jobs[1], printer.edge, printer.restack);
}

BoundBook bindAndRead(const std::vector<Sheet>& sheets, Binding binding, Direction direction,
                      const std::vector<std::size_t>& signatures)
{
    BoundBook book;
    auto bundles = gatherSignatures(sheets, binding, signatures, book.misbound);
    for (Bundle& bundle : bundles) {
        foldRightHalfUnder(bundle);
        book.spineMarks.push_back(spineMark(bundle));
        putSpineAt(bundle, binding, readingSpine(direction));
    }
    book.pages = read(stack(bundles), direction);
    return book;
}

std::vector<SeenPage> foldAndRead(const std::vector<Sheet>& sheets, Binding binding,
                                  Direction direction)
{
    return bindAndRead(sheets, binding, direction).pages;
}

std::vector<SeenPage> intendedReading(std::size_t pageCount, const std::vector<std::size_t>& blanks,
                                      const std::vector<std::size_t>& split, Direction direction)
{
    const Half first = direction == Direction::Right ? Half::Right : Half::Left;
    const Half second = direction == Direction::Right ? Half::Left : Half::Right;
    std::vector<SeenPage> reading;
    std::size_t next = 0;
    const std::size_t positions = pageCount + split.size() + blanks.size();
    while (reading.size() < positions) {
        if (std::ranges::find(blanks, reading.size() + 1) != blanks.end()) {
            reading.push_back({});
        } else if (next == pageCount) {
            break;
        } else if (std::ranges::find(split, next) != split.end()) {
            reading.push_back({next, true, first});
            reading.push_back({next++, true, second});
        } else {
            reading.push_back({next++, true});
        }
    }
    if (next != pageCount || reading.size() != positions)
        throw std::invalid_argument("blank positions that repeat or lie past the end");
    return reading;
}

std::string describe(const std::vector<SeenPage>& reading)
{
    std::string text;
    for (const SeenPage& page : reading) {
        if (!text.empty())
            text += ' ';
        if (!page.page) {
            text += '-';
            continue;
        }
        if (!page.upright)
            text += '~';
        text += std::to_string(*page.page + 1);
        if (page.half != Half::Whole)
            text += page.half == Half::Left ? 'L' : 'R';
    }
    return text;
}

} // namespace vornel::proof
