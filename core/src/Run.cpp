// Run: every spread of a plan loaded, composed and written, in order, by several workers.

#include "vornel/Run.h"

#include "Decoder.h"
#include "FileBytes.h"
#include "OutputFile.h"
#include "vornel/Naming.h"
#include "vornel/Placeholder.h"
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
    // Any failure counts as no file, which is the usual case for an output not written yet.
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

void checkName(const std::string& name)
{
    auto refuse = [&](Cause cause) { throw Error(ErrorKind::OutputNameInvalid, name, cause); };
    if (name.empty() || name == "." || name == "..")
        refuse(Cause::NotAFileName);
    // outputPath joins the name to the destination, where a separator could lead into another
    // folder and an absolute name would replace the destination altogether.
    if (name.find('/') != std::string::npos)
        refuse(Cause::HoldsSeparator);
    // System calls take the path as a C string and would stop at the NUL, giving the file a
    // shorter name.
    if (name.find('\0') != std::string::npos)
        refuse(Cause::HoldsNul);
    if (name.size() > kMaxNameBytes)
        throw Error(ErrorKind::OutputNameInvalid, name, Cause::NameTooLong)
            .withNumbers(std::int64_t(name.size()), std::int64_t(kMaxNameBytes));
}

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
        // The loop counter is a member so that, when a check throws, spread() can still tell which
        // spread it had reached.
        for (spread_ = 0; spread_ < plan_.spreads.size(); ++spread_)
            checkName(plan_.spreads[spread_].outputName);
    }

    /// Renaming over an output entry replaces that entry: a page is lost when the entry is the
    /// page's own or the file that a page's link leads to.
    void checkPagesKept()
    {
        // Device and inode identify a file whatever path leads to it, so a page is also recognised
        // through another folder name or a hard link.
        std::set<FileId> pages;
        for (std::size_t i = 0; i < plan_.pages.size(); ++i)
            for (const bool followLinks : {false, true})
                if (const auto id = fileId(plan_.pageFile(i), followLinks))
                    pages.insert(*id);
        for (spread_ = 0; spread_ < plan_.spreads.size(); ++spread_) {
            const auto output = outputPath(plan_, settings_, spread_);
            // The output is looked up without following links, because a rename replaces the link
            // and leaves the file it leads to alone.
            if (const auto id = fileId(output, false); id && pages.count(*id))
                throw Error(ErrorKind::OutputIsPage, output);
        }
    }

    void checkWidths()
    {
        // With a gutter of zero or more no page is opened here, so the check costs nothing.
        if (settings_.gutter >= 0)
            return;
        for (spread_ = 0; spread_ < plan_.spreads.size(); ++spread_) {
            const PlannedSpread& spread = plan_.spreads[spread_];
            // A blank page has the size of the page it faces, or of the first page.
            auto left = headerOf(spread.left ? spread.left : spread.right);
            auto right = headerOf(spread.right ? spread.right : spread.left);
            // Here 0 is the index of the first page, not an empty slot.
            if (!spread.left && !spread.right)
                left = right = headerOf(0);
            // The geometry is dropped: the call is made for the Error it throws. A page without a
            // readable header skips the check.
            if (left && right)
                spreadGeometry(left->width, left->height, right->width, right->height,
                               settings_.gutter, outputPath(plan_, settings_, spread_));
        }
    }

    std::optional<std::size_t> spread() const
    {
        // A loop that ran to its end leaves spread_ at the number of spreads, which names none.
        return spread_ < plan_.spreads.size() ? std::optional(spread_) : std::nullopt;
    }

private:
    /// The size of a page, or nothing for a page the run will report at its spread.
    std::optional<detail::PageHeader> headerOf(PageSlot slot)
    {
        if (!slot)
            return std::nullopt;
        const std::size_t page = *slot;
        // The entry goes in empty before the page is read, so each page is tried once, however
        // many spreads use it, and one that cannot be read stays empty. Running out of memory is
        // not caught here and ends the checks in refusal.
        auto [entry, added] = headers_.try_emplace(page);
        if (added) {
            try {
                detail::readFileBytes(plan_.pageFile(page), bytes_);
                entry->second =
                    detail::openPage(bytes_, plan_.pageFile(page).string(), rows_)->header();
            } catch (const Error&) {
            }
        }
        return entry->second;
    }

    const Plan& plan_;
    const RunSettings& settings_;
    std::size_t spread_ = 0;
    std::map<std::size_t, std::optional<detail::PageHeader>> headers_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> rows_;
};

RunOutcome refused(Error error, std::optional<std::size_t> spread, const Plan& plan)
{
    if (spread)
        error.inSpread(plan.spreads[*spread].outputName);
    return {RunEnd::Refused, 0, std::move(error), spread};
}

unsigned workerCount(unsigned wanted, std::size_t spreads)
{
    // hardware_concurrency may return 0 when the count is unknown. With wanted 0, 8 cores and 3
    // spreads, 3 workers run.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = wanted == 0 ? cores : wanted;
    return unsigned(std::min<std::size_t>(workers, spreads));
}

/// The shared state of one run: which spread is next to start and next to put in place, and
/// the first failure.
class RunState {
public:
    RunState(const Plan& plan, const RunSettings& settings, const ProgressFn& progress,
             const std::atomic<bool>* cancel, const detail::Directory& folder)
        : plan_(plan), settings_(settings), progress_(progress), cancel_(cancel), folder_(folder)
    {
    }

    void work() noexcept
    {
        try {
            // These buffers belong to one worker and are reused from spread to spread, so workers
            // share no pixel memory.
            SpreadBuffer spread;
            PageScratch pages;
            EncoderScratch encoder;
            while (const auto k = take())
                makeSpreadOrFail(*k, spread, pages, encoder);
        } catch (const std::bad_alloc&) {
            // Memory ran out before the worker took a spread; the others carry on.
        }
    }

    RunOutcome outcome() const
    {
        // Reads the shared state without the lock, so every worker must have ended. A failure
        // outranks a cancel, and a cancel that comes after the last commit changes nothing.
        RunOutcome result;
        result.written = committed_;
        if (failure_) {
            result.end = RunEnd::Failed;
            result.failure = failure_;
            result.failedSpread = failedIndex_;
        } else if (committed_ < plan_.spreads.size() && cancelled()) {
            result.end = RunEnd::Cancelled;
        } else if (committed_ < plan_.spreads.size()) {
            // Every worker ran out of memory before it could take a spread.
            result.end = RunEnd::Failed;
            result.failure = Error(ErrorKind::WriteFailed, outputPath(plan_, settings_, committed_),
                                   Cause::OutOfMemory)
                                 .inSpread(plan_.spreads[committed_].outputName);
            result.failedSpread = committed_;
        }
        return result;
    }

private:
    bool cancelled() const { return cancel_ && cancel_->load(); }

    std::optional<std::size_t> take()
    {
        std::lock_guard lock(mutex_);
        if (failure_ || cancelled() || next_ >= plan_.spreads.size())
            return std::nullopt;
        // Spreads are handed out in rising order, so whoever holds spread k knows that every lower
        // one has been taken. The wait in makeSpread relies on this: each lower spread is
        // committed, fails or is cancelled, and each of these ends the wait.
        return next_++;
    }

    void makeSpreadOrFail(std::size_t k, SpreadBuffer& spread, PageScratch& pages,
                          EncoderScratch& encoder)
    {
        const std::string path = outputPath(plan_, settings_, k);
        try {
            makeSpread(k, path, spread, pages, encoder);
        } catch (const Error& error) {
            fail(k, error);
        } catch (const std::bad_alloc&) {
            fail(k, Error(ErrorKind::WriteFailed, path, Cause::OutOfMemory));
        } catch (const std::exception& error) {
            fail(k, Error(ErrorKind::WriteFailed, path, Cause::Library).withDetail(error.what()));
        }
    }

    void makeSpread(std::size_t k, const std::string& path, SpreadBuffer& spread,
                    PageScratch& pages, EncoderScratch& encoder)
    {
        const PlannedSpread& planned = plan_.spreads[k];
        // A format set for the whole run wins over the one the output's name implies.
        const auto format = settings_.format ? settings_.format : formatForName(planned.outputName);
        if (!format)
            throw Error(ErrorKind::WriteFailed, path, Cause::NoFormat);
        if (settings_.testPrint)
            composeTestSpread(plan_, k, settings_.gutter, *settings_.testPrint, spread, pages,
                              path);
        else
            composeSpread(spreadFiles(planned), settings_.gutter, spread, pages, path);
        if (planned.rotation == 180)
            turnHalfway(spread);
        // Composing and encoding run without the lock, so workers overlap there; only the commit
        // below waits for its turn.
        detail::OutputFile output(folder_, planned.outputName);
        encodeSpread(spread, *format, output.fd(), encoder, path);
        std::unique_lock lock(mutex_);
        // The cancel flag is set from outside without notifying, so the wait looks at it often.
        while (!turn_.wait_for(lock, std::chrono::milliseconds(20),
                               [&] { return committed_ == k || stopsBefore(k) || cancelled(); })) {
        }
        // The wait ends for any of three reasons, and only a turn with no earlier failure and no
        // cancel may commit; otherwise the output is left uncommitted.
        if (committed_ != k || stopsBefore(k) || cancelled())
            return;
        // Committing under the lock and in turn keeps the finished outputs an unbroken run from
        // the start of the plan: committed_ = 3 means spreads 0, 1 and 2. If commit throws, the
        // count stays as it was, and unwinding releases the lock before fail takes it again.
        output.commit();
        ++committed_;
        // Called with the lock held, so calls come one at a time with rising counts, but a slow
        // callback holds up the other workers.
        if (progress_)
            progress_(committed_, plan_.spreads.size());
        turn_.notify_all();
    }

    SpreadFiles spreadFiles(const PlannedSpread& planned) const
    {
        auto file = [&](PageSlot slot) {
            return slot ? std::optional(plan_.pageFile(*slot)) : std::nullopt;
        };
        return {file(planned.left), file(planned.right), plan_.pageFile(0)};
    }

    // Needs the lock. Spreads below the failed one still go ahead: if 5 fails while 4 and 6 are
    // being encoded, 4 is committed and 6 gives up.
    bool stopsBefore(std::size_t k) const { return failure_ && failedIndex_ < k; }

    void fail(std::size_t k, Error error)
    {
        error.inSpread(plan_.spreads[k].outputName);
        std::lock_guard lock(mutex_);
        // The lowest failed spread wins, not the first in time: if 5 fails and then 4 does, the
        // run reports 4.
        if (!failure_ || k < failedIndex_) {
            failure_ = std::move(error);
            failedIndex_ = k;
        }
        turn_.notify_all();
    }

    const Plan& plan_;
    const RunSettings& settings_;
    const ProgressFn& progress_;
    const std::atomic<bool>* cancel_;
    const detail::Directory& folder_;
    // Guards next_, committed_, failure_ and failedIndex_ while workers run.
    std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t next_ = 0;
    // Both the number of spreads in place and the index of the one whose turn it is.
    std::size_t committed_ = 0;
    std::optional<Error> failure_;
    std::size_t failedIndex_ = 0;
};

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
        return refused(error, std::nullopt, plan);
    }
    RunState state(plan, settings, progress, cancel, *folder);
    // Declared after state, so the threads are joined before the state they use is destroyed.
    std::vector<std::jthread> workers;
    const unsigned count = workerCount(settings.workers, plan.spreads.size());
    // Starts at 1 because the calling thread is a worker too: a count of 4 starts 3 threads.
    for (unsigned i = 1; i < count; ++i)
        workers.emplace_back([&state] { state.work(); });
    state.work();
    // Destroying the threads joins them, which outcome needs before it reads the state without the
    // lock.
    workers.clear();
    return state.outcome();
}

} // namespace

std::optional<RunOutcome> refusal(const Plan& plan, const RunSettings& settings) noexcept
{
    // Lives outside the try block so that the handler can still ask which spread was being
    // checked.
    RefusalChecks checks(plan, settings);
    try {
        // Names come first because the later checks build output paths from them.
        checks.checkNames();
        checks.checkPagesKept();
        checks.checkWidths();
    } catch (const Error& error) {
        return refused(error, checks.spread(), plan);
    } catch (const std::bad_alloc&) {
        return refused(Error(ErrorKind::WriteFailed, {}, Cause::OutOfMemory), std::nullopt, plan);
    }
    return std::nullopt;
}

RunOutcome runPlan(const Plan& plan, const RunSettings& settings, const ProgressFn& progress,
                   const std::atomic<bool>* cancel) noexcept
{
    try {
        return runChecked(plan, settings, progress, cancel);
    } catch (const std::bad_alloc&) {
        // Reached when memory runs out outside a worker's own handling, so no spread can be named.
        return refused(Error(ErrorKind::WriteFailed, {}, Cause::OutOfMemory), std::nullopt, plan);
    }
}

} // namespace vornel
