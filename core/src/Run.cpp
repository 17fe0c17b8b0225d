#include "vornel/Run.h"

#include "Decoder.h"
#include "FileBytes.h"
#include "OutputFile.h"
#include "vornel/Spread.h"
#include "vornel/Writer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace vornel {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

/// Where a directory entry lives: an output entry equal to a page's entry would destroy it.
using FileId = std::pair<dev_t, ino_t>;

/// The file at path itself (followLinks false) or the file a link there leads to.
std::optional<FileId> fileId(const std::filesystem::path& path, bool followLinks)
{
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

void checkName(const std::string& name)
{
    auto refuse = [&](const std::string& why) {
        throw Error(ErrorKind::OutputNameInvalid, name, why);
    };
    if (name.empty() || name == "." || name == "..")
        refuse("not a file name");
    if (name.find('/') != std::string::npos)
        refuse("a file name may not hold \"/\"");
    if (name.find('\0') != std::string::npos)
        refuse("a file name may not hold a NUL character");
    if (name.size() > kMaxNameBytes)
        refuse("longer than " + std::to_string(kMaxNameBytes) + " bytes");
}

unsigned workerCount(unsigned wanted, std::size_t spreads)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = wanted == 0 ? cores : wanted;
    return unsigned(std::min<std::size_t>(workers, spreads));
}

/// The shared state of one run: which spread is next to start and next to put in place, and
/// the first failure.
class RunState {
public:
    RunState(const std::vector<SpreadTask>& tasks, const RunSettings& settings,
             const ProgressFn& progress, const std::atomic<bool>* cancel,
             const detail::Directory& folder)
        : tasks_(tasks), settings_(settings), progress_(progress), cancel_(cancel), folder_(folder)
    {
    }

    void work()
    {
        SpreadBuffer spread;
        PageScratch pages;
        EncoderScratch encoder;
        for (;;) {
            const auto k = take();
            if (!k)
                return;
            try {
                makeSpread(*k, spread, pages, encoder);
            } catch (const Error& error) {
                fail(*k, error);
                return;
            } catch (const std::bad_alloc&) {
                fail(*k, Error(ErrorKind::WriteFailed, outputPath(*k), "out of memory"));
                return;
            } catch (const std::exception& error) {
                fail(*k, Error(ErrorKind::WriteFailed, outputPath(*k), error.what()));
                return;
            }
        }
    }

    RunOutcome outcome() const
    {
        RunOutcome result;
        result.written = committed_;
        result.failure = failure_;
        result.failedIndex = failedIndex_;
        result.cancelled = !failure_ && cancelled() && committed_ < tasks_.size();
        return result;
    }

private:
    bool cancelled() const { return cancel_ && cancel_->load(); }

    std::string outputPath(std::size_t k) const
    {
        return (settings_.destination / tasks_[k].outputName).string();
    }

    std::optional<std::size_t> take()
    {
        std::lock_guard lock(mutex_);
        if (failure_ || cancelled() || next_ >= tasks_.size())
            return std::nullopt;
        return next_++;
    }

    void makeSpread(std::size_t k, SpreadBuffer& spread, PageScratch& pages,
                    EncoderScratch& encoder)
    {
        const SpreadTask& task = tasks_[k];
        const std::string path = outputPath(k);
        const auto format = settings_.format ? settings_.format : formatForName(task.outputName);
        if (!format)
            throw Error(ErrorKind::WriteFailed, path, "no image format has this extension");
        const auto placed = placePages(task, settings_.direction);
        composeSpread(placed.left, placed.right, settings_.gutter, spread, pages, path);
        detail::OutputFile output(folder_, task.outputName);
        encodeSpread(spread, *format, output.fd(), encoder, path);
        std::unique_lock lock(mutex_);
        // The cancel flag is set from outside without notifying, so the wait looks at it often.
        while (!turn_.wait_for(lock, std::chrono::milliseconds(20),
                               [&] { return committed_ == k || stopsBefore(k) || cancelled(); })) {
        }
        if (committed_ != k || stopsBefore(k) || cancelled())
            return;
        output.commit();
        ++committed_;
        if (progress_)
            progress_(committed_, tasks_.size());
        turn_.notify_all();
    }

    bool stopsBefore(std::size_t k) const { return failure_ && failedIndex_ < k; }

    void fail(std::size_t k, const Error& error)
    {
        std::lock_guard lock(mutex_);
        if (!failure_ || k < failedIndex_) {
            failure_ = error;
            failedIndex_ = k;
        }
        turn_.notify_all();
    }

    const std::vector<SpreadTask>& tasks_;
    const RunSettings& settings_;
    const ProgressFn& progress_;
    const std::atomic<bool>* cancel_;
    const detail::Directory& folder_;
    std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t next_ = 0;
    std::size_t committed_ = 0;
    std::optional<Error> failure_;
    std::size_t failedIndex_ = 0;
};

} // namespace

std::vector<SpreadTask> planRun(const std::filesystem::path& sourceFolder,
                                const std::vector<std::string>& pages,
                                const std::vector<std::string>& names, Binding binding)
{
    const auto order = spreadOrder(binding, pages.size());
    std::vector<SpreadTask> tasks;
    for (std::size_t k = 0; k < std::min(order.size(), names.size()); ++k)
        tasks.push_back({sourceFolder / pages[order[k].first],
                         sourceFolder / pages[order[k].second], names[k]});
    return tasks;
}

PlacedPages placePages(const SpreadTask& task, Direction direction)
{
    if (direction == Direction::Right)
        return {task.firstPage, task.secondPage};
    return {task.secondPage, task.firstPage};
}

void checkRun(const std::vector<SpreadTask>& tasks, const std::filesystem::path& destination)
{
    std::set<FileId> pages;
    for (const auto& task : tasks) {
        checkName(task.outputName);
        // Renaming over an output entry replaces that entry: a page is lost when the entry is
        // the page's own or the file that a page's link leads to.
        for (const auto* page : {&task.firstPage, &task.secondPage})
            for (const bool followLinks : {false, true})
                if (const auto id = fileId(*page, followLinks))
                    pages.insert(*id);
    }
    for (const auto& task : tasks) {
        const auto output = destination / task.outputName;
        if (const auto id = fileId(output, false); id && pages.count(*id))
            throw Error(ErrorKind::OutputIsPage, output.string(),
                        "the output would replace one of the run's pages");
    }
}

void checkWidths(const std::vector<SpreadTask>& tasks, const RunSettings& settings)
{
    if (settings.gutter >= 0)
        return;
    std::map<std::filesystem::path, std::optional<detail::PageHeader>> headers;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> rows;
    auto headerOf = [&](const std::filesystem::path& page) {
        auto [entry, added] = headers.try_emplace(page);
        if (added) {
            try {
                detail::readFileBytes(page, bytes);
                entry->second = detail::openPage(bytes, page.string(), rows)->header();
            } catch (const Error&) {
                // The run reports a page it cannot read, at its spread.
            }
        }
        return entry->second;
    };
    for (const auto& task : tasks) {
        const auto first = headerOf(task.firstPage);
        const auto second = headerOf(task.secondPage);
        if (first && second)
            spreadGeometry(first->width, first->height, second->width, second->height,
                           settings.gutter, (settings.destination / task.outputName).string());
    }
}

RunOutcome runSpreads(const std::vector<SpreadTask>& tasks, const RunSettings& settings,
                      const ProgressFn& progress, const std::atomic<bool>* cancel)
{
    checkRun(tasks, settings.destination);
    checkWidths(tasks, settings);
    if (tasks.empty())
        return {};
    std::optional<detail::Directory> folder;
    try {
        folder.emplace(settings.destination);
    } catch (const Error& error) {
        RunOutcome outcome;
        outcome.failure = error;
        return outcome;
    }
    RunState state(tasks, settings, progress, cancel, *folder);
    std::vector<std::jthread> workers;
    const unsigned count = workerCount(settings.workers, tasks.size());
    for (unsigned i = 1; i < count; ++i)
        workers.emplace_back([&state] { state.work(); });
    state.work();
    workers.clear();
    return state.outcome();
}

} // namespace vornel
