#pragma once

// The print-preparation dialog: print settings, the sheets as they will be printed, and the
// print-ready outputs.

#include "PrintChoices.h"

#include <vornel/Run.h>

#include <QDialog>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class BookletView;
class PrintDialogs;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class SheetView;
class ThumbnailLoader;

/// The words the test print shows: front, back and blank.
const vornel::TestPrintWords& testPrintWords();

/// The name of job's file beside file: file itself for a booklet printed as one job, else the
/// job's word before the extension ("冊子.pdf" → "冊子-表.pdf").
QString jobFileName(const QString& file, const PrintJob& job);

/// Opens the dialog over window for booklet; it deletes itself when closed.
void openPrintPreparation(QWidget& window, Booklet booklet, PrintDialogs& dialogs);

/// A modal dialog over a window's booklet: settings remembered for the session, every sheet
/// side as it will be printed, and the PDF, test print and image outputs, written off the
/// user-interface thread. Closing it cancels whatever it still has under way.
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
    /// Whether an output is being written.
    bool writing() const { return worker_.joinable(); }

    /// Closes the dialog, cancelling the thumbnails and the output under way.
    void done(int result) override;

signals:
    /// An output has ended, as end says.
    void outputEnded(vornel::RunEnd end);

private:
    using Work =
        std::function<vornel::RunOutcome(const vornel::ProgressFn&, const std::atomic<bool>*)>;

    void buildControls(QWidget* settings);
    void buildOutputs(QWidget* outputs);
    void showNumberOrder();
    void showChoices();
    void readChoices();
    void refresh();
    void showReading();
    void proposePadding();
    void exportPdf();
    void exportTestPrint();
    void exportImages();
    void writePdfs(bool testPrint);
    void start(Work work, std::size_t total);
    void showProgress(std::size_t written, std::size_t total);
    void finish(vornel::RunOutcome outcome);
    void cancelOutput();
    void stopWorker();
    void setWriting(bool writing);
    void report(const vornel::RunOutcome& outcome);
    template <typename Handler> void guarded(Handler handler);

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
    QSpinBox* dpi_ = nullptr;
    QComboBox* feed_ = nullptr;
    QCheckBox* reverseBacks_ = nullptr;
    QLabel* orderNote_ = nullptr;
    QLabel* fitNote_ = nullptr;
    QPushButton* fitButton_ = nullptr;
    QPushButton* pdfButton_ = nullptr;
    QPushButton* testPrintButton_ = nullptr;
    QPushButton* imagesButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QLabel* status_ = nullptr;
    QString doneText_;
    std::atomic<bool> cancel_{false};
    std::thread worker_;
};
