// vornel-bench PAGES_DIR [--reps N]: measures a run of the 32 saddle-stitch spreads of the
// 64 pages in PAGES_DIR/png and PAGES_DIR/jpg (made by vornel-bench-pages), PNG to PNG and JPEG
// to JPEG, against the plain floor of the reference libraries, and prints wall time, CPU time
// and peak memory of each with the wall-time ratio to the floor, and the memory bounds.
// Exits 0 whatever the figures are: it reports, it does not judge.

#include "Floor.h"
#include "Measure.h"
#include "PageSet.h"

#include "Wording.h"
#include "vornel/Error.h"
#include "vornel/Naming.h"
#include "vornel/Order.h"
#include "vornel/Pages.h"
#include "vornel/Plan.h"
#include "vornel/Run.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vornel::Format;

constexpr int kDefaultReps = 3;
constexpr int kMaxReps = 100;
constexpr int kSmallRunPages = 8;
constexpr double kMiB = 1024.0 * 1024.0;
/// What a run may hold beyond its workers' pages and spreads: code, libraries, the codecs'
/// own state.
constexpr double kMemorySlackMiB = 64;
/// How much more a 64-page run may peak than an 8-page run: the allocator's noise.
constexpr double kGrowthToleranceMiB = 8;
/// Wall-time ratios to the floor aimed at, with one worker and with one worker per core.
constexpr double kPngTargetOneWorker = 0.55;
constexpr double kPngTargetPerCore = 0.30;
constexpr double kJpegTargetOneWorker = 1.05;
constexpr double kJpegTargetPerCore = 0.58;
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
};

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
std::vector<bench::FloorSpread> floorSpreads(const fs::path& folder,
                                             const std::vector<std::string>& pages, Format format,
                                             const fs::path& destination)
{
    const auto plan = planOf(folder, pages, format);
    std::vector<bench::FloorSpread> spreads;
    for (const auto& spread : plan.spreads)
        spreads.push_back({plan.pageFile(*spread.left), plan.pageFile(*spread.right),
                           destination / spread.outputName});
    return spreads;
}

void runVornel(const fs::path& folder, const std::vector<std::string>& pages, Format format,
               unsigned workers, const fs::path& destination)
{
    const auto plan = planOf(folder, pages, format);
    vornel::RunSettings settings;
    settings.destination = destination;
    settings.gutter = 0;
    settings.workers = workers;
    const auto outcome = vornel::runPlan(plan, settings);
    if (outcome.failure)
        throw std::runtime_error(cli::englishText(*outcome.failure));
    if (outcome.written != plan.spreads.size())
        throw std::runtime_error("the run wrote " + std::to_string(outcome.written) + " of " +
                                 std::to_string(plan.spreads.size()) + " spreads");
}

enum class Kind { Floor, Vornel };

struct Config {
    std::string label;
    Kind kind = Kind::Floor;
    Format format = Format::Png;
    unsigned workers = 1;
    int pageCount = bench::kPageCount;
    std::optional<double> target; ///< the wall-time ratio to the floor aimed at
    std::vector<bench::Measurement> runs;
};

std::string workerLabel(unsigned workers)
{
    return std::to_string(workers) + (workers == 1 ? " worker" : " workers");
}

Config floorConfig(Format format)
{
    Config config;
    config.label =
        "floor " + formatName(format) +
        (format == Format::Png ? " (libpng + zlib, 1 thread)" : " (libjpeg-turbo, 1 thread)");
    config.kind = Kind::Floor;
    config.format = format;
    return config;
}

Config vornelConfig(Format format, unsigned workers, int pageCount, std::optional<double> target)
{
    Config config;
    config.label = "vornel " + formatName(format) + ", " + workerLabel(workers);
    if (pageCount != bench::kPageCount)
        config.label += ", " + std::to_string(pageCount) + " pages";
    config.kind = Kind::Vornel;
    config.format = format;
    config.workers = workers;
    config.pageCount = pageCount;
    config.target = target;
    return config;
}

/// The configurations in the order each repetition runs them: floor, 1 worker, one per core,
/// per format, so that each ratio compares runs made moments apart; then the small run.
std::vector<Config> configurations(unsigned perCore)
{
    const int pages = bench::kPageCount;
    return {
        floorConfig(Format::Png),
        vornelConfig(Format::Png, 1, pages, kPngTargetOneWorker),
        vornelConfig(Format::Png, perCore, pages, kPngTargetPerCore),
        floorConfig(Format::Jpeg),
        vornelConfig(Format::Jpeg, 1, pages, kJpegTargetOneWorker),
        vornelConfig(Format::Jpeg, perCore, pages, kJpegTargetPerCore),
        vornelConfig(Format::Png, perCore, kSmallRunPages, std::nullopt),
    };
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

/// The wall-time ratio of config to the floor of its format, run by run; median of the pairs.
std::optional<double> pairedRatio(const Config& config, const Config& floor)
{
    std::vector<double> ratios;
    for (std::size_t r = 0; r < config.runs.size() && r < floor.runs.size(); ++r)
        if (config.runs[r].succeeded && floor.runs[r].succeeded)
            ratios.push_back(config.runs[r].wallSeconds / floor.runs[r].wallSeconds);
    if (ratios.empty())
        return std::nullopt;
    return median(ratios);
}

const Config& floorOf(const std::vector<Config>& configs, Format format)
{
    return *std::find_if(configs.begin(), configs.end(), [&](const Config& c) {
        return c.kind == Kind::Floor && c.format == format;
    });
}

void printTable(const std::vector<Config>& configs, int reps)
{
    std::printf("\nMedians of %d runs; each ratio is the median over runs of wall time / the wall "
                "time of the floor of the same format in the same repetition.\n\n",
                reps);
    std::printf("%-40s %8s %8s %9s %8s  %s\n", "configuration", "wall s", "CPU s", "peak MiB",
                "x floor", "target");
    for (const auto& config : configs) {
        const auto walls = collect(config, [](const auto& run) { return run.wallSeconds; });
        if (walls.empty()) {
            std::printf("%-40s  failed: %s\n", config.label.c_str(),
                        config.runs.empty() ? "not run" : config.runs.back().failure.c_str());
            continue;
        }
        const double cpu = median(collect(config, [](const auto& run) { return run.cpuSeconds; }));
        const double peak = median(collect(config, [](const auto& run) { return run.peakMiB; }));
        std::string ratioText = "-";
        std::string targetText;
        if (config.pageCount == bench::kPageCount) {
            if (const auto ratio = pairedRatio(config, floorOf(configs, config.format))) {
                char text[32];
                std::snprintf(text, sizeof text, "%.2f", *ratio);
                ratioText = text;
                if (config.target) {
                    std::snprintf(text, sizeof text, "<= %.2f ", *config.target);
                    targetText = text + std::string(*ratio <= *config.target ? "met" : "not met");
                }
            }
        }
        std::printf("%-40s %8.2f %8.2f %9.1f %8s  %s\n", config.label.c_str(), median(walls), cpu,
                    peak, ratioText.c_str(), targetText.c_str());
    }
}

void printMemoryChecks(const std::vector<Config>& configs, unsigned perCore)
{
    const double pageMiB = double(bench::kPageBytes) / kMiB;
    const double spreadMiB = double(bench::kSpreadBytes) / kMiB;
    std::printf("\nMemory (the largest peak of the runs), bound = workers x (2 pages + 1 spread) + "
                "%.0f MiB; page %.1f MiB, spread %.1f MiB:\n",
                kMemorySlackMiB, pageMiB, spreadMiB);
    for (const auto& config : configs) {
        if (config.kind != Kind::Vornel || config.runs.empty())
            continue;
        const double peak = largestPeak(config);
        const double bound = config.workers * (2 * pageMiB + spreadMiB) + kMemorySlackMiB;
        std::printf("%s  %s: %.1f MiB <= %.1f MiB\n", peak <= bound ? "PASS" : "FAIL",
                    config.label.c_str(), peak, bound);
    }
    const auto find = [&](int pages) {
        return std::find_if(configs.begin(), configs.end(), [&](const Config& c) {
            return c.kind == Kind::Vornel && c.format == Format::Png && c.workers == perCore &&
                   c.pageCount == pages;
        });
    };
    const double large = largestPeak(*find(bench::kPageCount));
    const double small = largestPeak(*find(kSmallRunPages));
    std::printf("%s  %d-page run %.1f MiB <= %d-page run %.1f MiB + %.0f MiB\n",
                large <= small + kGrowthToleranceMiB ? "PASS" : "FAIL", bench::kPageCount, large,
                kSmallRunPages, small, kGrowthToleranceMiB);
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

struct PageSets {
    fs::path root;
    std::vector<std::string> png;
    std::vector<std::string> jpg;

    fs::path folder(Format format) const { return root / extensionOf(format); }
    const std::vector<std::string>& names(Format format) const
    {
        return format == Format::Png ? png : jpg;
    }
};

std::function<void()> jobOf(const Config& config, const PageSets& pages,
                            const fs::path& destination)
{
    const fs::path folder = pages.folder(config.format);
    const auto& all = pages.names(config.format);
    const std::vector<std::string> names(all.begin(), all.begin() + config.pageCount);
    if (config.kind == Kind::Floor)
        return [=, format = config.format] {
            bench::runFloor(floorSpreads(folder, names, format, destination), format);
        };
    return [=, format = config.format, workers = config.workers] {
        runVornel(folder, names, format, workers, destination);
    };
}

int measure(const Options& options)
{
    PageSets pages{options.pages, listSet(options.pages / "png"), listSet(options.pages / "jpg")};
    warmCache(pages.folder(Format::Png), pages.png);
    warmCache(pages.folder(Format::Jpeg), pages.jpg);
    const unsigned perCore = std::max(1u, std::thread::hardware_concurrency());
    auto configs = configurations(perCore);
    const TempFolder temp;
    const fs::path destination = temp.path() / "spreads";

    std::printf("vornel-bench: %d pages of %d x %d from %s, %u cores, repetitions: %d\n",
                bench::kPageCount, bench::kPageWidth, bench::kPageHeight,
                options.pages.string().c_str(), perCore, options.reps);
    const std::string loadBefore = loadAverage();
    bool failed = false;
    for (int rep = 1; rep <= options.reps; ++rep) {
        for (auto& config : configs) {
            if (interrupted)
                return kExitInterrupted;
            fs::create_directories(destination);
            const auto run = bench::measureInChild(jobOf(config, pages, destination));
            fs::remove_all(destination);
            config.runs.push_back(run);
            failed = failed || !run.succeeded;
            if (run.succeeded)
                std::fprintf(stderr, "  run %d/%d  %-40s %7.2f s\n", rep, options.reps,
                             config.label.c_str(), run.wallSeconds);
            else
                std::fprintf(stderr, "  run %d/%d  %-40s failed: %s\n", rep, options.reps,
                             config.label.c_str(), run.failure.c_str());
        }
    }
    printTable(configs, options.reps);
    printMemoryChecks(configs, perCore);
    // Other work on the machine takes cores from the runs, the workers' runs most of all.
    std::printf("\nLoad average (1, 5, 15 min) before: %s; after: %s\n", loadBefore.c_str(),
                loadAverage().c_str());
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: vornel-bench PAGES_DIR [--reps N]\n"
                     "PAGES_DIR holds png/ and jpg/ with the pages of vornel-bench-pages; each "
                     "configuration runs N times (default "
                  << kDefaultReps << ", at most " << kMaxReps << ").\n";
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
