// The print-preparation dialog as the window opens it: by Ctrl+P and by the lists' menu, over
// the window's own settings and pages, never without pages or during a run; and the files it
// writes and the job it prints from there.
#include "VclTest.h"

#include "BookletView.h"
#include "CupsServer.h"
#include "PdfInfo.h"
#include "PrintChoiceScript.h"
#include "PrintFromWindow.h"
#include "SheetView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

// Lets the result be stored in a QVariant, from which the tests read it back out of the recorded
// signal arguments.
Q_DECLARE_METATYPE(vornel::RunEnd)

class TestPrint : public QObject {
    Q_OBJECT

public:
    explicit TestPrint(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    void init()
    {
        dialogs_.reset();
        // The scripted print answers and the session's choices are cleared before the window is
        // built, so that what one case chose cannot show up in the dialog of the next.
        dialogs_.print = {};
        sessionChoices() = {};
        source_ = std::make_unique<QTemporaryDir>();
        destination_ = std::make_unique<QTemporaryDir>();
        form_ = showWindow(dialogs_);
    }

    // Only the window is destroyed here; the two folders outlive it until init() replaces them.
    void cleanup() { form_.reset(); }

    void opens_data()
    {
        // The object name of the list whose menu is used; empty for the keyboard shortcut.
        QTest::addColumn<QString>("way");
        QTest::newRow("Ctrl+P") << QString();
        QTest::newRow("menu of the page list") << QStringLiteral("List_B");
        QTest::newRow("menu of the name list") << QStringLiteral("List_A");
    }

    void opens()
    {
        QFETCH(QString, way);
        listPages(8);
        if (way.isEmpty())
            pressCtrlP(form_.get());
        else
            QVERIFY(pickPrintFromMenu(list(qPrintable(way)), form_->listMenu()));
        PrintPreparationDialog* opened = openedDialog(form_.get());
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        QCOMPARE(opened->windowTitle(), QStringLiteral("印刷の準備"));
        // The dialog must be modal, so the settings it was opened with cannot be changed in the
        // window behind it.
        QCOMPARE(QApplication::activeModalWidget(), opened);
        QTest::keyClick(opened, Qt::Key_Escape);
        // Polled, because the dialog may disappear only when the event loop runs again after the
        // key.
        QTRY_VERIFY(!openedDialog(form_.get()));
    }

    void notWithoutPages()
    {
        QVERIFY(!pressCtrlP(form_.get()));
        QVERIFY(!pickPrintFromMenu(list("List_B"), form_->listMenu()));
        // The first entry of the menu is greyed out, so the user sees that there is nothing to
        // print.
        QVERIFY(!form_->listMenu().actions().value(0)->isEnabled());
        QVERIFY(!openedDialog(form_.get()));
    }

    void notDuringARun()
    {
        listPages(8);
        // Queued before the click, because the question is asked and answered while the click is
        // being handled.
        dialogs_.answers.push_back(MessageAnswer::Yes);
        QTest::mouseClick(control<QPushButton>(form_.get(), "Button3"), Qt::LeftButton);
        // The run's end reaches the window through its event loop, which nothing here turns.
        QVERIFY(QGuiApplication::overrideCursor());
        // The slot itself is called as well as the key and the menu: it must refuse on its own,
        // not only through a disabled action.
        form_->openPrintPreparation();
        QVERIFY(!pressCtrlP(form_.get()));
        QVERIFY(!pickPrintFromMenu(list("List_A"), form_->listMenu()));
        QVERIFY(!openedDialog(form_.get()));
        // The wait turns the event loop, which lets the run report its end. Only then may the
        // dialog open again, as the next line checks.
        QTRY_VERIFY_WITH_TIMEOUT(dialogs_.shown(MessageContext::Finished), 60000);
        QVERIFY(pressCtrlP(form_.get()));
    }

    void notWithADigitCountThatMakesNoNames_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("reason");
        QTest::newRow("above the largest digit count")
            << "65" << QStringLiteral("ゼロ埋め桁数は64以下にしてください");
        QTest::newRow("beyond 32 bits")
            << "99999999999" << QStringLiteral("'99999999999' は整数ではありません");
    }

    void notWithADigitCountThatMakesNoNames()
    {
        QFETCH(QString, digits);
        QFETCH(QString, reason);
        listPages(8);
        // The digit count is used only while this box is checked, so without the click the bad
        // value would not matter.
        control<QCheckBox>(form_.get(), "Box_Zero")->click();
        control<QLineEdit>(form_.get(), "Edit_Keta")->setText(digits);
        QCOMPARE(form_->panelText(1), reason);

        // Called directly, so the refusal must come from the slot. The single message shows that
        // setting the text above raised none: there the reason appears only in the panel.
        form_->openPrintPreparation();
        QVERIFY(!openedDialog(form_.get()));
        QCOMPARE(dialogs_.messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.messages[0].context, MessageContext::RunRefused);
        QCOMPARE(dialogs_.messages[0].kind, MessageKind::Error);
        QCOMPARE(dialogs_.messages[0].text, reason);
    }

    void showsTheWindowsBooklet()
    {
        listPages(6);
        control<QComboBox>(form_.get(), "Cmb_Toji")->setCurrentIndex(1);
        PrintPreparationDialog* opened = pressCtrlP(form_.get());
        QVERIFY(opened);
        // A freshly opened dialog has no job yet; choosing a layout with the button below creates
        // the one that is read afterwards.
        QVERIFY(opened->jobs().empty());
        QTest::mouseClick(opened->findChild<QPushButton*>(QStringLiteral("fitButton")),
                          Qt::LeftButton);
        const vornel::Plan& plan = opened->jobs().at(0).plan;
        QCOMPARE(plan.direction, vornel::Direction::Left);
        // Six pages are filled up to eight, and at two pages on a side that makes four sides.
        QCOMPARE(opened->sheetView().cells().size(), std::size_t(4));
        // Page indexes count from 0, so the first side carries page 6 on the left and page 1 on
        // the right. This is the outer side of the booklet.
        QCOMPARE(opened->sheetView().cells()[0].left, std::optional<std::size_t>(5));
        QCOMPARE(opened->sheetView().cells()[0].right, std::optional<std::size_t>(0));
        // The two blank pages stand before the last page, not after it, so that page 6 stays on
        // the back cover.
        QCOMPARE(QString::fromStdString(vornel::proof::describe(opened->bookletView().pages())),
                 QStringLiteral("1 2 3 4 5 - - 6"));
        // Opening 0 is the cover, so opening 1 shows indexes 1 and 2, which are pages 2 and 3.
        QCOMPARE(opened->bookletView().openings().at(1), (Opening{1, 2}));
        opened->close();
    }

    void writesThePdfAndTheTestPrint()
    {
        listPages(8);
        PrintPreparationDialog* opened = pressCtrlP(form_.get());
        QVERIFY(opened);
        // Index 2 is A4, as the page size read from the written files confirms.
        opened->findChild<QComboBox*>(QStringLiteral("paper"))->setCurrentIndex(2);
        QSignalSpy ended(opened, &PrintPreparationDialog::outputEnded);
        for (const char* button : {"pdfButton", "testPrintButton"}) {
            const QString pdf = destination_->filePath(QStringLiteral("%1.pdf").arg(button));
            // The answer to the file question must be in place before the click that asks it.
            dialogs_.print.files = {pdf};
            QTest::mouseClick(opened->findChild<QPushButton*>(QLatin1String(button)),
                              Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
            // Taking the signal out empties the spy, so the second round waits for its own output
            // instead of passing on the first one's result.
            QCOMPARE(ended.takeFirst().front().value<vornel::RunEnd>(), vornel::RunEnd::Finished);
            // Eight pages at two on a side make four PDF pages, for the test print just as for the
            // real file.
            QCOMPARE(pdfInfoField(pdf, QStringLiteral("Pages")), QStringLiteral("4"));
            QVERIFY(
                pdfInfoField(pdf, QStringLiteral("Page size")).contains(QStringLiteral("(A4)")));
        }
        QVERIFY(dialogs_.print.contexts.isEmpty());
        opened->close();
    }

    void writesTheImagesInTheWindowsFormat()
    {
        listPages(4);
        // Index 1 is JPG. It is set in the window before the dialog opens, and the images must
        // follow it.
        control<QComboBox>(form_.get(), "Cmb_Opt")->setCurrentIndex(1);
        PrintPreparationDialog* opened = pressCtrlP(form_.get());
        QVERIFY(opened);
        QSignalSpy ended(opened, &PrintPreparationDialog::outputEnded);
        QTest::mouseClick(opened->findChild<QPushButton*>(QStringLiteral("imagesButton")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
        QCOMPARE(ended.front().front().value<vornel::RunEnd>(), vornel::RunEnd::Finished);
        QStringList names;
        for (int i = 0; i < list("List_A")->count(); ++i)
            names << list("List_A")->item(i)->text();
        // Both sides are sorted by name, since the order in which the files were written does not
        // matter.
        names.sort();
        const QStringList written = QDir(destination_->path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(written, names);
        // An image that cannot be decoded loads as null, so this catches empty or damaged files
        // that merely have the right name.
        for (const QString& name : written)
            QVERIFY2(!QImage(QDir(destination_->path()).filePath(name)).isNull(), qPrintable(name));
        opened->close();
    }

    void printsThroughCups()
    {
        // Yields a reason when the print server cannot be used on this machine; the case is then
        // skipped with that text, not failed.
        if (const auto why = cupstest::CupsServer::unavailable())
            QSKIP(why->c_str());
        // Started before the dialog opens and kept until the end of the case, as the printing and
        // the look at the recorded job both need it.
        const cupstest::CupsServer server;
        listPages(8);
        control<QComboBox>(form_.get(), "Cmb_Toji")->setCurrentIndex(1);
        PrintPreparationDialog* opened = pressCtrlP(form_.get());
        QVERIFY(opened);
        opened->findChild<QComboBox*>(QStringLiteral("paper"))->setCurrentIndex(2);
        // Answers the printer choice with the printer "duplex" and turning on the long edge, which
        // must reach the server as the "sides" option checked below.
        dialogs_.print.choose = choosing("duplex", Feed::LongEdge);
        QCOMPARE(clickAndWait(opened, "printButton"), std::optional(vornel::RunEnd::Finished));
        // Exactly one job: the sides must not be sent separately, nor the booklet twice.
        QCOMPARE(server.recordedJobs("duplex").size(), std::size_t(1));
        // The window's booklet, named after its folder, as the dialog writes it.
        const auto job = server.awaitJob("duplex", server.recordedJobs("duplex")[0]);
        QCOMPARE(job.title, QFileInfo(source_->path()).fileName().toStdString());
        QCOMPARE(job.option("sides"), std::string("two-sided-long-edge"));
        const QString pdf = destination_->filePath(QStringLiteral("book.pdf"));
        dialogs_.print.files = {pdf};
        QCOMPARE(clickAndWait(opened, "pdfButton"), std::optional(vornel::RunEnd::Finished));
        QFile written(pdf);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Compared byte for byte, so the PDF saved from the same dialog must be the very document
        // that was sent to the printer.
        QVERIFY(written.readAll() == QByteArray::fromStdString(job.document));
        opened->close();
    }

private:
    QListWidget* list(const char* name) const { return control<QListWidget>(form_.get(), name); }

    // Creates the pages before the path is set, because setting the source edit reads the folder
    // at once. The count at the end confirms that the list is filled without waiting.
    void listPages(int count)
    {
        writePages(source_->path(), count);
        control<QLineEdit>(form_.get(), "Edit_Moto")->setText(source_->path());
        control<QLineEdit>(form_.get(), "Edit_Saki")->setText(destination_->path());
        QCOMPARE(list("List_B")->count(), count);
    }

    ScriptedDialogs& dialogs_;
    std::unique_ptr<QTemporaryDir> source_;
    std::unique_ptr<QTemporaryDir> destination_;
    std::unique_ptr<TForm1> form_;
};

VORNEL_VCL_TEST_MAIN(TestPrint)
#include "tst_vcl_print.moc"
