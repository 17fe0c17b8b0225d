#include "Options.h"
#include "PlanJson.h"
#include "Wording.h"

#include "vornel/Error.h"
#include "vornel/Naming.h"
#include "vornel/PageWidths.h"
#include "vornel/Pages.h"
#include "vornel/Pdf.h"
#include "vornel/Placeholder.h"
#include "vornel/Plan.h"
#include "vornel/Print.h"
#include "vornel/Run.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vornel;

std::atomic<bool> interrupted{false};

/// A test print speaks the words a Japanese printer's user reads on a sheet: front, back, blank.
const TestPrintWords kTestPrintWords{U"表", U"裏", U"白紙"};

void onInterrupt(int)
{
    interrupted = true;
}

int fail(const std::string& message)
{
    std::cerr << "vornel-impose: " << message << '\n';
    return cli::kExitFailure;
}

int usageError(const std::string& message)
{
    std::cerr << "vornel-impose: " << message << "\n"
              << "Try 'vornel-impose --help'.\n";
    return cli::kExitUsage;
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

std::string pageName(const Plan& plan, PageSlot slot, Half half)
{
    if (!slot)
        return "-";
    if (half == Half::Whole)
        return plan.pages[*slot];
    return plan.pages[*slot] + " (" + cli::halfName(half) + " half)";
}

void printList(const Plan& plan)
{
    for (const auto& spread : plan.spreads)
        std::cout << spread.outputName << '\t' << pageName(plan, spread.left, spread.leftHalf)
                  << '\t' << pageName(plan, spread.right, spread.rightHalf) << '\n';
}

Plan planOf(const cli::Options& options, std::vector<std::string> pages, const BookOptions& book)
{
    const std::size_t pageCount =
        plannedPageCount(options.binding, pages.size(), options.print, book);
    NameSettings naming;
    // A PDF's spreads are named only in messages, where the names of files would mislead.
    if (!options.pdf && !options.toPrinter) {
        naming.prefix = options.prefix;
        naming.digits = options.digits.value_or(1);
        naming.extension = cli::extensionText(options.format);
    }
    naming.binding = options.binding;
    naming.scheme = NamingScheme::ByBinding;
    return makePlan(options.source, std::move(pages), outputNames(pageCount, naming),
                    options.binding, options.direction, options.print, book);
}

/// "1 page", "2 pages": a count and its noun, singular for one.
std::string countOf(std::size_t count, const std::string& noun)
{
    return std::to_string(count) + ' ' + noun + (count == 1 ? "" : "s");
}

/// Numbers between commas: "5, 5, 4".
template <typename Numbers> std::string listOf(const Numbers& numbers)
{
    std::string text;
    for (const auto number : numbers)
        text += (text.empty() ? "" : ", ") + std::to_string(number);
    return text;
}

/// Why signatures given one by one do not cover the book.
std::string signatureCoverText(const cli::Options& options, const Error& error)
{
    const std::string held = "--signatures " + options.signaturesText + " holds " +
                             countOf(std::size_t(error.number()), "page");
    const std::string book = countOf(std::size_t(error.expected()), "page");
    if (error.number() < error.expected())
        return held + ", fewer than the book's " + book;
    return held + " and the book has " + book + ": --pad fills the signatures up with blank pages";
}

/// "30 pages + 2 blank pages at 30, 31".
std::string blankNote(const Plan& plan)
{
    return countOf(plan.pages.size(), "page") + " + " + countOf(plan.blanks.size(), "blank page") +
           " at " + listOf(plan.blanks);
}

/// "split 2 two-page pictures into halves: 07.png at 6, 7; 12.png at 12, 13 after a blank page
/// at 11".
std::string splitNote(const Plan& plan)
{
    std::string note = "split " + countOf(plan.split.size(), "two-page picture") + " into halves: ";
    for (std::size_t i = 0; i < plan.split.size(); ++i) {
        const std::size_t page = plan.split[i];
        const std::size_t first = readingPosition(
            plan, page, plan.direction == Direction::Right ? Half::Right : Half::Left);
        note += (i ? "; " : "") + plan.pages[page] + " at " + std::to_string(first) + ", " +
                std::to_string(first + 1);
        if (std::ranges::find(plan.pictureBlanks, first - 1) != plan.pictureBlanks.end())
            note += " after a blank page at " + std::to_string(first - 1);
    }
    return note;
}

/// Says where the name sort puts a larger number first, which natural order would not.
void noteNumberOrder(const std::vector<std::string>& pages, const cli::Options& options)
{
    if (options.quiet || options.pageOrder == PageOrder::Natural)
        return;
    if (const auto pair = firstNumberMisorder(pages))
        std::cerr << "vornel-impose: " << pair->first << " comes before " << pair->second
                  << ": names compare digit by digit; --sort natural orders numbers as numbers\n";
}

/// The most pages named where pages differ from the usual size.
constexpr std::size_t kPagesNamed = 3;

/// Says which pages are not of the booklet's usual size, if any: the first few and a count. A
/// two-page picture split into halves makes no spread of unequal halves.
void tellPageSizes(const Plan& plan, bool uniformPages)
{
    PageSizeSurvey survey = surveyPageSizes(plan);
    std::erase_if(survey.differing, [&](std::size_t page) {
        return std::ranges::find(plan.split, page) != plan.split.end();
    });
    if (survey.differing.empty())
        return;
    std::string names;
    for (std::size_t i = 0; i < std::min(kPagesNamed, survey.differing.size()); ++i)
        names += (i ? ", " : "") + plan.pages[survey.differing[i]];
    if (survey.differing.size() > kPagesNamed)
        names += " and " + std::to_string(survey.differing.size() - kPagesNamed) + " more";
    std::cerr << "vornel-impose: " << survey.differing.size() << " of "
              << countOf(plan.pages.size(), "page") << " differ from the usual size "
              << survey.usualWidth << 'x' << survey.usualHeight << ": " << names
              << (uniformPages ? " (fitted into the usual size)\n"
                               : " (spreads of unequal halves)\n");
}

/// What the run tells of the two-page pictures it splits: which, where, and a wide cover that
/// stays whole.
std::vector<std::string> widePageNotes(const Plan& plan, const cli::Options& options)
{
    std::vector<std::string> notes;
    const auto& wide = plan.widePages;
    if (wide.empty())
        return notes;
    if (options.book.wide != WidePages::Split)
        return notes;
    if (!plan.split.empty())
        notes.push_back(splitNote(plan));
    const std::size_t last = plan.pages.size() - 1;
    for (const std::size_t page : wide)
        if (page == 0 || page == last)
            notes.push_back(plan.pages[page] + ", the " + (page == 0 ? "front" : "back") +
                            " cover, is wide and stays whole");
    return notes;
}

/// "the creep uses up the 4 px gutter on 3 sheets, from sheet 5: up to 2 px of a page is cut at
/// the fold".
std::string foldCutNote(const Plan& plan, const RunOutcome& outcome, int gutter)
{
    std::vector<std::size_t> sheets;
    int most = 0;
    for (const std::size_t k : outcome.cutAtFold) {
        const PlannedSpread& spread = plan.spreads[k];
        if (std::ranges::find(sheets, spread.sheet) == sheets.end())
            sheets.push_back(spread.sheet);
        most = std::max(most, foldCut(spread, gutter));
    }
    std::ranges::sort(sheets);
    return "the creep uses up the " + std::to_string(gutter) + " px gutter on " +
           countOf(sheets.size(), "sheet") + ", from sheet " + std::to_string(sheets.front()) +
           ": up to " + std::to_string(most) + " px of a page is cut at the fold";
}

/// Tells what a finished run leaves to the user: pages cut at the fold, and wide pages kept
/// whole when --wide was not given.
void tellFinishedNotes(const Plan& plan, const RunOutcome& outcome, const cli::Options& options)
{
    if (options.quiet)
        return;
    if (!outcome.cutAtFold.empty())
        std::cerr << "vornel-impose: " << foldCutNote(plan, outcome, options.gutter) << '\n';
    const auto& wide = plan.widePages;
    if (!wide.empty() && !options.wideGiven)
        std::cerr << "vornel-impose: " << countOf(wide.size(), "page")
                  << (wide.size() == 1 ? " is" : " are")
                  << " at least 1.5 times as wide as the usual page (" << plan.usualWidth
                  << " px): --wide split splits two-page pictures into halves\n";
}

/// An output name or path that would replace a page fails a check of the whole run and is told
/// like the checks before it; any other failure is told as the failure of its spread.
std::string failureText(const Error& error)
{
    const bool namesChecked =
        error.kind() == ErrorKind::OutputNameInvalid || error.kind() == ErrorKind::OutputIsPage;
    if (namesChecked || error.spread().empty())
        return cli::englishText(error);
    return "spread " + error.spread() + " failed: " + cli::englishText(error);
}

/// Runs a plan of total spreads through start(progress), drawing the progress bar when asked
/// and letting an interrupt cancel it.
template <typename Start> auto runInterruptibly(std::size_t total, bool showProgress, Start start)
{
    std::size_t drawn = 0;
    ProgressFn progress;
    if (showProgress) {
        drawProgress(0, total);
        progress = [&drawn](std::size_t done, std::size_t all) {
            drawn = done;
            drawProgress(done, all);
        };
    }
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    auto outcome = start(progress);
    if (showProgress && drawn < total)
        std::fputc('\n', stderr);
    return outcome;
}

/// Runs the plan; a refused run is known before the progress bar is drawn.
RunOutcome run(const Plan& plan, const RunSettings& settings, bool showProgress)
{
    if (auto refused = refusal(plan, settings))
        return std::move(*refused);
    return runInterruptibly(plan.spreads.size(), showProgress, [&](const ProgressFn& progress) {
        return runPlan(plan, settings, progress, &interrupted);
    });
}

int report(const RunOutcome& outcome, const Plan& plan, const cli::Options& options)
{
    switch (outcome.end) {
    case RunEnd::Finished:
        if (!options.quiet)
            std::cerr << "vornel-impose: wrote " << countOf(outcome.written, "spread") << " to "
                      << options.destination.string() << '\n';
        tellFinishedNotes(plan, outcome, options);
        return cli::kExitSuccess;
    case RunEnd::Refused:
    case RunEnd::Failed:
        return fail(failureText(outcome.failure.value()));
    case RunEnd::Cancelled:
        return fail("interrupted after " + std::to_string(outcome.written) + " of " +
                    std::to_string(plan.spreads.size()) + " spreads");
    }
    return cli::kExitFailure;
}

/// A scale in percent: whole, or to a hundredth (rounded down) where a whole number would read
/// 100 for a scale below 1.
std::string percentText(double scale)
{
    const double percent = scale * 100;
    char text[32];
    if (percent < 99.5)
        std::snprintf(text, sizeof text, "%.0f", percent);
    else
        std::snprintf(text, sizeof text, "%.2f", std::min(99.99, std::floor(percent * 100) / 100));
    return text;
}

/// A scale as it reads beside "pages at": a whole percent.
std::string fitPercentText(double scale)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", scale * 100);
    return text;
}

/// Says how the spreads were sized on the paper, and where the paper left no room for marks.
void tellPlacement(const PdfOutcome& outcome, const Plan& plan, const cli::Options& options)
{
    if (options.scale == PdfScale::Fit) {
        const std::string smallest = fitPercentText(outcome.smallestScale);
        const std::string largest = fitPercentText(outcome.largestScale);
        std::cerr << "vornel-impose: pages at " << smallest
                  << (smallest == largest ? "" : " % to " + largest) << " % to fit "
                  << options.paperName << '\n';
    } else if (outcome.smallestScale < 1)
        std::cerr << "vornel-impose: the spreads are scaled to "
                  << percentText(outcome.smallestScale) << " % to fit " << options.paperName
                  << '\n';
    if (outcome.firstSideWithoutMarkRoom)
        std::cerr << "vornel-impose: the paper leaves no margin for some marks on "
                  << countOf(outcome.sidesWithoutMarkRoom, "sheet side") << " (the first: spread "
                  << plan.spreads[*outcome.firstSideWithoutMarkRoom].outputName
                  << "); those marks are left out\n";
}

int reportPdf(const PdfOutcome& outcome, const Plan& plan, const cli::Options& options)
{
    const std::string pdf = options.pdf->string();
    switch (outcome.end) {
    case RunEnd::Finished:
        if (!options.quiet) {
            tellPlacement(outcome, plan, options);
            std::cerr << "vornel-impose: wrote " << countOf(outcome.written, "spread") << " to "
                      << pdf << '\n';
        }
        tellFinishedNotes(plan, outcome, options);
        return cli::kExitSuccess;
    case RunEnd::Refused:
    case RunEnd::Failed:
        return fail(failureText(outcome.failure.value()));
    case RunEnd::Cancelled:
        return fail("interrupted; " + pdf + " not written");
    }
    return cli::kExitFailure;
}

/// How every sheet side becomes a PDF page, for a PDF file and a print alike.
void setPages(PdfPageSettings& settings, const cli::Options& options)
{
    settings.gutter = options.gutter;
    settings.dpi = cli::dpiOf(options);
    settings.paper = options.paper;
    settings.scale = options.scale.value_or(PdfScale::None);
    settings.margin = options.margin.value_or(0);
    settings.marks = options.marks;
    settings.bleed = options.bleed.value_or(0);
    settings.workers = options.jobs;
    if (options.testPrint)
        settings.testPrint = kTestPrintWords;
    settings.uniformPages = options.uniformPages;
}

/// A paper that would show a spread too small is a usage error, told before anything is
/// written; any other refusal is a failure.
int refuse(const RunOutcome& refused, const cli::Options& options)
{
    const Error& error = refused.failure.value();
    if (error.kind() == ErrorKind::PaperTooSmall)
        return usageError("invalid value '" + options.paperName + "' for --paper: spread " +
                          error.spread() + " would be shown at " + std::to_string(error.number()) +
                          " % of its size, below " + std::to_string(error.expected()) + " %");
    return fail(failureText(error));
}

/// Writes the plan as one PDF.
int imposePdf(const cli::Options& options, const Plan& plan)
{
    PdfSettings settings;
    settings.file = *options.pdf;
    setPages(settings, options);
    if (auto refused = pdfRefusal(plan, settings))
        return refuse(*refused, options);
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO);
    const auto outcome =
        runInterruptibly(plan.spreads.size(), showProgress, [&](const ProgressFn& progress) {
            return writePdf(plan, settings, progress, &interrupted);
        });
    return reportPdf(outcome, plan, options);
}

/// One job of a print: the plan, and how the user is told it ("the fronts"; empty for the whole
/// booklet).
struct PrintRun {
    Plan plan;
    std::string part;
};

/// The plan of options with only the given sides.
Plan sidesOf(const cli::Options& options, const Plan& plan, const BookOptions& book, Sides sides)
{
    cli::Options one = options;
    one.print.sides = sides;
    return planOf(one, plan.pages, book);
}

/// Waits for Enter on the terminal; false when stdin ends or the user interrupts.
bool awaitEnter()
{
    std::signal(SIGINT, onInterrupt);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (!interrupted) {
        // A short wait lets an interrupt end it.
        if (::poll(&input, 1, 100) <= 0)
            continue;
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got <= 0)
            return false;
        if (c == '\n')
            return true;
    }
    return false;
}

int reportPrint(const PrintOutcome& outcome, const PrintRun& run, const cli::Options& options)
{
    const std::string what = run.part.empty() ? "" : run.part + ", ";
    const std::string job = "job " + std::to_string(outcome.job);
    switch (outcome.end) {
    case RunEnd::Finished:
        if (!options.quiet) {
            tellPlacement(outcome, run.plan, options);
            std::cerr << "vornel-impose: printed " << what << countOf(outcome.written, "spread")
                      << ", on " << outcome.printer << " (" << job << ")\n";
        }
        return cli::kExitSuccess;
    case RunEnd::Refused:
        return fail(failureText(outcome.failure.value()));
    case RunEnd::Failed:
        return fail(failureText(outcome.failure.value()) +
                    (outcome.jobEnd == JobState::Canceled ? "; " + job + " cancelled" : ""));
    case RunEnd::Cancelled:
        return fail(interrupted ? "interrupted; " + job + " cancelled"
                                : job + " on " + outcome.printer + " was cancelled");
    }
    return cli::kExitFailure;
}

/// Prints the plan on the printer of the options: one job, or for a printer that prints one
/// side the fronts and then the backs. Between them a user at a terminal puts the stack back
/// and presses Enter; a script gets both jobs one after the other.
int imposePrint(const cli::Options& options, const Plan& plan, const BookOptions& book)
{
    PrintSettings settings;
    setPages(settings, options);
    settings.printer = options.printer;
    settings.copies = options.copies.value_or(1);
    if (auto refused = printRefusal(plan, settings))
        return refuse(*refused, options);
    PrintCheck check;
    try {
        check = checkPrint(plan, settings);
    } catch (const Error& error) {
        return fail(cli::englishText(error));
    }
    // Both jobs go where the first went, whatever the default becomes meanwhile.
    settings.printer = check.printer.name;
    if (check.paper == PaperListing::NotListed)
        std::cerr << "vornel-impose: " << check.printer.name << " does not list the paper "
                  << check.media << "; printing all the same\n";
    std::vector<PrintRun> runs;
    if (check.sides != JobSides::OneSided && !check.printer.bothSides) {
        runs.push_back({sidesOf(options, plan, book, Sides::Fronts), "the fronts"});
        runs.push_back({sidesOf(options, plan, book, Sides::Backs), "the backs"});
        std::cerr << "vornel-impose: " << check.printer.name
                  << " prints one side only: the fronts go first, then the backs as a second "
                     "job\n";
    } else {
        runs.push_back({plan, ""});
    }
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0 && ::isatty(STDIN_FILENO)) {
            std::cerr << "vornel-impose: put the printed stack back in the tray to print on its "
                         "other side, then press Enter (Ctrl+C stops)\n";
            if (!awaitEnter())
                return fail("stopped before " + runs[i].part);
        }
        const auto outcome = runInterruptibly(
            runs[i].plan.spreads.size(), showProgress, [&](const ProgressFn& progress) {
                return printPlan(runs[i].plan, settings, progress, &interrupted);
            });
        if (const int code = reportPrint(outcome, runs[i], options); code != cli::kExitSuccess)
            return code;
        // Every sheet has a front, so the first job meets every sheet whose gutter was used up.
        if (i == 0)
            tellFinishedNotes(runs[i].plan, outcome, options);
    }
    return cli::kExitSuccess;
}

/// One line a destination: its name, whether it prints both sides, its default paper, and
/// whether it is the default one.
int listPrinters()
{
    std::vector<Printer> list;
    try {
        list = printers();
    } catch (const Error& error) {
        return fail(cli::englishText(error));
    }
    for (const Printer& printer : list)
        std::cout << printer.name << '\t' << (printer.bothSides ? "yes" : "no") << '\t'
                  << (printer.defaultMedia.empty() ? "-" : printer.defaultMedia)
                  << (printer.isDefault ? "\tdefault" : "") << '\n';
    return finishOutput();
}

int impose(const cli::Options& options)
{
    std::vector<std::string> pages;
    try {
        pages = listPages(options.source, kPageExtensions, options.pageOrder);
    } catch (const Error& error) {
        return fail(cli::englishText(error));
    }
    if (pages.empty())
        return fail("no page images (.png .jpg .bmp .tif .tiff) in " + options.source.string());
    BookOptions book = options.book;
    book.pageWidths = readPageWidths(options.source, pages);
    book.creep = cli::creepPixels(options);
    std::size_t count = 0;
    try {
        count = plannedPageCount(options.binding, pages.size(), options.print, book);
    } catch (const Error& error) {
        if (error.cause() == Cause::SignatureCover)
            return usageError(signatureCoverText(options, error));
        return fail(cli::englishText(error));
    }
    if (options.print.padding == Padding::None && !pageCountFits(options.binding, count))
        return fail(countOf(count, "page") +
                    (count != pages.size() ? " with the two-page pictures split" : "") + ": " +
                    bindingName(options.binding) + " needs a multiple of " +
                    (pageCountFits(options.binding, 2) ? "2" : "4") + " pages");
    noteNumberOrder(pages, options);
    const Plan plan = planOf(options, std::move(pages), book);
    if (options.planOnly) {
        std::cout << cli::planJson(plan);
        return finishOutput();
    }
    if (!options.quiet) {
        for (const std::string& note : widePageNotes(plan, options))
            std::cerr << "vornel-impose: " << note << '\n';
        if (!plan.blanks.empty())
            std::cerr << "vornel-impose: " << blankNote(plan) << '\n';
        if (plan.signatures.size() > 1 && options.binding == Binding::Saddle)
            std::cerr << "vornel-impose: " << countOf(plan.signatures.size(), "signature") << " of "
                      << listOf(plan.signatures) << " sheets\n";
    }
    if (options.listOnly) {
        printList(plan);
        return finishOutput();
    }
    if (!options.quiet)
        tellPageSizes(plan, options.uniformPages);
    if (options.pdf)
        return imposePdf(options, plan);
    if (options.toPrinter)
        return imposePrint(options, plan, book);
    std::error_code ec;
    if (!fs::is_directory(options.destination, ec))
        return fail(
            cli::englishText(Error(ErrorKind::DestinationMissing, options.destination.string())));

    RunSettings settings;
    settings.destination = options.destination;
    settings.gutter = options.gutter;
    settings.format = options.format;
    settings.workers = options.jobs;
    if (options.testPrint)
        settings.testPrint = kTestPrintWords;
    settings.uniformPages = options.uniformPages;
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO);
    return report(run(plan, settings, showProgress), plan, options);
}

} // namespace

int main(int argc, char** argv)
{
    const auto parsed = cli::parseOptions(argc, argv);
    if (!parsed.error.empty())
        return usageError(parsed.error);
    if (parsed.options.help) {
        std::cout << cli::helpText();
        return finishOutput();
    }
    if (parsed.options.version) {
        std::cout << "vornel-impose " << cli::kVersion << '\n';
        return finishOutput();
    }
    if (parsed.options.listPrinters)
        return listPrinters();
    return impose(parsed.options);
}
