// The page list and the output names: listing a typed folder, the window's growth and
// shrinking, every setting that the names depend on, and errors that no handler catches.
#include "ConfirmedEdit.h"
#include "FmxTestSupport.h"

#include <vornel/Naming.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// How the user confirms a typed text.
enum class Confirmation { Enter, Tab, Backtab, ClickElsewhere, FocusMoved };
/// What takes the focus from an edit for a while without leaving it for another control.
enum class Interruption { OwnMenu, AnotherWindow };

// Keeps the rows in list order, so comparing the result with an expected list checks the sorting
// as well as the texts.
QStringList items(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// Creates empty files, which is enough for tests that look at names alone. The folder must exist
// already, because opening a file makes no directories. A failure ends the whole program: with a
// file missing, every later expectation would be wrong for a reason hard to find.
void touch(const QDir& folder, const QStringList& names)
{
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(file.fileName()));
    }
}

// Carries out one way of leaving or confirming the edit. Only the last two ways use elsewhere;
// Enter, Tab and Shift+Tab are sent to the edit itself, and the two Tab ways leave it to the
// form's tab order where the focus goes.
void confirmBy(Confirmation confirmation, QLineEdit* edit, QWidget* elsewhere)
{
    switch (confirmation) {
    case Confirmation::Enter:
        QTest::keyClick(edit, Qt::Key_Return);
        break;
    case Confirmation::Tab:
        QTest::keyClick(edit, Qt::Key_Tab);
        break;
    case Confirmation::Backtab:
        // Qt moves the focus backwards for Tab with Shift just as for Key_Backtab, so the plain
        // key with the modifier is enough.
        QTest::keyClick(edit, Qt::Key_Tab, Qt::ShiftModifier);
        break;
    case Confirmation::ClickElsewhere:
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        break;
    case Confirmation::FocusMoved:
        // Moves the focus from code, without a key or mouse event, so the edit has only the loss
        // of focus to react to.
        elsewhere->setFocus();
        break;
    }
}

/// Interrupts the typing in edit and comes back to it; returns whether the focus is back.
bool interrupt(Interruption interruption, QLineEdit* edit)
{
    // The focus is asked for only after the visit has succeeded; a failed visit counts as a failed
    // interruption.
    if (interruption == Interruption::AnotherWindow)
        return visitAnotherWindow(edit) && edit->hasFocus();
    QMenu* menu = openContextMenu(edit);
    if (!menu)
        return false;
    // Escape closes the menu without choosing an entry, so the typed text stays as it was. An open
    // popup would still hold the keyboard, which is why its absence is checked together with the
    // focus.
    QTest::keyClick(menu, Qt::Key_Escape);
    return !QApplication::activePopupWidget() && edit->hasFocus();
}

} // namespace

// Lets the enums travel through QVariant, which the data tables need for addColumn and QFETCH. The
// macro specialises a Qt template, so it has to stand outside the unnamed namespace and before the
// first use of the types in a table.
Q_DECLARE_METATYPE(Confirmation)
Q_DECLARE_METATYPE(Interruption)

class TestPageList : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each row of a data table, not just around each
    // test function, so every row starts with a new window and an empty folder.
    void init();
    void cleanup();

    void listsPageImages_data();
    void listsPageImages();
    void typingFiresOnlyWhenConfirmed_data();
    void typingFiresOnlyWhenConfirmed();
    void interruptionsLeaveTypedTextUnconfirmed_data();
    void interruptionsLeaveTypedTextUnconfirmed();
    void growsStepByStep_data();
    void growsStepByStep();
    void shrinksWhenFolderGoes();
    void imagelessFolder_data();
    void imagelessFolder();
    void outputNames_data();
    void outputNames();
    void bindingSwitchesNamingAtOnce();
    void digitCountEdit_data();
    void digitCountEdit();
    void boxesDropPrefixAndPaddingKeepingTexts();
    void fixedNameEdit();
    void gutterEdit_data();
    void gutterEdit();
    void padding_data();
    void padding();
    void unconfirmedDigitCountIsReportedAndProgramGoesOn_data();
    void unconfirmedDigitCountIsReportedAndProgramGoesOn();
    void fixedNameChangeReportsAnErrorOnce_data();
    void fixedNameChangeReportsAnErrorOnce();

private:
    QListWidget* listA() const { return t_.control<QListWidget>("List_A"); }
    QListWidget* listB() const { return t_.control<QListWidget>("List_B"); }
    // Fills the temporary folder with numbered pages and confirms its path in the source edit.
    void openFolder(int pages);

    FormUnderTest t_;
    std::unique_ptr<QTemporaryDir> folder_;
};

// The recorded dialogs are cleared before the window opens, so that a row counts only what its own
// window shows. The folder is made last and is not known to the window until a test types its
// path.
void TestPageList::init()
{
    t_.dialogs = {};
    t_.open();
    folder_ = std::make_unique<QTemporaryDir>();
}

void TestPageList::cleanup()
{
    // The window goes first, so that it never outlives the folder it lists; resetting folder_
    // deletes the directory with its files.
    t_.form.reset();
    folder_.reset();
}

// Makes the files 01.png, 02.png and so on, then enters the folder as a user would, so the
// listing, the names and the window's growth all follow from the confirmed edit. May be called
// once the window is open.
void TestPageList::openFolder(int pages)
{
    touch(QDir(folder_->path()), [pages] {
        QStringList names;
        // The numbers are padded to two digits because the list sorts by characters: 08.png comes
        // before 24.png, while 8.png would come after it. This holds up to 99 pages.
        for (int n = 1; n <= pages; ++n)
            names.append(QStringLiteral("%1.png").arg(n, 2, 10, QLatin1Char('0')));
        return names;
    }());
    confirmText(t_.control<QLineEdit>("Edit_I"), folder_->path());
}

// Each row gives the files to create and the pages expected in List_B, in the order they must
// appear.
void TestPageList::listsPageImages_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("capital extensions are no pages")
        << QStringList{"1.PNG", "2.Png", "3.JPG", "4.BMP", "5.TIF"} << QStringList{};
    // The last four files are the near misses: .jpeg beside the accepted .jpg, another image
    // format, a name without an extension, and one where .png is not at the end.
    QTest::newRow("every accepted extension, nothing else")
        << QStringList{"1.tif",  "2.tiff", "3.png", "4.jpg",   "5.bmp",
                       "6.jpeg", "7.gif",  "8",     ".png.txt"}
        << QStringList{"1.tif", "2.tiff", "3.png", "4.jpg", "5.bmp"};
    // The full stop sorts before the digit 0, so 1.png comes ahead of 10.png, and both come ahead
    // of 2.png.
    QTest::newRow("digits compare as characters")
        << QStringList{"1.png", "2.png", "3.png", "4.png", "5.png",
                       "6.png", "7.png", "8.png", "9.png", "10.png"}
        << QStringList{"1.png", "10.png", "2.png", "3.png", "4.png",
                       "5.png", "6.png",  "7.png", "8.png", "9.png"};
    // A comparison by character code would put C.png and D.png before a.png.
    QTest::newRow("letter case is ignored") << QStringList{"b.png", "C.png", "a.png", "D.png"}
                                            << QStringList{"a.png", "b.png", "C.png", "D.png"};
    QTest::newRow("a hidden page counts")
        << QStringList{".cover.png", "a.png"} << QStringList{".cover.png", "a.png"};
}

void TestPageList::listsPageImages()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, pages);
    const QDir dir(folder_->path());
    touch(dir, files);
    // A directory whose name ends like a page. No row expects it, so listing it would fail all of
    // them, including the one that expects an empty list.
    QVERIFY(dir.mkdir(QStringLiteral("folder.png")));

    confirmText(t_.control<QLineEdit>("Edit_I"), folder_->path());

    QCOMPARE(items(listB()), pages);
    // Under the binding the window starts with, two pages make one output name and an odd page is
    // dropped: five pages give 5 / 2 = 2 names.
    QCOMPARE(listA()->count(), pages.size() / 2);
}

void TestPageList::typingFiresOnlyWhenConfirmed_data()
{
    QTest::addColumn<Confirmation>("confirmation");
    QTest::newRow("Enter") << Confirmation::Enter;
    QTest::newRow("Tab to the next control") << Confirmation::Tab;
    QTest::newRow("Shift+Tab to the one before") << Confirmation::Backtab;
    QTest::newRow("a click on another control") << Confirmation::ClickElsewhere;
    QTest::newRow("another control takes the focus") << Confirmation::FocusMoved;
}

void TestPageList::typingFiresOnlyWhenConfirmed()
{
    QFETCH(Confirmation, confirmation);
    touch(QDir(folder_->path()), {"1.png", "2.png"});
    auto* edit = t_.control<QLineEdit>("Edit_I");

    // Typing the complete, valid path must not list anything yet; the empty list here shows that
    // the later listing comes from the confirmation.
    typeText(edit, folder_->path());
    QCOMPARE(listB()->count(), 0);

    confirmBy(confirmation, edit, t_.control<QWidget>("Edit_O"));
    QCOMPARE(listB()->count(), 2);
    // Two pages make a single spread, so there is an a side and no 1b.png.
    QCOMPARE(items(listA()), QStringList{"1a.png"});
}

void TestPageList::interruptionsLeaveTypedTextUnconfirmed_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Interruption>("interruption");
    QTest::addColumn<Confirmation>("confirmation");
    QTest::addColumn<int>("heightAfter");
    QTest::addColumn<bool>("paddingAfter");
    // A half-typed source path names no folder: confirmed, it shrinks the grown window.
    const QString path = QStringLiteral("Edit_I");
    // Qt Test builds the table before init() makes a row's folder, so the path holds a placeholder
    // that the test replaces.
    const QString halfPath = QStringLiteral("<folder>/pag");
    QTest::newRow("path, its menu, then Tab")
        << path << halfPath << Interruption::OwnMenu << Confirmation::Tab << 480 << false;
    QTest::newRow("path, its menu, then Enter")
        << path << halfPath << Interruption::OwnMenu << Confirmation::Enter << 480 << false;
    QTest::newRow("path, another window, then a click elsewhere")
        << path << halfPath << Interruption::AnotherWindow << Confirmation::ClickElsewhere << 480
        << false;
    // A digit count other than 0 turns zero padding on once it is confirmed.
    const QString digits = QStringLiteral("Edit_Keta");
    // A digit count does not touch the source folder, so the window keeps its grown height of 720
    // and only the padding box changes.
    QTest::newRow("digit count, its menu, then a click elsewhere")
        << digits << QStringLiteral("3") << Interruption::OwnMenu << Confirmation::ClickElsewhere
        << 720 << true;
    QTest::newRow("digit count, its menu, then Shift+Tab")
        << digits << QStringLiteral("3") << Interruption::OwnMenu << Confirmation::Backtab << 720
        << true;
    QTest::newRow("digit count, another window, then Tab")
        << digits << QStringLiteral("3") << Interruption::AnotherWindow << Confirmation::Tab << 720
        << true;
}

// Types into one edit, interrupts the typing, and checks that nothing has reacted; then confirms
// and checks that the edit reacts once. Starting from a grown window with padding off makes either
// reaction visible.
void TestPageList::interruptionsLeaveTypedTextUnconfirmed()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(Interruption, interruption);
    QFETCH(Confirmation, confirmation);
    QFETCH(int, heightAfter);
    QFETCH(bool, paddingAfter);
    openFolder(8);
    const int grown = t_.form->height();
    QCOMPARE(t_.form->windowHeight(), 720);
    auto* input = t_.control<ConfirmedEdit>(qPrintable(edit));
    auto* padding = t_.control<QCheckBox>("Box_Zero");
    // The spy starts after the folder was opened, so confirming that path is not counted even when
    // the source edit is the one under test.
    QSignalSpy changes(input, &ConfirmedEdit::Change);
    // Rows without the placeholder pass through unchanged, so "3" is typed as it is.
    typeText(input, typed.replace(QLatin1String("<folder>"), folder_->path()));

    QVERIFY(interrupt(interruption, input));

    // Neither the signal nor any of its effects may have happened: the height, the option button,
    // the padding box and the names are all as openFolder() left them.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(t_.form->height(), grown);
    QCOMPARE(t_.form->windowHeight(), 720);
    QVERIFY(t_.control<QWidget>("Btn_Opt")->isVisible());
    QVERIFY(!padding->isChecked());
    QCOMPARE(listA()->item(0)->text(), QStringLiteral("1a.png"));

    confirmBy(confirmation, input, t_.control<QWidget>("Edit_O"));
    // Exactly one change: the interruption must neither fire one early nor use up the one that the
    // confirmation owes.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(t_.form->windowHeight(), heightAfter);
    QCOMPARE(padding->isChecked(), paddingAfter);
}

void TestPageList::growsStepByStep_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("topAfter");
    // The offscreen screen is 800 high: the bound is 730, 15 steps to 720.
    QTest::newRow("high up: moves 8 up per round") << 300 << 300 - 16 * 8;
    // The window moves while its top is above 10 and may step past it: 40, 32, 24, 16, 8. At 16 it
    // still moves, at 8 it stops.
    QTest::newRow("near the top: stops moving at 10") << 40 << 8;
    QTest::newRow("at the top: never moves") << 5 << 5;
}

// Growing from 480 to 720 takes 15 steps of 16, since a further one would reach 736 and pass the
// bound of 730. The window moves in one round more than it grows, hence 300 - 16 * 8 = 172 in the
// first row.
void TestPageList::growsStepByStep()
{
    QFETCH(int, top);
    QFETCH(int, topAfter);
    t_.form->setWindowTop(top);
    // The expected tops are counted from this position and the expected height from the bound, so
    // both are checked first. A screen of another size fails here rather than in the results.
    QCOMPARE(t_.form->windowTop(), top);
    QCOMPARE(t_.form->maxHeight(), 730);

    openFolder(8);

    QCOMPARE(t_.form->windowHeight(), 720);
    QCOMPARE(t_.form->windowTop(), topAfter);
    QVERIFY(t_.control<QWidget>("Btn_Opt")->isVisible());
}

// A path that names no folder undoes the growth and the move, yet leaves both lists alone. A
// folder without images does the reverse: it empties the lists and keeps the window's size.
void TestPageList::shrinksWhenFolderGoes()
{
    t_.form->setWindowTop(300);
    openFolder(8);
    // The 16 moves of 8 add up to 128, and shrinking has to give back the same distance to end at
    // 300 again.
    QCOMPARE(t_.form->windowTop(), 300 - 128);
    const QStringList names = items(listA());

    confirmText(t_.control<QLineEdit>("Edit_I"), folder_->path() + QStringLiteral("/missing"));

    QCOMPARE(t_.form->windowHeight(), 480);
    QCOMPARE(t_.form->windowTop(), 300);
    QVERIFY(!t_.control<QWidget>("Btn_Opt")->isVisible());
    // The names and the eight pages of the earlier folder stay listed although the path no longer
    // leads to it.
    QCOMPARE(items(listA()), names);
    QCOMPARE(listB()->count(), 8);
}

void TestPageList::imagelessFolder_data()
{
    QTest::addColumn<bool>("grownBefore");
    QTest::newRow("short window stays short") << false;
    QTest::newRow("grown window stays grown") << true;
}

void TestPageList::imagelessFolder()
{
    QFETCH(bool, grownBefore);
    // Four pages grow the window to the same 720 as eight do; the height does not depend on the
    // number of pages.
    if (grownBefore)
        openFolder(4);
    QTemporaryDir empty;
    touch(QDir(empty.path()), {"notes.txt"});

    confirmText(t_.control<QLineEdit>("Edit_I"), empty.path());

    QCOMPARE(t_.form->windowHeight(), grownBefore ? 720 : 480);
    QCOMPARE(t_.control<QWidget>("Btn_Opt")->isVisible(), grownBefore);
    QCOMPARE(listB()->count(), 0);
    QCOMPARE(listA()->count(), 0);
    // A folder without pages is an ordinary state, not an error, so no dialog reports it.
    QVERIFY(t_.dialogs.shown.isEmpty());
}

// The binding and the format are positions in their combo boxes. An empty prefix or digit count
// means that the test leaves that edit untouched, not that it confirms an empty text.
void TestPageList::outputNames_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("binding");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("saddle, plain, png")
        << 8 << 0 << ""
        << "" << 0 << QStringList{"1a.png", "1b.png", "2a.png", "2b.png"};
    // A name is put together as prefix, padded number, side letter and extension: p, 001, a, .jpg.
    // The letter does not count towards the three digits.
    QTest::newRow("side, prefix, 3 digits, jpg")
        << 8 << 1 << "p"
        << "3" << 1 << QStringList{"p001a.jpg", "p001b.jpg", "p002a.jpg", "p002b.jpg"};
    // Pouch and four-panel bindings number their images straight through, without the letters a
    // and b; eight pages still give four names.
    QTest::newRow("pouch, tiff") << 8 << 2 << ""
                                 << "" << 3 << QStringList{"1.tiff", "2.tiff", "3.tiff", "4.tiff"};
    QTest::newRow("four-panel, bmp, 2 digits")
        << 8 << 3 << ""
        << "2" << 2 << QStringList{"01.bmp", "02.bmp", "03.bmp", "04.bmp"};
    QTest::newRow("nine pages give four names")
        << 9 << 2 << ""
        << "" << 0 << QStringList{"1.png", "2.png", "3.png", "4.png"};
    // The digit count is a least width and cuts nothing off: with a count of 1, the tenth name is
    // still 10.png.
    QTest::newRow("digits shorter than the number")
        << 24 << 2 << ""
        << "1" << 0 << QStringList{"1.png", "2.png", "3.png", "4.png",  "5.png",  "6.png",
                                   "7.png", "8.png", "9.png", "10.png", "11.png", "12.png"};
    QTest::newRow("negative digit count pads nothing")
        << 4 << 0 << ""
        << "-3" << 0 << QStringList{"1a.png", "1b.png"};
    // The blanks on both sides of the prefix are part of the name and must survive.
    QTest::newRow("prefix taken as typed") << 4 << 2 << " 冊子 "
                                           << "" << 0 << QStringList{" 冊子 1.png", " 冊子 2.png"};
}

void TestPageList::outputNames()
{
    QFETCH(int, pages);
    QFETCH(int, binding);
    QFETCH(QString, prefix);
    QFETCH(QString, digits);
    QFETCH(int, format);
    QFETCH(QStringList, names);
    // The folder is opened first, so each setting below has to rebuild names that are already
    // listed.
    openFolder(pages);
    pickItem(t_.control<QComboBox>("ComboBox_Shu"), binding);
    pickItem(t_.control<QComboBox>("ComboBox_Kesiki"), format);
    if (!prefix.isEmpty())
        confirmText(t_.control<QLineEdit>("Edit_Name"), prefix);
    if (!digits.isEmpty())
        confirmText(t_.control<QLineEdit>("Edit_Keta"), digits);

    QCOMPARE(items(listA()), names);
}

// Goes back and forth between lettered and plain numbering, so that names left over from the
// previous binding would show.
void TestPageList::bindingSwitchesNamingAtOnce()
{
    openFolder(4);
    auto* binding = t_.control<QComboBox>("ComboBox_Shu");
    pickItem(binding, 1);
    QCOMPARE(items(listA()), (QStringList{"1a.png", "1b.png"}));
    pickItem(binding, 2);
    QCOMPARE(items(listA()), (QStringList{"1.png", "2.png"}));
    pickItem(binding, 1);
    QCOMPARE(items(listA()), (QStringList{"1a.png", "1b.png"}));
    // The reading direction changes where the pages lie, not what the files are called.
    pickItem(t_.control<QComboBox>("ComboBox_Hoko"), 1);
    QCOMPARE(items(listA()), (QStringList{"1a.png", "1b.png"}));
}

// Each row gives the typed text, the text the edit shows once confirmed, the state of the padding
// box and the first output name.
void TestPageList::digitCountEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("padding");
    QTest::addColumn<QString>("firstName");
    QTest::newRow("3") << "3"
                       << "3" << true << "001a.png";
    QTest::newRow("0") << "0"
                       << "0" << false << "1a.png";
    QTest::newRow("no number") << "x"
                               << "0" << false << "1a.png";
    QTest::newRow("empty") << ""
                           << "0" << false << "1a.png";
    QTest::newRow("hexadecimal") << "$4"
                                 << "4" << true << "0001a.png";
    QTest::newRow("leading blanks") << "  2"
                                    << "2" << true << "01a.png";
    // One more than the largest signed 32-bit number is treated like text that is no number and
    // gives 0. It is not lowered to the bound, as 1000000 is further down.
    QTest::newRow("beyond 32 bits") << "2147483648"
                                    << "0" << false << "1a.png";
    // The box follows the rule "other than 0", so -2 checks it, although a negative count adds no
    // zeros.
    QTest::newRow("negative") << "-2"
                              << "-2" << true << "1a.png";
    // 63 zeros and the digit 1 make 64 digits; the letter and the extension come on top.
    QTest::newRow("the bound") << "64"
                               << "64" << true
                               << QString(63, QLatin1Char('0')) + QStringLiteral("1a.png");
    QTest::newRow("above the bound shows the bound")
        << "1000000"
        << "64" << true << QString(63, QLatin1Char('0')) + QStringLiteral("1a.png");
}

void TestPageList::digitCountEdit()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, padding);
    QFETCH(QString, firstName);
    // The rows spell out 64 and 63, so a changed bound is to fail here, where the reason is plain.
    QCOMPARE(vornel::kMaxDigits, 64);
    openFolder(4);
    auto* edit = t_.control<QLineEdit>("Edit_Keta");
    // Starts from a count that no row expects, with padding on, so that the rows ending at 0 also
    // have to change the text, the box and the names.
    confirmText(edit, QStringLiteral("5"));

    confirmText(edit, typed);

    QCOMPARE(edit->text(), shown);
    QCOMPARE(t_.control<QCheckBox>("Box_Zero")->isChecked(), padding);
    QCOMPARE(listA()->item(0)->text(), firstName);
    // Confirmed text that is no number, or too large, is corrected without a dialog; the same text
    // left unconfirmed is reported when another control rebuilds the names.
    QVERIFY(t_.dialogs.shown.isEmpty());
}

// The boxes switch the prefix and the padding on and off, while the edits keep their texts for the
// next time. The first name goes from p001a.png to p1a.png, then 1a.png, then 001a.png.
void TestPageList::boxesDropPrefixAndPaddingKeepingTexts()
{
    openFolder(4);
    confirmText(t_.control<QLineEdit>("Edit_Name"), QStringLiteral("p"));
    confirmText(t_.control<QLineEdit>("Edit_Keta"), QStringLiteral("3"));
    QCOMPARE(listA()->item(0)->text(), QStringLiteral("p001a.png"));

    clickBox(t_.control<QCheckBox>("Box_Zero"));
    QCOMPARE(listA()->item(0)->text(), QStringLiteral("p1a.png"));
    QCOMPARE(t_.control<QLineEdit>("Edit_Keta")->text(), QStringLiteral("3"));

    clickBox(t_.control<QCheckBox>("Box_Name"));
    QCOMPARE(listA()->item(0)->text(), QStringLiteral("1a.png"));
    QCOMPARE(t_.control<QLineEdit>("Edit_Name")->text(), QStringLiteral("p"));

    // Checking the box again brings back three digits from the text that the edit kept, without
    // anything being typed.
    clickBox(t_.control<QCheckBox>("Box_Zero"));
    QCOMPARE(listA()->item(0)->text(), QStringLiteral("001a.png"));
}

// A confirmed name checks its box and an empty one unchecks it. The second item is read, so the
// prefix is seen to reach the b side too.
void TestPageList::fixedNameEdit()
{
    openFolder(4);
    auto* edit = t_.control<QLineEdit>("Edit_Name");
    auto* box = t_.control<QCheckBox>("Box_Name");
    confirmText(edit, QStringLiteral("book_"));
    QVERIFY(box->isChecked());
    QCOMPARE(listA()->item(1)->text(), QStringLiteral("book_1b.png"));

    confirmText(edit, QString());
    QVERIFY(!box->isChecked());
    QCOMPARE(listA()->item(1)->text(), QStringLiteral("1b.png"));
}

void TestPageList::gutterEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("number") << "12"
                            << "12";
    QTest::newRow("no number") << "abc"
                               << "0";
    // Hexadecimal is accepted with the 0x prefix as well: 1 * 16 + 15 = 31. Digits followed by
    // other text are not read in part, so 7a gives 0 and not 7.
    QTest::newRow("hexadecimal") << "0x1F"
                                 << "31";
    QTest::newRow("negative") << "-5"
                              << "-5";
    QTest::newRow("trailing text") << "7a"
                                   << "0";
}

void TestPageList::gutterEdit()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    openFolder(4);
    const QStringList names = items(listA());
    confirmText(t_.control<QLineEdit>("Edit_Nodo"), typed);
    QCOMPARE(t_.control<QLineEdit>("Edit_Nodo")->text(), shown);
    // The gutter is no part of the names, so its confirmation must leave them as they were.
    QCOMPARE(items(listA()), names);
}

void TestPageList::padding_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");
    QTest::newRow("7 to 3") << 7 << 3 << "007";
    QTest::newRow("12 to 1") << 12 << 1 << "12";
    QTest::newRow("5 to 0") << 5 << 0 << "5";
    QTest::newRow("5 to -4") << 5 << -4 << "5";
    QTest::newRow("to the bound") << 1 << 64 << QString(63, QLatin1Char('0')) + QLatin1Char('1');
}

// Calls the padding function directly. The count is the least number of digits: 7 to 3 gives 007,
// 12 to 1 stays 12, and 0 or a negative count adds nothing.
void TestPageList::padding()
{
    QFETCH(int, number);
    QFETCH(int, digits);
    QFETCH(QString, text);
    QCOMPARE(TForm_Main::ZeroUme(number, digits), text);
}

// Each row gives a text that cannot serve as a digit count, the message it causes while
// unconfirmed, and the text and first name that follow once Enter corrects it. 65 is the first
// count above the bound.
void TestPageList::unconfirmedDigitCountIsReportedAndProgramGoesOn_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("confirmed");
    QTest::addColumn<QString>("firstName");
    QTest::newRow("no number") << "x"
                               << "'x' は整数ではありません"
                               << "0"
                               << "1a.png";
    QTest::newRow("above the bound")
        << "65"
        << "ゼロ埋め桁数は64以下にしてください"
        << "64" << QString(63, QLatin1Char('0')) + QStringLiteral("1a.png");
}

// Rebuilds the names while the digit edit holds a bad, unconfirmed text. The error must be
// reported once, the program must go on, and confirming the edit must bring the names back.
void TestPageList::unconfirmedDigitCountIsReportedAndProgramGoesOn()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, confirmed);
    QFETCH(QString, firstName);
    openFolder(4);
    auto* digits = t_.control<QLineEdit>("Edit_Keta");
    // A confirmed 2 turns padding on first; the bad text typed after it is then what the names are
    // built from.
    confirmText(digits, QStringLiteral("2"));
    typeText(digits, typed);

    // Turning the wheel over a combo box changes it without taking the focus from the edit.
    auto* binding = t_.control<QComboBox>("ComboBox_Shu");
    turnWheel(binding);
    QCOMPARE(binding->currentIndex(), 1);

    QCOMPARE(t_.dialogs.contexts(), QList<MessageId>{MessageId::UncaughtError});
    QCOMPARE(t_.dialogs.shown.front().icon, QMessageBox::Critical);
    QCOMPARE(t_.dialogs.shown.front().text, message);
    // The rebuild had emptied the list before it failed, so no names of the earlier binding are
    // left to be taken for current ones.
    QCOMPARE(listA()->count(), 0);
    // The first position is read before the event loop turns again, the second while QTRY_COMPARE
    // turns it. Reaching 100 shows that events are still handled after the error; a wait put
    // between the error and the first check would break it.
    QCOMPARE(t_.control<QLabel>("Image4")->pos(), QPoint(430, 250));
    QTRY_COMPARE(t_.control<QLabel>("Image4")->pos(), QPoint(430, 100));

    QTest::keyClick(digits, Qt::Key_Return);
    QCOMPARE(digits->text(), confirmed);
    QCOMPARE(listA()->item(0)->text(), firstName);
    QCOMPARE(listA()->count(), 2);
}

// The first two rows change the name's box along with its text, the third changes the text alone.
void TestPageList::fixedNameChangeReportsAnErrorOnce_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("firstName");
    QTest::newRow("a name checks the box") << ""
                                           << "p"
                                           << "p001a.png";
    QTest::newRow("no name unchecks the box") << "p"
                                              << ""
                                              << "001a.png";
    QTest::newRow("another name leaves the box") << "p"
                                                 << "q"
                                                 << "q001a.png";
}

// The fixed name and its box both affect the output names, so one edit can change two settings.
// With a bad digit count waiting, that must still lead to a single report and not one for each
// setting.
void TestPageList::fixedNameChangeReportsAnErrorOnce()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, firstName);
    openFolder(4);
    auto* name = t_.control<ConfirmedEdit>("Edit_Name");
    name->setText(before);
    auto* digits = t_.control<QLineEdit>("Edit_Keta");
    confirmText(digits, QStringLiteral("2"));
    typeText(digits, QStringLiteral("x"));

    // Setting the text from code leaves the focus in the digit edit. Moving it to the name edit
    // would confirm the x there and turn it into 0 before the names are built.
    name->setText(after);

    QCOMPARE(t_.dialogs.contexts(), QList<MessageId>{MessageId::UncaughtError});
    QCOMPARE(t_.dialogs.shown.front().text, QStringLiteral("'x' は整数ではありません"));
    // The box has taken its new state even though the rebuild of the names failed.
    QCOMPARE(t_.control<QCheckBox>("Box_Name")->isChecked(), !after.isEmpty());
    QCOMPARE(listA()->count(), 0);

    confirmText(digits, QStringLiteral("3"));
    QCOMPARE(listA()->item(0)->text(), firstName);
    // Still only the first report: building the names with a valid count must not raise another.
    QCOMPARE(t_.dialogs.shown.size(), 1);
}

// Provides main() with a QApplication. The class is declared in a source file, so its moc output
// has to be included there, after the class.
QTEST_MAIN(TestPageList)
#include "tst_fmx_pagelist.moc"
