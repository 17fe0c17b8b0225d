// The run behind the output button: the checks and their order, the same-folder question,
// the spreads written (names, count, which page lies where), page file names that are no
// UTF-8, failures and refusals, the state of the window during and after a run, and closing
// the window in the middle of one.
#include "FmxTestSupport.h"

#include <JapaneseText.h>
#include <vornel/Error.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

using Pairs = QList<QPair<int, int>>;

namespace {

// Encodes the folder name into the bytes Qt hands to the file system, so that page names which are
// raw bytes and no UTF-8 can be joined to it unchanged.
std::filesystem::path pathOf(const QString& folder)
{
    return QFile::encodeName(folder).toStdString();
}

/// Runs an action once, when a widget is first shown.
class OnShow : public QObject {
public:
    // The filter works for as long as this object lives; a test keeps it as a local until the run
    // has been waited for.
    OnShow(QWidget* widget, std::function<void()> action) : action_(std::move(action))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The action is taken out of action_ before it is called, so a second show event, even one
        // raised while the action runs, finds nothing left to call.
        if (event->type() == QEvent::Show && action_)
            std::exchange(action_, {})();
        // Nothing is filtered away; the widget still handles its own show event.
        return false;
    }

private:
    std::function<void()> action_;
};

/// What the window shows of a run, taken while a message box is up or after it.
struct WindowState {
    // The defaults are the opposite of an idle window. A state that was never filled in, because
    // no message box came up, therefore fails the checks instead of passing them by accident.
    bool running = true;
    bool hourglass = true;
    bool progressShown = true;
    QString status;
    bool inputsEnabled = false;
};

} // namespace

// Each test works on a new form and two new temporary folders. It writes pages into source_,
// enters the folders through the edits, clicks the output button and then compares the messages
// recorded in t_.dialogs, the state of the window and the files in destination_.
class TestRun : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checksInOrder_data();
    void checksInOrder();
    void sameFolderQuestion_data();
    void sameFolderQuestion();
    void spreadsPlacePages_data();
    void spreadsPlacePages();
    void gutterAndHeightsOfASpread();
    void formatFollowsTheName_data();
    void formatFollowsTheName();
    void windowDuringAndAfterRun();
    void failedRunNamesSpreadAndPage_data();
    void failedRunNamesSpreadAndPage();
    void destinationGoneBeforeTheRunIsAFailure();
    void emptyNameListFailsCleanly();
    void refusedBeforeAnythingIsWritten_data();
    void refusedBeforeAnythingIsWritten();
    void shiftJisPageNamesAreListedAndRun();
    void closingDuringRunStopsIt();

private:
    // Looked up at each call, because init() opens the form anew and a kept pointer would dangle
    // from one test to the next.
    QPushButton* output() const { return t_.control<QPushButton>("Btn_Opt"); }
    void chooseFolders(const QString& source, const QString& destination);
    void runAndWait();
    WindowState windowState() const;
    // The checks shared by tests of a run that began and failed; a run refused beforehand is
    // judged in refusedBeforeAnythingIsWritten() instead.
    void expectCleanFailure() const;

    FormUnderTest t_;
    std::unique_ptr<QTemporaryDir> source_;
    std::unique_ptr<QTemporaryDir> destination_;
};

void TestRun::init()
{
    // Clears the messages, prepared answers and the whileShown callback of the test before. That
    // callback may hold references to locals that no longer exist, so it has to go before the form
    // is opened.
    t_.dialogs = {};
    t_.open();
    source_ = std::make_unique<QTemporaryDir>();
    destination_ = std::make_unique<QTemporaryDir>();
}

void TestRun::cleanup()
{
    // The window goes first, so the folders are deleted only when no form is left that works with
    // them.
    t_.form.reset();
    source_.reset();
    destination_.reset();
}

// Enters both folders as a user would, by typing and confirming. The source folder must already
// hold its pages, since confirming it is what lists them.
void TestRun::chooseFolders(const QString& sourceFolder, const QString& destinationFolder)
{
    confirmText(t_.control<QLineEdit>("Edit_I"), sourceFolder);
    confirmText(t_.control<QLineEdit>("Edit_O"), destinationFolder);
}

void TestRun::runAndWait()
{
    QTest::mouseClick(output(), Qt::LeftButton);
    // Processes events until the form reports no run, for at most 60 seconds. When the window's
    // checks turn the request down, no run is active and this returns at once, so refusals can use
    // the same helper.
    QTRY_VERIFY_WITH_TIMEOUT(!t_.form->isRunning(), 60000);
}

WindowState TestRun::windowState() const
{
    // The values follow the order of the members of WindowState. The output button stands for the
    // inputs as a group here; windowDuringAndAfterRun() checks the others by name.
    return {t_.form->isRunning(), QGuiApplication::overrideCursor() != nullptr,
            t_.control<QWidget>("ProgressBar1")->isVisible(),
            t_.control<QLabel>("Label_Status")->text(), output()->isEnabled()};
}

void TestRun::expectCleanFailure() const
{
    // Compares the whole list, so a second message or an earlier question also fails the check.
    QCOMPARE(t_.dialogs.contexts(), QList{MessageId::RunFailed});
    QCOMPARE(t_.dialogs.shown.front().icon, QMessageBox::Critical);
    // The first line of the message is the fixed heading. The reason starts on the second line,
    // and the callers compare that part themselves.
    QCOMPARE(t_.dialogs.shown.front().text.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("出力に失敗しました。"));
    // Taken after the message was answered, when the window must be ready for another run.
    const WindowState after = windowState();
    QVERIFY(!after.running);
    QVERIFY(!after.hourglass);
    QVERIFY(!after.progressShown);
    QCOMPARE(after.status, QStringLiteral("出力に失敗しました。"));
    QVERIFY(after.inputsEnabled);
    const auto* status = t_.control<QLabel>("Label_Status");
    // The failure text has to fit into the label, so the label must be at least as wide as its
    // size hint asks for.
    QVERIFY(status->width() >= status->sizeHint().width());
}

// Rows with two things wrong fix the order of the checks: the message that comes up tells which
// check ran first. The order is no pages, then the page count, then the destination.
void TestRun::checksInOrder_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("binding");
    // "ok" is an existing folder, "missing" a path that does not exist, "file" an existing page
    // file and "empty" no text at all.
    QTest::addColumn<QString>("destinationKind");
    QTest::addColumn<QList<MessageId>>("messages");
    QTest::addColumn<QString>("text");
    // The number of files expected in the destination folder; 0 also means that no run took place.
    QTest::addColumn<int>("written");
    const QString fours = QStringLiteral("画像ファイルの枚数は4の倍数にしてください");
    const QString pairs = QStringLiteral("画像ファイルの枚数は2の倍数にしてください");
    const QString noDestination = QStringLiteral("出力先が存在しません");
    // Both the pages and the destination are missing here, yet only NoPages may be reported.
    QTest::newRow("no pages, before the destination")
        << 0 << 0 << "missing" << QList{MessageId::NoPages}
        << "変換前フォルダに画像ファイルが存在しません" << 0;
    // 6 pages leave a remainder of 2 when divided by 4. The destination is missing too, which
    // shows that the count is checked before it.
    QTest::newRow("saddle, 6 pages")
        << 6 << 0 << "missing" << QList{MessageId::PageCountNotFours} << fours << 0;
    QTest::newRow("side, 6 pages")
        << 6 << 1 << "ok" << QList{MessageId::PageCountNotFours} << fours << 0;
    // Bindings 2 and 3 need only an even count, so 7 and 5 pages are refused with the other text.
    QTest::newRow("pouch, 7 pages")
        << 7 << 2 << "missing" << QList{MessageId::PageCountNotPairs} << pairs << 0;
    QTest::newRow("four-panel, 5 pages")
        << 5 << 3 << "ok" << QList{MessageId::PageCountNotPairs} << pairs << 0;
    // 8 pages satisfy the count, so this row and the next two reach the check of the destination.
    QTest::newRow("empty destination")
        << 8 << 0 << "empty" << QList{MessageId::DestinationMissing} << noDestination << 0;
    QTest::newRow("missing destination")
        << 8 << 1 << "missing" << QList{MessageId::DestinationMissing} << noDestination << 0;
    // The path exists but is no folder, so a mere test for existence would let it through.
    QTest::newRow("destination is a file")
        << 4 << 0 << "file" << QList{MessageId::DestinationMissing} << noDestination << 0;
    // 6 pages give 6 / 2 = 3 spreads, a count that the saddle and side rows above refuse.
    QTest::newRow("pouch, 6 pages: three spreads")
        << 6 << 2 << "ok" << QList{MessageId::RunFinished} << "完了しました" << 3;
    QTest::newRow("four-panel, 6 pages: three spreads")
        << 6 << 3 << "ok" << QList{MessageId::RunFinished} << "完了しました" << 3;
    QTest::newRow("side, 4 pages: two spreads")
        << 4 << 1 << "ok" << QList{MessageId::RunFinished} << "完了しました" << 2;
}

void TestRun::checksInOrder()
{
    QFETCH(int, pages);
    QFETCH(int, binding);
    QFETCH(QString, destinationKind);
    QFETCH(QList<MessageId>, messages);
    QFETCH(QString, text);
    QFETCH(int, written);
    // The button shows once a folder yields names; a later folder without pages keeps it.
    QTemporaryDir first;
    // Only puts names into the window so that the button appears; the folder under test follows
    // below and may hold no pages.
    writePages(QDir(first.path()), 4);
    confirmText(t_.control<QLineEdit>("Edit_I"), first.path());
    writePages(QDir(source_->path()), pages);
    // No branch matches "empty", so for that row the text stays empty.
    QString destinationText;
    if (destinationKind == QLatin1String("ok"))
        destinationText = destination_->path();
    else if (destinationKind == QLatin1String("missing"))
        destinationText = destination_->filePath(QStringLiteral("missing"));
    else if (destinationKind == QLatin1String("file"))
        destinationText = QDir(source_->path()).filePath(QStringLiteral("01.png"));
    // The binding is picked before the folders, so it is already in force when the pages under
    // test are listed.
    pickItem(t_.control<QComboBox>("ComboBox_Shu"), binding);
    chooseFolders(source_->path(), destinationText);
    // Needed for the row without pages: the click in runAndWait() has to land on a visible button.
    QVERIFY(output()->isVisible());

    runAndWait();

    // An exact comparison of the list: one failed check must not be followed by the message of the
    // next one.
    QCOMPARE(t_.dialogs.contexts(), messages);
    QCOMPARE(t_.dialogs.shown.front().text, text);
    QCOMPARE(filesIn(QDir(destination_->path())).size(), written);
    // The status tells whether a run took place; after a failed check it still shows the text it
    // had at the start.
    QCOMPARE(t_.control<QLabel>("Label_Status")->text(),
             written ? QStringLiteral("処理完了！") : QStringLiteral("Hello ! World."));
}

// The question depends on the two folder texts being equal, not on the folders being the same
// place on disk.
void TestRun::sameFolderQuestion_data()
{
    QTest::addColumn<QString>("destinationSuffix");
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<QList<MessageId>>("messages");
    QTest::addColumn<int>("filesAfter");
    // 8 pages plus 8 / 2 = 4 spreads. The pages are called 01.png and so on and the spreads 1a.png
    // and so on, so none replaces another.
    QTest::newRow("same text, yes")
        << "" << QList{QMessageBox::Yes} << QList{MessageId::SameFolder, MessageId::RunFinished}
        << 8 + 4;
    QTest::newRow("same text, no")
        << "" << QList{QMessageBox::No} << QList{MessageId::SameFolder} << 8;
    // The added slash names the same folder but makes the texts differ, so no question comes up
    // and the run writes into the source folder directly.
    QTest::newRow("trailing separator is another text")
        << "/" << QList<QMessageBox::StandardButton>{} << QList{MessageId::RunFinished} << 8 + 4;
}

void TestRun::sameFolderQuestion()
{
    QFETCH(QString, destinationSuffix);
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(QList<MessageId>, messages);
    QFETCH(int, filesAfter);
    writePages(QDir(source_->path()), 8);
    chooseFolders(source_->path(), source_->path() + destinationSuffix);
    // Answers are prepared before the click because the question comes up while the click is being
    // handled.
    t_.dialogs.answers = answers;

    runAndWait();

    QCOMPARE(t_.dialogs.contexts(), messages);
    // The row with the trailing separator has no question to look at.
    if (messages.front() == MessageId::SameFolder) {
        QCOMPARE(t_.dialogs.shown.front().icon, QMessageBox::Warning);
        QCOMPARE(t_.dialogs.shown.front().text,
                 QStringLiteral("元フォルダと先フォルダが同じです。出力しますか？"));
        QCOMPARE(t_.dialogs.shown.front().buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(filesIn(QDir(source_->path())).size(), filesAfter);
    // Answering no leaves the status at its start text, since no run was begun.
    if (filesAfter == 8)
        QCOMPARE(t_.control<QLabel>("Label_Status")->text(), QStringLiteral("Hello ! World."));
}

// Each pair in leftRight gives the page on the left and the page on the right of one written file,
// in the order of names. Direction 1 swaps the two sides of direction 0 and changes nothing else.
void TestRun::spreadsPlacePages_data()
{
    QTest::addColumn<int>("binding");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Pairs>("leftRight");
    // Bindings 0 and 1 write two files for each sheet, a and b; bindings 2 and 3 write plainly
    // numbered ones.
    const QStringList sheets{"1a.png", "1b.png", "2a.png", "2b.png"};
    const QStringList numbered{"1.png", "2.png", "3.png", "4.png"};
    // With 8 pages the two numbers of each saddle pair add up to 9: 1 + 8, 7 + 2, 3 + 6, 5 + 4.
    QTest::newRow("saddle, right") << 0 << 0 << sheets << Pairs{{1, 8}, {7, 2}, {3, 6}, {5, 4}};
    QTest::newRow("saddle, left") << 0 << 1 << sheets << Pairs{{8, 1}, {2, 7}, {6, 3}, {4, 5}};
    // Side binding treats each group of four pages separately: pages 1 to 4 fill sheet 1 with
    // pairs adding up to 5, pages 5 to 8 fill sheet 2 with pairs adding up to 13.
    QTest::newRow("side, right") << 1 << 0 << sheets << Pairs{{1, 4}, {3, 2}, {5, 8}, {7, 6}};
    QTest::newRow("side, left") << 1 << 1 << sheets << Pairs{{4, 1}, {2, 3}, {8, 5}, {6, 7}};
    // Consecutive pages share a spread; for right binding the lower number lies on the right.
    QTest::newRow("pouch, right") << 2 << 0 << numbered << Pairs{{2, 1}, {4, 3}, {6, 5}, {8, 7}};
    QTest::newRow("pouch, left") << 2 << 1 << numbered << Pairs{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    QTest::newRow("four-panel, right")
        << 3 << 0 << numbered << Pairs{{2, 1}, {4, 3}, {6, 5}, {8, 7}};
    QTest::newRow("four-panel, left")
        << 3 << 1 << numbered << Pairs{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
}

void TestRun::spreadsPlacePages()
{
    QFETCH(int, binding);
    QFETCH(int, direction);
    QFETCH(QStringList, names);
    QFETCH(Pairs, leftRight);
    writePages(QDir(source_->path()), 8);
    chooseFolders(source_->path(), destination_->path());
    pickItem(t_.control<QComboBox>("ComboBox_Shu"), binding);
    pickItem(t_.control<QComboBox>("ComboBox_Hoko"), direction);

    runAndWait();

    QCOMPARE(t_.dialogs.contexts(), QList{MessageId::RunFinished});
    const QDir written(destination_->path());
    // Compares the complete listing, so a surplus file fails as well as a missing one.
    QCOMPARE(filesIn(written), names);
    for (int k = 0; k < names.size(); ++k) {
        const QImage spread(written.filePath(names[k]));
        // Two pages of width 4 and a gutter of 0.
        QCOMPARE(spread.width(), 8);
        // Columns 0 and 7 are the outer edges of the two pages. The top row is used because pages
        // differ in height and the area below a lower page is white.
        QCOMPARE(spread.pixelColor(0, 0), pageColour(leftRight[k].first));
        QCOMPARE(spread.pixelColor(7, 0), pageColour(leftRight[k].second));
    }
}

void TestRun::gutterAndHeightsOfASpread()
{
    // Page 1 is 6 high and page 2 is 7: the spread is as high as the higher page, white below
    // the lower one and in the gutter.
    writePages(QDir(source_->path()), 2, 4, 5);
    chooseFolders(source_->path(), destination_->path());
    // Binding 2 with the default direction puts page 2 on the left and page 1 on the right.
    pickItem(t_.control<QComboBox>("ComboBox_Shu"), 2);
    confirmText(t_.control<QLineEdit>("Edit_Nodo"), QStringLiteral("3"));

    runAndWait();

    const QImage spread(QDir(destination_->path()).filePath(QStringLiteral("1.png")));
    // Columns 0 to 3 are page 2, columns 4 to 6 the gutter and columns 7 to 10 page 1.
    QCOMPARE(spread.size(), QSize(4 + 3 + 4, 7));
    // The last column and last row of page 2; the gutter must not eat into it.
    QCOMPARE(spread.pixelColor(3, 6), pageColour(2));
    // The two white checks here take the first and the last column of the gutter, so an offset of
    // one pixel on either side would show.
    QCOMPARE(spread.pixelColor(4, 0), QColor(Qt::white));
    QCOMPARE(spread.pixelColor(6, 6), QColor(Qt::white));
    // Row 5 is the last row of page 1, which is 6 high; row 6 below it belongs to the white
    // filling.
    QCOMPARE(spread.pixelColor(7, 5), pageColour(1));
    QCOMPARE(spread.pixelColor(7, 6), QColor(Qt::white));
}

// The first bytes of the file are compared with the signature of the format, which shows that the
// content was encoded that way and not merely named so.
void TestRun::formatFollowsTheName_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << 0 << "1a.png" << QByteArray("\x89PNG");
    QTest::newRow("jpg") << 1 << "1a.jpg" << QByteArray("\xFF\xD8\xFF");
    QTest::newRow("bmp") << 2 << "1a.bmp" << QByteArray("BM");
    // The length is given because the signature ends in a zero byte, at which a plain C string
    // would stop.
    QTest::newRow("tiff") << 3 << "1a.tiff" << QByteArray("II*\0", 4);
}

void TestRun::formatFollowsTheName()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    writePages(QDir(source_->path()), 4);
    chooseFolders(source_->path(), destination_->path());
    pickItem(t_.control<QComboBox>("ComboBox_Kesiki"), format);

    runAndWait();

    QFile file(QDir(destination_->path()).filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(magic.size()), magic);
}

// Looks at the window at three moments: right after the click, while the final message is up, and
// after that message has been answered.
void TestRun::windowDuringAndAfterRun()
{
    writePages(QDir(source_->path()), 8);
    chooseFolders(source_->path(), destination_->path());
    // Everything a user could change during a run. Btn_Close is left out on purpose, since it has
    // to stay usable.
    const QStringList inputs{"ComboBox_Shu", "ComboBox_Hoko", "Edit_Nodo", "ComboBox_Kesiki",
                             "Box_Name",     "Edit_Name",     "Box_Zero",  "Edit_Keta",
                             "Edit_I",       "Btn_Dir_Sel_I", "Edit_O",    "Btn_Dir_Sel_O",
                             "List_A",       "List_B",        "Btn_Opt"};
    auto* progress = t_.control<QProgressBar>("ProgressBar1");
    // As in WindowState, the defaults differ from the values expected below, so a callback that
    // was never called is noticed.
    struct AtTheEnd {
        int value = -1;
        int maximum = -1;
        bool progressShown = false;
        bool hourglass = true;
        QString status;
        QString fileName;
        bool inputsEnabled = false;
    } atTheEnd;
    // Holds references to locals of this test, so it may only be called until the test ends;
    // init() clears it for the next one.
    t_.dialogs.whileShown = [&](MessageId) {
        atTheEnd = {progress->value(),
                    progress->maximum(),
                    progress->isVisible(),
                    QGuiApplication::overrideCursor() != nullptr,
                    t_.control<QLabel>("Label_Status")->text(),
                    t_.control<QLabel>("Label_FileName")->text(),
                    t_.control<QWidget>("ComboBox_Shu")->isEnabled()};
    };

    // Clicked directly instead of through runAndWait(), because the checks that follow need the
    // run still in progress. They process no events, so the form cannot move on to its finished
    // state between them.
    QTest::mouseClick(output(), Qt::LeftButton);

    QVERIFY(t_.form->isRunning());
    for (const QString& name : inputs)
        QVERIFY2(!t_.form->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
    QVERIFY(t_.control<QWidget>("Btn_Close")->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QVERIFY(progress->isVisible());
    // The bar counts spreads, not pages: 8 / 2 = 4.
    QCOMPARE(progress->maximum(), 4);
    QCOMPARE(t_.control<QLabel>("Label_Status")->text(), QStringLiteral("処理中"));
    // The name of the first spread is already shown before any progress has been processed.
    QCOMPARE(t_.control<QLabel>("Label_FileName")->text(), QStringLiteral("1a.png"));

    QTRY_VERIFY_WITH_TIMEOUT(!t_.form->isRunning(), 60000);

    QCOMPARE(t_.dialogs.contexts(), QList{MessageId::RunFinished});
    // While the message is up the bar is full and still visible, but the hourglass is gone and the
    // inputs work again.
    QCOMPARE(atTheEnd.value, 4);
    QCOMPARE(atTheEnd.maximum, 4);
    QVERIFY(atTheEnd.progressShown);
    QVERIFY(!atTheEnd.hourglass);
    QCOMPARE(atTheEnd.status, QStringLiteral("処理完了！"));
    QCOMPARE(atTheEnd.fileName, QString());
    QVERIFY(atTheEnd.inputsEnabled);
    // The bar disappears only once the message has been answered.
    QVERIFY(!progress->isVisible());
    for (const QString& name : inputs)
        QVERIFY2(t_.form->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
    // Override cursors are stacked application-wide, so one left behind would stay for the whole
    // program.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// Spreads are written in order, so the place of the broken page decides how many files exist when
// the run fails.
void TestRun::failedRunNamesSpreadAndPage_data()
{
    QTest::addColumn<int>("broken");
    QTest::addColumn<bool>("shiftJis");
    QTest::addColumn<QString>("spread");
    QTest::addColumn<QStringList>("written");
    // Saddle stitch: 1a holds pages 1 and 8, 1b pages 7 and 2, 2a pages 3 and 6, 2b 5 and 4.
    QTest::newRow("first spread") << 8 << false << "1a.png" << QStringList{};
    // Page 3 lies on 2a, the third spread, so 1a and 1b are complete by then.
    QTest::newRow("third spread") << 3 << false << "2a.png" << QStringList{"1a.png", "1b.png"};
    QTest::newRow("last spread") << 4 << false << "2b.png"
                                 << QStringList{"1a.png", "1b.png", "2a.png"};
    // Page 6 shares 2a with page 3, so the expected files are the same; only the form of the file
    // name differs.
    QTest::newRow("page named in Shift_JIS")
        << 6 << true << "2a.png" << QStringList{"1a.png", "1b.png"};
}

void TestRun::failedRunNamesSpreadAndPage()
{
    QFETCH(int, broken);
    QFETCH(bool, shiftJis);
    QFETCH(QString, spread);
    QFETCH(QStringList, written);
    const std::filesystem::path folder = pathOf(source_->path());
    for (int number = 1; number <= 8; ++number) {
        const std::string name =
            shiftJis ? shiftJisPageName(number)
                     : QStringLiteral("%1.png").arg(number, 2, 10, QLatin1Char('0')).toStdString();
        // Each page is first written as a proper picture; the broken one is then cut to zero
        // length and filled with plain text. It keeps its name and is still listed, and it fails
        // only when the run reads it.
        writePageFile(folder / name, number);
        if (number == broken)
            std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << "no picture";
    }
    // The message shows a readable form of the name, not its raw bytes. Page numbers here have one
    // digit, so a single leading zero is enough.
    const QString page = QDir(source_->path())
                             .filePath(shiftJis ? shiftJisPageDisplay(broken)
                                                : QStringLiteral("0%1.png").arg(broken));
    chooseFolders(source_->path(), destination_->path());

    runAndWait();

    expectCleanFailure();
    const QString reason = t_.dialogs.shown.front().text.section(QLatin1Char('\n'), 1);
    // The reason opens with the file name of the spread and also names the full path of the page
    // that could not be read.
    QVERIFY2(reason.startsWith(spread + QStringLiteral(": ")), qPrintable(reason));
    QVERIFY2(reason.contains(page), qPrintable(reason));
    // Neither the failed spread nor a part of it may remain, and no later spread may have been
    // tried.
    QCOMPARE(filesIn(QDir(destination_->path())), written);
}

void TestRun::destinationGoneBeforeTheRunIsAFailure()
{
    writePages(QDir(source_->path()), 4);
    chooseFolders(source_->path(), destination_->path());
    // The run display shows once the window's checks have passed, before the run begins.
    const QString gone = destination_->path();
    // Fires once, when the progress bar is shown. The destination therefore still exists for the
    // window's check and is gone when the run starts, which makes this a failed run and not a
    // DestinationMissing message from the window.
    OnShow removeDestination(t_.control<QWidget>("ProgressBar1"),
                             [gone] { QVERIFY(QDir(gone).removeRecursively()); });

    runAndWait();

    expectCleanFailure();
    // The expected reason is built from the same error the system reports for a missing path, so
    // the test follows the wording of errorText().
    QCOMPARE(t_.dialogs.shown.front().text.section(QLatin1Char('\n'), 1),
             ja::errorText(vornel::systemError(vornel::ErrorKind::DestinationMissing,
                                               pathOf(gone).string(), ENOENT)));
    // The run must not create the folder again on its own.
    QVERIFY(!QFileInfo::exists(gone));
}

// Brings the window into a state with pages listed but no output names, and checks that a run then
// fails before it writes anything.
void TestRun::emptyNameListFailsCleanly()
{
    writePages(QDir(source_->path()), 4);
    chooseFolders(source_->path(), destination_->path());
    auto* digits = t_.control<QLineEdit>("Edit_Keta");
    confirmText(digits, QStringLiteral("2"));
    // Names made with a digit count typed but not confirmed fail and leave no names behind;
    // typing the confirmed count back confirms nothing, so none are made again.
    typeText(digits, QStringLiteral("x"));
    // Turning the wheel over the binding box makes the names again, this time with x standing in
    // the digits field.
    turnWheel(t_.control<QComboBox>("ComboBox_Shu"));
    QCOMPARE(t_.control<QListWidget>("List_A")->count(), 0);
    typeText(digits, QStringLiteral("2"));
    // Drops what was recorded while the names were made, so that expectCleanFailure() sees the
    // message of the run alone.
    t_.dialogs.shown.clear();

    runAndWait();

    expectCleanFailure();
    // The numbers are 0 names against 2 spreads, as 4 pages give 4 / 2 = 2.
    QCOMPARE(
        t_.dialogs.shown.front().text.section(QLatin1Char('\n'), 1),
        ja::errorText(vornel::Error(vornel::ErrorKind::PlanMismatch, {}, vornel::Cause::NameCount)
                          .withNumbers(0, 2)));
    // Lists folders as well as files, so a leftover of either sort is found.
    QCOMPARE(QDir(destination_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());

    // Confirming a different count makes the names anew, now with three digits, and the same
    // window can run again without being reopened.
    confirmText(digits, QStringLiteral("3"));
    t_.dialogs.shown.clear();
    runAndWait();
    QCOMPARE(t_.dialogs.contexts(), QList{MessageId::RunFinished});
    QCOMPARE(filesIn(QDir(destination_->path())), (QStringList{"001a.png", "001b.png"}));
}

// These faults are found in the planned output before the first spread is written. The text in
// because is only the start of the message.
void TestRun::refusedBeforeAnythingIsWritten_data()
{
    // New names for the pages in order; an empty list keeps 01.png to 04.png.
    QTest::addColumn<QStringList>("pageNames");
    // These pages are 2 wide instead of 4. With a gutter of -4, spread 1a still has 4 + 4 - 4 = 4
    // columns while 1b has 2 + 2 - 4 = 0, so the later spread must be found before 1a is written.
    QTest::addColumn<QList<int>>("narrowPages");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("gutter");
    QTest::addColumn<bool>("intoSource");
    QTest::addColumn<QString>("because");
    // The prefix goes in front of the generated name: sub/p and 1a.png give sub/p1a.png, which
    // would lead into another folder.
    QTest::newRow("fixed name with a separator")
        << QStringList{} << QList<int>{} << "sub/p"
        << "0" << false << "出力ファイル名にフォルダの区切り文字は使えません: sub/p1a.png";
    // The pages carry exactly the names the spreads would get and both folders are the same, so a
    // run would overwrite its own input.
    QTest::newRow("output over one of the pages")
        << QStringList{"1a.png", "1b.png", "2a.png", "2b.png"} << QList<int>{} << ""
        << "0" << true << "1a.png: 出力ファイルが元の画像ファイルと同じになるため出力できません";
    // 4 + 4 - 8 = 0, so the first spread already has no width.
    QTest::newRow("gutter leaves no width")
        << QStringList{} << QList<int>{} << ""
        << "-8" << false << "1a.png: ノドが小さすぎて結合後の画像の幅が0以下になります";
    // 1a holds pages 1 and 4, 1b the narrow pages 3 and 2.
    QTest::newRow("gutter leaves a later spread no width")
        << QStringList{} << QList<int>{2, 3} << ""
        << "-4" << false << "1b.png: ノドが小さすぎて結合後の画像の幅が0以下になります";
}

void TestRun::refusedBeforeAnythingIsWritten()
{
    QFETCH(QStringList, pageNames);
    QFETCH(QList<int>, narrowPages);
    QFETCH(QString, prefix);
    QFETCH(QString, gutter);
    QFETCH(bool, intoSource);
    QFETCH(QString, because);
    QDir pages(source_->path());
    writePages(pages, 4);
    // Saves over the page of the same number; the name stays and only the width changes.
    for (const int number : narrowPages)
        QVERIFY(pageImage(number, 2).save(pages.filePath(QStringLiteral("0%1.png").arg(number))));
    for (int i = 0; i < pageNames.size(); ++i)
        QVERIFY(pages.rename(QStringLiteral("0%1.png").arg(i + 1), pageNames[i]));
    // Keeps the bytes of every page for the comparison at the end. The map sorts its keys by name,
    // which lets them be compared with the folder listing.
    QMap<QString, QByteArray> before;
    for (const QString& name : filesIn(pages)) {
        QFile file(pages.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        before.insert(name, file.readAll());
    }
    chooseFolders(source_->path(), intoSource ? source_->path() : destination_->path());
    if (!prefix.isEmpty())
        confirmText(t_.control<QLineEdit>("Edit_Name"), prefix);
    confirmText(t_.control<QLineEdit>("Edit_Nodo"), gutter);
    // Used by the row that writes into the source folder, where the same-folder question comes
    // first; the other rows leave the answer unused.
    t_.dialogs.answers = {QMessageBox::Yes};
    const QString statusBefore = t_.control<QLabel>("Label_Status")->text();
    WindowState whileRefused;
    // Overwritten at each message, so after the run it holds the state during the last one, the
    // refusal.
    t_.dialogs.whileShown = [&](MessageId) { whileRefused = windowState(); };

    runAndWait();

    // Looks at the last message because the same-folder question may stand before it.
    QCOMPARE(t_.dialogs.contexts().last(), MessageId::RunRefused);
    QCOMPARE(t_.dialogs.shown.last().icon, QMessageBox::Warning);
    QVERIFY2(t_.dialogs.shown.last().text.startsWith(because),
             qPrintable(t_.dialogs.shown.last().text));
    // Refused before the run began: the window never showed a run.
    for (const WindowState& state : {whileRefused, windowState()}) {
        QVERIFY(!state.running);
        QVERIFY(!state.hourglass);
        QVERIFY(!state.progressShown);
        QCOMPARE(state.status, statusBefore);
        QVERIFY(state.inputsEnabled);
    }
    QCOMPARE(QDir(destination_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    // The names must match exactly: no page lost and no spread added to the source folder.
    QCOMPARE(filesIn(pages), QStringList(before.keys()));
    // Compares content too, since a page that had been overwritten would still have its old name.
    for (auto page = before.cbegin(); page != before.cend(); ++page) {
        QFile file(pages.filePath(page.key()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), page.value());
    }
}

// Follows names that are no UTF-8 through the whole way: listing, order, reading by the run, and
// the names left on disk.
void TestRun::shiftJisPageNamesAreListedAndRun()
{
    const std::filesystem::path folder = pathOf(source_->path());
    // Written out of order, so a list that merely followed the order of creation would fail the
    // comparison below.
    for (const int number : {3, 8, 1, 6, 2, 7, 5, 4})
        writePageFile(folder / shiftJisPageName(number), number);

    chooseFolders(source_->path(), destination_->path());

    QStringList listed;
    for (int number = 1; number <= 8; ++number)
        listed.append(shiftJisPageDisplay(number));
    // Reads the texts of a list in the order they are shown.
    auto items = [](const QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->item(i)->text());
        return texts;
    };
    // List_B holds the pages in their readable form and List_A the names of the files to be
    // written.
    QCOMPARE(items(t_.control<QListWidget>("List_B")), listed);
    const QStringList names{"1a.png", "1b.png", "2a.png", "2b.png"};
    QCOMPARE(items(t_.control<QListWidget>("List_A")), names);

    runAndWait();

    QCOMPARE(t_.dialogs.contexts(), QList{MessageId::RunFinished});
    const QDir written(destination_->path());
    QCOMPARE(filesIn(written), names);
    const Pairs leftRight{{1, 8}, {7, 2}, {3, 6}, {5, 4}};
    for (int k = 0; k < names.size(); ++k) {
        const QImage spread(written.filePath(names[k]));
        // The expected page is brought into the format of the loaded spread, because images in
        // different formats need not compare equal even when they look the same.
        const QImage left = pageImage(leftRight[k].first).convertToFormat(spread.format());
        const QImage right = pageImage(leftRight[k].second).convertToFormat(spread.format());
        // The spread is 4 + 4 = 8 wide and as high as the higher of its two pages.
        QCOMPARE(spread.size(), QSize(8, std::max(left.height(), right.height())));
        // Compares every pixel of both pages; the right one starts at column 4 because the gutter
        // is 0.
        QCOMPARE(spread.copy(QRect(QPoint(0, 0), left.size())), left);
        QCOMPARE(spread.copy(QRect(QPoint(4, 0), right.size())), right);
    }
    std::vector<std::string> kept;
    // Reads the names back as raw bytes, to show that the run has not renamed or re-encoded any
    // page.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        kept.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> pages;
    for (int number = 1; number <= 8; ++number)
        pages.push_back(shiftJisPageName(number));
    QVERIFY(kept == pages);
}

// Closing has to stop the run and wait for it: the form must report no run as soon as close()
// returns, without any events processed in between.
void TestRun::closingDuringRunStopsIt()
{
    // Pages large enough that the run is still going when the window closes.
    writePages(QDir(source_->path()), 64, 600, 800);
    chooseFolders(source_->path(), destination_->path());
    QStringList names;
    // The list shows the names in the order in which the run writes them; 64 pages give 32 of
    // them.
    for (int i = 0; i < t_.control<QListWidget>("List_A")->count(); ++i)
        names.append(t_.control<QListWidget>("List_A")->item(i)->text());

    // Only the click, without the wait of runAndWait(), so that the window closes while spreads
    // are still being written.
    QTest::mouseClick(output(), Qt::LeftButton);
    QVERIFY(t_.form->isRunning());
    t_.form->close();

    QVERIFY(!t_.form->isRunning());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // The run has stopped, so whatever it had to say is already queued.
    QCoreApplication::sendPostedEvents();
    // Delivers what is queued, so that a late message about the end of the run would show up in
    // the check below.
    QCoreApplication::processEvents();
    QVERIFY(t_.dialogs.shown.isEmpty());
    // Whatever was written is whole spreads in run order, and nothing else.
    const QStringList written = filesIn(QDir(destination_->path()));
    // The files must be the first ones of the list without a gap; none at all is allowed too, if
    // the run was stopped early enough.
    QCOMPARE(written, names.mid(0, written.size()));
    // 600 + 600 = 1200. A file cut off in its header would not load and would report a width of 0.
    for (const QString& name : written)
        QCOMPARE(QImage(QDir(destination_->path()).filePath(name)).width(), 1200);
}

// Supplies main() with an application object and runs the slots. The moc output is included after
// it because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestRun)
#include "tst_fmx_run.moc"
