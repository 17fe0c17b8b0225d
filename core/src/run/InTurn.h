#pragma once

// Run: several workers make a plan's spreads at once and finish them strictly in plan order.

#include "load/Decoder.h"
#include "shared/Crew.h"
#include "vornel/Error.h"
#include "vornel/Plan.h"
#include "vornel/Run.h"
#include "write/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vornel::detail {

/// How the making of one spread can share a run's threads. Each of its two pages decodes on one
/// thread, a step no other thread can take a part of; what follows differs.
enum class SpreadWork {
    /// The encoding is cut into tasks that any thread may take: PNG's compressed segments,
    /// JPEG's bands.
    SharedEncoding,
    /// One thread encodes, or nothing is left to share: BMP, TIFF, a PDF's JPEG pages.
    SerialEncoding,
    /// Every thread makes one spread at a time, its rows compressed as they are decoded.
    EveryThread,
    /// Pages that read row by row into an encoding that takes rows in order (JPEG into JPEG):
    /// a thread can make a whole spread a strip of rows at a time, each strip encoded while it
    /// is in its cache, the spread never whole in memory; or the spread is shared as with
    /// SharedEncoding.
    Strips,
};

/// What a run's split is chosen from.
struct RunShape {
    unsigned threads = 1; ///< the threads the run works on
    SpreadWork work = SpreadWork::SharedEncoding;
    std::size_t spreads = 0;
    std::uint64_t spreadMemory = 0; ///< what one spread in the making holds; 0 when negligible
    std::uint64_t memory = 0;       ///< the memory available
};

/// How a run's threads share its spreads: some take spreads, each making one at a time, and
/// every thread helps the others with the tasks of theirs (pages that decode at once, the
/// segments or bands of an encoding) whenever it has none to make.
struct Split {
    unsigned threads = 1;
    unsigned spreadsAtOnce = 1; ///< the threads that take spreads
    unsigned threadsEach = 1;   ///< the threads the tasks of one spread are cut for
    /// Whether a spread's rows are encoded as its pages make them final, by threads that would
    /// otherwise wait for the pages, rather than once the pages are whole.
    bool encodeWhileDecoding = false;
    /// Whether each spread is made a strip of rows at a time by the thread that takes it, and
    /// by one more that has no spread of its own.
    bool inStrips = false;
};

/// The threads a run works on: wanted (0: all), never more than the usable ones.
unsigned runThreads(unsigned wanted, unsigned usable) noexcept;

/// The split of a run that keeps its threads busy within its memory. While a spread's two pages
/// decode, only two threads can work on it; its encoding can take every thread (SharedEncoding)
/// or one. So spreads are made two threads' worth at a time (one a thread where the encoding is
/// one thread's), the threads of a spread that finishes its pages early taking the encoding of
/// another; never more spreads than there are, nor more than a quarter of the memory holds. With
/// fewer spreads than that, each takes more threads, which encode its rows as they become final.
/// Spreads that can be made in strips are made a spread a thread, in strips, where there is a
/// spread for at least every other thread: no thread then waits on another, and the spreads
/// touch a sliver of the memory; with fewer spreads, they are shared.
Split splitFor(const RunShape& shape) noexcept;

/// What one spread in the making holds for pages of a width × height spread: the spread, the
/// decoded rows of a page that is not decoded into it, the page files and the encoded bytes.
std::uint64_t spreadMemory(std::int64_t width, std::int64_t height) noexcept;

/// A refused run's outcome, naming spread when one is concerned.
RunOutcome refused(Error error, std::optional<std::size_t> spread, const Plan& plan);

/// Whether every page of plan is named as a JPEG file: such a run's spreads are made in the way
/// JPEG pages allow, any page that is not one after all being made as any other.
bool pagesNamedJpeg(const Plan& plan);

/// The spreads of plan whose pages creep cuts at the fold with gutter between them.
std::vector<std::size_t> spreadsCutAtFold(const Plan& plan, int gutter);

/// Where a directory entry lives, the file at path itself (followLinks false) or the file a
/// link there leads to: renaming over an entry a page also has would destroy that page.
using FileId = std::pair<dev_t, ino_t>;
std::optional<FileId> fileId(const std::filesystem::path& path, bool followLinks);

/// Throws Error(OutputNameInvalid) naming file unless name is a plain file name: not empty, "."
/// or "..", without "/" or NUL, at most 255 bytes.
void checkOutputName(const std::string& name, const std::string& file);

/// The sizes of a plan's pages, each read once from its header for the checks before a run;
/// nothing for a page that cannot be read, which the run itself reports at its spread. With a
/// uniform size, every page that can be read has that size.
class PageHeaders {
public:
    explicit PageHeaders(const Plan& plan, std::optional<PageSize> uniform = std::nullopt)
        : plan_(plan), uniform_(uniform)
    {
    }

    std::optional<PageHeader> operator()(std::size_t page);

private:
    std::optional<PageHeader> ownHeader(std::size_t page);

    const Plan& plan_;
    std::optional<PageSize> uniform_;
    std::map<std::size_t, std::optional<PageHeader>> headers_;
    ByteBuffer bytes_;
    ByteBuffer rows_;
};

/// The shared state of the workers of one run: which spread is next to take and next to
/// finish, and the first failure. Spread k is finished only after every spread before it; the
/// first failure or a cancel stops the spreads not yet finished.
class InTurn {
public:
    InTurn(const Plan& plan, const ProgressFn& progress, const std::atomic<bool>* cancel);

    /// The next spread to make, or nothing once the run is over or stopped.
    std::optional<std::size_t> take();

    /// Makes spread k, then finishes it in its turn, taking tasks of crew while it waits; a
    /// failure of either is the run's failure at k, naming file when the error names no file of
    /// its own.
    template <typename Make, typename Finish>
    void attempt(std::size_t k, const std::string& file, Crew& crew, Make make, Finish finish)
    {
        failingAt(k, file, [&] {
            make();
            if (!awaitTurn(k, crew))
                return;
            finish();
            finished(k);
        });
    }

    /// Makes spread k into a file, make() returning it, and hands the file in to be put in
    /// place in its turn by whichever thread finishes the spread before it, so that this thread
    /// can go on to another spread meanwhile; spread k is not begun while spread k − ahead is
    /// unfinished, so that no more files than that are held. Failures as attempt()'s.
    template <typename Make>
    void attemptAhead(std::size_t k, std::size_t ahead, const std::string& file, Crew& crew,
                      Make make)
    {
        failingAt(k, file, [&] {
            if (k >= ahead && !awaitFinished(k - ahead + 1, crew))
                return;
            handIn(k, make());
        });
    }

    /// How the run ended; outOfMemoryFile names the file when the workers ran out of memory
    /// before they could take a spread.
    RunOutcome outcome(const std::string& outOfMemoryFile) const;

private:
    /// Runs work for spread k; what it throws is the run's failure at k, naming file when the
    /// error names no file of its own. A cancel while the spread is made leaves it unfinished.
    template <typename Work> void failingAt(std::size_t k, const std::string& file, Work work)
    {
        try {
            work();
        } catch (const Crew::Stopped&) {
        } catch (const Error& error) {
            fail(k, error);
        } catch (const std::bad_alloc&) {
            fail(k, Error(ErrorKind::WriteFailed, file, Cause::OutOfMemory));
        } catch (const std::exception& error) {
            fail(k, Error(ErrorKind::WriteFailed, file, Cause::Library).withDetail(error.what()));
        }
    }

    bool cancelled() const { return cancel_ && cancel_->load(); }
    bool stopsBefore(std::size_t k) const { return failure_ && failedIndex_ < k; }
    /// Waits until every spread before k is finished, running crew's tasks meanwhile; false
    /// when the run stopped first.
    bool awaitTurn(std::size_t k, Crew& crew);
    /// Waits until count spreads are finished, running crew's tasks meanwhile; false when the
    /// run stopped first.
    bool awaitFinished(std::size_t count, Crew& crew);
    /// Holds spread k's file, then puts in place every held file whose turn has come, unless
    /// another thread is doing so already.
    void handIn(std::size_t k, std::unique_ptr<OutputFile> file);
    void finished(std::size_t k);
    void finishedLocked(std::size_t k);
    void fail(std::size_t k, Error error);
    void failLocked(std::size_t k, Error error);

    const Plan& plan_;
    const ProgressFn& progress_;
    const std::atomic<bool>* cancel_;
    std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t next_ = 0;
    std::size_t finished_ = 0;
    std::optional<Error> failure_;
    std::size_t failedIndex_ = 0;
    /// Files made ahead of their turn, by spread; a file whose turn never comes is discarded.
    std::map<std::size_t, std::unique_ptr<OutputFile>> held_;
    bool puttingInPlace_ = false; ///< a thread is putting held files in place
};

/// How the spreads a worker made are finished.
enum class Finishing {
    /// By the worker, in turn: it waits for the spreads before.
    InTurn,
    /// By whichever thread finishes the spread before: each is a file to be put in place.
    Ahead,
};

/// Runs the spreads of turns on the threads of split, this one among them, each of them
/// serving crew: each thread that takes spreads makes its own worker with makeWorker(); a
/// worker has fileOf(k) and, finishing in turn, make(k) and finish(k) (run in turn), or,
/// finishing ahead, make(k) returning the spread's file. A thread that has no more spreads to
/// take helps the others until the last is made.
template <Finishing finishing = Finishing::InTurn, typename MakeWorker>
void workInTurn(InTurn& turns, Split split, Crew& crew, MakeWorker makeWorker)
{
    std::atomic<unsigned> taking = split.spreadsAtOnce;
    auto take = [&]() noexcept {
        try {
            auto worker = makeWorker();
            while (const auto k = turns.take()) {
                if constexpr (finishing == Finishing::Ahead)
                    turns.attemptAhead(*k, 2 * std::size_t(split.threads), worker.fileOf(*k), crew,
                                       [&] { return worker.make(*k); });
                else
                    turns.attempt(
                        *k, worker.fileOf(*k), crew, [&] { worker.make(*k); },
                        [&] { worker.finish(*k); });
            }
        } catch (const std::bad_alloc&) {
            // Memory ran out before the worker could take a spread; the others carry on.
        }
        if (--taking == 0)
            crew.close();
        crew.serve();
    };
    auto help = [&]() noexcept { crew.serve(); };
    std::vector<std::jthread> threads;
    threads.reserve(split.threads);
    for (unsigned i = 1; i < split.threads; ++i) {
        try {
            if (i < split.spreadsAtOnce)
                threads.emplace_back(take);
            else
                threads.emplace_back(help);
        } catch (const std::system_error&) {
            // The run goes on with the threads it has; takers never started count as done.
            taking -= split.spreadsAtOnce - std::min(i, split.spreadsAtOnce);
            break;
        }
    }
    take();
}

} // namespace vornel::detail
