#pragma once

#include "vornel/Error.h"
#include "vornel/Image.h"
#include "vornel/Order.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornel {

/// One spread to make: its first and second page files and its output name.
struct SpreadTask {
    std::filesystem::path firstPage;
    std::filesystem::path secondPage;
    std::string outputName;
};

/// The spreads of a run: pages named in sourceFolder, in the order of binding, with the output
/// names given in run order (names.size() must be pages.size() / 2).
std::vector<SpreadTask> planRun(const std::filesystem::path& sourceFolder,
                                const std::vector<std::string>& pages,
                                const std::vector<std::string>& names, Binding binding);

/// The page files lying on the left and on the right of a spread.
struct PlacedPages {
    std::filesystem::path left;
    std::filesystem::path right;
};

/// With right binding the first page lies on the left, with left binding on the right.
PlacedPages placePages(const SpreadTask& task, Direction direction);

struct RunSettings {
    std::filesystem::path destination;
    Direction direction = Direction::Right;
    int gutter = 0;
    /// The format of every spread; nullopt picks it by each output name's extension.
    std::optional<Format> format;
    /// Workers composing spreads at once; 0 means one per core.
    unsigned workers = 0;
};

/// How a run ended.
struct RunOutcome {
    std::size_t written = 0; ///< spreads in place, all before any failure
    bool cancelled = false;
    std::optional<Error> failure; ///< the first failure, naming the file and the cause
    std::size_t failedIndex = 0;  ///< index of the failing spread when failure is set
};

/// Called after each spread is in place, with the count written so far and the total.
using ProgressFn = std::function<void(std::size_t written, std::size_t total)>;

/// Refuses, before anything is written, an output name that is empty or would leave the
/// destination folder, and an output path that is one of the run's page files.
/// Throws Error(OutputNameInvalid or OutputIsPage).
void checkRun(const std::vector<SpreadTask>& tasks, const std::filesystem::path& destination);

/// With a negative gutter, reads the headers of the run's pages and refuses, before anything is
/// written, a spread that would have no positive width (Error(SpreadTooNarrow), or
/// Error(SpreadTooLarge) for one past the limits) naming its output path. Pages that cannot be
/// read are left to the run to report.
void checkWidths(const std::vector<SpreadTask>& tasks, const RunSettings& settings);

/// Composes and writes every spread with up to settings.workers workers; spread k is put in
/// place only after every spread before it. The first failure stops the run: spreads before it
/// stay, it and later ones leave nothing behind. Setting cancel stops the run likewise.
/// checkRun's and checkWidths' errors are thrown; every later failure is returned in the
/// outcome.
RunOutcome runSpreads(const std::vector<SpreadTask>& tasks, const RunSettings& settings,
                      const ProgressFn& progress = {}, const std::atomic<bool>* cancel = nullptr);

} // namespace vornel
