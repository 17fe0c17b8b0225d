/*
 * Lets the user set how a booklet is printed, shows the resulting sheets and bound book, and makes
 * PDFs, images or printer jobs from the same plans. A changed control goes through readChoices
 * into sessionChoices() and on to refresh, which rebuilds jobs_ and the views drawn from it. Slow
 * work runs on one worker thread at a time, begun by start; it touches no widget but returns an
 * Ending, which the GUI thread calls after joining the worker. Both threads share cancel_, and
 * printerRun_ carries a print run from one job to the next.
 */
#include "PrintPreparationDialog.h"

#include "BookletView.h"
#include "PrintDialogs.h"
#include "SheetView.h"
#include "Thumbnails.h"

#include <JapaneseText.h>
#include <vornel/PageWidths.h>
#include <vornel/Pages.h>
#include <vornel/Pdf.h>
#include <vornel/Run.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

const QString kTitle = QStringLiteral("印刷の準備");
// The spin box clamps to this, so a session value of 24 would show as 20, and the next readChoices
// would store 20.
constexpr int kMostSheetsPerSignature = 20;

QString bindingText(vornel::Binding binding)
{
    // With no default case, compilers can warn when a binding is added without a text here. A
    // value outside the four cases falls through to the empty text.
    switch (binding) {
    case vornel::Binding::Saddle:
        return QStringLiteral("中綴じ");
    case vornel::Binding::Side:
        return QStringLiteral("平綴じ");
    case vornel::Binding::Pouch:
        return QStringLiteral("袋綴じ");
    case vornel::Binding::FourPanel:
        return QStringLiteral("四コマ配置");
    }
    return {};
}

QString directionText(vornel::Direction direction)
{
    return direction == vornel::Direction::Right ? QStringLiteral("右綴じ")
                                                 : QStringLiteral("左綴じ");
}

/// The thumbnails' box in device pixels, so that a screen of high density draws them sharp.
QSize thumbnailPixels()
{
    return SheetView::thumbnailBox() * qApp->devicePixelRatio();
}

std::filesystem::path pathOf(const QString& file)
{
    // encodeName gives the bytes Qt itself would open the file by, so the path names the same file
    // the user picked.
    return QFile::encodeName(file).toStdString();
}

/// view in a scroll area that gives it its width and scrolls its height.
QScrollArea* scrolled(QWidget* view)
{
    auto* scroll = new QScrollArea;
    // The scroll area takes ownership of view.
    scroll->setWidget(view);
    scroll->setWidgetResizable(true);
    return scroll;
}

/// An end of printing that CUPS did not report.
vornel::RunOutcome ended(vornel::RunEnd end, std::optional<vornel::Error> failure = {})
{
    vornel::RunOutcome outcome;
    outcome.end = end;
    outcome.failure = std::move(failure);
    return outcome;
}

/// A label whose mnemonic moves the focus to buddy.
QLabel* buddyLabel(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

/// Which pages of plan are not of the booklet's usual size, the first three named; empty when
/// none. A two-page picture the plan splits counts as its two halves.
QString pageSizeNote(const vornel::Plan& plan)
{
    const vornel::PageSizeSurvey survey = vornel::surveyPageSizes(plan);
    if (survey.differing.empty())
        return {};
    // The entries of differing are indices into plan.pages. With five of them, three are named and
    // the tail reads ほか2ページ; with three or fewer there is no tail.
    constexpr std::size_t kNamed = 3;
    QStringList names;
    for (std::size_t i = 0; i < std::min(kNamed, survey.differing.size()); ++i)
        names << QFile::decodeName(plan.pages[survey.differing[i]].c_str());
    QString named = names.join(QStringLiteral("、"));
    if (survey.differing.size() > kNamed)
        named += QStringLiteral(" ほか%1ページ").arg(survey.differing.size() - kNamed);
    // The names go in with the last arg call. Each call fills the lowest place marker in the text
    // so far, so a file name containing %1, put in earlier, would swallow one of the numbers.
    return QStringLiteral("%1ページが通常のページ（%2×%3）と大きさが違います: %4。見開きの左右の"
                          "大きさがそろいません。")
        .arg(survey.differing.size())
        .arg(survey.usualWidth)
        .arg(survey.usualHeight)
        .arg(named);
}

} // namespace

// Gives each job of a booklet its own file beside the chosen one. With the job suffix "a",
// book.v2.pdf becomes book.v2-a.pdf, since only the last extension is split off, and a name
// without an extension becomes book-a with no trailing dot. A job without a suffix keeps the
// chosen name.
QString jobFileName(const QString& file, const PrintJob& job)
{
    if (job.suffix.empty())
        return file;
    const QFileInfo info(file);
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    return info.dir().filePath(info.completeBaseName() + "-" + QString::fromStdString(job.suffix) +
                               suffix);
}

// Returns as soon as the dialog is shown. The dialog deletes itself when closed and keeps a
// reference to dialogs, which therefore has to outlive it.
void openPrintPreparation(QWidget& window, Booklet booklet, PrintDialogs& dialogs)
{
    auto* dialog =
        new PrintPreparationDialog(std::move(booklet), dialogs, window.styleSheet(), &window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// thumbnails_ is built from booklet_, not from the parameter, which has been moved from by then.
// The page widths must be filled in before buildControls, which already counts the wide pages for
// its label.
PrintPreparationDialog::PrintPreparationDialog(Booklet booklet, PrintDialogs& dialogs,
                                               const QString& styleSheet, QWidget* parent)
    : QDialog(parent), booklet_(std::move(booklet)), dialogs_(dialogs),
      thumbnails_(new ThumbnailLoader(booklet_.source, booklet_.pages, thumbnailPixels(), this))
{
    // Only the headers are read, as the page-size survey below reads them.
    if (booklet_.pageWidths.empty())
        booklet_.pageWidths = vornel::readPageWidths(booklet_.source, booklet_.pages);
    setWindowTitle(kTitle);
    setModal(true);
    setStyleSheet(styleSheet);
    auto* layout = new QHBoxLayout(this);
    auto* side = new QWidget;
    buildControls(side);
    layout->addWidget(side);
    auto* right = new QWidget;
    buildOutputs(right);
    layout->addWidget(right, 1);
    showNumberOrder();
    // The controls are filled before their signals are connected below. Otherwise the first one
    // set would run readChoices, which stores every control and would overwrite the session's
    // choices with those not yet filled. With no signal connected, refresh has to be called by
    // hand.
    showChoices();
    refresh();
    connect(padding_, &QComboBox::currentIndexChanged, this, &PrintPreparationDialog::readChoices);
    connect(paper_, &QComboBox::currentIndexChanged, this, &PrintPreparationDialog::readChoices);
    connect(fitPaper_, &QCheckBox::toggled, this, &PrintPreparationDialog::readChoices);
    connect(uniformPages_, &QCheckBox::toggled, this, &PrintPreparationDialog::readChoices);
    connect(dpi_, &QSpinBox::valueChanged, this, &PrintPreparationDialog::readChoices);
    connect(feed_, &QComboBox::currentIndexChanged, this, &PrintPreparationDialog::readChoices);
    connect(reverseBacks_, &QCheckBox::toggled, this, &PrintPreparationDialog::readChoices);
    connect(signatures_, &QSpinBox::valueChanged, this, &PrintPreparationDialog::readChoices);
    connect(sheetThickness_, &QDoubleSpinBox::valueChanged, this,
            &PrintPreparationDialog::readChoices);
    connect(splitWide_, &QCheckBox::toggled, this, &PrintPreparationDialog::readChoices);
    resize(720, 560);
}

// Covers a dialog destroyed without done, for instance along with its parent window. The worker
// uses this and cancel_, so it must have ended before the members go, and destroying a std::thread
// that is still joinable would terminate the program.
PrintPreparationDialog::~PrintPreparationDialog()
{
    stopWorker();
    thumbnails_->stop();
}

// Accepting, rejecting and closing a QDialog all end here, so an output still under way is
// cancelled and waited for before the dialog hides. After a second call or with no worker,
// stopWorker has nothing to join.
void PrintPreparationDialog::done(int result)
{
    stopWorker();
    thumbnails_->stop();
    QDialog::done(result);
}

void PrintPreparationDialog::buildControls(QWidget* settings)
{
    auto* form = new QFormLayout(settings);
    form->addRow(QStringLiteral("綴じ種別"), new QLabel(bindingText(booklet_.binding)));
    form->addRow(QStringLiteral("綴じ方向"), new QLabel(directionText(booklet_.direction)));

    padding_ = new QComboBox;
    padding_->setObjectName(QStringLiteral("padding"));
    // The item index is cast to vornel::Padding and back, so the items must keep the order of its
    // enumerators.
    padding_->addItems(
        {QStringLiteral("なし"), QStringLiteral("最後に白紙"), QStringLiteral("裏表紙の前に白紙")});
    form->addRow(buddyLabel(QStringLiteral("白紙の追加(&B)"), padding_), padding_);

    paper_ = new QComboBox;
    paper_->setObjectName(QStringLiteral("paper"));
    // Item 0 stands for no paper, which shifts the papers by one: kPapers[2] is item 3.
    // showChoices adds the one and readChoices takes it off.
    paper_->addItem(QStringLiteral("用紙に合わせない"));
    for (const vornel::NamedPaper& paper : vornel::kPapers)
        paper_->addItem(QString::fromUtf8(paper.name.data(), qsizetype(paper.name.size())));
    form->addRow(buddyLabel(QStringLiteral("用紙(&P)"), paper_), paper_);

    fitPaper_ = new QCheckBox(QStringLiteral("用紙に合わせて拡大(&E)"));
    fitPaper_->setObjectName(QStringLiteral("fitPaper"));
    form->addRow(QString(), fitPaper_);

    dpi_ = new QSpinBox;
    dpi_->setObjectName(QStringLiteral("dpi"));
    dpi_->setRange(vornel::kMinPdfDpi, vornel::kMaxPdfDpi);
    dpi_->setSuffix(QStringLiteral(" dpi"));
    form->addRow(buddyLabel(QStringLiteral("解像度(&R)"), dpi_), dpi_);

    feed_ = new QComboBox;
    feed_->setObjectName(QStringLiteral("feed"));
    // The order is that of Feed, since the index is cast to it: 0 is LongEdge, 1 ShortEdge, 2
    // OneSideAtATime.
    feed_->addItems({QStringLiteral("長辺で綴じる"), QStringLiteral("短辺で綴じる"),
                     QStringLiteral("片面ずつ")});
    form->addRow(buddyLabel(QStringLiteral("両面印刷(&D)"), feed_), feed_);

    reverseBacks_ = new QCheckBox(QStringLiteral("裏面を逆順に(&V)"));
    reverseBacks_->setObjectName(QStringLiteral("reverseBacks"));
    form->addRow(QString(), reverseBacks_);
    buildBookControls(*form);
}

void PrintPreparationDialog::buildBookControls(QFormLayout& form)
{
    // Signatures and creep fold sheets into one another: saddle stitch alone has them.
    const bool folded = booklet_.binding == vornel::Binding::Saddle;
    signatures_ = new QSpinBox;
    signatures_->setObjectName(QStringLiteral("signatures"));
    signatures_->setRange(0, kMostSheetsPerSignature);
    // Qt shows this text in place of the minimum, so 0 reads as one signature of all the sheets
    // rather than as no sheets.
    signatures_->setSpecialValueText(QStringLiteral("1 折丁（すべての用紙）"));
    signatures_->setSuffix(QStringLiteral(" 枚ずつ"));
    signatures_->setEnabled(folded);
    form.addRow(buddyLabel(QStringLiteral("折丁(&G)"), signatures_), signatures_);

    sheetThickness_ = new QDoubleSpinBox;
    sheetThickness_->setObjectName(QStringLiteral("sheetThickness"));
    sheetThickness_->setRange(0, 1);
    sheetThickness_->setDecimals(2);
    sheetThickness_->setSingleStep(0.01);
    sheetThickness_->setSuffix(QStringLiteral(" mm"));
    sheetThickness_->setEnabled(folded);
    auto* thicknessRow = new QHBoxLayout;
    thicknessRow->addWidget(sheetThickness_);
    thicknessRow->addWidget(new QLabel(QStringLiteral("普通紙 約0.1 mm")));
    form.addRow(buddyLabel(QStringLiteral("紙の厚さ(&T)"), sheetThickness_), thicknessRow);

    splitWide_ = new QCheckBox(QStringLiteral("見開きの絵を分割(&W)"));
    splitWide_->setObjectName(QStringLiteral("splitWide"));
    // Counted once, because neither the pages nor their widths change while the dialog is open.
    auto* wideCount = new QLabel(QStringLiteral("横長のページ %1").arg(widePageCount(booklet_)));
    wideCount->setObjectName(QStringLiteral("wideCount"));
    auto* wideRow = new QHBoxLayout;
    wideRow->addWidget(splitWide_);
    wideRow->addWidget(wideCount);
    form.addRow(QString(), wideRow);
}

void PrintPreparationDialog::buildOutputs(QWidget* outputs)
{
    auto* layout = new QVBoxLayout(outputs);
    orderNote_ = new QLabel;
    orderNote_->setObjectName(QStringLiteral("orderNote"));
    orderNote_->setWordWrap(true);
    layout->addWidget(orderNote_);
    sizeNote_ = new QLabel;
    sizeNote_->setObjectName(QStringLiteral("sizeNote"));
    sizeNote_->setWordWrap(true);
    uniformPages_ = new QCheckBox(QStringLiteral("ページの大きさをそろえる(&U)"));
    uniformPages_->setObjectName(QStringLiteral("uniformPages"));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(sizeNote_, 1);
    sizeRow->addWidget(uniformPages_);
    layout->addLayout(sizeRow);
    fitNote_ = new QLabel;
    fitNote_->setObjectName(QStringLiteral("fitNote"));
    fitNote_->setWordWrap(true);
    fitButton_ = new QPushButton(QStringLiteral("裏表紙の前に白紙を入れる(&F)"));
    fitButton_->setObjectName(QStringLiteral("fitButton"));
    auto* fitRow = new QHBoxLayout;
    fitRow->addWidget(fitNote_, 1);
    fitRow->addWidget(fitButton_);
    layout->addLayout(fitRow);
    connect(fitButton_, &QPushButton::clicked, this, &PrintPreparationDialog::proposePadding);

    sheetView_ = new SheetView(*thumbnails_);
    bookletView_ = new BookletView(*thumbnails_);
    bookletNote_ = new QLabel;
    bookletNote_->setObjectName(QStringLiteral("bookletNote"));
    bookletNote_->setWordWrap(true);
    auto* booklet = new QWidget;
    auto* bookletLayout = new QVBoxLayout(booklet);
    bookletLayout->setContentsMargins(0, 0, 0, 0);
    bookletLayout->addWidget(bookletNote_);
    bookletLayout->addWidget(scrolled(bookletView_), 1);
    views_ = new QTabWidget;
    views_->setObjectName(QStringLiteral("views"));
    views_->addTab(scrolled(sheetView_), QStringLiteral("印刷する面(&S)"));
    views_->addTab(booklet, QStringLiteral("製本した冊子(&K)"));
    layout->addWidget(views_, 1);

    auto* progressRow = new QHBoxLayout;
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    cancelButton_ = new QPushButton(QStringLiteral("中止(&C)"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("status"));
    progressRow->addWidget(progress_, 1);
    progressRow->addWidget(cancelButton_);
    layout->addLayout(progressRow);
    layout->addWidget(status_);
    connect(cancelButton_, &QPushButton::clicked, this, &PrintPreparationDialog::cancelOutput);

    auto* buttons = new QHBoxLayout;
    printButton_ = new QPushButton(QStringLiteral("印刷…"));
    pdfButton_ = new QPushButton(QStringLiteral("PDFを書き出す…"));
    testPrintButton_ = new QPushButton(QStringLiteral("テスト印刷…"));
    imagesButton_ = new QPushButton(QStringLiteral("画像で書き出す"));
    auto* close = new QPushButton(QStringLiteral("閉じる"));
    printButton_->setObjectName(QStringLiteral("printButton"));
    pdfButton_->setObjectName(QStringLiteral("pdfButton"));
    testPrintButton_->setObjectName(QStringLiteral("testPrintButton"));
    imagesButton_->setObjectName(QStringLiteral("imagesButton"));
    for (QPushButton* button : {printButton_, pdfButton_, testPrintButton_, imagesButton_, close}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter typed in a
        // spin box could set off one of these.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // guarded covers just the launching of the query. What follows the answer runs later from the
    // event loop, and choosePrinter catches its own errors.
    connect(printButton_, &QPushButton::clicked, this,
            [this] { guarded([this] { askPrinters(); }); });
    connect(pdfButton_, &QPushButton::clicked, this, &PrintPreparationDialog::exportPdf);
    connect(testPrintButton_, &QPushButton::clicked, this,
            &PrintPreparationDialog::exportTestPrint);
    connect(imagesButton_, &QPushButton::clicked, this, &PrintPreparationDialog::exportImages);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void PrintPreparationDialog::showNumberOrder()
{
    // The booklet's pages stay as they are, so the constructor's one call is enough.
    const auto pair = vornel::firstNumberMisorder(booklet_.pages);
    if (pair)
        orderNote_->setText(
            QStringLiteral("「%1」が「%2」より前に並んでいます。ファイル名の数字は一文字ずつ比べて"
                           "並ぶので、番号の桁数をそろえてください（例: 01.png 〜 10.png）。")
                .arg(ja::displayName(pair->first), ja::displayName(pair->second)));
    orderNote_->setVisible(pair.has_value());
}

// Sets the controls from the session's choices, the reverse of readChoices; a setting added to one
// needs its counterpart in the other. It has to run before the change signals are connected.
void PrintPreparationDialog::showChoices()
{
    const PrintChoices& choices = sessionChoices();
    padding_->setCurrentIndex(static_cast<int>(choices.padding));
    paper_->setCurrentIndex(choices.paper ? static_cast<int>(*choices.paper) + 1 : 0);
    fitPaper_->setChecked(choices.fitPaper);
    uniformPages_->setChecked(choices.uniformPages);
    dpi_->setValue(choices.dpi);
    feed_->setCurrentIndex(static_cast<int>(choices.feed));
    reverseBacks_->setChecked(choices.reverseBacks);
    signatures_->setValue(static_cast<int>(choices.sheetsPerSignature));
    sheetThickness_->setValue(choices.sheetThickness);
    splitWide_->setChecked(choices.splitWidePages);
}

// Every control's change signal leads here, and all of them are read again whichever one changed.
// That keeps the session's choices equal to the controls, provided showChoices has filled them
// first.
void PrintPreparationDialog::readChoices()
{
    PrintChoices& choices = sessionChoices();
    choices.padding = static_cast<vornel::Padding>(padding_->currentIndex());
    choices.paper = paper_->currentIndex() > 0
                        ? std::optional<std::size_t>(paper_->currentIndex() - 1)
                        : std::nullopt;
    choices.fitPaper = fitPaper_->isChecked();
    choices.uniformPages = uniformPages_->isChecked();
    choices.dpi = dpi_->value();
    choices.feed = static_cast<Feed>(feed_->currentIndex());
    choices.reverseBacks = reverseBacks_->isChecked();
    choices.sheetsPerSignature = static_cast<std::size_t>(signatures_->value());
    choices.sheetThickness = sheetThickness_->value();
    choices.splitWidePages = splitWide_->isChecked();
    refresh();
}

// Rebuilds whatever depends on the choices. jobs_ comes first, because the notes, both views and
// the buttons are drawn from it; an empty jobs_ leaves the views empty and the output buttons
// disabled.
void PrintPreparationDialog::refresh()
{
    const PrintChoices& choices = sessionChoices();
    const bool unfit = needsPadding(booklet_, choices);
    fitButton_->setVisible(unfit);
    // Cleared up front, so that neither a page count that does not fit nor an error from printJobs
    // leaves the jobs of earlier choices to be printed.
    jobs_.clear();
    if (unfit) {
        fitNote_->setText(QStringLiteral("%1ページは%2の用紙に収まりません。白紙を足してください。")
                              .arg(unpaddedPageCount(booklet_, choices))
                              .arg(bindingText(booklet_.binding)));
    } else {
        fitNote_->clear();
        // fitNote_ serves both cases, but the button that adds blanks shows just for a page count
        // needing padding, since a blank would not cure other errors.
        try {
            jobs_ = printJobs(booklet_, choices);
        } catch (const vornel::Error& error) {
            fitNote_->setText(ja::errorText(error));
        }
    }
    std::vector<vornel::Plan> plans;
    for (const PrintJob& job : jobs_)
        plans.push_back(job.plan);
    showPageSizes();
    sheetView_->setCells(sheetCells(plans), booklet_.gutter);
    showReading();
    showWriting();
}

void PrintPreparationDialog::showPageSizes()
{
    // The jobs' plan knows which pictures are split; without jobs the pages are taken whole.
    // The note reads every page's header, so it is made again only when the split pages change.
    vornel::Plan pages;
    pages.source = booklet_.source;
    pages.pages = booklet_.pages;
    const vornel::Plan& surveyed = jobs_.empty() ? pages : jobs_.front().plan;
    // surveyedSplit_ holds no value until the first call, so that call surveys the pages even when
    // the list of split pages is empty. The pages themselves do not change, which makes split
    // enough to compare.
    if (surveyedSplit_ && *surveyedSplit_ == surveyed.split)
        return;
    surveyedSplit_ = surveyed.split;
    sizeNote_->setText(pageSizeNote(surveyed));
    const bool differ = !sizeNote_->text().isEmpty();
    sizeNote_->setVisible(differ);
    uniformPages_->setVisible(differ);
}

void PrintPreparationDialog::showReading()
{
    std::vector<vornel::proof::SeenPage> pages;
    bookletNote_->clear();
    if (!jobs_.empty()) {
        // A reading that fails costs the preview alone: the note says so and the view is emptied,
        // while jobs_ stays and the outputs remain available.
        try {
            BookletReading reading = readBooklet(jobs_, booklet_, sessionChoices());
            pages = std::move(reading.pages);
            if (!reading.misprints.empty())
                bookletNote_->setText(QStringLiteral("%1面が予定と違う用紙に印刷されます。")
                                          .arg(reading.misprints.size()));
        } catch (const std::exception&) {
            bookletNote_->setText(QStringLiteral("この設定では冊子になりません。"));
        }
    }
    bookletNote_->setVisible(!bookletNote_->text().isEmpty());
    bookletView_->setReading(std::move(pages), booklet_.direction);
}

void PrintPreparationDialog::proposePadding()
{
    // Going through the combo box makes the padding take the same path as a user's choice: its
    // change signal runs readChoices, which stores it and refreshes the views.
    padding_->setCurrentIndex(static_cast<int>(proposedPadding()));
}

// Catches what handler throws before it returns. Errors on the worker thread do not pass through
// here; start turns them into an Ending.
template <typename Handler> void PrintPreparationDialog::guarded(Handler handler)
{
    // The one place the dialog's handlers' errors are caught and shown.
    try {
        handler();
    } catch (const vornel::Error& error) {
        dialogs_.message(this, PrintMessageId::Failed, QMessageBox::Critical, kTitle,
                         ja::errorText(error), QMessageBox::Ok);
    } catch (const std::exception&) {
        showUnexpectedError();
    }
}

void PrintPreparationDialog::showUnexpectedError()
{
    dialogs_.message(this, PrintMessageId::UncaughtError, QMessageBox::Critical, kTitle,
                     QStringLiteral("予期しないエラーが起きました。"), QMessageBox::Ok);
}

// Ends an output that broke off with an exception other than the expected ones. The run is dropped
// and the controls restored before the message, because a message box runs its own event loop and
// the dialog is seen behind it. outputEnded comes last, once the user has answered.
void PrintPreparationDialog::failUnexpectedly()
{
    printerRun_.reset();
    showWriting();
    status_->clear();
    showUnexpectedError();
    emit outputEnded(vornel::RunEnd::Failed);
}

void PrintPreparationDialog::exportPdf()
{
    guarded([this] { writePdfs(false); });
}

void PrintPreparationDialog::exportTestPrint()
{
    guarded([this] { writePdfs(true); });
}

// Asks for one file name and writes one PDF a job, so fronts and backs get separate files. The
// plans and settings are copied into runs, which leaves the worker independent of jobs_.
void PrintPreparationDialog::writePdfs(bool testPrint)
{
    const QString caption =
        testPrint ? QStringLiteral("テスト印刷の保存先") : QStringLiteral("PDFの保存先");
    const QString startFile = QString::fromStdString(
        (booklet_.destination / (testPrint ? "test-print.pdf" : "booklet.pdf")).string());
    const QString file =
        dialogs_.saveFileName(this, caption, startFile, QStringLiteral("PDF (*.pdf)"));
    if (file.isEmpty())
        return;
    const PrintChoices& choices = sessionChoices();
    std::vector<std::pair<vornel::Plan, vornel::PdfSettings>> runs;
    std::size_t total = 0;
    for (const PrintJob& job : jobs_) {
        vornel::PdfSettings settings;
        // Assigns just the page settings that PdfSettings inherits; its own members, such as file,
        // are left alone and set separately.
        static_cast<vornel::PdfPageSettings&>(settings) =
            pageSettings(booklet_, choices, testPrint);
        settings.file = pathOf(jobFileName(file, job));
        // All jobs are checked before the first is written, so a refusal of the backs does not
        // leave a file of fronts behind.
        if (auto refused = vornel::pdfRefusal(job.plan, settings))
            return report(*refused);
        total += job.plan.spreads.size();
        runs.emplace_back(job.plan, std::move(settings));
    }
    // Set before the start, because report shows it when the run finishes.
    doneText_ = QStringLiteral("書き出しました: %1").arg(file);
    startOutput(
        [runs](const vornel::ProgressFn& progress, const std::atomic<bool>* cancel) {
            vornel::RunOutcome outcome;
            std::size_t before = 0;
            for (const auto& [plan, settings] : runs) {
                // Makes one bar run across all files. With 8 spreads of fronts and 8 of backs, the
                // third back reports 8 + 3 = 11 of 16. The second argument is 0 because the
                // function made in start ignores it and uses its own total.
                const auto offset = [&progress, before](std::size_t written, std::size_t) {
                    progress(before + written, 0);
                };
                outcome = vornel::writePdf(plan, settings, offset, cancel);
                // A cancelled or failed file ends the whole run, and its outcome is the one
                // reported.
                if (outcome.end != vornel::RunEnd::Finished)
                    return outcome;
                before += plan.spreads.size();
            }
            return outcome;
        },
        total);
}

void PrintPreparationDialog::exportImages()
{
    // Works as writePdfs does, refusing before anything is written and counting across jobs. Here
    // one settings object serves every job, since the spreads all go to the booklet's destination.
    guarded([this] {
        vornel::RunSettings settings;
        settings.destination = booklet_.destination;
        settings.gutter = booklet_.gutter;
        settings.format = booklet_.format;
        settings.uniformPages = sessionChoices().uniformPages;
        std::vector<vornel::Plan> plans;
        std::size_t total = 0;
        for (const PrintJob& job : jobs_) {
            if (auto refused = vornel::refusal(job.plan, settings))
                return report(*refused);
            total += job.plan.spreads.size();
            plans.push_back(job.plan);
        }
        doneText_ = QStringLiteral("書き出しました: %1")
                        .arg(ja::displayName(booklet_.destination.string()));
        startOutput(
            [plans, settings](const vornel::ProgressFn& progress, const std::atomic<bool>* cancel) {
                vornel::RunOutcome outcome;
                std::size_t before = 0;
                for (const vornel::Plan& plan : plans) {
                    const auto offset = [&progress, before](std::size_t written, std::size_t) {
                        progress(before + written, 0);
                    };
                    outcome = vornel::runPlan(plan, settings, offset, cancel);
                    if (outcome.end != vornel::RunEnd::Finished)
                        return outcome;
                    before += plan.spreads.size();
                }
                return outcome;
            },
            total);
    });
}

// First step of printing: the printers are fetched on the worker, and the Ending opens the choice
// or the warning on the GUI thread.
void PrintPreparationDialog::askPrinters()
{
    // CUPS may be slow to answer, or never answer: the dialog goes on without waiting for it.
    start(
        [this](const vornel::ProgressFn&, const std::atomic<bool>* cancel) -> Ending {
            try {
                return [this, printers = vornel::printers(cancel)] { choosePrinter(printers); };
            } catch (const vornel::Error& error) {
                // An expected error becomes a warning that suggests a PDF instead. Other
                // exceptions reach the catch in start and end in failUnexpectedly.
                return [this, why = ja::errorText(error)] { cannotPrint(why); };
            }
        },
        0, QStringLiteral("CUPSにプリンターを問い合わせています…"));
}

void PrintPreparationDialog::choosePrinter(const std::vector<vornel::Printer>& printers)
{
    // The user may have cancelled, or closed the dialog, after the query was answered but before
    // this queued call ran.
    if (cancel_)
        return endPrinting(ended(vornel::RunEnd::Cancelled));
    // PrintOffer promises at least one printer, so an empty list has to be dealt with before the
    // offer is made.
    if (printers.empty())
        return cannotPrint(QStringLiteral("CUPSのサーバー（%1）にプリンターがありません。")
                               .arg(ja::displayName(vornel::printServer())));
    PrintChoices& choices = sessionChoices();
    const PrintOffer offer{printers, vornel::printedOnBothSides(booklet_.binding), choices.printer,
                           choices.copies};
    const std::optional<PrintRequest> request = dialogs_.choosePrint(this, offer);
    if (!request)
        return abandonPrinting();
    // Stored once the user has accepted, so cancelling keeps the printer and copies of the time
    // before. The next offer starts from these.
    choices.printer = request->printer;
    choices.copies = request->copies;
    const auto chosen =
        std::find_if(printers.begin(), printers.end(), [&](const vornel::Printer& printer) {
            return printer.name == request->printer;
        });
    if (chosen == printers.end())
        return abandonPrinting();
    // This runs from a queued call, outside guarded, so exceptions must not get past it. Both
    // handlers drop the print run and emit outputEnded, as a normal end does.
    try {
        print(*chosen, *request);
    } catch (const vornel::Error& error) {
        endPrinting(ended(vornel::RunEnd::Failed, error));
    } catch (const std::exception&) {
        failUnexpectedly();
    }
}

void PrintPreparationDialog::cannotPrint(const QString& why)
{
    // An error that arrives after a cancel is reported as the cancel, without the warning.
    if (cancel_)
        return endPrinting(ended(vornel::RunEnd::Cancelled));
    showWriting();
    status_->clear();
    dialogs_.message(this, PrintMessageId::CannotPrint, QMessageBox::Warning, kTitle,
                     why +
                         QStringLiteral("\nPDFを書き出して、ほかの方法で印刷することはできます。"),
                     QMessageBox::Ok);
    emit outputEnded(vornel::RunEnd::Failed);
}

// Setting feed_ runs readChoices and refresh before returning, so jobs_ below already follows the
// request: choosing one side at a time turns one job into fronts and backs. A booklet printed on
// one side skips this, because its request says OneSideAtATime whatever the user had set.
void PrintPreparationDialog::print(const vornel::Printer& printer, const PrintRequest& request)
{
    // The sheets shown, the booklet read and a PDF written from here on are those printed.
    if (vornel::printedOnBothSides(booklet_.binding))
        feed_->setCurrentIndex(static_cast<int>(request.feed));
    if (jobs_.empty())
        return abandonPrinting();
    std::vector<PrinterJob> jobs = printerJobs(jobs_, booklet_, sessionChoices(), request);
    // Every job is checked before the first is sent, so the fronts are not printed for backs that
    // would be refused.
    for (const PrinterJob& job : jobs)
        if (auto refused = vornel::printRefusal(job.plan, job.settings))
            return endPrinting(*refused);
    if (!paperAccepted(printer, jobs.front()))
        return abandonPrinting();
    // Created after the last check. A refusal above therefore reaches endPrinting with no run, and
    // is reported without any printer job or state.
    printerRun_.emplace();
    printerRun_->printer = printer;
    printerRun_->jobs = std::move(jobs);
    sendJob();
}

// Asks the user just when the printer's list leaves the paper out; any other result of
// paperListing passes without a question.
bool PrintPreparationDialog::paperAccepted(const vornel::Printer& printer, const PrinterJob& job)
{
    const std::string media = vornel::mediaName(vornel::jobPaper(job.plan, job.settings));
    if (vornel::paperListing(printer, media) != vornel::PaperListing::NotListed)
        return true;
    const QString text =
        QStringLiteral("プリンター「%1」は、この用紙（%2）を扱える用紙に挙げていません。\n"
                       "このまま印刷すると、縮小されたり別の用紙に印刷されたりすることがあります。"
                       "印刷しますか？")
            .arg(QString::fromStdString(printer.name), mediaText(media));
    return dialogs_.message(this, PrintMessageId::PaperNotListed, QMessageBox::Warning, kTitle,
                            text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Sends the job at next and returns at once; jobEnded takes over when the worker is done. The
// worker gets its own copy of the job, so resetting printerRun_ does not pull it away.
void PrintPreparationDialog::sendJob()
{
    const PrinterJob& job = printerRun_->jobs.at(printerRun_->next);
    // Otherwise a state left by the fronts could be reported as that of the backs.
    printerRun_->state.reset();
    // Called on the worker thread, so the status is queued to the GUI thread. Qt delivers queued
    // calls to one object in the order they were posted, so a job's states arrive before its
    // Ending.
    const auto jobState = [this](const vornel::JobStatus& status) {
        QMetaObject::invokeMethod(
            this, [this, status] { showJobState(status); }, Qt::QueuedConnection);
    };
    start(
        [this, job, jobState](const vornel::ProgressFn& progress,
                              const std::atomic<bool>* cancel) -> Ending {
            vornel::PrintOutcome outcome =
                vornel::printPlan(job.plan, job.settings, progress, cancel, jobState);
            return [this, outcome] { jobEnded(outcome); };
        },
        job.plan.spreads.size(),
        QStringLiteral("「%1」に送っています…")
            .arg(QString::fromStdString(printerRun_->printer.name)));
}

void PrintPreparationDialog::showJobState(const vornel::JobStatus& status)
{
    // A status queued earlier can arrive after the run was dropped, when there is no printer left
    // to name.
    if (!printerRun_)
        return;
    printerRun_->state = status.state;
    QString text = QStringLiteral("「%1」のジョブ %2: %3")
                       .arg(QString::fromStdString(printerRun_->printer.name))
                       .arg(status.job)
                       .arg(jobStateText(status.state));
    if (!status.message.empty())
        text += QStringLiteral("（%1）").arg(QString::fromStdString(status.message));
    status_->setText(text);
}

// Decides what follows a job: the end of the run, or the request to turn the stack and the next
// job.
void PrintPreparationDialog::jobEnded(const vornel::PrintOutcome& outcome)
{
    if (!printerRun_)
        return;
    // A job number of 0 means there is none to list in the closing message.
    if (outcome.job != 0)
        printerRun_->jobIds.push_back(outcome.job);
    // The final state, where the outcome has one, replaces the last one seen on the way.
    if (outcome.jobEnd)
        printerRun_->state = *outcome.jobEnd;
    PrinterRun& run = *printerRun_;
    // next moves on just after a job that finished without a cancel, as the earlier conditions cut
    // the rest short. With two jobs, the fronts take it from 0 to 1 and printing goes on; the
    // backs take it to 2, the number of jobs, and the run ends. A cancel outweighs whatever the
    // outcome says.
    if (outcome.end != vornel::RunEnd::Finished || cancel_ || ++run.next == run.jobs.size())
        return endPrinting(cancel_ ? ended(vornel::RunEnd::Cancelled)
                                   : static_cast<const vornel::RunOutcome&>(outcome));
    const PrinterJob& fronts = run.jobs.at(run.next - 1);
    // The stack the user has to put back: 5 sheets in 3 copies make 15.
    const std::size_t sheets = fronts.plan.spreads.size() * std::size_t(fronts.settings.copies);
    status_->setText(QStringLiteral("表面を印刷しました。用紙を戻してください。"));
    const auto answer = dialogs_.message(this, PrintMessageId::FeedBacks, QMessageBox::Information,
                                         kTitle, stackText(sheets, sessionChoices().reverseBacks),
                                         QMessageBox::Ok | QMessageBox::Cancel);
    // cancel_ is tested again because it may have been set while the message was up. The fronts
    // are on paper by now, but the run still ends as cancelled.
    if (answer != QMessageBox::Ok || cancel_)
        return endPrinting(ended(vornel::RunEnd::Cancelled));
    sendJob();
}

// Ends printing quietly when the user backs out or nothing is left to print: no message, an empty
// status line, and outputEnded with Cancelled.
void PrintPreparationDialog::abandonPrinting()
{
    printerRun_.reset();
    showWriting();
    status_->clear();
    emit outputEnded(vornel::RunEnd::Cancelled);
}

// The common end of printing, whether finished, refused, failed or cancelled. It restores the
// controls, reports, and emits outputEnded last, so that listeners find the dialog idle.
void PrintPreparationDialog::endPrinting(const vornel::RunOutcome& outcome)
{
    // The run is taken out first, so that nothing arriving while a message is up finds it still
    // active. Moving from an optional leaves it holding a value, which is why the reset is needed.
    std::optional<PrinterRun> run = std::move(printerRun_);
    printerRun_.reset();
    showWriting();
    if (run && outcome.end == vornel::RunEnd::Finished) {
        QStringList jobs;
        for (int job : run->jobIds)
            jobs << QString::number(job);
        // Has to be composed before report, which shows doneText_ for a finished run. Without any
        // state from CUPS, the job counts as completed.
        doneText_ =
            QStringLiteral("印刷しました: 「%1」のジョブ %2（%3）")
                .arg(QString::fromStdString(run->printer.name), jobs.join(QStringLiteral("、")),
                     jobStateText(run->state.value_or(vornel::JobState::Completed)));
    }
    report(outcome);
    // Comes after report, which clears the status line on a failure and would wipe this text.
    if (run && run->state && outcome.end == vornel::RunEnd::Failed)
        status_->setText(
            QStringLiteral("「%1」の印刷: %2")
                .arg(QString::fromStdString(run->printer.name), jobStateText(*run->state)));
    emit outputEnded(outcome.end);
}

// Wraps an output that returns a plain outcome into the form start expects, with finish as its
// Ending.
void PrintPreparationDialog::startOutput(Output output, std::size_t total)
{
    start(
        [this, output = std::move(output)](const vornel::ProgressFn& progress,
                                           const std::atomic<bool>* cancel) -> Ending {
            vornel::RunOutcome outcome = output(progress, cancel);
            return [this, outcome] { finish(outcome); };
        },
        total, QStringLiteral("書き出しています…"));
}

// Runs work on the worker thread and its Ending on the GUI thread. The GUI thread goes on handling
// events meanwhile, which keeps the cancel button working.
void PrintPreparationDialog::start(Work work, std::size_t total, const QString& status)
{
    // Assigning to a std::thread that is still joinable would terminate the program. The flag is
    // cleared after the join, because an earlier worker might otherwise miss its cancel.
    stopWorker();
    cancel_ = false;
    // No total shows a bar that only says something is under way.
    progress_->setRange(0, static_cast<int>(total));
    progress_->setValue(0);
    status_->setText(status);
    worker_ = std::thread([this, work = std::move(work), total] {
        // Runs on the worker thread, so it posts the count instead of touching the bar. The total
        // is the one given to start.
        const vornel::ProgressFn progress = [this, total](std::size_t written, std::size_t) {
            QMetaObject::invokeMethod(
                this, [this, written, total] { showProgress(written, total); },
                Qt::QueuedConnection);
        };
        Ending ending;
        // An exception leaving a thread's function would terminate the program, so it is turned
        // into an Ending that shows the error on the GUI thread.
        try {
            ending = work(progress, &cancel_);
        } catch (const std::exception&) {
            ending = [this] { failUnexpectedly(); };
        }
        QMetaObject::invokeMethod(
            this,
            [this, ending] {
                // The join comes first because an Ending may start the next worker, as jobEnded
                // does for the backs. cancel_ is left alone here, so the Ending can still see a
                // cancel.
                joinWorker();
                ending();
            },
            Qt::QueuedConnection);
    });
    showWriting();
}

void PrintPreparationDialog::showProgress(std::size_t written, std::size_t total)
{
    // QProgressBar ignores values beyond its range, so a count of 17 out of 16 is shown as 16.
    // With a total of 0 the value stays 0 and the bar keeps its busy look.
    progress_->setValue(static_cast<int>(std::min(written, total)));
}

void PrintPreparationDialog::finish(vornel::RunOutcome outcome)
{
    showWriting();
    report(outcome);
    emit outputEnded(outcome.end);
}

// Shows how an output ended, but neither restores the controls nor emits outputEnded; callers do
// that. A refusal before the start can thus be shown through it as well.
void PrintPreparationDialog::report(const vornel::RunOutcome& outcome)
{
    switch (outcome.end) {
    case vornel::RunEnd::Finished:
        status_->setText(doneText_);
        return;
    case vornel::RunEnd::Cancelled:
        status_->setText(QStringLiteral("中止しました。"));
        return;
    case vornel::RunEnd::Refused:
    case vornel::RunEnd::Failed:
        status_->clear();
        // Both ends have to carry an error: value() throws on an outcome without a failure.
        dialogs_.message(this,
                         outcome.end == vornel::RunEnd::Refused ? PrintMessageId::Refused
                                                                : PrintMessageId::Failed,
                         QMessageBox::Critical, kTitle, ja::errorText(outcome.failure.value()),
                         QMessageBox::Ok);
        return;
    }
}

// Raises the flag and returns without waiting. The controls come back when the worker has noticed
// it and its Ending has run.
void PrintPreparationDialog::cancelOutput()
{
    cancel_ = true;
}

// Blocks the calling GUI thread until the worker returns, so the wait depends on how soon the work
// looks at cancel_. It cannot deadlock on the worker's calls to the GUI, because those are queued
// and not waited for.
void PrintPreparationDialog::stopWorker()
{
    cancel_ = true;
    joinWorker();
}

void PrintPreparationDialog::joinWorker()
{
    // join throws on a thread that was not started or has been joined already, and both occur
    // here: the first start has no worker, and closing after an output finds it joined.
    if (worker_.joinable())
        worker_.join();
}

// Brings the controls into line with three things: whether an output is under way, the choices,
// and jobs_. It must be called after each change to one of them, as refresh, start and the various
// ends do.
void PrintPreparationDialog::showWriting()
{
    const bool writing = this->writing();
    // The settings stay as the output being written has them until it ends.
    const bool bothSides = vornel::printedOnBothSides(booklet_.binding);
    for (QWidget* setting : {static_cast<QWidget*>(padding_), static_cast<QWidget*>(paper_),
                             static_cast<QWidget*>(dpi_), static_cast<QWidget*>(fitButton_),
                             static_cast<QWidget*>(uniformPages_)})
        setting->setEnabled(!writing);
    // Enlarging to the paper means nothing while each sheet side gets a page of its own size.
    fitPaper_->setEnabled(!writing && sessionChoices().paper.has_value());
    feed_->setEnabled(!writing && bothSides);
    // The order of the backs matters just when they are fed as a separate stack.
    reverseBacks_->setEnabled(!writing && bothSides &&
                              sessionChoices().feed == Feed::OneSideAtATime);
    // Without jobs there is nothing to output, so the four buttons stay disabled until the choices
    // make a plan again.
    const bool ready = !writing && !jobs_.empty();
    printButton_->setEnabled(ready);
    pdfButton_->setEnabled(ready);
    testPrintButton_->setEnabled(ready);
    imagesButton_->setEnabled(ready);
    progress_->setVisible(writing);
    cancelButton_->setVisible(writing);
}
