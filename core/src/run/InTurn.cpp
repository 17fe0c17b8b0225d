// Run: several workers make a plan's spreads at once and finish them strictly in plan order.

#include "run/InTurn.h"

#include "load/PageWidths.h"
#include "vornel/Naming.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

namespace vornel::detail {

unsigned runThreads(unsigned wanted, unsigned usable) noexcept
{
    usable = std::max(1u, usable);
    return wanted == 0 ? usable : std::min(wanted, usable);
}

Split splitFor(const RunShape& shape) noexcept
{
    const unsigned threads = std::max(1u, shape.threads);
    // A spread shared by two threads is made little faster than one made in strips, which up
    // to three threads can share, and holds the whole spread's memory: spreads are shared only
    // where more than every other thread would otherwise have none.
    const auto enoughForStrips = [&](std::uint64_t spreads) { return 2 * spreads >= threads; };
    const bool strips = shape.work == SpreadWork::Strips && enoughForStrips(shape.spreads);
    std::uint64_t atOnce = threads;
    if (shape.work == SpreadWork::SharedEncoding || (shape.work == SpreadWork::Strips && !strips))
        atOnce = (threads + 1) / 2;
    else if (shape.work == SpreadWork::EveryThread)
        atOnce = 1;
    atOnce = std::min<std::uint64_t>(atOnce, shape.spreads);
    // A spread that cannot be made in strips after all holds as much as any other.
    if (shape.spreadMemory > 0)
        atOnce = std::min(atOnce, shape.memory / 4 / shape.spreadMemory);
    Split split;
    split.threads = threads;
    split.spreadsAtOnce = unsigned(std::max<std::uint64_t>(atOnce, 1));
    if (strips && enoughForStrips(split.spreadsAtOnce)) {
        // Threads with no spread of their own read a spread's pages into strips while its
        // thread encodes them.
        split.inStrips = true;
        split.threadsEach = std::min(threads, 3u);
        return split;
    }
    split.threadsEach = (threads + split.spreadsAtOnce - 1) / split.spreadsAtOnce;
    // Blocked on rows still to come, a thread cannot take the tasks of other spreads: only a
    // spread alone, or one with threads beyond its pages', encodes while it decodes.
    split.encodeWhileDecoding = split.spreadsAtOnce == 1 || split.threadsEach > 2;
    return split;
}

std::uint64_t spreadMemory(std::int64_t width, std::int64_t height) noexcept
{
    const std::uint64_t pixels = std::uint64_t(std::max<std::int64_t>(width, 0)) *
                                 std::uint64_t(std::max<std::int64_t>(height, 0));
    const std::uint64_t spread = pixels * 3;
    // Half a spread for a page's rows; the files and the encoded bytes stay under a quarter.
    return spread + spread / 2 + spread / 4;
}

RunOutcome refused(Error error, std::optional<std::size_t> spread, const Plan& plan)
{
    if (spread)
        error.inSpread(plan.spreads[*spread].outputName);
    return {RunEnd::Refused, 0, std::move(error), spread};
}

bool pagesNamedJpeg(const Plan& plan)
{
    return std::all_of(plan.pages.begin(), plan.pages.end(),
                       [](const std::string& page) { return formatForName(page) == Format::Jpeg; });
}

std::vector<std::size_t> spreadsCutAtFold(const Plan& plan, int gutter)
{
    std::vector<std::size_t> cut;
    for (std::size_t k = 0; k < plan.spreads.size(); ++k)
        if (foldCut(plan.spreads[k], gutter) > 0)
            cut.push_back(k);
    return cut;
}

std::optional<FileId> fileId(const std::filesystem::path& path, bool followLinks)
{
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

void checkOutputName(const std::string& name, const std::string& file)
{
    constexpr std::size_t kMaxNameBytes = 255;
    auto refuse = [&](Cause cause) { throw Error(ErrorKind::OutputNameInvalid, file, cause); };
    if (name.empty() || name == "." || name == "..")
        refuse(Cause::NotAFileName);
    if (name.find('/') != std::string::npos)
        refuse(Cause::HoldsSeparator);
    if (name.find('\0') != std::string::npos)
        refuse(Cause::HoldsNul);
    if (name.size() > kMaxNameBytes)
        throw Error(ErrorKind::OutputNameInvalid, file, Cause::NameTooLong)
            .withNumbers(std::int64_t(name.size()), std::int64_t(kMaxNameBytes));
}

std::optional<PageHeader> PageHeaders::operator()(std::size_t page)
{
    const auto header = ownHeader(page);
    if (!header || !uniform_)
        return header;
    const PageSize size = *uniformSizeOf(plan_, page, uniform_);
    return PageHeader{size.width, size.height};
}

std::optional<PageHeader> PageHeaders::ownHeader(std::size_t page)
{
    auto [entry, added] = headers_.try_emplace(page);
    if (!added)
        return entry->second;
    try {
        entry->second = readPageHeader(plan_.pageFile(page), bytes_, rows_);
    } catch (const Error&) {
    }
    return entry->second;
}

InTurn::InTurn(const Plan& plan, const ProgressFn& progress, const std::atomic<bool>* cancel)
    : plan_(plan), progress_(progress), cancel_(cancel)
{
}

std::optional<std::size_t> InTurn::take()
{
    std::lock_guard lock(mutex_);
    if (failure_ || cancelled() || next_ >= plan_.spreads.size())
        return std::nullopt;
    return next_++;
}

bool InTurn::awaitTurn(std::size_t k, Crew& crew)
{
    return awaitFinished(k, crew) && finished_ == k;
}

bool InTurn::awaitFinished(std::size_t count, Crew& crew)
{
    const std::size_t k = count;
    const auto ready = [&] { return finished_ >= k || stopsBefore(k) || cancelled(); };
    std::unique_lock lock(mutex_);
    while (!ready()) {
        lock.unlock();
        const bool helped = crew.helpOnce();
        lock.lock();
        // Tasks posted meanwhile do not notify this wait, nor does the cancel flag, set from
        // outside: the wait is short.
        if (!helped)
            turn_.wait_for(lock, std::chrono::milliseconds(1), ready);
    }
    return finished_ >= k && !stopsBefore(k) && !cancelled();
}

void InTurn::handIn(std::size_t k, std::unique_ptr<OutputFile> file)
{
    std::unique_lock lock(mutex_);
    if (stopsBefore(k) || cancelled())
        return;
    held_.emplace(k, std::move(file));
    if (puttingInPlace_)
        return;
    puttingInPlace_ = true;
    for (auto next = held_.find(finished_); next != held_.end() && !cancelled();
         next = held_.find(finished_)) {
        const std::size_t turn = next->first;
        auto output = std::move(next->second);
        held_.erase(next);
        lock.unlock();
        std::optional<Error> failure;
        try {
            output->commit();
        } catch (const Error& error) {
            failure = error;
        }
        output.reset();
        lock.lock();
        if (failure) {
            failure->inSpread(plan_.spreads[turn].outputName);
            failLocked(turn, std::move(*failure));
            break;
        }
        finishedLocked(turn);
    }
    puttingInPlace_ = false;
}

void InTurn::finished(std::size_t k)
{
    std::lock_guard lock(mutex_);
    finishedLocked(k);
}

void InTurn::finishedLocked(std::size_t k)
{
    finished_ = k + 1;
    if (progress_)
        progress_(finished_, plan_.spreads.size());
    turn_.notify_all();
}

void InTurn::fail(std::size_t k, Error error)
{
    error.inSpread(plan_.spreads[k].outputName);
    std::lock_guard lock(mutex_);
    failLocked(k, std::move(error));
}

void InTurn::failLocked(std::size_t k, Error error)
{
    if (!failure_ || k < failedIndex_) {
        failure_ = std::move(error);
        failedIndex_ = k;
    }
    // The files of later spreads will never be put in place.
    held_.erase(held_.upper_bound(k), held_.end());
    turn_.notify_all();
}

RunOutcome InTurn::outcome(const std::string& outOfMemoryFile) const
{
    RunOutcome result;
    result.written = finished_;
    if (failure_) {
        result.end = RunEnd::Failed;
        result.failure = failure_;
        result.failedSpread = failedIndex_;
    } else if (finished_ < plan_.spreads.size() && cancelled()) {
        result.end = RunEnd::Cancelled;
    } else if (finished_ < plan_.spreads.size()) {
        // Every worker ran out of memory before it could take a spread.
        result.end = RunEnd::Failed;
        result.failure = Error(ErrorKind::WriteFailed, outOfMemoryFile, Cause::OutOfMemory)
                             .inSpread(plan_.spreads[finished_].outputName);
        result.failedSpread = finished_;
    }
    return result;
}

} // namespace vornel::detail
