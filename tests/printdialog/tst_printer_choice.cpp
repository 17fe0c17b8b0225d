// The print choice on the offscreen platform: the printer it starts at, what each printer offers
// for the booklet's sides, the copies and the test sheet, and Qt's own box as a user answers it.

#include "PrintDialogs.h"
#include "PrinterChoiceDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

/// Printers from words: a name, then "*" for CUPS's default one and "+" for both sides.
std::vector<vornel::Printer> printersOf(const QStringList& words)
{
    std::vector<vornel::Printer> printers;
    for (QString word : words) {
        vornel::Printer printer;
        // Both marks are read before they are stripped, and they may stand anywhere in the word:
        // "office*+" gives the name office, the default flag and both sides. The loop copies each
        // word because remove() edits it in place.
        printer.isDefault = word.contains('*');
        printer.bothSides = word.contains('+');
        word.remove('*').remove('+');
        printer.name = word.toStdString();
        printers.push_back(printer);
    }
    return printers;
}

QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

class TestPrinterChoice : public QObject {
    Q_OBJECT

private slots:
    void startsAtWhatThePrinterCan_data();
    void startsAtWhatThePrinterCan();
    void duplexFollowsThePrinter();
    void testSheetTakesNoCopies();
    void qtBoxAnswersAsTheUserDoes_data();
    void qtBoxAnswersAsTheUserDoes();
    void savesAScreenshot();

private:
    // Gives null when no child has both this type and this object name; the callers use the result
    // unchecked, so the names must match those the dialog sets. A const dialog will do, as
    // findChild() still returns a pointer through which the control can be changed.
    template <typename T> static T* control(const QWidget& choice, const char* name)
    {
        return choice.findChild<T*>(QLatin1String(name));
    }
};

void TestPrinterChoice::startsAtWhatThePrinterCan_data()
{
    QTest::addColumn<QStringList>("printers");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("bothSides");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QStringList>("feeds");
    QTest::addColumn<QString>("note");
    // The order counts: itemsOf() is compared entry by entry, and duplexFollowsThePrinter() picks
    // the long edge by its index 1.
    const QStringList all{"短辺", "長辺", "片面のみ"};
    const QStringList one{"片面のみ"};
    const QString oneSided = QStringLiteral("両面印刷ができません");
    QTest::newRow("the default one prints both sides")
        << QStringList{"raw", "office*+"} << "" << true << "office" << all << "";
    QTest::newRow("the default one prints one side")
        << QStringList{"raw*", "office+"} << "" << true << "raw" << one << oneSided;
    QTest::newRow("the one chosen last comes first")
        << QStringList{"raw", "office*+"} << "raw" << true << "raw" << one << oneSided;
    // A remembered name that no printer bears is passed over, so the starred office is expected.
    QTest::newRow("the one chosen last is gone")
        << QStringList{"raw", "office*+"} << "gone" << true << "office" << all << "";
    QTest::newRow("no default one") << QStringList{"a+", "b"} << "" << true << "a" << all << "";
    // The printer could do both sides but the booklet does not ask for them, so a single feed is
    // expected without the note that explains a printer's lack.
    QTest::newRow("a booklet of one side a sheet")
        << QStringList{"office*+", "raw"} << "" << false << "office" << one << "";
}

void TestPrinterChoice::startsAtWhatThePrinterCan()
{
    QFETCH(QStringList, printers);
    QFETCH(QString, last);
    QFETCH(bool, bothSides);
    QFETCH(QString, printer);
    QFETCH(QStringList, feeds);
    QFETCH(QString, note);
    const PrinterChoiceDialog choice({printersOf(printers), bothSides, last.toStdString(), 1});

    const PrintRequest request = choice.request();
    QCOMPARE(QString::fromStdString(request.printer), printer);
    auto* feed = control<QComboBox>(choice, "feed");
    QCOMPARE(itemsOf(feed), feeds);
    // The row's number of feeds decides both expectations: three leave the box enabled and
    // starting at the short edge, one disables it and fixes the request at one side at a time.
    QCOMPARE(feed->isEnabled(), feeds.size() > 1);
    QCOMPARE(request.feed, feeds.size() > 1 ? Feed::ShortEdge : Feed::OneSideAtATime);
    QCOMPARE(request.copies, 1);
    QVERIFY(!request.testSheet);
    auto* shown = control<QLabel>(choice, "printerNote");
    // The dialog is never shown here, so isVisible() would be false for every child; isVisibleTo()
    // tells whether the label would appear along with the dialog.
    QCOMPARE(shown->isVisibleTo(&choice), !note.isEmpty());
    QVERIFY2(shown->text().contains(note), qPrintable(shown->text()));
    const QStringList names = itemsOf(control<QComboBox>(choice, "printer"));
    // Entry i is held against word i of the row, so the box must keep the order given: for "raw*",
    // "office+" only entry 0 may carry the mark.
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(names[i].contains(QStringLiteral("既定")), printers[i].contains('*'));
}

void TestPrinterChoice::duplexFollowsThePrinter()
{
    auto printers = printersOf({"office*+", "raw"});
    printers[0].defaultMedia = "iso_a4_210x297mm";
    printers[0].description = "事務所のレーザー";
    const PrinterChoiceDialog choice({printers, true, "", 1});
    auto* printer = control<QComboBox>(choice, "printer");
    auto* feed = control<QComboBox>(choice, "feed");
    auto* note = control<QLabel>(choice, "printerNote");
    QCOMPARE(printer->currentText(), QStringLiteral("office — 事務所のレーザー（既定）"));
    QCOMPARE(note->text(), QStringLiteral("既定の用紙: A4（iso_a4_210x297mm）"));
    // Moves off the starting entry, so that the short edge found at the end shows a fresh start
    // and not a choice left untouched.
    feed->setCurrentIndex(1);
    QCOMPARE(choice.request().feed, Feed::LongEdge);

    // No events are processed between this and the checks, so the dialog has to refill the feeds
    // and the note before setCurrentIndex() returns.
    printer->setCurrentIndex(1);
    QCOMPARE(choice.request().printer, std::string("raw"));
    QCOMPARE(itemsOf(feed), QStringList{QStringLiteral("片面のみ")});
    QCOMPARE(choice.request().feed, Feed::OneSideAtATime);
    QVERIFY(note->text().contains(QStringLiteral("両面印刷ができません")));

    // Back on a printer of both sides, the choice starts at the short edge again.
    printer->setCurrentIndex(0);
    QCOMPARE(itemsOf(feed).size(), 3);
    QCOMPARE(choice.request().feed, Feed::ShortEdge);
}

void TestPrinterChoice::testSheetTakesNoCopies()
{
    const PrinterChoiceDialog choice({printersOf({"office*+"}), true, "", 3});
    auto* copies = control<QSpinBox>(choice, "copies");
    QCOMPARE(copies->value(), 3);
    QCOMPARE(copies->maximum(), vornel::kMaxCopies);
    QCOMPARE(copies->minimum(), 1);
    control<QCheckBox>(choice, "testSheet")->setChecked(true);
    QVERIFY(!copies->isEnabled());
    QVERIFY(choice.request().testSheet);
    control<QCheckBox>(choice, "testSheet")->setChecked(false);
    QVERIFY(copies->isEnabled());
}

void TestPrinterChoice::qtBoxAnswersAsTheUserDoes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("印刷") << QStringLiteral("印刷") << true;
    QTest::newRow("キャンセル") << QStringLiteral("キャンセル") << false;
}

void TestPrinterChoice::qtBoxAnswersAsTheUserDoes()
{
    QFETCH(QString, button);
    QFETCH(bool, chosen);
    QtPrintDialogs dialogs;
    QWidget parent;
    parent.show();
    bool pressed = false;
    QTimer press;
    // choosePrint() holds this function until the box is closed, so the answer comes from a timer
    // that fires in the box's event loop and must be started beforehand. A tick that finds no such
    // modal box leaves the work to the next, 10 ms later.
    connect(&press, &QTimer::timeout, [&] {
        auto* choice = qobject_cast<PrinterChoiceDialog*>(QApplication::activeModalWidget());
        if (!choice || pressed)
            return;
        control<QSpinBox>(*choice, "copies")->setValue(2);
        for (QPushButton* candidate : choice->findChildren<QPushButton*>())
            if (candidate->text() == button) {
                // Set before the click, so that a later tick cannot press again.
                pressed = true;
                QTest::mouseClick(candidate, Qt::LeftButton);
            }
    });
    press.start(10);

    const auto request =
        dialogs.choosePrint(&parent, {printersOf({"raw", "office*+"}), true, "", 1});

    // Without this check, a choosePrint() that came back empty by itself would pass the cancel
    // row.
    QVERIFY(pressed);
    QCOMPARE(request.has_value(), chosen);
    // Only an accepted box has a request to look into: office is the starred printer, and 2 is the
    // timer's entry in place of the 1 passed in.
    if (chosen) {
        QCOMPARE(request->printer, std::string("office"));
        QCOMPARE(request->copies, 2);
    }
}

void TestPrinterChoice::savesAScreenshot()
{
    // Run by hand with VORNEL_PRINTER_CHOICE_SHOT=<png> to look at the choice as it is drawn.
    const QString shot = qEnvironmentVariable("VORNEL_PRINTER_CHOICE_SHOT");
    if (shot.isEmpty())
        QSKIP("VORNEL_PRINTER_CHOICE_SHOT names no file");
    auto printers = printersOf({"duplex+", "raw*", "letter"});
    printers[0].description = "両面のレーザープリンター";
    printers[0].defaultMedia = "iso_a4_210x297mm";
    // The remembered duplex wins over the default raw, so the picture shows a printer with all
    // three feeds to choose from.
    PrinterChoiceDialog choice({printers, true, "duplex", 1});
    choice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&choice));
    QVERIFY(choice.grab().save(shot));
}

QTEST_MAIN(TestPrinterChoice)
#include "tst_printer_choice.moc"
