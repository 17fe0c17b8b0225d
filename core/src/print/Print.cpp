// Print: a plan's PDF sent to a printer through CUPS as one job whose attributes come from the
// plan, and what each printer says it can do.

#include "vornel/Print.h"

#include "print/Cups.h"
#include "print/DocumentStream.h"
#include "run/InTurn.h"
#include "run/PdfDocument.h"
#include "vornel/Error.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <string_view>
#include <thread>

namespace vornel {
namespace {

/// How far a paper may be off a known paper on each side and still be called by its name.
constexpr double kSameSizeMillimetres = 1;
constexpr double kMillimetresPerInch = 25.4;
/// How often a job is asked for its state, and how often meanwhile for a cancel.
constexpr auto kJobPollInterval = std::chrono::milliseconds(100);
constexpr auto kCancelPollInterval = std::chrono::milliseconds(10);

/// The PWG names of the papers known by name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPwgNames{{
    {"A3", "iso_a3_297x420mm"},
    {"A4", "iso_a4_210x297mm"},
    {"A5", "iso_a5_148x210mm"},
    {"B4", "jis_b4_257x364mm"},
    {"B5", "jis_b5_182x257mm"},
    {"Letter", "na_letter_8.5x11in"},
    {"Legal", "na_legal_8.5x14in"},
}};

// Names must match exactly; an unknown one gives an empty view. The static_assert below runs this
// over kPapers at compile time, so mediaName() cannot return an empty name for a known paper.
constexpr std::string_view pwgNameOf(std::string_view paper)
{
    for (const auto& [name, pwg] : kPwgNames)
        if (name == paper)
            return pwg;
    return {};
}

static_assert(std::all_of(kPapers.begin(), kPapers.end(),
                          [](const NamedPaper& paper) { return !pwgNameOf(paper.name).empty(); }),
              "every paper known by name has its PWG name");

// Makes orientation irrelevant: 297 by 210 becomes 210 by 297.
Paper shortSideFirst(const Paper& paper)
{
    return {std::min(paper.width, paper.height), std::max(paper.width, paper.height)};
}

// Sides are compared short with short and long with long. 296.5 by 210.4 is the same size as 210
// by 297, being off by 0.4 and 0.5; a difference of exactly 1 still counts as the same.
bool sameSize(const Paper& a, const Paper& b)
{
    const Paper p = shortSideFirst(a);
    const Paper q = shortSideFirst(b);
    return std::abs(p.width - q.width) <= kSameSizeMillimetres &&
           std::abs(p.height - q.height) <= kSameSizeMillimetres;
}

/// A length as a PWG name gives it: to a hundredth of a millimetre, without trailing zeros.
std::string millimetresText(double millimetres)
{
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, std::round(millimetres * 100) / 100,
                             std::chars_format::fixed, 2)
                   .ptr;
    // Two decimals are always written, so the loop stops at the point at the latest and cannot eat
    // zeros of the whole part: "210.00" becomes "210." and then "210", and "215.90" becomes
    // "215.9".
    while (end[-1] == '0')
        --end;
    if (end[-1] == '.')
        --end;
    return std::string(text, end);
}

/// The size a PWG name ends with ("_210x297mm", "_8.5x11in"), in millimetres.
std::optional<Paper> sizeOfName(std::string_view name)
{
    // Only the part after the last underscore matters, so "iso_a4_210x297mm" leaves "210x297mm". A
    // name with another ending than "mm" or "in" has no size.
    const auto underscore = name.rfind('_');
    if (underscore == std::string_view::npos)
        return std::nullopt;
    std::string_view size = name.substr(underscore + 1);
    double unit = 0;
    if (size.ends_with("mm"))
        unit = 1;
    else if (size.ends_with("in"))
        unit = kMillimetresPerInch;
    else
        return std::nullopt;
    size.remove_suffix(2);
    double width = 0;
    double height = 0;
    const char* end = size.data() + size.size();
    const auto first = std::from_chars(size.data(), end, width);
    // Parsing stops at the first character that is not part of the number, which must be the "x";
    // the check against end comes before it is read.
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != 'x')
        return std::nullopt;
    const auto second = std::from_chars(first.ptr + 1, end, height);
    // The second number must use up the rest, so trailing text makes the name sizeless. "8.5x11in"
    // gives 215.9 by 279.4 millimetres.
    if (second.ec != std::errc() || second.ptr != end)
        return std::nullopt;
    return Paper{width * unit, height * unit};
}

/// Whether a printer's custom size range (custom_min_…, custom_max_…) takes paper.
bool withinCustomRange(const std::vector<std::string>& media, const Paper& paper)
{
    std::optional<Paper> smallest;
    std::optional<Paper> largest;
    for (const std::string& name : media) {
        if (name.starts_with("custom_min_"))
            smallest = sizeOfName(name);
        else if (name.starts_with("custom_max_"))
            largest = sizeOfName(name);
    }
    // Both ends of the range are needed, and they are inclusive. Width is compared with width, so
    // the caller passes the paper with its short side first.
    return smallest && largest && paper.width >= smallest->width &&
           paper.height >= smallest->height && paper.width <= largest->width &&
           paper.height <= largest->height;
}

const char* sidesKeyword(JobSides sides)
{
    switch (sides) {
    case JobSides::ShortEdge:
        return "two-sided-short-edge";
    case JobSides::LongEdge:
        return "two-sided-long-edge";
    case JobSides::OneSided:
        break;
    }
    return "one-sided";
}

/// The job's name: the one given, or the name of the plan's folder.
std::string jobNameOf(const Plan& plan, const PrintSettings& settings)
{
    if (!settings.jobName.empty())
        return settings.jobName;
    std::error_code ignored;
    // The error code overload keeps a failed lookup from throwing. A source ending in a separator,
    // such as "plans/a/", has an empty last part, so its parent is taken and the name is "a".
    auto folder = std::filesystem::absolute(plan.source, ignored).lexically_normal();
    if (folder.filename().empty())
        folder = folder.parent_path();
    return folder.filename().string();
}

PrintOutcome printOutcome(RunOutcome outcome)
{
    PrintOutcome result;
    // Only the RunOutcome part is filled; everything PrintOutcome adds keeps its defaults.
    static_cast<RunOutcome&>(result) = std::move(outcome);
    return result;
}

/// One print of a plan: the job made, its document sent as it is made, and the job followed to
/// its end; a job whose document did not go whole is cancelled in CUPS.
class PrintRun {
public:
    // Keeps references to its arguments, so they must outlive the run; printPlan() builds and runs
    // it within one expression.
    PrintRun(const Plan& plan, const PrintSettings& settings, const ProgressFn& progress,
             const std::atomic<bool>* cancel, const JobStateFn& jobState)
        : plan_(plan), settings_(settings), progress_(progress), cancel_(cancel),
          jobState_(jobState)
    {
    }

    // Goes from what needs no server to what does: the refusal check, then the empty plan, which
    // returns the default outcome without connecting. An error in createJob() ends as Refused with
    // nothing to cancel. follow() runs only once sendDocument() reports that the whole document
    // went, because only then is the connection fit for more requests.
    PrintOutcome run()
    {
        if (auto refused = printRefusal(plan_, settings_))
            return printOutcome(std::move(*refused));
        if (plan_.spreads.empty())
            return outcome_;
        detail::QuietPipes quiet;
        try {
            createJob();
        } catch (const Error& error) {
            fail(RunEnd::Refused, error);
            return outcome_;
        }
        if (sendDocument())
            follow();
        return outcome_;
    }

private:
    bool cancelled() const { return cancel_ && cancel_->load(); }

    void fail(RunEnd end, const Error& error)
    {
        outcome_.end = end;
        outcome_.failure = error;
    }

    /// Finds the printer, checks that it can print the plan, and makes the job.
    void createJob()
    {
        connection_.emplace(settings_.printer);
        destination_.emplace(*connection_, settings_.printer);
        const Printer& printer = destination_->printer();
        // Recorded before the checks that may throw, so that the outcome names the printer even
        // then. With an empty settings_.printer this is the name of the default that CUPS chose.
        outcome_.printer = printer.name;
        const JobSides sides = jobSides(plan_);
        if (sides != JobSides::OneSided && !printer.bothSides)
            throw Error(ErrorKind::PrintFailed, printer.name, Cause::OneSidedPrinter);
        detail::CupsOptions options;
        options.add(CUPS_MEDIA, mediaName(detail::pdfPaper(plan_, settings_, printer.name)));
        options.add(CUPS_SIDES, sidesKeyword(sides));
        // The pages are already laid out for the chosen paper, so the printer is asked neither to
        // scale them nor to put several on a sheet.
        options.add("print-scaling", "none");
        options.add(CUPS_NUMBER_UP, "1");
        options.add(CUPS_COPIES, std::to_string(settings_.copies));
        // Copies come out as whole sets: two copies of three pages print as 1 2 3 1 2 3.
        options.add("multiple-document-handling", "separate-documents-collated-copies");
        jobName_ = jobNameOf(plan_, settings_);
        // libcups writes the job's number into outcome_.job; sending, following and cancelling all
        // use it.
        if (cupsCreateDestJob(connection_->http(), destination_->dest(), destination_->info(),
                              &outcome_.job, jobName_.c_str(), options.count(),
                              options.options()) > IPP_STATUS_OK_CONFLICTING)
            throw Error(ErrorKind::PrintFailed, printer.name, Cause::JobRefused)
                .withDetail(detail::cupsWords());
    }

    /// Sends the PDF as it is made; false, with the job cancelled, when it did not go whole.
    bool sendDocument()
    {
        std::optional<detail::DocumentStream> document;
        try {
            document.emplace(*connection_, *destination_, outcome_.job, jobName_);
        } catch (const Error& error) {
            // The job already exists in CUPS although its document never started, so it has to be
            // cancelled here.
            fail(RunEnd::Refused, error);
            cancelJob();
            return false;
        }
        PdfOutcome made;
        try {
            made = detail::writePdfDocument(document->fd(), plan_, settings_, outcome_.printer,
                                            progress_, cancel_);
            // finish() is called only for a PDF written to its end; otherwise the document stays
            // unfinished and the job is cancelled below. An Error from finish() turns a finished
            // PDF into a failed run.
            if (made.end == RunEnd::Finished)
                document->finish();
        } catch (const Error& error) {
            made.end = RunEnd::Failed;
            made.failure = error;
        } catch (const std::bad_alloc&) {
            made.end = RunEnd::Failed;
            made.failure = Error(ErrorKind::PrintFailed, outcome_.printer, Cause::OutOfMemory);
        }
        // Replaces only the PdfOutcome part; what PrintOutcome itself adds is kept.
        static_cast<PdfOutcome&>(outcome_) = std::move(made);
        if (outcome_.end == RunEnd::Finished)
            return true;
        // The order matters: resetting the document joins the sender, which still uses
        // connection_, and only then may the connection be closed. destination_ stays, as
        // cancelJob() needs it.
        document.reset();
        connection_.reset();
        cancelJob();
        return false;
    }

    /// Cancels the job over a connection of its own: the one that sent part of a document can
    /// take no other request.
    void cancelJob() noexcept
    {
        // jobEnd is set only when CUPS accepts the cancel. If it cannot, the run's end and failure
        // stay as the caller set them.
        try {
            const detail::CupsConnection connection(outcome_.printer);
            if (cupsCancelDestJob(connection.http(), destination_->dest(), outcome_.job) <=
                IPP_STATUS_OK_CONFLICTING)
                outcome_.jobEnd = JobState::Canceled;
        } catch (const Error&) {
            // No server left to cancel on: the job went with it.
        } catch (const std::bad_alloc&) {
        }
    }

    /// Asks for the job's state until it ends, telling each change, and cancels it on a cancel.
    void follow()
    {
        std::optional<JobStatus> told;
        for (;;) {
            // told is empty only in the first round, which therefore asks at once; later rounds
            // wait 100 milliseconds. Even a zero wait checks for a cancel.
            if (waitOrCancel(told ? kJobPollInterval : std::chrono::milliseconds(0))) {
                outcome_.end = RunEnd::Cancelled;
                cancelJob();
                return;
            }
            JobStatus status;
            try {
                status = detail::jobStatus(*connection_, *destination_, outcome_.job);
            } catch (const Error& error) {
                fail(RunEnd::Failed, error);
                return;
            }
            // Compared with the last state told, so a job that stays the same over many polls is
            // told once, while a new message in the same state is told again. This comes before
            // ended(), so the final state is reported too.
            if (!told || status.state != told->state || status.message != told->message) {
                told = status;
                if (jobState_)
                    jobState_(status);
            }
            if (ended(status))
                return;
        }
    }

    /// Waits for interval; true as soon as a cancel comes.
    bool waitOrCancel(std::chrono::milliseconds interval) const
    {
        // The steady clock keeps changes to the system time from stretching the wait. A 100
        // millisecond interval is slept in steps of 10, so a cancel is noticed within about one
        // step.
        const auto until = std::chrono::steady_clock::now() + interval;
        while (!cancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(kCancelPollInterval);
        return cancelled();
    }

    /// Whether following the job ends at status, and the outcome it ends with.
    bool ended(const JobStatus& status)
    {
        auto failWith = [&](Cause cause) {
            fail(RunEnd::Failed,
                 Error(ErrorKind::PrintFailed, outcome_.printer, cause).withDetail(status.message));
        };
        // Only Pending and Processing keep follow() going. Completed leaves the run's end as
        // sendDocument() set it, Finished. Canceled ends the run without a failure. Stopped and
        // Held count as failures although the job may still be waiting in CUPS; following ends
        // there without cancelling it.
        switch (status.state) {
        case JobState::Pending:
        case JobState::Processing:
            return false;
        case JobState::Completed:
            break;
        case JobState::Canceled:
            outcome_.end = RunEnd::Cancelled;
            break;
        case JobState::Aborted:
            failWith(Cause::JobAborted);
            break;
        case JobState::Stopped:
            failWith(Cause::JobStopped);
            break;
        case JobState::Held:
            failWith(Cause::JobHeld);
            break;
        }
        outcome_.jobEnd = status.state;
        return true;
    }

    const Plan& plan_;
    const PrintSettings& settings_;
    const ProgressFn& progress_;
    const std::atomic<bool>* cancel_;
    const JobStateFn& jobState_;
    std::optional<detail::CupsConnection> connection_;
    std::optional<detail::CupsDestination> destination_;
    std::string jobName_;
    PrintOutcome outcome_;
};

/// Destinations from cupsGetDests2, freed with them.
struct Destinations {
    // Set together by cupsGetDests2; the starting values make the destructor harmless if that call
    // never fills them.
    int count = 0;
    cups_dest_t* dests = nullptr;
    ~Destinations() { cupsFreeDests(count, dests); }
};

} // namespace

std::string printServer()
{
    const char* server = cupsServer();
    // A local socket is named by its path; a host is reached on a port.
    if (server[0] == '/')
        return server;
    return std::string(server) + ':' + std::to_string(ippPort());
}

std::vector<Printer> printers(const std::atomic<bool>* cancel)
{
    // Declared before the connection and so destroyed after it, which keeps SIGPIPE held back
    // while the connection closes.
    detail::QuietPipes quiet;
    const detail::CupsConnection connection("", cancel);
    Destinations found;
    found.count = cupsGetDests2(connection.http(), &found.dests);
    // A count of zero can mean a failure or simply no printers, so the last error decides. "Not
    // found" is taken as a server without printers and gives an empty list.
    if (found.count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING &&
        cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        throw Error(ErrorKind::PrintFailed, "", Cause::NoServer).withDetail(detail::cupsWords());
    std::vector<Printer> list;
    for (int i = 0; i < found.count; ++i) {
        cups_dest_t* dest = &found.dests[i];
        // info may be null for a printer that does not answer; it is still listed, described
        // without its abilities. unique_ptr does not call its deleter on null.
        const std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)> info(
            cupsCopyDestInfo(connection.http(), dest), cupsFreeDestInfo);
        list.push_back(detail::describe(connection.http(), dest, info.get()));
    }
    return list;
}

Printer printer(const std::string& name)
{
    detail::QuietPipes quiet;
    // Passing a null cancel still picks the constructor with the time limit, so the lookup gives
    // up after kLookupSeconds even though nobody can cancel it.
    const detail::CupsConnection connection(name, nullptr);
    // The destination is a temporary, and printer() refers into it; returning by value copies the
    // Printer before it is destroyed.
    return detail::CupsDestination(connection, name).printer();
}

std::string mediaName(const Paper& paper)
{
    // A known paper wins over exact numbers: 210.4 by 296.5 is asked for as iso_a4_210x297mm.
    for (const NamedPaper& known : kPapers)
        if (sameSize(paper, known.size))
            return std::string(pwgNameOf(known.name));
    const Paper size = shortSideFirst(paper);
    const std::string dimensions =
        millimetresText(size.width) + 'x' + millimetresText(size.height) + "mm";
    // The dimensions stand twice, once as the name and once as the size, so sizeOfName() can read
    // them back from the end. 150.5 by 100 gives "custom_100x150.5mm_100x150.5mm".
    return "custom_" + dimensions + '_' + dimensions;
}

Paper jobPaper(const Plan& plan, const PdfPageSettings& settings)
{
    return detail::pdfPaper(plan, settings, {});
}

JobSides jobSides(const Plan& plan) noexcept
{
    auto has = [&](Side side) {
        return std::any_of(plan.spreads.begin(), plan.spreads.end(),
                           [&](const PlannedSpread& spread) { return spread.side == side; });
    };
    // Both sides must occur; an empty plan, or one with only backs, is one-sided.
    if (!has(Side::Front) || !has(Side::Back))
        return JobSides::OneSided;
    // One back turned by 180 degrees is enough to choose the long edge; with none turned, the
    // sheet flips on the short edge.
    const bool turned =
        std::any_of(plan.spreads.begin(), plan.spreads.end(), [](const PlannedSpread& spread) {
            return spread.side == Side::Back && spread.rotation == 180;
        });
    return turned ? JobSides::LongEdge : JobSides::ShortEdge;
}

PaperListing paperListing(const Printer& printer, const std::string& media)
{
    // No media at all means the printer did not say, which is not the same as refusing the paper.
    if (printer.media.empty())
        return PaperListing::Unknown;
    // A name without a readable size can still be listed, but only by an exact match.
    const auto size = sizeOfName(media);
    const bool listed =
        std::any_of(printer.media.begin(), printer.media.end(), [&](const std::string& name) {
            if (name == media)
                return true;
            const auto other = sizeOfName(name);
            // Names for the same size may differ: "na_letter_8.5x11in" is 215.9 by 279.4 and
            // matches a printer's 216 by 279 millimetres. custom_ names are left out here because
            // custom_min_ and custom_max_ are the ends of a range, not papers; the range is tried
            // below.
            return size && other && !name.starts_with("custom_") && sameSize(*size, *other);
        });
    if (listed || (size && withinCustomRange(printer.media, shortSideFirst(*size))))
        return PaperListing::Listed;
    return PaperListing::NotListed;
}

PrintCheck checkPrint(const Plan& plan, const PrintSettings& settings)
{
    PrintCheck check;
    // Asked first, because an empty settings.printer is resolved here and the later steps use the
    // name and media the printer gave. No job is made; an unreachable server or unknown printer
    // throws.
    check.printer = printer(settings.printer);
    check.media = mediaName(detail::pdfPaper(plan, settings, check.printer.name));
    check.sides = jobSides(plan);
    check.paper = paperListing(check.printer, check.media);
    return check;
}

std::optional<RunOutcome> printRefusal(const Plan& plan, const PrintSettings& settings) noexcept
{
    // Copies from 1 to kMaxCopies pass; 0 is refused with both numbers in the error. Nothing here
    // asks the server, so run() can call it before connecting.
    if (settings.copies < 1 || settings.copies > kMaxCopies)
        return detail::refused(
            Error(ErrorKind::CopiesInvalid, {}).withNumbers(settings.copies, kMaxCopies),
            std::nullopt, plan);
    return detail::pdfPageRefusal(plan, settings, settings.printer);
}

PrintOutcome printPlan(const Plan& plan, const PrintSettings& settings, const ProgressFn& progress,
                       const std::atomic<bool>* cancel, const JobStateFn& jobState) noexcept
{
    // The function is noexcept, so an exception of a type not caught below would end the program.
    // By the time one is caught the PrintRun is gone, so the outcome starts afresh and carries no
    // job number.
    try {
        return PrintRun(plan, settings, progress, cancel, jobState).run();
    } catch (const Error& error) {
        PrintOutcome outcome;
        outcome.end = RunEnd::Failed;
        outcome.failure = error;
        return outcome;
    } catch (const std::bad_alloc&) {
        PrintOutcome outcome;
        outcome.end = RunEnd::Failed;
        outcome.failure = Error(ErrorKind::PrintFailed, settings.printer, Cause::OutOfMemory);
        return outcome;
    }
}

} // namespace vornel
