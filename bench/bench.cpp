// vornel-bench PAGES_DIR [--reps N] [--only TEXT] [--threads LIST]: measures vornel's runs on the
// benchmark's two page sets in PAGES_DIR (made by vornel-bench-pages: comic/ and flat/, each with
// png/ and jpg/) against the plain floor of the reference libraries. The jobs: a saddle-stitched
// booklet of the first 2 (one spread), 16 and 64 pages of each set, PNG to PNG and JPEG to JPEG;
// and the 64 pages of each set as one PDF for printing. It prints wall time, CPU time and peak
// memory of each configuration, each ratio paired run by run with what it is measured against,
// the memory bounds, and before and after the runs the load average and how many cores a busy
// process gets. With --threads (such as 1,2,4,8,all), it measures instead how the booklets of 16
// and 64 pages scale: per number of threads the time, speed-up and efficiency of vornel and of
// the floor with a spread per thread, and vornel's peak memory and threads.
// Exits 0 whatever the figures are: it reports, it does not judge.

#include "Floor.h"
#include "Measure.h"
#include "PageSet.h"

#include "Wording.h"
#include "vornel/Error.h"
#include "vornel/Machine.h"
#include "vornel/Naming.h"
#include "vornel/Order.h"
#include "vornel/Pages.h"
#include "vornel/Pdf.h"
#include "vornel/Plan.h"
#include "vornel/Run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <time.h>

namespace {

namespace fs = std::filesystem;
using vornel::Format;

constexpr int kDefaultReps = 3;
constexpr int kMaxReps = 100;
/// The booklets measured: one spread, a 16-page zine, the 64-page book.
constexpr int kJobPages[] = {2, 16, bench::kPageCount};
constexpr double kMiB = 1024.0 * 1024.0;
/// What a run may hold beyond its spreads in the making: code, libraries, the codecs' own
/// state, each thread's compressor.
constexpr double kMemorySlackMiB = 96;
/// What one spread in the making may hold, in spreads: the spread, the rows of a page decoded
/// apart from it (half a spread), the page files and the encoded bytes (a quarter).
constexpr double kSpreadsHeldPerSpread = 1.75;
/// How much more a 64-page run may peak than a 16-page run, for each spread made at once: the
/// allocator's noise, and a worker's buffers kept at the size of the largest spread it made.
constexpr double kGrowthToleranceMiB = 8;
/// Wall-time ratios aimed at: to the floor with one thread and on every core, a spread on
/// every core to one thread, a PDF of JPEG pages to the JPEG floor and a PDF of PNG pages to
/// the PNG image run.
constexpr double kPngTargetOneThread = 0.55;
constexpr double kPngTargetPerCore = 0.30;
constexpr double kJpegTargetOneThread = 1.05;
constexpr double kJpegTargetPerCore = 0.55;
constexpr double kOneSpreadTarget = 0.60;
constexpr double kJpegPdfTarget = 0.15;
constexpr double kPngPdfTarget = 1.00;
/// Scaling aims: the speed-up over one thread, as a share of the threads, up to this many threads
/// on the 64-page booklets; and how much slower than fewer threads a run may be measured before
/// it counts as slower, the noise of a shared machine.
constexpr double kScalingTarget = 0.7;
constexpr unsigned kScalingTargetUpTo = 8;
constexpr double kSlowerTolerance = 0.03;
/// The booklets whose scaling is measured.
constexpr int kScalingPages[] = {16, bench::kPageCount};
constexpr unsigned kMaxThreads = 256;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

std::atomic<bool> interrupted{false};

void onInterrupt(int)
{
    interrupted = true;
    bench::stopChild();
}

struct Options {
    fs::path pages;
    int reps = kDefaultReps;
    std::string only; ///< measure only the jobs whose name holds this
    /// The numbers of threads whose scaling is measured, 0 for all the process may use; none
    /// for the usual table.
    std::vector<unsigned> threads;
};

/// "1,2,4,8,all" as thread counts, "all" being 0; nothing when the list is not one.
std::optional<std::vector<unsigned>> parseThreadList(const std::string& list)
{
    std::vector<unsigned> threads;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = list.find(',', at);
        const std::string item = list.substr(at, end == std::string::npos ? end : end - at);
        if (item == "all") {
            threads.push_back(0);
        } else {
            char* stop = nullptr;
            const long n = std::strtol(item.c_str(), &stop, 10);
            if (item.empty() || *stop != '\0' || n < 1 || n > long(kMaxThreads))
                return std::nullopt;
            threads.push_back(unsigned(n));
        }
        if (end == std::string::npos)
            return threads;
        at = end + 1;
    }
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    bool havePages = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--reps" && i + 1 < argc) {
            char* end = nullptr;
            const long reps = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || reps < 1 || reps > kMaxReps)
                return std::nullopt;
            options.reps = int(reps);
        } else if (arg == "--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else if (arg == "--threads" && i + 1 < argc) {
            auto threads = parseThreadList(argv[++i]);
            if (!threads)
                return std::nullopt;
            options.threads = std::move(*threads);
        } else if (!havePages && !arg.starts_with("-")) {
            options.pages = arg;
            havePages = true;
        } else {
            return std::nullopt;
        }
    }
    if (!havePages)
        return std::nullopt;
    return options;
}

std::string extensionOf(Format format)
{
    return format == Format::Png ? "png" : "jpg";
}

std::string formatName(Format format)
{
    return format == Format::Png ? "PNG" : "JPEG";
}

/// The page names of one format's folder, sorted as a run sorts them; exactly the set's count.
std::vector<std::string> listSet(const fs::path& folder)
{
    std::vector<std::string> names;
    try {
        names = vornel::listPages(folder, vornel::kPageExtensions);
    } catch (const vornel::Error& error) {
        throw std::runtime_error(folder.string() + ": " +
                                 (error.kind() == vornel::ErrorKind::FolderMissing
                                      ? "no such folder (make the pages with vornel-bench-pages)"
                                      : cli::englishText(error)));
    }
    if (names.size() != std::size_t(bench::kPageCount))
        throw std::runtime_error(folder.string() + ": " + std::to_string(names.size()) +
                                 " pages, expected " + std::to_string(bench::kPageCount) +
                                 " (make them with vornel-bench-pages)");
    return names;
}

/// Reads every page once, so that the first measured run does not pay for a cold cache.
void warmCache(const fs::path& folder, const std::vector<std::string>& names)
{
    std::vector<char> buffer(1 << 20);
    for (const auto& name : names) {
        std::ifstream file(folder / name, std::ios::binary);
        while (file.read(buffer.data(), std::streamsize(buffer.size())))
            ;
    }
}

vornel::NameSettings namesFor(Format format)
{
    vornel::NameSettings naming;
    naming.extension = extensionOf(format);
    naming.binding = vornel::Binding::Saddle;
    return naming;
}

/// The saddle-stitched plan of the pages, first page on the left.
vornel::Plan planOf(const fs::path& folder, const std::vector<std::string>& pages, Format format)
{
    return vornel::makePlan(folder, pages, vornel::outputNames(pages.size(), namesFor(format)),
                            vornel::Binding::Saddle, vornel::Direction::Right);
}

/// The floor's spreads: saddle-stitch order, first page on the left, named as a run names them.
std::vector<bench::FloorSpread> floorSpreads(const vornel::Plan& plan, const fs::path& destination)
{
    std::vector<bench::FloorSpread> spreads;
    for (const auto& spread : plan.spreads)
        spreads.push_back({plan.pageFile(*spread.left), plan.pageFile(*spread.right),
                           destination / spread.outputName});
    return spreads;
}

void runVornel(const vornel::Plan& plan, unsigned threads, const fs::path& destination)
{
    vornel::RunSettings settings;
    settings.destination = destination;
    settings.gutter = 0;
    settings.workers = threads;
    const auto outcome = vornel::runPlan(plan, settings);
    if (outcome.failure)
        throw std::runtime_error(cli::englishText(*outcome.failure));
    if (outcome.written != plan.spreads.size())
        throw std::runtime_error("the run wrote " + std::to_string(outcome.written) + " of " +
                                 std::to_string(plan.spreads.size()) + " spreads");
}

/// The booklet as a PDF for printing: every sheet side centred on A4 at 300 dpi.
void runVornelPdf(const vornel::Plan& plan, unsigned threads, const fs::path& destination)
{
    vornel::PdfSettings settings;
    settings.file = destination / "booklet.pdf";
    settings.dpi = 300;
    settings.paper = vornel::Paper{210, 297};
    settings.workers = threads;
    const auto outcome = vornel::writePdf(plan, settings);
    if (outcome.failure)
        throw std::runtime_error(cli::englishText(*outcome.failure));
    if (outcome.end != vornel::RunEnd::Finished)
        throw std::runtime_error("the PDF was not written");
}

/// A booklet to impose: the first pages of a set, in one format.
struct Job {
    std::string set;
    Format format = Format::Png;
    int pages = bench::kPageCount;

    std::string name() const
    {
        return set + " " + formatName(format) + " " + std::to_string(pages) + " pages";
    }
    friend bool operator==(const Job&, const Job&) = default;
};

enum class Kind { Floor, Vornel, VornelPdf };

/// What a configuration's wall time is measured against, in the same repetition.
enum class Reference {
    Floor,     ///< the floor of the same job
    OneThread, ///< vornel on one thread, same job
    ImageRun,  ///< vornel's image run on every core, same job
};

struct Config {
    std::string label;
    Job job;
    Kind kind = Kind::Floor;
    unsigned threads = 1; ///< 0: every thread the process may use
    Reference reference = Reference::Floor;
    std::optional<double> target; ///< the wall-time ratio to the reference aimed at
    std::vector<bench::Measurement> runs;
};

std::string threadLabel(unsigned threads, unsigned perCore)
{
    if (threads == 0)
        return "default (" + std::to_string(perCore) + " threads)";
    return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

/// Every configuration in the order each repetition runs them: per job the floor, one thread,
/// then every core (and the PDF after the image run it is measured against), so that each ratio
/// compares runs made moments apart.
std::vector<Config> configurations(unsigned perCore)
{
    std::vector<Config> configs;
    for (const std::string_view set : {bench::kComicSet, bench::kFlatSet}) {
        for (const Format format : {Format::Png, Format::Jpeg}) {
            const bool png = format == Format::Png;
            for (const int pages : kJobPages) {
                const Job job{std::string(set), format, pages};
                const bool booklet = pages > 2;
                configs.push_back({std::string(png ? "floor (libpng + zlib, 1 thread)"
                                                   : "floor (libjpeg-turbo, 1 thread)"),
                                   job,
                                   Kind::Floor,
                                   1,
                                   Reference::Floor,
                                   std::nullopt,
                                   {}});
                const std::optional<double> oneThreadTarget =
                    booklet ? std::optional(png ? kPngTargetOneThread : kJpegTargetOneThread)
                            : std::nullopt;
                configs.push_back({"vornel, " + threadLabel(1, perCore),
                                   job,
                                   Kind::Vornel,
                                   1,
                                   Reference::Floor,
                                   oneThreadTarget,
                                   {}});
                if (booklet)
                    configs.push_back({"vornel, " + threadLabel(0, perCore),
                                       job,
                                       Kind::Vornel,
                                       0,
                                       Reference::Floor,
                                       png ? kPngTargetPerCore : kJpegTargetPerCore,
                                       {}});
                else
                    configs.push_back({"vornel, " + threadLabel(0, perCore),
                                       job,
                                       Kind::Vornel,
                                       0,
                                       Reference::OneThread,
                                       kOneSpreadTarget,
                                       {}});
                if (pages == bench::kPageCount)
                    configs.push_back({"vornel PDF on A4, " + threadLabel(0, perCore),
                                       job,
                                       Kind::VornelPdf,
                                       0,
                                       png ? Reference::ImageRun : Reference::Floor,
                                       png ? kPngPdfTarget : kJpegPdfTarget,
                                       {}});
            }
        }
    }
    return configs;
}

/// A folder of our own under the temporary directory, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vornel-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error(pattern + ": cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Field> std::vector<double> collect(const Config& config, Field field)
{
    std::vector<double> values;
    for (const auto& run : config.runs)
        if (run.succeeded)
            values.push_back(field(run));
    return values;
}

double largestPeak(const Config& config)
{
    const auto peaks = collect(config, [](const auto& run) { return run.peakMiB; });
    return peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end());
}

/// The wall-time ratio of config to another, run by run; the median of the pairs.
std::optional<double> pairedRatio(const Config& config, const Config& other)
{
    std::vector<double> ratios;
    for (std::size_t r = 0; r < config.runs.size() && r < other.runs.size(); ++r)
        if (config.runs[r].succeeded && other.runs[r].succeeded)
            ratios.push_back(config.runs[r].wallSeconds / other.runs[r].wallSeconds);
    if (ratios.empty())
        return std::nullopt;
    return median(ratios);
}

const Config* find(const std::vector<Config>& configs, const Job& job, Kind kind, unsigned threads)
{
    const auto found = std::find_if(configs.begin(), configs.end(), [&](const Config& c) {
        return c.job == job && c.kind == kind && (kind == Kind::Floor || c.threads == threads);
    });
    return found == configs.end() ? nullptr : &*found;
}

const Config* referenceOf(const std::vector<Config>& configs, const Config& config)
{
    switch (config.reference) {
    case Reference::Floor:
        return config.kind == Kind::Floor ? nullptr : find(configs, config.job, Kind::Floor, 1);
    case Reference::OneThread:
        return find(configs, config.job, Kind::Vornel, 1);
    case Reference::ImageRun:
        return find(configs, config.job, Kind::Vornel, 0);
    }
    return nullptr;
}

const char* referenceName(Reference reference)
{
    switch (reference) {
    case Reference::Floor:
        return "floor";
    case Reference::OneThread:
        return "1 thread";
    case Reference::ImageRun:
        return "image run";
    }
    return "";
}

void printTable(const std::vector<Config>& configs, int reps)
{
    std::printf(
        "\nMedians of %d runs; each ratio is the median over repetitions of wall time / the "
        "wall time of what it is measured against in the same repetition.\n",
        reps);
    std::printf("\n%-22s %-36s %7s %7s %8s %6s %-10s %s\n", "job", "configuration", "wall s",
                "CPU s", "peak MiB", "ratio", "against", "target");
    std::string lastJob;
    for (const auto& config : configs) {
        const std::string job = config.job.name() == lastJob ? "" : config.job.name();
        lastJob = config.job.name();
        const auto walls = collect(config, [](const auto& run) { return run.wallSeconds; });
        if (walls.empty()) {
            std::printf("%-22s %-36s failed: %s\n", job.c_str(), config.label.c_str(),
                        config.runs.empty() ? "not run" : config.runs.back().failure.c_str());
            continue;
        }
        const double cpu = median(collect(config, [](const auto& run) { return run.cpuSeconds; }));
        const double peak = median(collect(config, [](const auto& run) { return run.peakMiB; }));
        std::string ratioText = "-";
        std::string against;
        std::string targetText;
        if (const Config* reference = referenceOf(configs, config)) {
            if (const auto ratio = pairedRatio(config, *reference)) {
                char text[32];
                std::snprintf(text, sizeof text, "%.2f", *ratio);
                ratioText = text;
                against = referenceName(config.reference);
                if (config.target) {
                    std::snprintf(text, sizeof text, "<= %.2f ", *config.target);
                    targetText = text + std::string(*ratio <= *config.target ? "met" : "NOT MET");
                }
            }
        }
        std::printf("%-22s %-36s %7.2f %7.2f %8.1f %6s %-10s %s\n", job.c_str(),
                    config.label.c_str(), median(walls), cpu, peak, ratioText.c_str(),
                    against.c_str(), targetText.c_str());
    }
}

/// The spreads a run of pages makes at once on threads threads: a JPEG booklet's, made in
/// strips, one a thread where it has a spread for every other thread; otherwise one for every
/// two threads; never more than the booklet has.
unsigned spreadsAtOnce(unsigned threads, const Job& job)
{
    const auto spreads = unsigned(job.pages / 2);
    const bool strips = job.format == Format::Jpeg && 2 * spreads >= threads;
    return std::max(1u, std::min(strips ? threads : (threads + 1) / 2, spreads));
}

/// The most a run of pages on threads threads may peak at: its spreads in the making and the
/// slack.
double memoryBoundMiB(unsigned threads, const Job& job)
{
    const double spreadMiB = double(bench::kSpreadBytes) / kMiB;
    return spreadsAtOnce(threads, job) * kSpreadsHeldPerSpread * spreadMiB + kMemorySlackMiB;
}

/// Whether a run's peak stays what a spread at once holds on fewer pages: the peak over the
/// spreads at once, each as much as on the shorter booklet and the tolerance more.
bool peakFlatInPages(double peak, unsigned threads, const Job& job, double shorterPeak,
                     const Job& shorter)
{
    return peak / spreadsAtOnce(threads, job) <=
           shorterPeak / spreadsAtOnce(threads, shorter) + kGrowthToleranceMiB;
}

void printMemoryChecks(const std::vector<Config>& configs, unsigned perCore)
{
    std::printf(
        "\nMemory on every core (the largest peak of the runs), bound = spreads at once "
        "(one for every two threads; JPEG in strips, one a thread) x %.2f spreads of %.1f MiB "
        "+ %.0f MiB; flat in the number of pages: a spread at once of 64 pages <= one of "
        "16 pages + %.0f MiB:\n",
        kSpreadsHeldPerSpread, double(bench::kSpreadBytes) / kMiB, kMemorySlackMiB,
        kGrowthToleranceMiB);
    for (const auto& config : configs) {
        if (config.kind != Kind::Vornel || config.threads != 0 || config.job.pages <= 2 ||
            config.runs.empty())
            continue;
        const double peak = largestPeak(config);
        const double bound = memoryBoundMiB(perCore, config.job);
        std::printf("%s  %-22s %s: %.1f MiB <= %.1f MiB\n", peak <= bound ? "PASS" : "FAIL",
                    config.job.name().c_str(), config.label.c_str(), peak, bound);
        if (config.job.pages != bench::kPageCount)
            continue;
        Job shorter = config.job;
        shorter.pages = 16;
        if (const Config* small = find(configs, shorter, Kind::Vornel, 0);
            small && !small->runs.empty()) {
            const double smallPeak = largestPeak(*small);
            const unsigned atOnce = spreadsAtOnce(perCore, config.job);
            const unsigned shorterAtOnce = spreadsAtOnce(perCore, shorter);
            std::printf("%s  %-22s %.1f MiB / %u at once <= %d pages %.1f MiB / %u + %.0f MiB\n",
                        peakFlatInPages(peak, perCore, config.job, smallPeak, shorter) ? "PASS"
                                                                                       : "FAIL",
                        config.job.name().c_str(), peak, atOnce, shorter.pages, smallPeak,
                        shorterAtOnce, kGrowthToleranceMiB);
        }
    }
}

/// The first three fields of /proc/loadavg, or "unknown".
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(file >> one >> five >> fifteen))
        return "unknown";
    return one + " " + five + " " + fifteen;
}

/// How many cores the machine gives a process that keeps every core busy for a moment: the CPU
/// time of one spinning thread per core over the wall time. Other work takes its share, and the
/// figures on every core show it.
double coresAvailable(unsigned cores)
{
    constexpr auto kSpin = std::chrono::milliseconds(500);
    std::atomic<bool> stop{false};
    std::vector<double> busy(cores);
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> spinners;
        for (unsigned i = 0; i < cores; ++i)
            spinners.emplace_back([&, i] {
                while (!stop)
                    ;
                timespec cpu{};
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
                busy[i] = double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9;
            });
        std::this_thread::sleep_for(kSpin);
        stop = true;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = 0;
    for (double seconds : busy)
        cpu += seconds;
    return cpu / wall;
}

/// The load average and the cores available, for the lines before and after the runs.
std::string machineState(unsigned cores)
{
    char text[64];
    std::snprintf(text, sizeof text, "; cores available: %.2f of %u", coresAvailable(cores), cores);
    return "load average (1, 5, 15 min) " + loadAverage() + text;
}

/// The page names of every set and format, listed once.
class PageSets {
public:
    explicit PageSets(fs::path root) : root_(std::move(root)) {}

    fs::path folder(const Job& job) const { return root_ / job.set / extensionOf(job.format); }

    const std::vector<std::string>& names(const Job& job)
    {
        auto [entry, added] = names_.try_emplace(folder(job));
        if (added) {
            entry->second = listSet(entry->first);
            warmCache(entry->first, entry->second);
        }
        return entry->second;
    }

private:
    fs::path root_;
    std::map<fs::path, std::vector<std::string>> names_;
};

std::function<void()> jobOf(const Config& config, PageSets& sets, const fs::path& destination)
{
    const auto& all = sets.names(config.job);
    const std::vector<std::string> names(all.begin(), all.begin() + config.job.pages);
    const auto plan = planOf(sets.folder(config.job), names, config.job.format);
    switch (config.kind) {
    case Kind::Floor:
        return [=, format = config.job.format] {
            bench::runFloor(floorSpreads(plan, destination), format);
        };
    case Kind::Vornel:
        return [=, threads = config.threads] { runVornel(plan, threads, destination); };
    case Kind::VornelPdf:
        return [=, threads = config.threads] { runVornelPdf(plan, threads, destination); };
    }
    return {};
}

/// Measures job in a child process, in the destination folder, and tells how long it took.
bench::Measurement measureRun(const std::function<void()>& job, const fs::path& destination,
                              const std::string& what, int rep, int reps)
{
    fs::create_directories(destination);
    const auto run = bench::measureInChild(job);
    fs::remove_all(destination);
    if (run.succeeded)
        std::fprintf(stderr, "  run %d/%d  %-62s %7.2f s\n", rep, reps, what.c_str(),
                     run.wallSeconds);
    else
        std::fprintf(stderr, "  run %d/%d  %-62s failed: %s\n", rep, reps, what.c_str(),
                     run.failure.c_str());
    return run;
}

/// One line of the scaling table: a booklet on a number of threads, vornel's runs and the
/// floor's with a spread per thread.
struct ScalingRow {
    Job job;
    unsigned threads = 1; ///< as asked for; the run may use fewer
    std::vector<bench::Measurement> vornel;
    std::vector<bench::Measurement> floor;
};

/// The median over repetitions of a / b, run by run.
std::optional<double> pairedRatio(const std::vector<bench::Measurement>& a,
                                  const std::vector<bench::Measurement>& b)
{
    std::vector<double> ratios;
    for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
        if (a[r].succeeded && b[r].succeeded)
            ratios.push_back(a[r].wallSeconds / b[r].wallSeconds);
    if (ratios.empty())
        return std::nullopt;
    return median(ratios);
}

double medianWall(const std::vector<bench::Measurement>& runs)
{
    std::vector<double> walls;
    for (const auto& run : runs)
        if (run.succeeded)
            walls.push_back(run.wallSeconds);
    return median(walls);
}

template <typename Field> double most(const std::vector<bench::Measurement>& runs, Field field)
{
    double largest = 0;
    for (const auto& run : runs)
        if (run.succeeded)
            largest = std::max(largest, double(field(run)));
    return largest;
}

/// The aims a row misses, in words; empty when it meets them all. shorter is the row of the
/// same set, format and threads with fewer pages, if any.
std::string missedAims(const ScalingRow& row, const ScalingRow& oneThread,
                       const std::vector<const ScalingRow*>& fewerThreads,
                       const ScalingRow* shorter, unsigned usable)
{
    std::string missed;
    const unsigned threads = std::min(row.threads, usable);
    const auto peak = [](const ScalingRow& r) {
        return most(r.vornel, [](const auto& run) { return run.peakMiB; });
    };
    if (peak(row) > memoryBoundMiB(threads, row.job))
        missed += " peak over the bound;";
    if (shorter && !peakFlatInPages(peak(row), threads, row.job, peak(*shorter), shorter->job))
        missed += " peak grows with the pages;";
    for (const ScalingRow* fewer : fewerThreads)
        if (medianWall(row.vornel) > medianWall(fewer->vornel) * (1 + kSlowerTolerance)) {
            missed += " slower than " + std::to_string(fewer->threads) + ";";
            break;
        }
    const auto speedUp = pairedRatio(oneThread.vornel, row.vornel);
    if (row.job.pages == bench::kPageCount && threads <= kScalingTargetUpTo && speedUp &&
        *speedUp < kScalingTarget * threads)
        missed += " speed-up under 0.7 N;";
    if (const auto toFloor = pairedRatio(row.vornel, row.floor); toFloor && *toFloor >= 1)
        missed += " not faster than the floor;";
    return missed;
}

void printScaling(const std::vector<ScalingRow>& rows, int reps, unsigned usable)
{
    std::printf(
        "\nMedians of %d runs. Speed-up: the 1-thread time / the N-thread time, and "
        "vornel / floor: vornel's time / the floor's on as many threads, each the median "
        "of the ratios of runs made moments apart; efficiency = speed-up / N. The floor "
        "makes a spread per thread. Bound: the most the run may peak at, its spreads in the "
        "making (one for every two threads; JPEG in strips, one a thread) x %.2f spreads + "
        "%.0f MiB. Aims: never slower with more threads (by more than %.0f %%), a speed-up "
        "of at least %.1f N up to N = %u on %d pages, faster than the floor, the peak within "
        "the bound and, a spread at once, no higher than on fewer pages (+ %.0f MiB).\n",
        reps, kSpreadsHeldPerSpread, kMemorySlackMiB, kSlowerTolerance * 100, kScalingTarget,
        kScalingTargetUpTo, bench::kPageCount, kGrowthToleranceMiB);
    std::printf("\n%-20s %3s %7s %8s %8s %6s %8s %6s %8s %8s %6s %7s  %s\n", "job", "N", "threads",
                "vornel s", "speed-up", "effic.", "peak MiB", "bound", "floor s", "speed-up",
                "effic.", "v/floor", "aims");
    for (const ScalingRow& row : rows) {
        const auto sameJob = [&](const ScalingRow& other) { return other.job == row.job; };
        const auto first = std::find_if(rows.begin(), rows.end(), sameJob);
        std::vector<const ScalingRow*> fewer;
        for (const ScalingRow& other : rows)
            if (sameJob(other) && other.threads < row.threads)
                fewer.push_back(&other);
        const unsigned threads = std::min(row.threads, usable);
        const double speedUp = pairedRatio(first->vornel, row.vornel).value_or(0);
        const double floorSpeedUp = pairedRatio(first->floor, row.floor).value_or(0);
        const auto shorter = std::find_if(rows.begin(), rows.end(), [&](const ScalingRow& other) {
            return other.job.set == row.job.set && other.job.format == row.job.format &&
                   other.job.pages < row.job.pages && other.threads == row.threads;
        });
        const std::string missed =
            missedAims(row, *first, fewer, shorter == rows.end() ? nullptr : &*shorter, usable);
        std::printf("%-20s %3u %7.0f %8.2f %8.2f %6.2f %8.1f %6.0f %8.2f %8.2f %6.2f %7.2f  %s\n",
                    &*first == &row ? row.job.name().c_str() : "", row.threads,
                    most(row.vornel, [](const auto& run) { return run.threads; }),
                    medianWall(row.vornel), speedUp, speedUp / threads,
                    most(row.vornel, [](const auto& run) { return run.peakMiB; }),
                    memoryBoundMiB(threads, row.job), medianWall(row.floor), floorSpeedUp,
                    floorSpeedUp / std::min(row.threads, usable),
                    pairedRatio(row.vornel, row.floor).value_or(0),
                    missed.empty() ? "met" : ("NOT MET:" + missed).c_str());
    }
}

/// How many threads a run starts when its process is held to processors 0 and 1, as by
/// taskset -c 0,1; nothing when it cannot be held there.
std::optional<int> threadsOnTwoProcessors(PageSets& sets, const fs::path& destination)
{
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(0, &two);
    CPU_SET(1, &two);
    const Job job{std::string(bench::kFlatSet), Format::Png, 16};
    const auto& all = sets.names(job);
    const auto plan = planOf(sets.folder(job), {all.begin(), all.begin() + job.pages}, job.format);
    const auto run = measureRun(
        [&] {
            if (::sched_setaffinity(0, sizeof two, &two) != 0)
                throw std::runtime_error("cannot hold the run to two processors");
            runVornel(plan, 0, destination);
        },
        destination, job.name() + ", held to processors 0 and 1", 1, 1);
    return run.succeeded ? std::optional(run.threads) : std::nullopt;
}

/// The scaling table: each booklet of 16 and 64 pages on each number of threads, and on one.
int measureScaling(const Options& options)
{
    const unsigned usable = vornel::usableThreads();
    std::vector<unsigned> counts{1};
    for (const unsigned n : options.threads)
        if (const unsigned threads = n == 0 ? usable : n;
            std::find(counts.begin(), counts.end(), threads) == counts.end())
            counts.push_back(threads);
    std::sort(counts.begin(), counts.end());
    std::vector<ScalingRow> rows;
    for (const std::string_view set : {bench::kComicSet, bench::kFlatSet})
        for (const Format format : {Format::Png, Format::Jpeg})
            for (const int pages : kScalingPages)
                for (const unsigned threads : counts)
                    if (const Job job{std::string(set), format, pages};
                        job.name().find(options.only) != std::string::npos)
                        rows.push_back({job, threads, {}, {}});
    if (rows.empty())
        throw std::runtime_error("no job's name holds \"" + options.only + "\"");
    PageSets sets(options.pages);
    for (const auto& row : rows)
        sets.names(row.job);
    const TempFolder temp;
    const fs::path destination = temp.path() / "spreads";

    std::printf("vornel-bench: pages of %d x %d from %s, scaling on up to %u threads (the process "
                "may use %u), repetitions: %d\n",
                bench::kPageWidth, bench::kPageHeight, options.pages.string().c_str(),
                counts.back(), usable, options.reps);
    const std::string before = machineState(usable);
    std::printf("Before: %s\n", before.c_str());
    bool failed = false;
    for (int rep = 1; rep <= options.reps; ++rep) {
        for (auto& row : rows) {
            if (interrupted)
                return kExitInterrupted;
            const auto& all = sets.names(row.job);
            const auto plan = planOf(sets.folder(row.job),
                                     {all.begin(), all.begin() + row.job.pages}, row.job.format);
            const std::string what = row.job.name() + ", " + std::to_string(row.threads);
            row.floor.push_back(measureRun(
                [&] {
                    bench::runFloor(floorSpreads(plan, destination), row.job.format, row.threads);
                },
                destination, what + " floor", rep, options.reps));
            row.vornel.push_back(measureRun([&] { runVornel(plan, row.threads, destination); },
                                            destination, what + " vornel", rep, options.reps));
            failed = failed || !row.floor.back().succeeded || !row.vornel.back().succeeded;
        }
    }
    printScaling(rows, options.reps, usable);
    if (counts.back() > usable)
        std::printf("\nThe process may use %u threads: a run asked for more works on %u.\n", usable,
                    usable);
    if (const auto threads = threadsOnTwoProcessors(sets, destination))
        std::printf("\nHeld to processors 0 and 1 (as by taskset -c 0,1), a run started %d "
                    "threads.\n",
                    *threads);
    std::printf("\nBefore: %s\nAfter:  %s\n", before.c_str(), machineState(usable).c_str());
    return failed ? 1 : 0;
}

int measure(const Options& options)
{
    if (!options.threads.empty())
        return measureScaling(options);
    const unsigned perCore = vornel::usableThreads();
    auto configs = configurations(perCore);
    std::erase_if(configs, [&](const Config& c) {
        return c.job.name().find(options.only) == std::string::npos;
    });
    if (configs.empty())
        throw std::runtime_error("no job's name holds \"" + options.only + "\"");
    PageSets sets(options.pages);
    for (const auto& config : configs)
        sets.names(config.job);
    const TempFolder temp;
    const fs::path destination = temp.path() / "spreads";

    std::printf("vornel-bench: pages of %d x %d from %s, %u cores, repetitions: %d\n",
                bench::kPageWidth, bench::kPageHeight, options.pages.string().c_str(), perCore,
                options.reps);
    const std::string before = machineState(perCore);
    std::printf("Before: %s\n", before.c_str());
    bool failed = false;
    for (int rep = 1; rep <= options.reps; ++rep) {
        for (auto& config : configs) {
            if (interrupted)
                return kExitInterrupted;
            const auto run = measureRun(jobOf(config, sets, destination), destination,
                                        config.job.name() + ", " + config.label, rep, options.reps);
            config.runs.push_back(run);
            failed = failed || !run.succeeded;
        }
    }
    printTable(configs, options.reps);
    printMemoryChecks(configs, perCore);
    // Other work on the machine takes cores from the runs, the runs on every core most of all.
    std::printf("\nBefore: %s\nAfter:  %s\n", before.c_str(), machineState(perCore).c_str());
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr
            << "usage: vornel-bench PAGES_DIR [--reps N] [--only TEXT] [--threads LIST]\n"
               "PAGES_DIR holds the page sets of vornel-bench-pages; each configuration "
               "runs N times (default "
            << kDefaultReps << ", at most " << kMaxReps
            << "); --only measures the jobs whose name holds TEXT, such as \"flat PNG 16\"; "
               "--threads measures how the booklets of 16 and 64 pages scale on each number of "
               "threads of LIST, such as 1,2,4,8,all (all: every thread the process may use).\n";
        return kExitUsage;
    }
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    try {
        return measure(*options);
    } catch (const std::exception& error) {
        std::cerr << "vornel-bench: " << error.what() << '\n';
        return 1;
    }
}
