#include "Options.h"

#include "vornel/Error.h"
#include "vornel/Naming.h"
#include "vornel/Pages.h"
#include "vornel/Run.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vornel;

std::atomic<bool> interrupted{false};

void onInterrupt(int)
{
    interrupted = true;
}

int fail(const std::string& message)
{
    std::cerr << "vornel-impose: " << message << '\n';
    return cli::kExitFailure;
}

/// Output that could not be written (a closed pipe, a full disk) is a failure, not success.
int finishOutput()
{
    std::cout.flush();
    if (!std::cout)
        return fail("cannot write the output");
    return cli::kExitSuccess;
}

std::string bindingName(Binding binding)
{
    switch (binding) {
    case Binding::Saddle:
        return "saddle stitch";
    case Binding::Side:
        return "side stitch";
    case Binding::Pouch:
        return "pouch binding";
    case Binding::FourPanel:
        return "the four-panel layout";
    }
    return {};
}

/// Draws "[#####     ] 3/16" on the terminal, replacing the line each time.
void drawProgress(std::size_t done, std::size_t total)
{
    constexpr std::size_t width = 40;
    const std::size_t filled = total ? done * width / total : width;
    std::string bar(filled, '#');
    bar.resize(width, ' ');
    std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done, total);
    if (done == total)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

void printList(const std::vector<SpreadTask>& tasks, Direction direction)
{
    for (const auto& task : tasks) {
        const auto placed = placePages(task, direction);
        std::cout << task.outputName << '\t' << placed.left.filename().string() << '\t'
                  << placed.right.filename().string() << '\n';
    }
}

int impose(const cli::Options& options)
{
    std::vector<std::string> pages;
    try {
        pages = listPages(options.source, kExtensionsWithTiff);
    } catch (const Error& error) {
        return fail(options.source.string() + ": " +
                    (error.kind() == ErrorKind::FolderMissing ? "no such folder" : error.cause()));
    }
    if (pages.empty())
        return fail("no page images (.png .jpg .bmp .tif .tiff) in " + options.source.string());
    if (!pageCountFits(options.binding, pages.size()))
        return fail(std::to_string(pages.size()) + " pages: " + bindingName(options.binding) +
                    " needs a multiple of " + (pageCountFits(options.binding, 2) ? "2" : "4") +
                    " pages");
    NameSettings naming;
    naming.prefix = options.prefix;
    naming.digits = options.digits.value_or(1);
    naming.extension = cli::extensionText(options.format);
    naming.binding = options.binding;
    naming.scheme = NamingScheme::ByBinding;
    const auto tasks =
        planRun(options.source, pages, outputNames(pages.size(), naming), options.binding);
    if (options.listOnly) {
        printList(tasks, options.direction);
        return finishOutput();
    }
    std::error_code ec;
    if (!fs::is_directory(options.destination, ec))
        return fail(options.destination.string() + ": not an existing folder");
    try {
        checkRun(tasks, options.destination);
    } catch (const Error& error) {
        return fail(error.what());
    }

    RunSettings settings;
    settings.destination = options.destination;
    settings.direction = options.direction;
    settings.gutter = options.gutter;
    settings.workers = options.jobs;
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO);
    ProgressFn progress;
    if (showProgress) {
        drawProgress(0, tasks.size());
        progress = drawProgress;
    }
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    RunOutcome outcome;
    try {
        outcome = runSpreads(tasks, settings, progress, &interrupted);
    } catch (const Error& error) {
        // A spread refused before the run starts, such as one the gutter leaves no width.
        return fail("spread " + fs::path(error.file()).filename().string() +
                    " failed: " + error.what());
    }
    if (showProgress && outcome.written < tasks.size())
        std::fputc('\n', stderr);
    if (outcome.failure)
        return fail("spread " + tasks[outcome.failedIndex].outputName +
                    " failed: " + outcome.failure->what());
    if (outcome.cancelled)
        return fail("interrupted after " + std::to_string(outcome.written) + " of " +
                    std::to_string(tasks.size()) + " spreads");
    if (!options.quiet)
        std::cerr << "vornel-impose: wrote " << outcome.written << " spreads to "
                  << options.destination.string() << '\n';
    return cli::kExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    const auto parsed = cli::parseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::cerr << "vornel-impose: " << parsed.error << "\n"
                  << "Try 'vornel-impose --help'.\n";
        return cli::kExitUsage;
    }
    if (parsed.options.help) {
        std::cout << cli::helpText();
        return finishOutput();
    }
    if (parsed.options.version) {
        std::cout << "vornel-impose " << cli::kVersion << '\n';
        return finishOutput();
    }
    return impose(parsed.options);
}
