/*
 * Turns a print request into the jobs for CUPS and words printers, feeds, papers and job states
 * for the dialogs. The functions keep no state: they work on their arguments alone and return new
 * values. offeredPrinter and feedsFor supply the starting values of a print choice, and
 * printerJobs combines the answer with the planned jobs, using firstSheet and jobName on the way.
 */
#include "PrinterJobs.h"

#include <JapaneseText.h>

#include <algorithm>
#include <optional>

namespace {

/// The booklet's folder name as CUPS shows the job, in UTF-8 whatever its bytes.
std::string folderName(const std::filesystem::path& source)
{
    // A path with a trailing slash has no filename, so its parent is taken: "/books/a/" and
    // "/books/a" both give "a".
    const std::filesystem::path folder = source.has_filename() ? source : source.parent_path();
    return ja::displayName(folder.filename().string()).toStdString();
}

// The parts are joined in a fixed order: folder 冊子 with suffix 表 gives "冊子-表", and "冊子-テスト印刷-表"
// for a test print.
std::string jobName(const Booklet& booklet, const PrintJob& job, bool testSheet)
{
    std::string name = folderName(booklet.source);
    if (testSheet)
        name += "-テスト印刷";
    if (!job.suffix.empty())
        name += "-" + job.suffix;
    return name;
}

} // namespace

vornel::Plan firstSheet(vornel::Plan plan)
{
    // Sides are picked by sheet number and not by position, so the order of the plan does not
    // matter. The plan is the function's own copy, and its other fields stay as they were.
    std::erase_if(plan.spreads, [](const vornel::PlannedSpread& side) { return side.sheet != 1; });
    return plan;
}

// The request's feed is not read here; it can affect the result only through the jobs and choices
// passed in.
std::vector<PrinterJob> printerJobs(const std::vector<PrintJob>& jobs, const Booklet& booklet,
                                    const PrintChoices& choices, const PrintRequest& request)
{
    std::vector<PrinterJob> printed;
    for (const PrintJob& job : jobs) {
        vornel::PrintSettings settings;
        // Assigns just the base part of the settings, the page settings shared with PDF output;
        // the printing fields are filled in below.
        static_cast<vornel::PdfPageSettings&>(settings) =
            pageSettings(booklet, choices, request.testSheet);
        settings.printer = request.printer;
        // One sheet of scrap paper shows the turn; more would only waste paper.
        settings.copies = request.testSheet ? 1 : request.copies;
        settings.jobName = jobName(booklet, job, request.testSheet);
        printed.push_back({request.testSheet ? firstSheet(job.plan) : job.plan, settings});
    }
    return printed;
}

// The result is never empty, and its first entry is the one a print choice starts at.
std::vector<Feed> feedsFor(const vornel::Printer& printer, bool bothSides)
{
    if (bothSides && printer.bothSides)
        return {Feed::ShortEdge, Feed::LongEdge, Feed::OneSideAtATime};
    return {Feed::OneSideAtATime};
}

// With printers A, B (default) and C, a last choice of C gives 2; once C is gone, the default B
// gives 1. An empty list also gives 0, so a caller must check for printers before using the index.
std::size_t offeredPrinter(const PrintOffer& offer)
{
    const auto index = [&](auto chosen) {
        const auto found = std::find_if(offer.printers.begin(), offer.printers.end(), chosen);
        return found == offer.printers.end() ? std::optional<std::size_t>()
                                             : std::size_t(found - offer.printers.begin());
    };
    // The condition tests whether a printer was found and not its index, so a match at index 0
    // counts too.
    if (!offer.lastPrinter.empty())
        if (auto last =
                index([&](const vornel::Printer& p) { return p.name == offer.lastPrinter; }))
            return *last;
    return index([](const vornel::Printer& p) { return p.isDefault; }).value_or(0);
}

QString feedText(Feed feed)
{
    switch (feed) {
    case Feed::ShortEdge:
        return QStringLiteral("短辺");
    case Feed::LongEdge:
        return QStringLiteral("長辺");
    case Feed::OneSideAtATime:
        return QStringLiteral("片面のみ");
    }
    return {};
}

QString printerText(const vornel::Printer& printer)
{
    QString text = QString::fromStdString(printer.name);
    // A description equal to the name is left out, so the name does not appear twice.
    if (!printer.description.empty() && printer.description != printer.name)
        text += QStringLiteral(" — ") + QString::fromStdString(printer.description);
    if (printer.isDefault)
        text += QStringLiteral("（既定）");
    return text;
}

QString mediaText(const std::string& media)
{
    const QString name = QString::fromStdString(media);
    // The match is on the exact media name built from a known paper's size. A name that matches
    // none is shown as it came.
    for (const vornel::NamedPaper& paper : vornel::kPapers)
        if (vornel::mediaName(paper.size) == media)
            return QStringLiteral("%1（%2）")
                .arg(QString::fromUtf8(paper.name.data(), qsizetype(paper.name.size())), name);
    return name;
}

QString jobStateText(vornel::JobState state)
{
    switch (state) {
    case vornel::JobState::Pending:
        return QStringLiteral("待機中");
    case vornel::JobState::Held:
        return QStringLiteral("保留中");
    case vornel::JobState::Processing:
        return QStringLiteral("印刷中");
    case vornel::JobState::Stopped:
        return QStringLiteral("停止中");
    case vornel::JobState::Canceled:
        return QStringLiteral("中止");
    case vornel::JobState::Aborted:
        return QStringLiteral("失敗");
    case vornel::JobState::Completed:
        return QStringLiteral("完了");
    }
    // Reached only by a value outside the named states, which gets an empty text.
    return {};
}

QString stackText(std::size_t sheets, bool reverseBacks)
{
    QString text = QStringLiteral("表面を印刷しました（%1枚）。\n"
                                  "印刷した用紙を取り出し、印刷していない面に裏面が印刷される"
                                  "向きで給紙トレイに戻してください。\n")
                       .arg(sheets);
    // The order of the pile matters from two sheets on. With fronts printed 1, 2, 3, reversed
    // backs need sheet 3 fed first, otherwise sheet 1.
    if (sheets > 1)
        text += reverseBacks ? QStringLiteral("最後に印刷された用紙が最初に給紙されるように"
                                              "重ねてください。\n")
                             : QStringLiteral("最初に印刷された用紙が最初に給紙されるように"
                                              "重ねてください。\n");
    return text + QStringLiteral("用紙を戻したら OK を押してください。裏面を印刷します。");
}
