#pragma once

// Run: every spread of a plan loaded, composed and written, in order, by several workers.

#include "vornel/Error.h"
#include "vornel/Image.h"
#include "vornel/Placeholder.h"
#include "vornel/Plan.h"
#include "vornel/Spread.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vornel {

struct RunSettings {
    std::filesystem::path destination;
    int gutter = 0;
    /// The format of every spread; nullopt picks it by each output name's extension.
    std::optional<Format> format;
    /// Threads the run works on, 0 meaning every processor the process may use, and never more
    /// than those: PNG and JPEG spreads are made one for every two threads (the two pages
    /// decode on a thread each, and the encoding is shared), BMP and TIFF one per thread.
    unsigned workers = 0;
    /// A test print, in these words: numbered placeholders of the pages' sizes in place of the
    /// page images.
    std::optional<TestPrintWords> testPrint;
    /// Every page made the booklet's usual size, each page of another size fitted into it.
    bool uniformPages = false;
};

/// How a run ended.
enum class RunEnd {
    Finished,  ///< every spread is in place
    Refused,   ///< nothing was written: the plan or the destination cannot be run
    Failed,    ///< a spread failed; the spreads before it stay, it and later ones leave nothing
    Cancelled, ///< stopped from outside; the spreads before the stop stay
};

/// What a run did.
struct RunOutcome {
    RunEnd end = RunEnd::Finished;
    std::size_t written = 0;      ///< spreads in place, all before any failure
    std::optional<Error> failure; ///< why a refused or failed run ended
    /// The spread the failure concerns (the failing one, or the one a refusal names).
    std::optional<std::size_t> failedSpread;
    /// The spreads, by their index in the plan, whose creep used up the gutter: their pages are
    /// cut at the fold by foldCut pixels.
    std::vector<std::size_t> cutAtFold{};
};

/// Called after each spread is in place, with the count written so far and the total.
using ProgressFn = std::function<void(std::size_t written, std::size_t total)>;

/// How the booklet's pages measure against its usual page: the size most of its pages have.
struct PageSizeSurvey {
    int usualWidth = 0; ///< in pixels; 0 when no page could be read
    int usualHeight = 0;
    /// The pages of another size, as indices into the plan's pages, in page order.
    std::vector<std::size_t> differing;
};

/// Reads the size of every page of plan from its header and finds the usual size (among sizes
/// as common as each other, that of the earliest page; the halves of a page the plan splits
/// count as two pages) and the pages that differ from it.
/// Pages that cannot be read are left to the run.
PageSizeSurvey surveyPageSizes(const Plan& plan);

/// The size every page of plan is given when uniformPages asks for it: the usual size where some
/// pages differ from it; nullopt where every page keeps its own size.
std::optional<PageSize> uniformPageSize(const Plan& plan, bool uniformPages);

/// Why running plan with settings would be refused before anything is written: an output name
/// that is no plain file name, an output path that is one of the plan's page files, or (with a
/// negative gutter) a spread with no positive width. Pages that cannot be read are left to the
/// run to report at their spread.
std::optional<RunOutcome> refusal(const Plan& plan, const RunSettings& settings) noexcept;

/// Composes and writes every spread of plan with up to settings.workers workers; spread k is
/// put in place only after every spread before it. The first failure stops the run: spreads
/// before it stay, it and later ones leave nothing behind. Setting cancel stops the run
/// likewise. Every outcome, refusal included, is returned.
RunOutcome runPlan(const Plan& plan, const RunSettings& settings, const ProgressFn& progress = {},
                   const std::atomic<bool>* cancel = nullptr) noexcept;

} // namespace vornel
