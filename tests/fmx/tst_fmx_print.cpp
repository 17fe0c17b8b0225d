// The print-preparation dialog as the window opens it: by Ctrl+P and by the lists' menu, over
// the window's own settings and pages, never without pages or during a run; and the files it
// writes and the job it prints from there.
#include "FmxTestSupport.h"

#include "BookletView.h"
#include "CupsServer.h"
#include "PdfInfo.h"
#include "PrintChoiceScript.h"
#include "PrintFromWindow.h"
#include "PrintPreparationDialog.h"
#include "SheetView.h"

#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets the signal spies hand a RunEnd back out of the QVariant that holds a signal's argument.
Q_DECLARE_METATYPE(vornel::RunEnd)

class TestPrint : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opens_data();
    void opens();
    void notWithoutPages();
    void notDuringARun();
    void showsTheWindowsBooklet();
    void writesThePdfAndTheTestPrint();
    void writesTheImagesIntoTheDestination();
    void printsThroughCups();

private:
    void listPages(int count);
    PrintPreparationDialog* dialog() const;
    bool menuOffersPrinting(const char* list);
    PrintPreparationDialog* openDialog();

    FormUnderTest t_;
    std::unique_ptr<QTemporaryDir> pages_;
    std::unique_ptr<QTemporaryDir> destination_;
};

// The session's choices live outside the window and would carry over from one test to the next, so
// they are reset before the window opens. Assigning the new folders also deletes those of the
// previous test.
void TestPrint::init()
{
    sessionChoices() = {};
    pages_ = std::make_unique<QTemporaryDir>();
    destination_ = std::make_unique<QTemporaryDir>();
    t_.open();
}

void TestPrint::cleanup()
{
    t_.form.reset();
}

// Gives the window real page images and a destination, each confirmed in its edit. The count check
// makes sure the pages have arrived before a test goes on to print them.
void TestPrint::listPages(int count)
{
    writePages(QDir(pages_->path()), count, 40, 56);
    confirmText(t_.control<QLineEdit>("Edit_I"), pages_->path());
    confirmText(t_.control<QLineEdit>("Edit_O"), destination_->path());
    QCOMPARE(t_.control<QListWidget>("List_B")->count(), count);
}

// The dialog that is open on the window at this moment, or null; the tests use it to check that
// none has opened.
PrintPreparationDialog* TestPrint::dialog() const
{
    return openedDialog(t_.form.get());
}

bool TestPrint::menuOffersPrinting(const char* list)
{
    return pickPrintFromMenu(t_.control<QListWidget>(list), t_.form->listMenu());
}

PrintPreparationDialog* TestPrint::openDialog()
{
    return pressCtrlP(t_.form.get());
}

// An empty way stands for the shortcut; otherwise it is the object name of the list whose menu is
// used.
void TestPrint::opens_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Ctrl+P") << QString();
    QTest::newRow("menu of the page list") << QStringLiteral("List_B");
    QTest::newRow("menu of the name list") << QStringLiteral("List_A");
}

void TestPrint::opens()
{
    QFETCH(QString, way);
    listPages(8);
    if (way.isEmpty())
        pressCtrlP(t_.form.get());
    else
        QVERIFY(menuOffersPrinting(qPrintable(way)));
    PrintPreparationDialog* opened = dialog();
    QVERIFY(opened);
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    QCOMPARE(opened->windowTitle(), QStringLiteral("印刷の準備"));
    QVERIFY(opened->isModal());
    // Being modal is a property of the dialog; this checks that the application really has it as
    // the active one, in front of the window.
    QCOMPARE(QApplication::activeModalWidget(), opened);
    // Styled as the window is: the dark ground of its own style sheet.
    QCOMPARE(opened->styleSheet(), t_.form->styleSheet());
    QTest::keyClick(opened, Qt::Key_Escape);
    // Polls, because the dialog may be gone only after further events have been handled.
    QTRY_VERIFY(!dialog());
}

void TestPrint::notWithoutPages()
{
    QVERIFY(!pressCtrlP(t_.form.get()));
    QVERIFY(!menuOffersPrinting("List_B"));
    // value(0) gives null for an empty menu, so the entry is checked before it is used. Without
    // pages it stays in the menu, but disabled.
    QVERIFY(t_.form->listMenu().actions().value(0));
    QVERIFY(!t_.form->listMenu().actions().value(0)->isEnabled());
    QVERIFY(!dialog());
}

// Tries every way in while a run is going on, including the window's own method, which bypasses
// the shortcut and the menu. None of the steps before the last refusal may wait on events, or the
// run could end under them.
void TestPrint::notDuringARun()
{
    listPages(8);
    QTest::mouseClick(t_.control<QPushButton>("Btn_Opt"), Qt::LeftButton);
    // The run's end reaches the window through its event loop, which nothing here turns.
    QVERIFY(t_.form->isRunning());
    t_.form->openPrintPreparation();
    QVERIFY(!pressCtrlP(t_.form.get()));
    QVERIFY(!menuOffersPrinting("List_A"));
    QVERIFY(!dialog());
    QTRY_VERIFY_WITH_TIMEOUT(!t_.form->isRunning(), 60000);
    // The same window opens the dialog once the run is over, so it was the run that held it back.
    QVERIFY(openDialog());
}

// Changes settings in the window and reads them back from the dialog's plan and its two views.
void TestPrint::showsTheWindowsBooklet()
{
    listPages(6);
    pickItem(t_.control<QComboBox>("ComboBox_Hoko"), 1);
    confirmText(t_.control<QLineEdit>("Edit_Nodo"), QStringLiteral("3"));
    PrintPreparationDialog* opened = openDialog();
    QVERIFY(opened);
    // Six pages do not fill a saddle-stitched booklet: the dialog says so and offers the fit.
    QVERIFY(opened->jobs().empty());
    auto* fit = opened->findChild<QPushButton*>(QStringLiteral("fitButton"));
    QVERIFY(fit->isVisible());
    QTest::mouseClick(fit, Qt::LeftButton);

    const vornel::Plan& plan = opened->jobs().at(0).plan;
    QCOMPARE(plan.direction, vornel::Direction::Left);
    QCOMPARE(plan.source, std::filesystem::path(QFile::encodeName(pages_->path()).toStdString()));
    // Fitting adds two blanks to the six pages; eight pages, two to a side, make four cells. The
    // indexes count from 0, so the first cell has page 6 on the left and page 1 on the right.
    QCOMPARE(opened->sheetView().cells().size(), std::size_t(4));
    QCOMPARE(opened->sheetView().cells()[0].left, std::optional<std::size_t>(5));
    QCOMPARE(opened->sheetView().cells()[0].right, std::optional<std::size_t>(0));
    // The blanks go in before the last page, so page 6 stays on the back of the booklet.
    QCOMPARE(QString::fromStdString(vornel::proof::describe(opened->bookletView().pages())),
             QStringLiteral("1 2 3 4 5 - - 6"));
    // Bound on the left, page 2 lies left of page 3.
    QCOMPARE(opened->bookletView().openings().at(1), (Opening{1, 2}));
    opened->close();
}

// Both buttons write a PDF from the same dialog. Eight pages, two to a side, give four PDF pages,
// and the third paper entry must come out as A4.
void TestPrint::writesThePdfAndTheTestPrint()
{
    listPages(8);
    PrintPreparationDialog* opened = openDialog();
    QVERIFY(opened);
    opened->findChild<QComboBox*>(QStringLiteral("paper"))->setCurrentIndex(2);
    QSignalSpy ended(opened, &PrintPreparationDialog::outputEnded);
    for (const char* button : {"pdfButton", "testPrintButton"}) {
        const QString pdf = destination_->filePath(QStringLiteral("%1.pdf").arg(button));
        // The path with which the file question is answered; each button gets its own, so the
        // second cannot pass on the first one's file.
        t_.dialogs.print.files = {pdf};
        QTest::mouseClick(opened->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
        // Taking the signal out empties the spy, so the next round waits for its own end.
        QCOMPARE(ended.takeFirst().front().value<vornel::RunEnd>(), vornel::RunEnd::Finished);
        QCOMPARE(pdfInfoField(pdf, QStringLiteral("Pages")), QStringLiteral("4"));
        QVERIFY2(pdfInfoField(pdf, QStringLiteral("Page size")).contains(QStringLiteral("(A4)")),
                 qPrintable(pdfInfoField(pdf, QStringLiteral("Page size"))));
    }
    QVERIFY(t_.dialogs.print.contexts.isEmpty());
    opened->close();
}

void TestPrint::writesTheImagesIntoTheDestination()
{
    listPages(4);
    PrintPreparationDialog* opened = openDialog();
    QVERIFY(opened);
    QSignalSpy ended(opened, &PrintPreparationDialog::outputEnded);
    QTest::mouseClick(opened->findChild<QPushButton*>(QStringLiteral("imagesButton")),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
    QCOMPARE(ended.front().front().value<vornel::RunEnd>(), vornel::RunEnd::Finished);
    // The window's names, for the spreads the window would write itself.
    QStringList names;
    for (int i = 0; i < t_.control<QListWidget>("List_A")->count(); ++i)
        names << t_.control<QListWidget>("List_A")->item(i)->text();
    // The comparison depends on the order, so the names are sorted to match the folder's listing.
    // It must be exact: an additional file in the destination fails it as well.
    names.sort();
    QCOMPARE(filesIn(QDir(destination_->path())), names);
    opened->close();
}

void TestPrint::printsThroughCups()
{
    // Without a usable CUPS server the test is skipped with the reason, not failed.
    if (const auto why = cupstest::CupsServer::unavailable())
        QSKIP(why->c_str());
    // Set up before the dialog opens and kept until the test ends, since the recorded jobs are
    // read from it.
    const cupstest::CupsServer server;
    listPages(8);
    pickItem(t_.control<QComboBox>("ComboBox_Hoko"), 1);
    PrintPreparationDialog* opened = openDialog();
    QVERIFY(opened);
    opened->findChild<QComboBox*>(QStringLiteral("paper"))->setCurrentIndex(2);
    t_.dialogs.print.choose = choosing("duplex");
    QCOMPARE(clickAndWait(opened, "printButton"), std::optional(vornel::RunEnd::Finished));
    QCOMPARE(server.recordedJobs("duplex").size(), std::size_t(1));
    // The window's booklet, named after its folder, as the dialog writes it.
    const cupstest::RecordedJob job = server.awaitJob("duplex", server.recordedJobs("duplex")[0]);
    QCOMPARE(job.title, QFileInfo(pages_->path()).fileName().toStdString());
    // The spreads lie across the sheet, so it has to be turned over its short edge for the back to
    // stand upright.
    QCOMPARE(job.option("sides"), std::string("two-sided-short-edge"));
    QCOMPARE(job.option("media"), std::string("iso_a4_210x297mm"));
    const QString pdf = destination_->filePath(QStringLiteral("book.pdf"));
    t_.dialogs.print.files = {pdf};
    QCOMPARE(clickAndWait(opened, "pdfButton"), std::optional(vornel::RunEnd::Finished));
    QFile written(pdf);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The PDF written after printing must match the printed document byte for byte, so nothing in
    // it may vary between two outputs, such as a time of creation.
    QVERIFY(written.readAll() == QByteArray::fromStdString(job.document));
    opened->close();
}

QTEST_MAIN(TestPrint)
#include "tst_fmx_print.moc"
