/*
 * Runs the page-joining job through the real window: pages go into a temporary source folder, the
 * form's controls are set, the join button is clicked, and the files, messages and window state
 * that come out are compared. Each test row gets a new window and two empty folders, while one
 * scripted dialog object is shared and reset between rows. It hands out answers queued before the
 * click and records the messages shown, so pages, settings and answers have to be in place before
 * the button is pressed. A run carries on after the click returns, so tests wait for its closing
 * message before reading the output, except the one that closes the window midway.
 */
#include "VclTest.h"

#include <JapaneseText.h>

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Side {
    int left;
    int right;
};

// Hidden files are listed too, so a leftover under a dotted name would show up in a comparison.
// Folders are left out, which lets a folder stand in the output without counting as a written
// file. Sorting by name makes the result comparable with a literal list, and an empty folder gives
// an empty list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Reduces a folder to one value, so a test can compare it before and after a run. The sorted order
// from filesIn matters: the same files hashed in another order would give a different digest.
// Subfolders do not take part.
QByteArray digestOf(const QString& folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& name : filesIn(folder)) {
        QFile file(QDir(folder).filePath(name));
        // Aborting is deliberate: skipping an unreadable file would give a digest that says
        // nothing about that file.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(name));
        // The name is hashed with the contents, so a renamed file changes the digest even when its
        // bytes stay the same.
        hash.addData(name.toUtf8());
        hash.addData(file.readAll());
    }
    return hash.result();
}

/// Writes a PNG page of one colour under a file name given as bytes, whatever they encode.
void writePageAt(const std::filesystem::path& file, QColor colour)
{
    QImage image(QSize(10, 8), QImage::Format_RGB32);
    image.fill(colour);
    // The PNG is encoded in memory first because QImage::save takes its file name as a QString,
    // which cannot carry bytes that are not valid text. The stream below opens the path with the
    // bytes it was given.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        qFatal("cannot encode a page");
    std::ofstream out(file, std::ios::binary);
    out.write(png.constData(), png.size());
    // Flushing here brings a failed write to light; left to the stream's destructor, the error
    // would be lost.
    if (!out.flush())
        qFatal("cannot write a page");
}

// Compares channel by channel and ignores alpha. The limit is inclusive, so a tolerance of 0
// demands equal colours, while 12 accepts a red of 200 against 212 but not against 213.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Qt Test runs the private slots as tests: init and cleanup surround every row, and a slot ending
// in _data fills the table for the slot of the same name. The helpers at the end sit in a plain
// private section so that they are not taken for tests.
class TestRun : public QObject {
    Q_OBJECT

public:
    // Keeps a reference and does not own the dialogs, so they have to outlive this object.
    explicit TestRun(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    void init()
    {
        // The reset comes before the window is made, so answers and messages from the previous row
        // cannot leak into this one.
        dialogs_.reset();
        form_ = showWindow(dialogs_);
        source_ = std::make_unique<QTemporaryDir>();
        destination_ = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        // The window goes first, while the folders it was pointed at still exist; destroying a
        // QTemporaryDir deletes its folder.
        form_.reset();
        source_.reset();
        destination_.reset();
        // The override cursor belongs to the whole application, so one left behind by a run would
        // outlast its window and reach the next test.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The binding column is an index into Cmb_Shu: 0 saddle, 1 side, 2 pouch. Six pages leave 2
    // over when divided by 4, and five leave 1 over when divided by 2. Zero is a multiple of both,
    // which is why an empty folder has a message of its own, whatever the binding.
    void pageCountChecksWarnAndChangeNothing_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("binding");
        QTest::addColumn<MessageContext>("context");
        QTest::addColumn<QString>("text");
        const QString none = QStringLiteral("変換前フォルダに対応した画像ファイルが存在しません");
        const QString fours = QStringLiteral("画像ファイルの枚数を4の倍数にしてください");
        const QString pairs = QStringLiteral("画像ファイルの枚数を2の倍数にしてください");
        QTest::newRow("no pages") << 0 << 0 << MessageContext::NoPages << none;
        QTest::newRow("no pages, pouch") << 0 << 2 << MessageContext::NoPages << none;
        QTest::newRow("six pages, saddle") << 6 << 0 << MessageContext::PagesNotFours << fours;
        QTest::newRow("six pages, side") << 6 << 1 << MessageContext::PagesNotFours << fours;
        QTest::newRow("five pages, pouch") << 5 << 2 << MessageContext::PagesNotPairs << pairs;
    }

    void pageCountChecksWarnAndChangeNothing()
    {
        QFETCH(int, pages);
        QFETCH(int, binding);
        QFETCH(MessageContext, context);
        QFETCH(QString, text);
        writePages(source_->path(), pages);
        prepare(binding, 0);
        // The Yes is queued although no question is expected. Should the page count slip through,
        // the question would be recorded first and the context check below would fail.
        dialogs_.answers.push_back(MessageAnswer::Yes);
        clickJoin();
        QCOMPARE(dialogs_.messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.messages[0].context, context);
        QCOMPARE(dialogs_.messages[0].kind, MessageKind::Warning);
        QCOMPARE(dialogs_.messages[0].text, text);
        QCOMPARE(dialogs_.messages[0].buttons, MessageButtons::Ok);
        expectUntouchedWindow();
    }

    void answeringNoWritesNothing()
    {
        writePages(source_->path(), 8);
        prepare(0, 0);
        dialogs_.answers.push_back(MessageAnswer::No);
        clickJoin();
        // Gives work queued by the click a chance to run, so a job started despite the No would
        // show in the checks that follow.
        QCoreApplication::processEvents();
        QCOMPARE(dialogs_.messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.messages[0].context, MessageContext::ConfirmJoin);
        QCOMPARE(dialogs_.messages[0].kind, MessageKind::Confirmation);
        QCOMPARE(dialogs_.messages[0].text, QStringLiteral("結合しますかっ！？"));
        QCOMPARE(dialogs_.messages[0].buttons, MessageButtons::YesNo);
        expectUntouchedWindow();
    }

    // The sides list holds two page numbers for each name, left then right, so spread k is
    // described by entries 2k and 2k + 1. In the first row, 1a.png carries pages 1 and 8, and
    // 1b.png pages 7 and 2.
    void spreadsFollowBindingAndDirection_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("binding");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("sides");
        const QStringList four{"1a.png", "1b.png", "2a.png", "2b.png"};
        // Page numbers lying left and right on each spread, in run order.
        QTest::newRow("saddle, right") << 8 << 0 << 0 << four << QList<int>{1, 8, 7, 2, 3, 6, 5, 4};
        // Direction 1 swaps the two halves of each spread and leaves the order of the spreads
        // alone: 1, 8 becomes 8, 1.
        QTest::newRow("saddle, left") << 8 << 0 << 1 << four << QList<int>{8, 1, 2, 7, 6, 3, 4, 5};
        // Side binding repeats one pattern for every four pages: 1, 4, 3, 2 and then the same with
        // 4 added, 5, 8, 7, 6. Saddle binding instead pairs pages across the whole job, so the two
        // give the same spreads when there are just four pages.
        QTest::newRow("side, right") << 8 << 1 << 0 << four << QList<int>{1, 4, 3, 2, 5, 8, 7, 6};
        QTest::newRow("side, left") << 8 << 1 << 1 << four << QList<int>{4, 1, 2, 3, 8, 5, 6, 7};
        QTest::newRow("pouch, right") << 8 << 2 << 0 << four << QList<int>{2, 1, 4, 3, 6, 5, 8, 7};
        QTest::newRow("pouch, left") << 8 << 2 << 1 << four << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("four pages, side")
            << 4 << 1 << 0 << QStringList{"1a.png", "1b.png"} << QList<int>{1, 4, 3, 2};
        // Six pages make three spreads, so the letters stop at 2a: pouch binding accepts a page
        // count that the other two refuse.
        QTest::newRow("six pages, pouch")
            << 6 << 2 << 0 << QStringList{"1a.png", "1b.png", "2a.png"}
            << QList<int>{2, 1, 4, 3, 6, 5};
    }

    void spreadsFollowBindingAndDirection()
    {
        QFETCH(int, pages);
        QFETCH(int, binding);
        QFETCH(int, direction);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, sides);
        writePages(source_->path(), pages);
        prepare(binding, direction);
        runToTheEnd();

        // The first message is the question and the second the closing notice; a third would mean
        // something went wrong on the way.
        QCOMPARE(dialogs_.messages.size(), std::size_t(2));
        QCOMPARE(dialogs_.messages[1].context, MessageContext::Finished);
        QCOMPARE(dialogs_.messages[1].kind, MessageKind::Information);
        QCOMPARE(dialogs_.messages[1].text, QStringLiteral("完了しました"));
        QCOMPARE(form_->panelText(0), QStringLiteral("処理完了！"));
        QCOMPARE(form_->panelText(1), QString());
        auto* progress = control<QProgressBar>(form_.get(), "ProgressBar1");
        QVERIFY(progress->isHidden());
        // The bar counts spreads, not pages, so eight pages give a maximum of 4. It is expected to
        // have reached that value even though it is hidden again by now.
        QCOMPARE(progress->maximum(), names.size());
        QCOMPARE(progress->value(), progress->maximum());

        QCOMPARE(filesIn(destination_->path()), names);
        for (int k = 0; k < names.size(); ++k) {
            const QImage spread(QDir(destination_->path()).filePath(names[k]));
            QCOMPARE(spread.size(), QSize(20, 8));
            // The pages are 10 wide with no gutter, so columns 0 to 9 are the left page and 10 to
            // 19 the right. The sampled points lie well inside each half.
            QCOMPARE(spread.pixelColor(3, 4), pageColour(sides[2 * k]));
            QCOMPARE(spread.pixelColor(13, 4), pageColour(sides[2 * k + 1]));
        }
    }

    void pagesNamedInAnotherEncodingRunUnderTheirOwnBytes()
    {
        // "ページ01.png" … in Shift_JIS: no valid UTF-8, so the names can only be shown with
        // replacement characters, but the files must still be found by their bytes.
        const std::string sjisPage = "\x83\x79\x81\x5b\x83\x57";
        std::vector<std::string> pages;
        for (int k = 1; k <= 8; ++k) {
            // The digits are joined on at run time: written straight after \x57 in the literal, a
            // 0 would be read as one more digit of the hex escape.
            pages.push_back(sjisPage + "0" + std::to_string(k) + ".png");
            writePageAt(std::filesystem::path(source_->path().toStdString()) / pages.back(),
                        pageColour(k));
        }
        typeInto(control<QLineEdit>(form_.get(), "Edit_Moto"), source_->path());
        control<QLineEdit>(form_.get(), "Edit_Saki")->setText(destination_->path());
        control<QCheckBox>(form_.get(), "Box_Name")->click();
        // Japanese reaches an edit from the input method, as one committed string.
        auto* name = control<QLineEdit>(form_.get(), "Edit_Name");
        name->setFocus(Qt::MouseFocusReason);
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("本_"));
        QCoreApplication::sendEvent(name, &typed);

        auto* listB = control<QListWidget>(form_.get(), "List_B");
        QCOMPARE(listB->count(), 8);
        for (int k = 0; k < 8; ++k) {
            QCOMPARE(listB->item(k)->text(), ja::displayName(pages[k]));
            QVERIFY(listB->item(k)->text().contains(QChar::ReplacementCharacter));
        }
        runToTheEnd();
        QVERIFY(dialogs_.shown(MessageContext::Finished));

        const QStringList names{"本_1a.png", "本_1b.png", "本_2a.png", "本_2b.png"};
        QCOMPARE(filesIn(destination_->path()), names);
        // Neither binding nor direction is set here, so the window's starting choices apply and
        // the order is that of saddle binding, right direction.
        const QList<int> sides{1, 8, 7, 2, 3, 6, 5, 4};
        for (int k = 0; k < names.size(); ++k) {
            const QImage spread(QDir(destination_->path()).filePath(names[k]));
            QCOMPARE(spread.size(), QSize(20, 8));
            QCOMPARE(spread.pixelColor(3, 4), pageColour(sides[2 * k]));
            QCOMPARE(spread.pixelColor(13, 4), pageColour(sides[2 * k + 1]));
        }
        // Index 5 is the sixth page, whose name ends in 06.png. Comparing the native path shows
        // that its original bytes are still held after the run, not a converted form.
        QCOMPARE(form_->AFAssign(5).native(), source_->path().toStdString() + "/" + pages[5]);
    }

    // The first bytes of the file are checked as well as its name, so a PNG saved under a .jpg
    // name would not pass. JPEG is lossy, hence its tolerance of 12; PNG and BMP have to give the
    // colours back exactly.
    void formatFollowsTheOutputFormatBox_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("PNG") << 0 << "1a.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) << 0;
        QTest::newRow("JPG") << 1 << "1a.jpg" << QByteArray("\xff\xd8\xff", 3) << 12;
        QTest::newRow("BMP") << 2 << "1a.bmp" << QByteArray("BM") << 0;
    }

    void formatFollowsTheOutputFormatBox()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        QFETCH(QByteArray, signature);
        QFETCH(int, tolerance);
        // Large flat pages, so that JPEG's blocks hold one colour each.
        for (int k = 1; k <= 4; ++k)
            writePage(QDir(source_->path()).filePath(QStringLiteral("p%1.png").arg(k)),
                      pageColour(k), QSize(32, 32));
        prepare(0, 0);
        control<QComboBox>(form_.get(), "Cmb_Opt")->setCurrentIndex(format);
        runToTheEnd();
        QVERIFY(dialogs_.shown(MessageContext::Finished));
        QFile file(QDir(destination_->path()).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith(signature));
        const QImage spread(file.fileName());
        QCOMPARE(spread.size(), QSize(64, 32));
        QVERIFY(!spread.hasAlphaChannel());
        // With four pages in saddle binding the first spread holds pages 1 and 4. The seam at x =
        // 32 falls on a block edge for blocks of 8 as well as 16 pixels, so neither page's colour
        // bleeds into the other, and both points keep away from it.
        QVERIFY(near(spread.pixelColor(8, 8), pageColour(1), tolerance));
        QVERIFY(near(spread.pixelColor(56, 24), pageColour(4), tolerance));
    }

    // Pouch binding with direction 0 puts page 2 on the left and page 1 on the right. The width is
    // 6 + 3 + 6 = 15 and the height that of the taller page, 14.
    void gutterAndPageHeightsShapeTheSpread()
    {
        const QColor tall = pageColour(1), low = pageColour(2);
        writePage(QDir(source_->path()).filePath(QStringLiteral("p1.png")), tall, QSize(6, 14));
        writePage(QDir(source_->path()).filePath(QStringLiteral("p2.png")), low, QSize(6, 10));
        prepare(2, 0);
        auto* nodo = control<QLineEdit>(form_.get(), "Edit_Nodo");
        // Selecting first makes the typed 3 replace the starting 0 instead of joining it.
        nodo->selectAll();
        typeInto(nodo, QStringLiteral("3"));
        runToTheEnd();
        QVERIFY(dialogs_.shown(MessageContext::Finished));

        QImage expected(15, 14, QImage::Format_RGB32);
        expected.fill(Qt::white);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 6; ++x) {
                // The lower page is aligned to the top, so rows 10 to 13 below it stay white, as
                // do the gutter columns 6 to 8. The right page therefore begins at column 9.
                if (y < 10)
                    expected.setPixelColor(x, y, low);
                expected.setPixelColor(9 + x, y, tall);
            }
        const QImage spread(QDir(destination_->path()).filePath(QStringLiteral("1a.png")));
        // QImage's comparison takes the pixel format into account, so the loaded file is brought
        // to the format of the expected picture first.
        QCOMPARE(spread.convertToFormat(QImage::Format_RGB32), expected);
    }

    // Qt::transparent is black with no opacity, so a run that merely dropped the alpha channel
    // would give black here. The one opaque red pixel shows that the page itself was drawn and not
    // just a white sheet.
    void transparentPixelsComeOutWhite()
    {
        for (int k = 1; k <= 2; ++k) {
            QImage page(4, 4, QImage::Format_ARGB32);
            page.fill(Qt::transparent);
            page.setPixelColor(0, 0, QColor(255, 0, 0));
            QVERIFY(page.save(QDir(source_->path()).filePath(QStringLiteral("p%1.png").arg(k))));
        }
        prepare(2, 0);
        runToTheEnd();
        const QImage spread(QDir(destination_->path()).filePath(QStringLiteral("1a.png")));
        QCOMPARE(spread.pixelColor(0, 0), QColor(255, 0, 0));
        QCOMPARE(spread.pixelColor(2, 2), QColor(Qt::white));
        // Pages are 4 wide, so x = 6 is column 2 of the right page; the point before it tests the
        // left one.
        QCOMPARE(spread.pixelColor(6, 2), QColor(Qt::white));
    }

    // Every row runs eight pages in saddle binding, so the spreads hold 1 and 8, 7 and 2, 3 and 6,
    // 5 and 4. Page 6 is first needed for the third, 2a.png, which leaves 1a.png and 1b.png as
    // finished files. The expected texts stop at the opening bracket because what follows is not
    // compared.
    void aFailedRunNamesItsSpreadAndFile_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QStringList>("written");
        // <source> and <destination> stand for the two folders.
        QTest::addColumn<QString>("secondLine");
        QTest::newRow("destination missing")
            << int(MissingDestination) << QStringList()
            << "1a.png: 出力先が存在しません: <destination>/gone（";
        QTest::newRow("broken page in the third spread")
            << int(BrokenPage) << QStringList({"1a.png", "1b.png"})
            << "2a.png: 画像ファイルを読み込めません: <source>/p06.png（";
        QTest::newRow("a folder in the place of the fourth spread")
            << int(FolderInTheWay) << QStringList({"1a.png", "1b.png", "2a.png"})
            << "2b.png: ファイルを書き込めません: <destination>/2b.png（";
    }

    void aFailedRunNamesItsSpreadAndFile()
    {
        QFETCH(int, fault);
        QFETCH(QStringList, written);
        QFETCH(QString, secondLine);
        writePages(source_->path(), 8);
        if (fault == BrokenPage) {
            // The PNG signature is kept and the rest is nonsense, so the file looks like a PNG but
            // cannot be decoded. The file object ends with this block, which flushes and closes it
            // before the run.
            QFile broken(QDir(source_->path()).filePath(QStringLiteral("p06.png")));
            QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
            broken.write("\x89PNG\r\n\x1a\n not really");
        }
        if (fault == FolderInTheWay)
            QVERIFY(QDir(destination_->path()).mkdir(QStringLiteral("2b.png")));
        prepare(0, 0);
        const QString target = fault == MissingDestination
                                   ? QDir(destination_->path()).filePath(QStringLiteral("gone"))
                                   : destination_->path();
        // This has to follow prepare, which sets Edit_Saki to the plain destination folder.
        control<QLineEdit>(form_.get(), "Edit_Saki")->setText(target);
        runToTheEnd();

        QVERIFY(!dialogs_.shown(MessageContext::Finished));
        const ShownMessage& failure = dialogs_.messages.back();
        QCOMPARE(failure.context, MessageContext::OutputFailed);
        QCOMPARE(failure.kind, MessageKind::Error);
        const QStringList lines = failure.text.split(QLatin1Char('\n'));
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines[0], QStringLiteral("出力に失敗しました"));
        const QString expected =
            QString(secondLine)
                .replace(QStringLiteral("<source>"), source_->path())
                .replace(QStringLiteral("<destination>"), destination_->path());
        QVERIFY2(lines[1].startsWith(expected), qPrintable(lines[1]));
        // A decoder's own words on the failure follow on a line of their own.
        for (const QString& line : lines.mid(2))
            QVERIFY2(line.startsWith(QStringLiteral("詳細: ")), qPrintable(line));
        QCOMPARE(form_->panelText(0), QStringLiteral("出力に失敗しました"));
        QVERIFY(control<QProgressBar>(form_.get(), "ProgressBar1")->isHidden());
        // Spreads finished before the failure are kept. In the folder row, 2b.png itself does not
        // appear because filesIn skips folders.
        QCOMPARE(filesIn(destination_->path()), written);
    }

    // The count is the width the sheet number is padded to: 2 turns 1a.png into 01a.png, and 64
    // puts 63 zeros in front of the 1. An empty reason marks a row that is expected to run.
    void aDigitCountThatMakesNoNamesIsRefused_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("above the largest digit count")
            << "65" << QStringLiteral("ゼロ埋め桁数は64以下にしてください") << QStringList();
        QTest::newRow("beyond 32 bits")
            << "99999999999" << QStringLiteral("'99999999999' は整数ではありません")
            << QStringList();
        const QString zeros(63, QLatin1Char('0'));
        QTest::newRow("the largest digit count")
            << "64" << QString() << QStringList({zeros + "1a.png", zeros + "1b.png"});
        QTest::newRow("a short one") << "2" << QString() << QStringList({"01a.png", "01b.png"});
    }

    void aDigitCountThatMakesNoNamesIsRefused()
    {
        QFETCH(QString, digits);
        QFETCH(QString, reason);
        QFETCH(QStringList, written);
        writePages(source_->path(), 4);
        prepare(0, 0);
        control<QCheckBox>(form_.get(), "Box_Zero")->click();
        auto* keta = control<QLineEdit>(form_.get(), "Edit_Keta");
        keta->setFocus(Qt::MouseFocusReason);
        keta->selectAll();
        QGuiApplication::clipboard()->setText(digits);
        // Pasting over the selection brings the number in as one change; typed, 65 would pass
        // through 6 on the way.
        QTest::keyClick(keta, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(keta->text(), digits);
        // Four pages make two names. When the count is refused the name list stays empty and the
        // reason is already in the status bar, before the button is pressed.
        QCOMPARE(control<QListWidget>(form_.get(), "List_A")->count(), reason.isEmpty() ? 2 : 0);
        if (!reason.isEmpty())
            QCOMPARE(form_->panelText(1), reason);

        dialogs_.answers.push_back(MessageAnswer::Yes);
        clickJoin();
        if (reason.isEmpty()) {
            waitForTheEnd();
            QVERIFY(dialogs_.shown(MessageContext::Finished));
        } else {
            // Refused before the question, as every run that cannot go ahead is.
            QCOMPARE(dialogs_.messages.size(), std::size_t(1));
            QCOMPARE(dialogs_.messages[0].context, MessageContext::RunRefused);
            QCOMPARE(dialogs_.messages[0].kind, MessageKind::Error);
            QCOMPARE(dialogs_.messages[0].text, reason);
            QCOMPARE(dialogs_.messages[0].buttons, MessageButtons::Ok);
            expectUntouchedWindow();
            QCOMPARE(form_->panelText(1), reason);
        }
        QVERIFY(!dialogs_.shown(MessageContext::OutputFailed));
        QCOMPARE(filesIn(destination_->path()), written);
    }

    // In both rows the source and the destination are the same folder. In the first the pages
    // already bear the names the run would write; in the second the fixed name would lead the
    // output up into the parent folder.
    void unsafeRunsAreRefusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("reason");
        QTest::newRow("output over its own page")
            << QStringList({"1a.png", "1b.png", "2a.png", "2b.png"}) << QString()
            << "出力ファイルが元の画像ファイルと同じになるため出力できません";
        QTest::newRow("fixed name with a folder separator")
            << QStringList({"p1.png", "p2.png", "p3.png", "p4.png"}) << "../up"
            << "出力ファイル名にフォルダの区切り文字は使えません";
    }

    void unsafeRunsAreRefusedBeforeAnythingIsWritten()
    {
        QFETCH(QStringList, pages);
        QFETCH(QString, prefix);
        QFETCH(QString, reason);
        // The pages sit one level down, so a file written through ../up would land in this outer
        // folder, which is looked at last.
        QTemporaryDir outer;
        const QString folder = QDir(outer.path()).filePath(QStringLiteral("pages"));
        QVERIFY(QDir().mkpath(folder));
        for (int k = 0; k < pages.size(); ++k)
            writePage(QDir(folder).filePath(pages[k]), pageColour(k + 1));
        const QByteArray before = digestOf(folder);
        control<QLineEdit>(form_.get(), "Edit_Moto")->setText(folder);
        control<QLineEdit>(form_.get(), "Edit_Saki")->setText(folder);
        if (!prefix.isEmpty()) {
            control<QCheckBox>(form_.get(), "Box_Name")->click();
            typeInto(control<QLineEdit>(form_.get(), "Edit_Name"), prefix);
        }
        dialogs_.answers.push_back(MessageAnswer::Yes);
        clickJoin();

        QCOMPARE(dialogs_.messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.messages[0].context, MessageContext::RunRefused);
        QCOMPARE(dialogs_.messages[0].kind, MessageKind::Error);
        QVERIFY2(dialogs_.messages[0].text.startsWith(reason),
                 qPrintable(dialogs_.messages[0].text));
        // An equal digest means that no page was changed, renamed or removed and that no file was
        // added beside them.
        QCOMPARE(digestOf(folder), before);
        QCOMPARE(filesIn(outer.path()), QStringList());
    }

    // Sharing a folder is allowed as long as no output name meets a page name. The digits of the
    // outputs sort before the p of the pages, hence the order of the expected list.
    void theSameFolderIsWrittenBesideThePages()
    {
        writePages(source_->path(), 4);
        prepare(0, 0);
        control<QLineEdit>(form_.get(), "Edit_Saki")->setText(source_->path());
        runToTheEnd();
        QVERIFY(dialogs_.shown(MessageContext::Finished));
        QCOMPARE(filesIn(source_->path()),
                 QStringList({"1a.png", "1b.png", "p01.png", "p02.png", "p03.png", "p04.png"}));
    }

    void theWindowWaitsWithItsSettingsLockedDuringARun()
    {
        writePages(source_->path(), 8);
        prepare(0, 0);
        dialogs_.answers.push_back(MessageAnswer::Yes);
        clickJoin();

        // These checks come straight after the click, without turning the event loop, so the
        // window has to be locked before the click handler returns.
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        for (const char* name : {"Button3", "Button1", "Button2", "Edit_Moto", "Edit_Saki",
                                 "Cmb_Shu", "Cmb_Toji", "Cmb_Opt", "Edit_Nodo", "Edit_Name",
                                 "Edit_Keta", "Box_Name", "Box_Zero", "List_B", "List_A"})
            QVERIFY2(!control<QWidget>(form_.get(), name)->isEnabled(), name);
        // The close button is the exception among the buttons, since closing is how a run can be
        // stopped.
        QVERIFY(control<QWidget>(form_.get(), "Button4")->isEnabled());
        auto* progress = control<QProgressBar>(form_.get(), "ProgressBar1");
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->maximum(), 4);
        QCOMPARE(form_->panelText(0), QStringLiteral("処理中"));
        QCOMPARE(form_->panelText(1), QStringLiteral("1a.png"));

        waitForTheEnd();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        for (const char* name : {"Button3", "Edit_Moto", "Cmb_Shu", "List_A"})
            QVERIFY2(control<QWidget>(form_.get(), name)->isEnabled(), name);
    }

    void listCaptionsStayReadableDuringARun()
    {
        writePages(source_->path(), 8);
        prepare(0, 0);
        // The extra height gives the lists room, so the captions are pictured as they look above
        // shown lists.
        form_->resize(550, 700);
        const std::array<const char*, 3> captions{"Label4", "Label6", "Label5"};
        std::vector<QImage> idle;
        // The captions are pictured before the run and compared pixel for pixel during it, so
        // greyed text would be noticed. The check on List_B afterwards makes sure that the window
        // really is locked at that moment.
        for (const char* name : captions)
            idle.push_back(control<QWidget>(form_.get(), name)->grab().toImage());
        dialogs_.answers.push_back(MessageAnswer::Yes);
        clickJoin();

        QVERIFY(!control<QWidget>(form_.get(), "List_B")->isEnabled());
        for (std::size_t i = 0; i < captions.size(); ++i)
            QVERIFY2(control<QWidget>(form_.get(), captions[i])->grab().toImage() == idle[i],
                     captions[i]);
        waitForTheEnd();
    }

    // Large pages make the run long enough for the close to arrive before its end; the comparison
    // of sizes further down confirms that it did.
    void closingTheWindowDuringARunStopsIt()
    {
        for (int k = 1; k <= 24; ++k)
            writePage(QDir(source_->path())
                          .filePath(QStringLiteral("p%1.png").arg(k, 2, 10, QLatin1Char('0'))),
                      pageColour(k), QSize(900, 1200));
        prepare(0, 0);
        QStringList names;
        // The names are read before the run, 24 pages giving 12 spreads, and later serve as the
        // expected order of writing.
        for (int i = 0; i < 12; ++i)
            names << control<QListWidget>(form_.get(), "List_A")->item(i)->text();
        dialogs_.answers.push_back(MessageAnswer::Yes);
        clickJoin();
        QVERIFY(form_->close());
        // The run has stopped, so whatever it had to say is already queued.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        form_.reset();

        // The one message is the question: a run stopped by closing the window reports neither
        // success nor failure.
        QCOMPARE(dialogs_.messages.size(), std::size_t(1));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // Whatever was written is whole and in run order; nothing unfinished is left.
        const QStringList written = filesIn(destination_->path());
        QVERIFY(written.size() < names.size());
        // Files have to appear in run order without gaps, so what is there must equal the
        // beginning of the planned list. A run stopped before its first file passes with two empty
        // lists.
        QCOMPARE(written, QStringList(names.mid(0, written.size())));
        for (const QString& name : written)
            QCOMPARE(QImage(QDir(destination_->path()).filePath(name)).size(), QSize(1800, 1200));
    }

private:
    // Picks the obstacle that aFailedRunNamesItsSpreadAndFile sets up before its run. The rows
    // carry it as an int.
    enum Fault { MissingDestination, BrokenPage, FolderInTheWay };

    // Call this after the pages are written, because setting the source folder is what fills the
    // list. Binding 0, 1 and 2 mean saddle, side and pouch; direction 0 is right and 1 is left.
    void prepare(int binding, int direction)
    {
        control<QLineEdit>(form_.get(), "Edit_Moto")->setText(source_->path());
        control<QLineEdit>(form_.get(), "Edit_Saki")->setText(destination_->path());
        control<QComboBox>(form_.get(), "Cmb_Shu")->setCurrentIndex(binding);
        control<QComboBox>(form_.get(), "Cmb_Toji")->setCurrentIndex(direction);
    }

    // The question is asked while the click is being handled, so its answer has to be in
    // dialogs_.answers beforehand.
    void clickJoin()
    {
        QTest::mouseClick(control<QPushButton>(form_.get(), "Button3"), Qt::LeftButton);
    }

    // Turns the event loop until the run reports an end, for at most 60 seconds. Failure ends the
    // wait as success does, so telling the two apart is left to the caller.
    void waitForTheEnd()
    {
        QTRY_VERIFY_WITH_TIMEOUT(dialogs_.shown(MessageContext::Finished) ||
                                     dialogs_.shown(MessageContext::OutputFailed),
                                 60000);
    }

    void runToTheEnd()
    {
        dialogs_.answers.push_back(MessageAnswer::Yes);
        clickJoin();
        QVERIFY(dialogs_.shown(MessageContext::ConfirmJoin));
        waitForTheEnd();
    }

    // Describes the window as it is when no run has begun: nothing written, the greeting still in
    // the first panel, no progress bar, no wait cursor, and the join button ready for another try.
    // It looks at destination_, so it suits tests whose output goes there.
    void expectUntouchedWindow()
    {
        QCOMPARE(filesIn(destination_->path()), QStringList());
        QCOMPARE(form_->panelText(0), QStringLiteral("どうも"));
        QVERIFY(control<QProgressBar>(form_.get(), "ProgressBar1")->isHidden());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(control<QWidget>(form_.get(), "Button3")->isEnabled());
    }

    ScriptedDialogs& dialogs_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<QTemporaryDir> source_;
    std::unique_ptr<QTemporaryDir> destination_;
};

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VORNEL_VCL_TEST_MAIN(TestRun)
#include "tst_vcl_run.moc"
