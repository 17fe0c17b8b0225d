#pragma once

// Printing on a printer: the jobs a print choice sends to CUPS, what each printer offers, and
// the dialog's words on printers and jobs.

#include "PrintChoices.h"
#include "PrintDialogs.h"

#include <vornel/Print.h>

#include <QString>

#include <cstddef>
#include <vector>

/// One job for CUPS: a plan and how it is printed.
struct PrinterJob {
    vornel::Plan plan;
    vornel::PrintSettings settings;
};

/// plan with the sides of its first sheet alone, front and back.
vornel::Plan firstSheet(vornel::Plan plan);

/// The jobs that print jobs as request asks, in order: each plan whole, or for a test print
/// its first sheet once with placeholders; each named after the booklet's folder and its word.
std::vector<PrinterJob> printerJobs(const std::vector<PrintJob>& jobs, const Booklet& booklet,
                                    const PrintChoices& choices, const PrintRequest& request);

/// How printer can take a booklet's sheets, the first to start at: the short edge, the long
/// edge and one side at a time for a printer that prints both sides; one side at a time alone
/// for a printer that does not, or for a booklet printed on one side of each sheet.
std::vector<Feed> feedsFor(const vornel::Printer& printer, bool bothSides);

/// The index of the printer a print choice starts at: the one chosen last while CUPS still
/// has it, else CUPS's default one, else the first.
std::size_t offeredPrinter(const PrintOffer& offer);

/// A feed as the print choice words it: 短辺, 長辺 or 片面のみ.
QString feedText(Feed feed);

/// A printer as the print choice lists it: its name, what it says of itself, and whether it is
/// CUPS's default one.
QString printerText(const vornel::Printer& printer);

/// A paper by its PWG name as the dialog words it: a known paper's own name first.
QString mediaText(const std::string& media);

/// A job's state in a word.
QString jobStateText(vornel::JobState state);

/// How to put the stack of printed fronts back into the tray for the backs: printed sheets in
/// all, and which of them is fed first, as the backs' order asks.
QString stackText(std::size_t sheets, bool reverseBacks);
