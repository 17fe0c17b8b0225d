#pragma once

// The print-preparation dialog: print settings, the sheets as they will be printed, and the
// print-ready outputs.

#include "PrintChoices.h"
#include "PrinterJobs.h"

#include <vornel/Print.h>
#include <vornel/Run.h>

#include <QDialog>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class BookletView;
class PrintDialogs;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class SheetView;
class ThumbnailLoader;

/// The name of job's file beside file: file itself for a booklet printed as one job, else the
/// job's word before the extension ("冊子.pdf" → "冊子-表.pdf").
QString jobFileName(const QString& file, const PrintJob& job);

/// Opens the dialog over window for booklet; it deletes itself when closed.
void openPrintPreparation(QWidget& window, Booklet booklet, PrintDialogs& dialogs);

/// A modal dialog over a window's booklet: settings remembered for the session, every sheet
/// side as it will be printed, printing through CUPS, and the PDF, test print and image
/// outputs, all made off the user-interface thread. Closing it cancels whatever it still has
/// under way, a print job in CUPS included.
class PrintPreparationDialog : public QDialog {
    Q_OBJECT

public:
    PrintPreparationDialog(Booklet booklet, PrintDialogs& dialogs, const QString& styleSheet,
                           QWidget* parent = nullptr);
    ~PrintPreparationDialog() override;

    /// The plans the present choices make; empty while they make none.
    const std::vector<PrintJob>& jobs() const { return jobs_; }
    SheetView& sheetView() { return *sheetView_; }
    BookletView& bookletView() { return *bookletView_; }
    ThumbnailLoader& thumbnails() { return *thumbnails_; }
    /// Whether an output is being written or printed.
    bool writing() const { return worker_.joinable() || printerRun_.has_value(); }

    /// Closes the dialog, cancelling the thumbnails and the output under way.
    void done(int result) override;

signals:
    /// An output or a print has ended, as end says.
    void outputEnded(vornel::RunEnd end);

private:
    /// What runs on the user-interface thread once a work has ended.
    using Ending = std::function<void()>;
    /// A work off the user-interface thread that reports its progress and heeds the cancel.
    using Work = std::function<Ending(const vornel::ProgressFn&, const std::atomic<bool>*)>;
    using Output =
        std::function<vornel::RunOutcome(const vornel::ProgressFn&, const std::atomic<bool>*)>;

    /// A print under way: its printer, its jobs in printing order and the next one to send.
    struct PrinterRun {
        vornel::Printer printer;
        std::vector<PrinterJob> jobs;
        std::size_t next = 0;
        std::vector<int> jobIds;
        std::optional<vornel::JobState> state;
    };

    void buildControls(QWidget* settings);
    void buildBookControls(QFormLayout& form);
    void buildOutputs(QWidget* outputs);
    void showNumberOrder();
    void showChoices();
    void readChoices();
    void refresh();
    void showPageSizes();
    void showReading();
    void proposePadding();
    void exportPdf();
    void exportTestPrint();
    void exportImages();
    void writePdfs(bool testPrint);
    void askPrinters();
    void choosePrinter(const std::vector<vornel::Printer>& printers);
    void cannotPrint(const QString& why);
    void print(const vornel::Printer& printer, const PrintRequest& request);
    bool paperAccepted(const vornel::Printer& printer, const PrinterJob& job);
    void sendJob();
    void showJobState(const vornel::JobStatus& status);
    void jobEnded(const vornel::PrintOutcome& outcome);
    void abandonPrinting();
    void endPrinting(const vornel::RunOutcome& outcome);
    void startOutput(Output output, std::size_t total);
    void start(Work work, std::size_t total, const QString& status);
    void showProgress(std::size_t written, std::size_t total);
    void finish(vornel::RunOutcome outcome);
    void cancelOutput();
    void stopWorker();
    void joinWorker();
    void showWriting();
    void report(const vornel::RunOutcome& outcome);
    template <typename Handler> void guarded(Handler handler);
    void showUnexpectedError();
    void failUnexpectedly();

    Booklet booklet_;
    PrintDialogs& dialogs_;
    std::vector<PrintJob> jobs_;
    ThumbnailLoader* thumbnails_;
    QTabWidget* views_ = nullptr;
    SheetView* sheetView_ = nullptr;
    BookletView* bookletView_ = nullptr;
    QLabel* bookletNote_ = nullptr;
    QComboBox* padding_ = nullptr;
    QComboBox* paper_ = nullptr;
    QCheckBox* fitPaper_ = nullptr;
    QLabel* sizeNote_ = nullptr;
    /// The split pages the size note was made for.
    std::optional<std::vector<std::size_t>> surveyedSplit_;
    QCheckBox* uniformPages_ = nullptr;
    QSpinBox* dpi_ = nullptr;
    QComboBox* feed_ = nullptr;
    QCheckBox* reverseBacks_ = nullptr;
    QSpinBox* signatures_ = nullptr;
    QDoubleSpinBox* sheetThickness_ = nullptr;
    QCheckBox* splitWide_ = nullptr;
    QLabel* orderNote_ = nullptr;
    QLabel* fitNote_ = nullptr;
    QPushButton* fitButton_ = nullptr;
    QPushButton* printButton_ = nullptr;
    QPushButton* pdfButton_ = nullptr;
    QPushButton* testPrintButton_ = nullptr;
    QPushButton* imagesButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QLabel* status_ = nullptr;
    QString doneText_;
    std::optional<PrinterRun> printerRun_;
    std::atomic<bool> cancel_{false};
    std::thread worker_;
};
