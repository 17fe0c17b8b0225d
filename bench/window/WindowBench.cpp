// How the windows feel while the engine works: Vornel's window drives a run of a folder of pages
// offscreen while a fine timer measures the longest stretch in which the user-interface thread
// handled no event; then the print-preparation dialog opens on the same pages and the time to
// its first picture and to the pictures of every page is measured.
//
//   vornel-bench-window PAGES [--reps N]
#include "Dialogs.h"
#include "Main.h"
#include "PrintPreparationDialog.h"
#include "Thumbnails.h"

#include <vornel/Pages.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

/// Every box answers at once, as a user who always agrees would.
class AgreeingPrintDialogs final : public PrintDialogs {
public:
    QMessageBox::StandardButton message(QWidget*, PrintMessageId, QMessageBox::Icon, const QString&,
                                        const QString&, QMessageBox::StandardButtons) override
    {
        return QMessageBox::Ok;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    std::optional<PrintRequest> choosePrint(QWidget*, const PrintOffer&) override
    {
        return std::nullopt;
    }
};

class AgreeingDialogs final : public Dialogs {
public:
    QMessageBox::StandardButton message(MessageId context, QMessageBox::Icon, const QString&,
                                        const QString&,
                                        QMessageBox::StandardButtons buttons) override
    {
        if (context == MessageId::RunFailed || context == MessageId::RunRefused ||
            context == MessageId::UncaughtError)
            failed = true;
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }
    QString selectDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    PrintDialogs& printDialogs() override { return print_; }

    bool failed = false;

private:
    AgreeingPrintDialogs print_;
};

/// The longest gap between the ticks of a fine timer while it runs: how long the thread that
/// owns it went without handling events, give or take one tick.
class StallWatch {
public:
    static constexpr int kTickMs = 2;

    StallWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
    }
    void start()
    {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    qint64 stop()
    {
        timer_.stop();
        return std::max(longest_, clock_.elapsed());
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

struct RunFigures {
    qint64 wallMs = 0;
    qint64 longestStallMs = 0;
    qint64 windowCpuMs = 0;
};

/// The CPU time the calling thread has used.
qint64 threadCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

/// Waits, handling events, until done says so.
template <typename Done> void waitUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

RunFigures measureRun(AgreeingDialogs& dialogs, const QString& pages)
{
    QTemporaryDir destination;
    TForm_Main form(dialogs);
    form.show();
    form.findChild<QLineEdit*>(QStringLiteral("Edit_I"))->setText(pages);
    form.Edit_IChange();
    form.findChild<QLineEdit*>(QStringLiteral("Edit_O"))->setText(destination.path());
    QCoreApplication::processEvents();

    StallWatch watch;
    QElapsedTimer wall;
    const qint64 cpuBefore = threadCpuMs();
    watch.start();
    wall.start();
    form.findChild<QPushButton*>(QStringLiteral("Btn_Opt"))->click();
    waitUntil([&] { return !form.isRunning(); });
    return {wall.elapsed(), watch.stop(), threadCpuMs() - cpuBefore};
}

struct PictureFigures {
    qint64 firstMs = -1;
    qint64 allMs = -1;
};

PictureFigures measurePictures(AgreeingDialogs& dialogs, const QString& folder,
                               const std::vector<std::string>& pages)
{
    Booklet booklet;
    booklet.source = QFile::encodeName(folder).toStdString();
    booklet.pages = pages;
    booklet.naming.extension = "png";
    booklet.destination = booklet.source;
    QElapsedTimer clock;
    clock.start();
    PrintPreparationDialog dialog(booklet, dialogs.printDialogs(), QString());
    dialog.resize(760, 620);
    PictureFigures figures;
    std::size_t ready = 0;
    QObject::connect(&dialog.thumbnails(), &ThumbnailLoader::ready, [&](std::size_t) {
        if (figures.firstMs < 0)
            figures.firstMs = clock.elapsed();
        if (++ready == pages.size())
            figures.allMs = clock.elapsed();
    });
    dialog.show();
    // The pictures in sight are asked for first, as the dialog paints; then the rest, as a
    // user scrolling through every sheet would.
    QCoreApplication::processEvents();
    for (std::size_t page = 0; page < pages.size(); ++page)
        dialog.thumbnails().thumbnail(page);
    waitUntil([&] { return ready == pages.size(); });
    return figures;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string loadAverage()
{
    double load[3] = {};
    if (::getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AgreeingDialogs dialogs;
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: vornel-bench-window PAGES [--reps N]\n");
        return 2;
    }
    const QString folder = args[1];
    const int reps =
        std::max(1, args.size() > 3 && args[2] == QLatin1String("--reps") ? args[3].toInt() : 3);
    const std::vector<std::string> pages =
        vornel::listPages(QFile::encodeName(folder).toStdString(), vornel::kPageExtensions);
    std::printf("%zu pages in %s; load average before: %s\n", pages.size(), qPrintable(folder),
                loadAverage().c_str());

    std::vector<qint64> wall, stall, first, all;
    for (int rep = 0; rep < reps; ++rep) {
        const RunFigures run = measureRun(dialogs, folder);
        const PictureFigures pictures = measurePictures(dialogs, folder, pages);
        std::printf(
            "run %d: %lld ms (window thread busy %lld ms), longest stall %lld ms; first "
            "picture %lld ms, all %lld ms\n",
            rep + 1, static_cast<long long>(run.wallMs), static_cast<long long>(run.windowCpuMs),
            static_cast<long long>(run.longestStallMs), static_cast<long long>(pictures.firstMs),
            static_cast<long long>(pictures.allMs));
        wall.push_back(run.wallMs);
        stall.push_back(run.longestStallMs);
        first.push_back(pictures.firstMs);
        all.push_back(pictures.allMs);
    }
    std::printf("median of %d: run %lld ms, longest stall %lld ms (target <= 50); first picture "
                "%lld ms (target <= 500), all pictures %lld ms (target <= 5000)\n",
                reps, static_cast<long long>(median(wall)), static_cast<long long>(median(stall)),
                static_cast<long long>(median(first)), static_cast<long long>(median(all)));
    std::printf("load average after: %s\n", loadAverage().c_str());
    return dialogs.failed ? 1 : 0;
}
