// Run: every sheet side of a plan as a page of one PDF for printing, written by several workers.

#include "vornel/Pdf.h"

#include "compose/Fit.h"
#include "load/Decoder.h"
#include "load/FileBytes.h"
#include "run/InTurn.h"
#include "run/PdfDocument.h"
#include "vornel/Machine.h"
#include "vornel/Naming.h"
#include "vornel/Spread.h"
#include "write/OutputFile.h"
#include "write/PdfImage.h"
#include "write/PdfWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace vornel {
namespace {

constexpr double kPointsPerInch = 72;
constexpr double kMillimetresPerInch = 25.4;

double pointsOf(double millimetres)
{
    return millimetres * kPointsPerInch / kMillimetresPerInch;
}

bool sideWithinLimits(double points)
{
    return points >= kMinPdfPageSide && points <= kMaxPdfPageSide;
}

/// A part of a whole in percent, rounded down: a scale just below 1 never reads 100.
std::int64_t percentOf(double scale)
{
    return std::int64_t(std::floor(scale * 100 + 1e-9));
}

std::int64_t hundredths(double millimetres)
{
    if (!std::isfinite(millimetres))
        return 0;
    return std::int64_t(std::clamp(std::round(millimetres * 100), -1e15, 1e15));
}

/// The parts of a spread's two pages, a blank page with the size it takes.
using SpreadParts = std::array<PagePart, 2>;

SpreadLayout layoutOf(const SpreadParts& parts, const Plan& plan, const PlannedSpread& spread,
                      int gutter, const std::string& pdf)
{
    return spreadLayout(parts[0], parts[1], plan.direction, gutterOf(spread, gutter), spread.shift,
                        pdf);
}

/// The part of page that shows, as a page of its own: a page of the spread, and what a test
/// print's placeholder is.
PagePart shownPart(const PagePart& page, Direction direction)
{
    return {halfColumns(page.width, page.half, direction).width, page.height, Half::Whole};
}

/// Where a spread lies on its PDF page.
struct Placement {
    double pageWidth = 0; ///< the page, in points
    double pageHeight = 0;
    double scale = 1; ///< of the spread's size at the resolution
    double x = 0;     ///< the spread's lower left corner on the page
    double y = 0;
    double unit = 0; ///< points per pixel of the spread, the scale included
};

/// The spread alone on its page at its size at the resolution, or centred on the paper (on its
/// side when the spread is wider than tall): at that size, scaled down where it does not fit, or
/// as large as the paper allows within the margin.
Placement placeSpread(const SpreadGeometry& spread, const PdfPageSettings& settings)
{
    const double unit = kPointsPerInch / settings.dpi;
    const double width = spread.width * unit;
    const double height = spread.height * unit;
    const auto& paper = settings.paper;
    if (!paper)
        return {width, height, 1, 0, 0, unit};
    const double shortSide = pointsOf(std::min(paper->width, paper->height));
    const double longSide = pointsOf(std::max(paper->width, paper->height));
    const bool landscape = spread.width > spread.height;
    const double pageWidth = landscape ? longSide : shortSide;
    const double pageHeight = landscape ? shortSide : longSide;
    const double margins = settings.scale == PdfScale::Fit ? 2 * pointsOf(settings.margin) : 0;
    const double fitting = std::min((pageWidth - margins) / width, (pageHeight - margins) / height);
    const double scale = settings.scale == PdfScale::Fit ? fitting : std::min(1.0, fitting);
    return {pageWidth,
            pageHeight,
            scale,
            (pageWidth - width * scale) / 2,
            (pageHeight - height * scale) / 2,
            unit * scale};
}

/// Throws Error(PdfPageSize) when the PDF page, or a page drawn on it (wider than the spread
/// under a negative gutter), measures what no PDF page may; and Error(PaperTooSmall) when the
/// paper shows the spread below kMinPaperScale.
void checkPlacement(const SpreadParts& parts, const SpreadGeometry& spread, const Placement& at,
                    int dpi, const std::string& pdf)
{
    const double widestPage = std::max(parts[0].width, parts[1].width) * at.unit;
    if (!sideWithinLimits(at.pageWidth) || !sideWithinLimits(at.pageHeight) ||
        widestPage > kMaxPdfPageSide)
        throw Error(ErrorKind::PdfPageSize, pdf)
            .withSize(spread.width, spread.height)
            .withNumbers(dpi);
    if (at.scale < kMinPaperScale)
        throw Error(ErrorKind::PaperTooSmall, pdf)
            .withSize(spread.width, spread.height)
            .withNumbers(percentOf(at.scale), percentOf(kMinPaperScale));
}

/// Throws Error(PdfSettingsInvalid, BleedRange) when the bleed leaves nothing of a page of the
/// spread once trimmed.
void checkBleed(const SpreadParts& parts, const Plan& plan, const PdfPageSettings& settings,
                const std::string& pdf)
{
    const double bleed = settings.bleed * settings.dpi / kMillimetresPerInch;
    for (const PagePart& part : parts)
        if (const PagePart page = shownPart(part, plan.direction);
            bleed > 0 && (page.width <= bleed || page.height <= 2 * bleed))
            throw Error(ErrorKind::PdfSettingsInvalid, pdf, Cause::BleedRange)
                .withNumbers(hundredths(settings.bleed));
}

/// The rectangle of width × height pixels from column x of row y of the spread.
detail::PdfRect pixelRect(const Placement& at, const SpreadGeometry& spread, int x, int y,
                          int width, int height)
{
    // Pages meet at the top of the spread; PDF counts upwards from its bottom.
    return {at.x + x * at.unit, at.y + (spread.height - y - height) * at.unit, width * at.unit,
            height * at.unit};
}

/// A page width pixels wide drawn where place puts it: a picture clipped to what place shows
/// of it, or a blank page filled there.
detail::PdfPlacedPage placedPage(const Placement& at, const SpreadGeometry& spread,
                                 const PagePlace& place, int width, const detail::PdfImage* image)
{
    detail::PdfPlacedPage placed{pixelRect(at, spread, place.x, 0, width, place.height), image};
    // The spread's outline clips the page already; a half or a shifted page needs more.
    if (place.from > std::max(place.x, 0) || place.to < std::min(place.x + width, spread.width)) {
        const auto shown =
            pixelRect(at, spread, place.from, 0, std::max(place.to - place.from, 0), place.height);
        if (image)
            placed.clip = shown;
        else
            placed.where = shown;
    }
    return placed;
}

/// The pages of the spread as the sheet is cut and folded: where they lie before any creep.
std::array<detail::PdfRect, 2> sheetPages(const SpreadParts& parts, const SpreadLayout& spread,
                                          const Placement& at, Direction direction)
{
    const PagePart left = shownPart(parts[0], direction);
    const PagePart right = shownPart(parts[1], direction);
    return {pixelRect(at, spread.geometry, 0, 0, left.width, left.height),
            pixelRect(at, spread.geometry, spread.geometry.rightX, 0, right.width, right.height)};
}

detail::PdfPageLayout pdfLayoutOf(const SpreadLayout& spread, const std::array<int, 2>& widths,
                                  const Placement& at, const PlannedSpread& planned,
                                  const std::array<const detail::PdfImage*, 2>& images)
{
    const SpreadGeometry& geometry = spread.geometry;
    detail::PdfPageLayout layout;
    layout.width = at.pageWidth;
    layout.height = at.pageHeight;
    layout.turned = planned.rotation == 180;
    layout.spread = {at.x, at.y, geometry.width * at.unit, geometry.height * at.unit};
    layout.pages[0] = placedPage(at, geometry, spread.left, widths[0], images[0]);
    layout.pages[1] = placedPage(at, geometry, spread.right, widths[1], images[1]);
    if (planned.mark) {
        const MarkRect mark = collationMarkRect(spread, *planned.mark);
        layout.collationMark = pixelRect(at, geometry, mark.x, mark.y, mark.width, mark.height);
    }
    return layout;
}

/// How far marks keep from the pages, how long they are, and the shortest that still reads.
constexpr double kMarkGap = 2;
constexpr double kMarkLength = 5;
constexpr double kMinMarkLength = 1;

detail::PdfRect boundsOf(const detail::PdfRect& a, const detail::PdfRect& b)
{
    const double x = std::min(a.x, b.x);
    const double y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x,
            std::max(a.y + a.height, b.y + b.height) - y};
}

/// The marks of a page's layout in the paper's margin around its pages.
class MarkDrawing {
public:
    MarkDrawing(detail::PdfPageLayout& layout, const detail::PdfRect& pages)
        : layout_(layout), pages_(pages)
    {
    }

    /// Whether some mark was left out for want of margin.
    bool cut() const { return cut_; }

    /// A horizontal mark at height y, left of the pages or right of them.
    void horizontal(double y, bool left)
    {
        const double room = left ? pages_.x : layout_.width - pages_.x - pages_.width;
        if (const auto length = lengthIn(room)) {
            const double from = left ? pages_.x - gap_ : pages_.x + pages_.width + gap_;
            const double to = left ? from - *length : from + *length;
            layout_.marks.push_back({from, y, to, y, false});
        }
    }

    /// A vertical mark at x, above the pages or below them.
    void vertical(double x, bool above, bool dashed)
    {
        const double top = pages_.y + pages_.height;
        const double room = above ? layout_.height - top : pages_.y;
        if (const auto length = lengthIn(room)) {
            const double from = above ? top + gap_ : pages_.y - gap_;
            const double to = above ? from + *length : from - *length;
            layout_.marks.push_back({x, from, x, to, dashed});
        }
    }

private:
    std::optional<double> lengthIn(double room)
    {
        const double length = std::min(pointsOf(kMarkLength), room - gap_);
        if (length >= pointsOf(kMinMarkLength))
            return length;
        cut_ = true;
        return std::nullopt;
    }

    detail::PdfPageLayout& layout_;
    const detail::PdfRect pages_;
    const double gap_ = pointsOf(kMarkGap);
    bool cut_ = false;
};

/// Sets the layout's trim and bleed boxes and draws its marks around the sheet's pages: the trim
/// lies the bleed inside each page's outer edges, none at the spine. Returns whether a mark was
/// left out for want of margin.
bool markTrim(detail::PdfPageLayout& layout, const std::array<detail::PdfRect, 2>& sheet,
              const Placement& at, const PdfPageSettings& settings)
{
    if (settings.bleed <= 0 && !settings.marks.trim && !settings.marks.fold)
        return false;
    const double bleed = pointsOf(settings.bleed) * at.scale;
    const detail::PdfRect& left = sheet[0];
    const detail::PdfRect& right = sheet[1];
    const detail::PdfRect leftTrim{left.x + bleed, left.y + bleed, left.width - bleed,
                                   left.height - 2 * bleed};
    const detail::PdfRect rightTrim{right.x, right.y + bleed, right.width - bleed,
                                    right.height - 2 * bleed};
    // What shows of the pages is the spread: a negative gutter can push a page past it.
    const detail::PdfRect& pages = layout.spread;
    layout.bleedBox = pages;
    // Across, the trim lies inside the spread's outer edges; down, inside the taller page's.
    const detail::PdfRect trims = boundsOf(leftTrim, rightTrim);
    layout.trimBox = {pages.x + bleed, trims.y, pages.width - 2 * bleed, trims.height};
    MarkDrawing marks(layout, pages);
    if (settings.marks.trim) {
        for (const bool above : {true, false}) {
            const double leftY = above ? leftTrim.y + leftTrim.height : leftTrim.y;
            const double rightY = above ? rightTrim.y + rightTrim.height : rightTrim.y;
            marks.horizontal(leftY, true);
            marks.horizontal(rightY, false);
            marks.vertical(leftTrim.x, above, false);
            marks.vertical(rightTrim.x + rightTrim.width, above, false);
        }
    }
    if (settings.marks.fold)
        for (const bool above : {true, false})
            marks.vertical((left.x + left.width + right.x) / 2, above, true);
    return marks.cut();
}

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

/// Throws Error naming the spread being checked when a refusal check fails.
class PdfChecks {
public:
    PdfChecks(const Plan& plan, const PdfPageSettings& settings, std::string_view pdf)
        : plan_(plan), settings_(settings), pdf_(pdf), spread_(plan.spreads.size())
    {
    }

    void checkSettings() const
    {
        if (settings_.dpi < kMinPdfDpi || settings_.dpi > kMaxPdfDpi)
            throw Error(ErrorKind::PdfSettingsInvalid, pdf_, Cause::DpiRange)
                .withNumbers(settings_.dpi, kMaxPdfDpi);
        if (settings_.paper && !paperWithinLimits(*settings_.paper))
            throw Error(ErrorKind::PdfSettingsInvalid, pdf_, Cause::PaperRange)
                .withSize(hundredths(settings_.paper->width), hundredths(settings_.paper->height));
        if (settings_.scale == PdfScale::Fit && !settings_.paper)
            throw Error(ErrorKind::PdfSettingsInvalid, pdf_, Cause::ScaleNeedsPaper);
        if (!(settings_.margin >= 0) ||
            (settings_.paper &&
             2 * settings_.margin >= std::min(settings_.paper->width, settings_.paper->height)))
            throw Error(ErrorKind::PdfSettingsInvalid, pdf_, Cause::MarginRange)
                .withNumbers(hundredths(settings_.margin));
        if (!(settings_.bleed >= 0) || !std::isfinite(settings_.bleed))
            throw Error(ErrorKind::PdfSettingsInvalid, pdf_, Cause::BleedRange)
                .withNumbers(hundredths(settings_.bleed));
    }

    void checkName(const std::filesystem::path& file) const
    {
        detail::checkOutputName(file.filename().string(), pdf_);
        // Opening the folder tells a missing one from one that cannot be written to.
        detail::Directory folder(folderOf(file));
    }

    /// Renaming the PDF over an entry replaces that entry: a page is lost when the entry is the
    /// page's own or the file that a page's link leads to.
    void checkPagesKept(const std::filesystem::path& file) const
    {
        const auto pdf = detail::fileId(file, false);
        if (!pdf)
            return;
        for (std::size_t i = 0; i < plan_.pages.size(); ++i)
            for (const bool followLinks : {false, true})
                if (detail::fileId(plan_.pageFile(i), followLinks) == pdf)
                    throw Error(ErrorKind::OutputIsPage, pdf_);
    }

    void checkSpreads()
    {
        for (spread_ = 0; spread_ < plan_.spreads.size(); ++spread_) {
            const PlannedSpread& spread = plan_.spreads[spread_];
            const auto parts = pageParts(spread, plan_.direction, headers_);
            if (!parts)
                continue;
            const auto geometry = layoutOf(*parts, plan_, spread, settings_.gutter, pdf_).geometry;
            checkPlacement(*parts, geometry, placeSpread(geometry, settings_), settings_.dpi, pdf_);
            checkBleed(*parts, plan_, settings_, pdf_);
        }
    }

    std::optional<std::size_t> spread() const
    {
        return spread_ < plan_.spreads.size() ? std::optional(spread_) : std::nullopt;
    }

private:
    const Plan& plan_;
    const PdfPageSettings& settings_;
    const std::string pdf_;
    std::size_t spread_;
    detail::PageHeaders headers_{plan_, uniformPageSize(plan_, settings_.uniformPages)};
};

/// The refusal of checks run by check, or of running out of memory.
template <typename Check>
std::optional<RunOutcome> refusalOf(const Plan& plan, const PdfPageSettings& settings,
                                    std::string_view pdf, Check check) noexcept
{
    try {
        PdfChecks checks(plan, settings, pdf);
        try {
            check(checks);
        } catch (const Error& error) {
            return detail::refused(error, checks.spread(), plan);
        }
    } catch (const std::bad_alloc&) {
        return detail::refused(Error(ErrorKind::WriteFailed, {}, Cause::OutOfMemory), std::nullopt,
                               plan);
    }
    return std::nullopt;
}

PdfOutcome pdfOutcome(RunOutcome outcome)
{
    PdfOutcome result;
    static_cast<RunOutcome&>(result) = std::move(outcome);
    return result;
}

/// The pages of one spread, made ready by a worker.
struct PreparedSpread {
    std::array<detail::PdfImage, 2> images;
    detail::PdfPageLayout layout;
    double scale = 1;
    bool marksCut = false;
};

/// One worker of a PDF run: it prepares the pages of spreads, and adds each spread's page to
/// the document in its turn.
class PdfWorker {
public:
    PdfWorker(const Plan& plan, const PdfPageSettings& settings, std::optional<PageSize> uniform,
              const std::string& pdf, detail::PdfWriter& writer, PdfOutcome& outcome,
              detail::Crew& crew)
        : plan_(plan), settings_(settings), uniform_(uniform), pdf_(pdf), writer_(writer),
          outcome_(outcome), crew_(crew)
    {
    }

    std::string fileOf(std::size_t) const { return pdf_; }

    void make(std::size_t k)
    {
        const PlannedSpread& planned = plan_.spreads[k];
        const PageSlot slots[2] = {planned.left, planned.right};
        // The two halves of one picture on one side are that picture, put in once.
        const bool onePicture = slots[0] && slots[0] == slots[1];
        // Each page is a picture of its own: the two decode at once, and their rows are
        // compressed as they become final, on any thread with nothing else to do.
        std::array<std::optional<detail::PdfPagePreparation>, 2> pages;
        for (std::size_t i = 0; i < 2; ++i)
            if (slots[i] && !settings_.testPrint && !(i == 1 && onePicture))
                pages[i].emplace(prepared_.images[i], scratch_[i], pdf_);
        crew_.run(4, [&](std::size_t task) {
            auto& page = pages[task % 2];
            if (page && task < 2)
                page->decode(plan_.pageFile(*slots[task]),
                             uniformSizeOf(plan_, *slots[task], uniform_));
            else if (page)
                page->compress(&crew_);
        });
        auto headerOf = [&](std::size_t page) {
            for (int i = 0; i < 2 && !settings_.testPrint; ++i)
                if (slots[i] == page)
                    return detail::PageHeader{prepared_.images[i].width(),
                                              prepared_.images[i].height()};
            const auto file = plan_.pageFile(page);
            detail::readFileBytes(file, headers_.leftBytes);
            return detail::fitPage(
                       detail::openPage(headers_.leftBytes, file.string(), headers_.leftRows),
                       uniformSizeOf(plan_, page, uniform_))
                ->header();
        };
        const SpreadParts parts = *pageParts(planned, plan_.direction, headerOf);
        const auto spread = layoutOf(parts, plan_, planned, settings_.gutter, pdf_);
        const auto placement = placeSpread(spread.geometry, settings_);
        checkPlacement(parts, spread.geometry, placement, settings_.dpi, pdf_);
        checkBleed(parts, plan_, settings_, pdf_);
        const Half halves[2] = {planned.leftHalf, planned.rightHalf};
        // A placeholder, or a blank page, is the size of the part that shows.
        std::array<int, 2> widths{};
        for (std::size_t i = 0; i < 2; ++i)
            widths[i] = slots[i] && !settings_.testPrint
                            ? parts[i].width
                            : shownPart(parts[i], plan_.direction).width;
        if (settings_.testPrint) {
            crew_.run(2, [&](std::size_t i) {
                detail::preparePlaceholderImage(
                    widths[i], parts[i].height,
                    {slots[i] ? readingPosition(plan_, *slots[i], halves[i]) : 0, planned.sheet,
                     planned.side, plan_.direction},
                    *settings_.testPrint, prepared_.images[i], scratch_[i], pdf_, &crew_);
            });
        }
        std::array<const detail::PdfImage*, 2> images{};
        for (std::size_t i = 0; i < 2; ++i)
            if (slots[i] || settings_.testPrint)
                images[i] = &prepared_.images[onePicture && !settings_.testPrint ? 0 : i];
        prepared_.layout = pdfLayoutOf(spread, widths, placement, planned, images);
        prepared_.scale = placement.scale;
        prepared_.marksCut =
            markTrim(prepared_.layout, sheetPages(parts, spread, placement, plan_.direction),
                     placement, settings_);
    }

    /// Only the worker whose turn it is touches the document.
    void finish(std::size_t k)
    {
        writer_.addPage(prepared_.layout);
        outcome_.smallestScale = std::min(outcome_.smallestScale, prepared_.scale);
        outcome_.largestScale = std::max(outcome_.largestScale, prepared_.scale);
        if (prepared_.marksCut && outcome_.sidesWithoutMarkRoom++ == 0)
            outcome_.firstSideWithoutMarkRoom = k;
    }

private:
    const Plan& plan_;
    const PdfPageSettings& settings_;
    const std::optional<PageSize> uniform_;
    const std::string pdf_;
    detail::PdfWriter& writer_;
    PdfOutcome& outcome_;
    detail::Crew& crew_;
    std::array<detail::PdfImageScratch, 2> scratch_;
    PageScratch headers_;
    PreparedSpread prepared_;
};

/// Whether preparing a spread keeps every thread busy: not when every page is a JPEG file, which
/// goes in as its own bytes after a quick read, and each thread then takes spreads of its own.
bool spreadUsesEveryThread(const Plan& plan, const PdfPageSettings& settings)
{
    return settings.testPrint || !detail::pagesNamedJpeg(plan);
}

/// Makes every page, then writes the PDF and puts it in place.
PdfOutcome writeChecked(const Plan& plan, const PdfSettings& settings, const ProgressFn& progress,
                        const std::atomic<bool>* cancel)
{
    if (auto refusedRun = pdfRefusal(plan, settings))
        return pdfOutcome(std::move(*refusedRun));
    if (plan.spreads.empty())
        return {};
    const std::string pdf = settings.file.string();
    std::optional<detail::Directory> folder;
    std::optional<detail::OutputFile> output;
    try {
        // Made first, so that a folder that cannot be written to stops the run at once.
        folder.emplace(folderOf(settings.file));
        output.emplace(*folder, settings.file.filename().string());
    } catch (const Error& error) {
        return pdfOutcome(detail::refused(error, std::nullopt, plan));
    }
    PdfOutcome outcome =
        detail::writePdfDocument(output->fd(), plan, settings, pdf, progress, cancel);
    if (outcome.end == RunEnd::Finished)
        output->commit();
    else
        // The pages are in the file, not in place: the PDF is, whole or not at all.
        outcome.written = 0;
    return outcome;
}

} // namespace

namespace detail {

std::optional<RunOutcome> pdfPageRefusal(const Plan& plan, const PdfPageSettings& settings,
                                         std::string_view pdf) noexcept
{
    return refusalOf(plan, settings, pdf, [](PdfChecks& checks) {
        checks.checkSettings();
        checks.checkSpreads();
    });
}

Paper pdfPaper(const Plan& plan, const PdfPageSettings& settings, const std::string& pdf)
{
    if (settings.paper)
        return {std::min(settings.paper->width, settings.paper->height),
                std::max(settings.paper->width, settings.paper->height)};
    const auto uniform = uniformPageSize(plan, settings.uniformPages);
    PageHeaders headers(plan, uniform);
    PageScratch scratch;
    // A page that gives no header is read again to say why.
    auto sizeOf = [&](std::size_t page) {
        if (const auto header = headers(page))
            return *header;
        const auto file = plan.pageFile(page);
        readFileBytes(file, scratch.leftBytes);
        return fitPage(openPage(scratch.leftBytes, file.string(), scratch.leftRows),
                       uniformSizeOf(plan, page, uniform))
            ->header();
    };
    Paper paper;
    for (const PlannedSpread& spread : plan.spreads) {
        const SpreadParts parts = *pageParts(spread, plan.direction, sizeOf);
        const auto geometry = layoutOf(parts, plan, spread, settings.gutter, pdf).geometry;
        const double width = geometry.width * kMillimetresPerInch / settings.dpi;
        const double height = geometry.height * kMillimetresPerInch / settings.dpi;
        paper.width = std::max(paper.width, std::min(width, height));
        paper.height = std::max(paper.height, std::max(width, height));
    }
    return paper;
}

PdfOutcome writePdfDocument(int fd, const Plan& plan, const PdfPageSettings& settings,
                            const std::string& pdf, const ProgressFn& progress,
                            const std::atomic<bool>* cancel)
{
    PdfWriter writer(fd, pdf);
    InTurn turns(plan, progress, cancel);
    PdfOutcome scales;
    // Spreads set the scales; a run that makes none keeps the outcome's own.
    scales.smallestScale = std::numeric_limits<double>::infinity();
    scales.largestScale = 0;
    RunShape shape;
    shape.threads = runThreads(settings.workers, usableThreads());
    // A JPEG page goes in as its own bytes: a spread of them holds little beside its files.
    shape.work = spreadUsesEveryThread(plan, settings) ? SpreadWork::EveryThread
                                                       : SpreadWork::SerialEncoding;
    shape.spreads = plan.spreads.size();
    const auto split = splitFor(shape);
    Crew crew(split.threadsEach, cancel);
    const auto uniform = uniformPageSize(plan, settings.uniformPages);
    workInTurn(turns, split, crew,
               [&] { return PdfWorker(plan, settings, uniform, pdf, writer, scales, crew); });
    PdfOutcome outcome = pdfOutcome(turns.outcome(pdf));
    if (scales.largestScale > 0) {
        outcome.smallestScale = scales.smallestScale;
        outcome.largestScale = scales.largestScale;
    }
    outcome.sidesWithoutMarkRoom = scales.sidesWithoutMarkRoom;
    outcome.firstSideWithoutMarkRoom = scales.firstSideWithoutMarkRoom;
    outcome.cutAtFold = spreadsCutAtFold(plan, settings.gutter);
    if (outcome.end == RunEnd::Finished && !writer.finish(cancel))
        outcome.end = RunEnd::Cancelled;
    return outcome;
}

} // namespace detail

bool paperWithinLimits(const Paper& paper) noexcept
{
    return sideWithinLimits(pointsOf(paper.width)) && sideWithinLimits(pointsOf(paper.height));
}

std::optional<RunOutcome> pdfRefusal(const Plan& plan, const PdfSettings& settings) noexcept
{
    return refusalOf(plan, settings, settings.file.native(), [&](PdfChecks& checks) {
        checks.checkSettings();
        checks.checkName(settings.file);
        checks.checkPagesKept(settings.file);
        checks.checkSpreads();
    });
}

PdfOutcome writePdf(const Plan& plan, const PdfSettings& settings, const ProgressFn& progress,
                    const std::atomic<bool>* cancel) noexcept
{
    const std::string pdf = settings.file.string();
    try {
        return writeChecked(plan, settings, progress, cancel);
    } catch (const Error& error) {
        PdfOutcome outcome;
        outcome.end = RunEnd::Failed;
        outcome.failure = error;
        return outcome;
    } catch (const std::bad_alloc&) {
        PdfOutcome outcome;
        outcome.end = RunEnd::Failed;
        outcome.failure = Error(ErrorKind::WriteFailed, pdf, Cause::OutOfMemory);
        return outcome;
    }
}

} // namespace vornel
