// Run: every spread of a plan loaded, composed and written, in order, by several workers.

#include "vornel/Run.h"

#include "compose/Composer.h"
#include "load/Decoder.h"
#include "load/FileBytes.h"
#include "run/InStrips.h"
#include "run/InTurn.h"
#include "vornel/Machine.h"
#include "vornel/Naming.h"
#include "vornel/Placeholder.h"
#include "vornel/Spread.h"
#include "vornel/Writer.h"
#include "write/Encoders.h"
#include "write/OutputFile.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace vornel {
namespace {

std::string outputPath(const Plan& plan, const RunSettings& settings, std::size_t k)
{
    return (settings.destination / plan.spreads[k].outputName).string();
}

/// Throws Error naming spread k's output when a refusal check fails.
class RefusalChecks {
public:
    RefusalChecks(const Plan& plan, const RunSettings& settings) : plan_(plan), settings_(settings)
    {
    }

    void checkNames()
    {
        for (spread_ = 0; spread_ < plan_.spreads.size(); ++spread_)
            detail::checkOutputName(plan_.spreads[spread_].outputName,
                                    plan_.spreads[spread_].outputName);
    }

    /// Renaming over an output entry replaces that entry: a page is lost when the entry is the
    /// page's own or the file that a page's link leads to.
    void checkPagesKept()
    {
        std::set<detail::FileId> pages;
        for (std::size_t i = 0; i < plan_.pages.size(); ++i)
            for (const bool followLinks : {false, true})
                if (const auto id = detail::fileId(plan_.pageFile(i), followLinks))
                    pages.insert(*id);
        for (spread_ = 0; spread_ < plan_.spreads.size(); ++spread_) {
            const auto output = outputPath(plan_, settings_, spread_);
            if (const auto id = detail::fileId(output, false); id && pages.count(*id))
                throw Error(ErrorKind::OutputIsPage, output);
        }
    }

    void checkWidths()
    {
        if (settings_.gutter >= 0)
            return;
        detail::PageHeaders headers(plan_, uniformPageSize(plan_, settings_.uniformPages));
        for (spread_ = 0; spread_ < plan_.spreads.size(); ++spread_) {
            const PlannedSpread& spread = plan_.spreads[spread_];
            if (const auto parts = pageParts(spread, plan_.direction, headers))
                spreadLayout((*parts)[0], (*parts)[1], plan_.direction,
                             gutterOf(spread, settings_.gutter), spread.shift,
                             outputPath(plan_, settings_, spread_));
        }
    }

    std::optional<std::size_t> spread() const
    {
        return spread_ < plan_.spreads.size() ? std::optional(spread_) : std::nullopt;
    }

private:
    const Plan& plan_;
    const RunSettings& settings_;
    std::size_t spread_ = 0;
};

/// One worker of an image run: it composes and encodes spreads into files that stay unnamed
/// until their turn comes to be put in place.
class RunWorker {
public:
    RunWorker(const Plan& plan, const RunSettings& settings, std::optional<PageSize> uniform,
              const detail::Directory& folder, detail::Crew& crew, const detail::Split& split)
        : plan_(plan), settings_(settings), uniform_(uniform), folder_(folder), crew_(crew),
          encodeWhileDecoding_(split.encodeWhileDecoding), inStrips_(split.inStrips)
    {
    }

    std::string fileOf(std::size_t k) const { return outputPath(plan_, settings_, k); }

    /// Spread k made into a file that is yet to be put in place.
    std::unique_ptr<detail::OutputFile> make(std::size_t k)
    {
        output_.reset();
        const std::string path = fileOf(k);
        const PlannedSpread& planned = plan_.spreads[k];
        const auto format = settings_.format ? settings_.format : formatForName(planned.outputName);
        if (!format)
            throw Error(ErrorKind::WriteFailed, path, Cause::NoFormat);
        if (inStrips_ && *format == Format::Jpeg && !settings_.testPrint &&
            planned.rotation != 180 && encodeInStrips(planned, path))
            return std::move(output_);
        if (settings_.testPrint || planned.rotation == 180 || planned.mark || !encodeWhileDecoding_)
            composeThenEncode(k, *format, path);
        else
            encodeWhileDecoding(planned, *format, path);
        return std::move(output_);
    }

private:
    /// A test print's spread, one turned halfway or one with a mark drawn over it, is whole
    /// before it is encoded; so is any spread when other spreads' tasks are there for threads
    /// done with its pages.
    void composeThenEncode(std::size_t k, Format format, const std::string& path)
    {
        const PlannedSpread& planned = plan_.spreads[k];
        const int gutter = gutterOf(planned, settings_.gutter);
        const SpreadLayout layout =
            settings_.testPrint
                ? composeTestSpread(plan_, k, settings_.gutter, *settings_.testPrint, spread_,
                                    pages_, path, uniform_)
                : composeSpread(spreadFiles(planned), gutter, spread_, pages_, path, &crew_);
        if (planned.mark)
            drawCollationMark(spread_, layout, *planned.mark);
        if (planned.rotation == 180)
            turnHalfway(spread_);
        output_ = std::make_unique<detail::OutputFile>(folder_, planned.outputName);
        encodeSpread(spread_, format, output_->fd(), encoder_, path, &crew_);
    }

    /// The spread's top is encoded while its bottom still decodes: both pages' decoding is
    /// taken before the encoding, whose tasks wait for the rows they read. A failure to decode
    /// is the one reported, as an earlier task's.
    void encodeWhileDecoding(const PlannedSpread& planned, Format format, const std::string& path)
    {
        ComposeProgress progress;
        const auto pages = spreadFiles(planned);
        detail::SpreadComposer composer(pages, gutterOf(planned, settings_.gutter), spread_, pages_,
                                        path, crew_.threads() > 1, &progress);
        output_ = std::make_unique<detail::OutputFile>(folder_, planned.outputName);
        crew_.run(3, [&](std::size_t task) {
            if (task < 2)
                composer.decode(task);
            else
                encodeSpread(spread_, format, output_->fd(), encoder_, path, &crew_, &progress);
        });
    }

    /// The spread made and encoded a strip of rows at a time on this thread; false, with
    /// nothing written, where a page does not read row by row.
    bool encodeInStrips(const PlannedSpread& planned, const std::string& path)
    {
        detail::SpreadStrips strips(spreadFiles(planned), gutterOf(planned, settings_.gutter),
                                    pages_, path, planned.mark);
        if (!strips.rowByRow())
            return false;
        const SpreadGeometry& geometry = strips.layout().geometry;
        output_ = std::make_unique<detail::OutputFile>(folder_, planned.outputName);
        detail::FdWriter out(output_->fd(), path, encoder_.state().output);
        detail::JpegStripEncoder encoder(geometry.width, geometry.height, out, path);
        detail::encodeInStrips(strips, encoder, strips_, crew_);
        out.flush();
        return true;
    }

    SpreadFiles spreadFiles(const PlannedSpread& planned) const
    {
        auto file = [&](PageSlot slot) {
            return slot ? std::optional(plan_.pageFile(*slot)) : std::nullopt;
        };
        return {file(planned.left), file(planned.right), plan_.pageFile(0), planned.leftHalf,
                planned.rightHalf,  plan_.direction,     planned.shift,     uniform_};
    }

    const Plan& plan_;
    const RunSettings& settings_;
    const std::optional<PageSize> uniform_;
    const detail::Directory& folder_;
    detail::Crew& crew_;
    bool encodeWhileDecoding_;
    bool inStrips_;
    SpreadBuffer spread_;
    /// The strips of a spread made in strips, made and not yet encoded.
    SpreadBuffer strips_;
    PageScratch pages_;
    EncoderScratch encoder_;
    /// The file of the spread being made, discarded unless it is made whole.
    std::unique_ptr<detail::OutputFile> output_;
};

/// Whether the plan turns backs halfway: such a spread is made whole.
bool turnsBacks(const Plan& plan)
{
    return std::any_of(plan.spreads.begin(), plan.spreads.end(),
                       [](const PlannedSpread& spread) { return spread.rotation == 180; });
}

/// How the run's spreads share threads, by the format of the first: PNG and JPEG are encoded in
/// tasks for any thread, BMP and TIFF on one; JPEG pages into JPEG spreads can also be made in
/// strips, unless half of them are to be made whole.
detail::SpreadWork spreadWork(const Plan& plan, const RunSettings& settings)
{
    const auto format =
        settings.format ? settings.format : formatForName(plan.spreads.front().outputName);
    if (format == Format::Jpeg && !settings.testPrint && !turnsBacks(plan) &&
        detail::pagesNamedJpeg(plan))
        return detail::SpreadWork::Strips;
    return format == Format::Png || format == Format::Jpeg ? detail::SpreadWork::SharedEncoding
                                                           : detail::SpreadWork::SerialEncoding;
}

/// What the largest spread of the plan holds in the making, by its pages' headers; a page that
/// cannot be read, or a spread that cannot be made, is left to the run to report.
std::uint64_t largestSpreadMemory(const Plan& plan, const RunSettings& settings,
                                  std::optional<PageSize> uniform)
{
    detail::PageHeaders headers(plan, uniform);
    std::uint64_t largest = 0;
    for (const PlannedSpread& spread : plan.spreads) {
        const auto parts = pageParts(spread, plan.direction, headers);
        if (!parts)
            continue;
        try {
            const auto layout = spreadLayout((*parts)[0], (*parts)[1], plan.direction,
                                             gutterOf(spread, settings.gutter), spread.shift, {});
            largest = std::max(largest,
                               detail::spreadMemory(layout.geometry.width, layout.geometry.height));
        } catch (const Error&) {
        }
    }
    return largest;
}

/// The split of the run over the threads it may use; the pages' sizes are read only where more
/// than one spread could be made at once.
detail::Split splitOf(const Plan& plan, const RunSettings& settings,
                      std::optional<PageSize> uniform)
{
    detail::RunShape shape;
    shape.threads = detail::runThreads(settings.workers, usableThreads());
    shape.work = spreadWork(plan, settings);
    shape.spreads = plan.spreads.size();
    if (detail::splitFor(shape).spreadsAtOnce > 1) {
        shape.spreadMemory = largestSpreadMemory(plan, settings, uniform);
        shape.memory = availableMemory();
    }
    return detail::splitFor(shape);
}

RunOutcome runChecked(const Plan& plan, const RunSettings& settings, const ProgressFn& progress,
                      const std::atomic<bool>* cancel)
{
    if (auto refusedRun = refusal(plan, settings))
        return std::move(*refusedRun);
    if (plan.spreads.empty())
        return {};
    std::optional<detail::Directory> folder;
    try {
        folder.emplace(settings.destination);
    } catch (const Error& error) {
        return detail::refused(error, std::nullopt, plan);
    }
    const auto uniform = uniformPageSize(plan, settings.uniformPages);
    const auto split = splitOf(plan, settings, uniform);
    detail::Crew crew(split.threadsEach, cancel);
    detail::InTurn turns(plan, progress, cancel);
    detail::workInTurn<detail::Finishing::Ahead>(turns, split, crew, [&] {
        return RunWorker(plan, settings, uniform, *folder, crew, split);
    });
    RunOutcome outcome = turns.outcome(settings.destination.string());
    outcome.cutAtFold = detail::spreadsCutAtFold(plan, settings.gutter);
    return outcome;
}

} // namespace

std::optional<RunOutcome> refusal(const Plan& plan, const RunSettings& settings) noexcept
{
    RefusalChecks checks(plan, settings);
    try {
        checks.checkNames();
        checks.checkPagesKept();
        checks.checkWidths();
    } catch (const Error& error) {
        return detail::refused(error, checks.spread(), plan);
    } catch (const std::bad_alloc&) {
        return detail::refused(Error(ErrorKind::WriteFailed, {}, Cause::OutOfMemory), std::nullopt,
                               plan);
    }
    return std::nullopt;
}

RunOutcome runPlan(const Plan& plan, const RunSettings& settings, const ProgressFn& progress,
                   const std::atomic<bool>* cancel) noexcept
{
    try {
        return runChecked(plan, settings, progress, cancel);
    } catch (const std::bad_alloc&) {
        return detail::refused(Error(ErrorKind::WriteFailed, {}, Cause::OutOfMemory), std::nullopt,
                               plan);
    }
}

} // namespace vornel
