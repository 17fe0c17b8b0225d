#pragma once

// Print: a plan's PDF sent to a printer through CUPS as one job whose attributes come from the
// plan, and what each printer says it can do.

#include "vornel/Pdf.h"
#include "vornel/Plan.h"
#include "vornel/Run.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornel {

/// A destination CUPS offers, as the printer itself describes it.
struct Printer {
    std::string name;        ///< the queue, "queue/instance" for an instance
    std::string description; ///< printer-info; may be empty
    bool isDefault = false;
    bool bothSides = false;         ///< sides-supported holds a two-sided value
    std::vector<std::string> media; ///< media-supported, PWG names; empty when none is listed
    std::string defaultMedia;       ///< media-default; may be empty
};

/// How a plan's sheets go through the printer, which the plan alone decides.
enum class JobSides {
    OneSided,  ///< a plan of fronts only, backs only or single sides
    ShortEdge, ///< fronts and backs, the backs as they are: turned over the short edge
    LongEdge,  ///< fronts and backs, the backs turned 180 degrees: over the long edge
};

/// Whether a printer lists the paper a job asks for.
enum class PaperListing {
    Listed,    ///< in media-supported, or within its custom size range
    NotListed, ///< media-supported leaves it out; the job may still be sent
    Unknown,   ///< the printer lists no media at all (a raw queue)
};

/// What a job asks of its printer, known before it is sent.
struct PrintCheck {
    Printer printer;   ///< the destination, the default one when none is named
    std::string media; ///< the paper the job asks for, by its PWG name
    JobSides sides = JobSides::OneSided;
    PaperListing paper = PaperListing::Unknown;
};

/// What printing takes beyond the pages: the destination, copies and the job's name.
struct PrintSettings : PdfPageSettings {
    /// The destination; empty means CUPS's default destination.
    std::string printer;
    int copies = 1;
    /// The job's name as CUPS shows it; empty gives the name of the plan's folder.
    std::string jobName;
};

/// The copies one job may ask for.
inline constexpr int kMaxCopies = 9999;

/// The state of a job in CUPS.
enum class JobState { Pending, Held, Processing, Stopped, Canceled, Aborted, Completed };

/// A job as CUPS last reported it.
struct JobStatus {
    int job = 0;
    JobState state = JobState::Pending;
    /// CUPS's own words on the job or its printer (job-printer-state-message); may be empty.
    std::string message;
};

/// Called whenever the job's state or CUPS's words on it change.
using JobStateFn = std::function<void(const JobStatus&)>;

/// What a print did: written is the number of PDF pages sent to CUPS.
struct PrintOutcome : PdfOutcome {
    /// The destination, the default one resolved; empty when CUPS was not reached.
    std::string printer;
    /// CUPS's job id; 0 when no job was made.
    int job = 0;
    /// Where following the job ended: Completed, Canceled, Aborted, Stopped (the printer
    /// stopped, the job waits in CUPS) or Held; nullopt when no job was made.
    std::optional<JobState> jobEnd;
};

/// The CUPS server libcups asks, as it names it (CUPS_SERVER, client.conf or the local socket).
std::string printServer();

/// Every destination CUPS offers, the default one marked. Throws Error(PrintFailed,
/// Cause::NoServer) when no CUPS server answers, or has not answered within 15 seconds or by
/// the time cancel is set.
std::vector<Printer> printers(const std::atomic<bool>* cancel = nullptr);

/// The destination named name, or CUPS's default destination when name is empty. Throws
/// Error(PrintFailed) naming it with Cause::NoServer when no CUPS server answers and
/// Cause::NoPrinter when CUPS has no such destination (or no default one).
Printer printer(const std::string& name);

/// The PWG name of a paper, short side first: iso_a4_210x297mm for A4 and the other known
/// papers by their own names (within a millimetre on each side), custom_WxHmm_WxHmm otherwise.
std::string mediaName(const Paper& paper);

/// The paper a print of plan asks for: settings.paper, or without one the smallest paper on
/// which every spread lies at its size, short side first. Throws Error as reading the pages'
/// headers does.
Paper jobPaper(const Plan& plan, const PdfPageSettings& settings);

/// How a job of plan prints its sheets.
JobSides jobSides(const Plan& plan) noexcept;

/// Whether printer lists media (a PWG name), in media-supported or within its custom range.
PaperListing paperListing(const Printer& printer, const std::string& media);

/// What printing plan with settings asks of the printer, and whether the printer lists the
/// paper. Throws Error as printer() and jobPaper() do.
PrintCheck checkPrint(const Plan& plan, const PrintSettings& settings);

/// Why printing plan with settings would be refused before CUPS is asked: the reasons of
/// pdfRefusal() that do not concern a file, or copies outside 1 to kMaxCopies
/// (Error(CopiesInvalid)).
std::optional<RunOutcome> printRefusal(const Plan& plan, const PrintSettings& settings) noexcept;

/// Sends plan's PDF, byte for byte what writePdf writes with the same page settings, as one
/// job of application/pdf to settings.printer, streamed as its pages are made, with media,
/// sides, print-scaling=none, number-up=1, copies (collated) and job-name from the plan and
/// settings; then follows the job until it ends, calling jobState on each change. A plan of
/// both sides is refused (Error(PrintFailed, Cause::OneSidedPrinter)) for a printer that prints
/// one side. Setting cancel stops the pages and cancels the job in CUPS; a failure while the
/// pages are made cancels it too, and nothing is left in any folder. Every outcome, refusal
/// included, is returned.
PrintOutcome printPlan(const Plan& plan, const PrintSettings& settings,
                       const ProgressFn& progress = {}, const std::atomic<bool>* cancel = nullptr,
                       const JobStateFn& jobState = {}) noexcept;

} // namespace vornel
