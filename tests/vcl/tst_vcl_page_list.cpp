/*
 * Checks how the window turns a source folder into two lists: the page files it finds, and the
 * output names built from them, one name for two pages. Input goes in through the edits and boxes,
 * partly by keystrokes, because some settings take effect while typing and others only when the
 * edit loses focus. The results are read back from the list widgets and from status panel 1, where
 * bad input is reported instead of in a message box. A case works in a fresh window and a fresh
 * temporary folder, which it must fill before naming it in the source edit.
 */
#include "VclTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>

namespace {

// Gives the texts in row order, so a comparison with it checks the sorting as well as the
// contents.
QStringList itemsOf(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

} // namespace

class TestPageList : public QObject {
    Q_OBJECT

public:
    explicit TestPageList(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    void init()
    {
        dialogs_.reset();
        form_ = showWindow(dialogs_);
        folder_ = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        // The window goes first, so the folder it lists still exists while it is being destroyed.
        form_.reset();
        folder_.reset();
    }

    void typingAPathListsItOnlyOnceItNamesAFolder()
    {
        writePages(folder_->path(), 4);
        auto* moto = edit("Edit_Moto");
        QStringList notes;
        // Slots run in the order they were connected, so this one runs after those the window
        // connected while it was built and reads the panel as they left it for the text so far.
        connect(moto, &QLineEdit::textChanged, this, [&] { notes << form_->panelText(1); });
        typeInto(moto, folder_->path());

        QVERIFY(dialogs_.messages.empty());
        // One note for one typed character: the path was looked up at each keystroke, not just at
        // the end.
        QCOMPARE(notes.size(), folder_->path().size());
        // Some beginnings of the path name no folder, and for those the panel must say so while
        // the typing goes on without a message box.
        QVERIFY(notes.contains(QStringLiteral("指定されたパスが見つかりません")));
        QCOMPARE(itemsOf(list("List_B")),
                 QStringList({"p01.png", "p02.png", "p03.png", "p04.png"}));
        QCOMPARE(itemsOf(list("List_A")), QStringList({"1a.png", "1b.png"}));
        QCOMPARE(form_->panelText(1),
                 QStringLiteral("\u3000\u3000フォームを広げるとファイル名の一覧が見れます！"));
    }

    void aTextNamingNoFolderEmptiesBothLists_data()
    {
        // What is typed behind the valid path; an empty suffix stands for clearing the whole edit
        // instead.
        QTest::addColumn<QString>("suffix");
        QTest::newRow("missing folder") << "/gone";
        QTest::newRow("emptied edit") << QString();
        QTest::newRow("a file, not a folder") << "/p01.png";
    }

    void aTextNamingNoFolderEmptiesBothLists()
    {
        QFETCH(QString, suffix);
        writePages(folder_->path(), 8);
        auto* moto = edit("Edit_Moto");
        moto->setText(folder_->path());
        // Makes sure that the lists were filled, so the zero counts further down show that they
        // were emptied.
        QCOMPARE(list("List_B")->count(), 8);

        if (suffix.isEmpty()) {
            // There is no suffix to type here, so the edit is emptied by selecting its whole text
            // and deleting it with one key.
            typeInto(moto, QString());
            moto->selectAll();
            QTest::keyClick(moto, Qt::Key_Delete);
        } else {
            typeInto(moto, suffix);
        }

        QVERIFY(dialogs_.messages.empty());
        QCOMPARE(list("List_B")->count(), 0);
        QCOMPARE(list("List_A")->count(), 0);
        QCOMPARE(form_->panelText(1), QStringLiteral("指定されたパスが見つかりません"));
    }

    void onlyExactLowerCaseExtensionsAreSortedIntoPages_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("capital extensions")
            << QStringList({"1.PNG", "2.PNG", "3.Jpg", "4.BMP"}) << QStringList();
        // The ending must match as a whole: "5.png.txt" ends in another extension, and "png" has
        // no dot before it.
        QTest::newRow("other formats")
            << QStringList({"1.tif", "2.tiff", "3.jpeg", "4.gif", "5.png.txt", "png"})
            << QStringList();
        // "10.png" comes before "2.png" because the characters '1' and '2' are compared first, not
        // the numbers 10 and 2.
        QTest::newRow("numbers compare as characters")
            << QStringList({"2.png", "10.png", "1.png", "9.png", "3.png"})
            << QStringList({"1.png", "10.png", "2.png", "3.png", "9.png"});
        QTest::newRow("case ignored, three formats")
            << QStringList({"b.bmp", "A.png", "c.jpg", "a2.png"})
            << QStringList({"A.png", "a2.png", "b.bmp", "c.jpg"});
    }

    void onlyExactLowerCaseExtensionsAreSortedIntoPages()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, pages);
        for (const QString& file : files) {
            // Opening for writing creates an empty file, so a page is listed by its name alone,
            // without its content being a readable image.
            QFile page(QDir(folder_->path()).filePath(file));
            QVERIFY(page.open(QIODevice::WriteOnly));
        }
        // Has a matching extension but is a folder. No row expects it, so listing it would fail
        // them all.
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("sub.png")));
        edit("Edit_Moto")->setText(folder_->path());
        QCOMPARE(itemsOf(list("List_B")), pages);
        // Whole division: five pages give two names and no pages give none.
        QCOMPARE(list("List_A")->count(), pages.size() / 2);
    }

    void outputNamesFollowTheNamingSettings_data()
    {
        // An empty prefix or digit count means that its box stays unchecked and its edit
        // untouched.
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("binding");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain PNG") << 8 << QString() << QString() << 0 << 0
                                   << QStringList({"1a.png", "1b.png", "2a.png", "2b.png"});
        QTest::newRow("prefix and three digits, JPG")
            << 8 << "p"
            << "3" << 1 << 1 << QStringList({"p001a.jpg", "p001b.jpg", "p002a.jpg", "p002b.jpg"});
        QTest::newRow("twelve pages BMP")
            << 12 << QString() << QString() << 2 << 0
            << QStringList({"1a.bmp", "1b.bmp", "2a.bmp", "2b.bmp", "3a.bmp", "3b.bmp"});
        QTest::newRow("pouch binding is named by sheet sides too")
            << 6 << QString() << QString() << 0 << 2 << QStringList({"1a.png", "1b.png", "2a.png"});
        // 9 / 2 = 4 names; the ninth page has no partner and adds none.
        QTest::newRow("nine pages, the last has no name")
            << 9 << QString() << QString() << 0 << 0
            << QStringList({"1a.png", "1b.png", "2a.png", "2b.png"});
        QTest::newRow("digit count 0 pads nothing")
            << 4 << QString() << "0" << 0 << 0 << QStringList({"1a.png", "1b.png"});
        // The count is the width of the whole number: 63 zeros and the digit 1 make 64 characters.
        // Two pages give this single name.
        QTest::newRow("largest digit count")
            << 2 << QString() << "64" << 0 << 0
            << QStringList({QString(63, QLatin1Char('0')) + "1a.png"});
    }

    void outputNamesFollowTheNamingSettings()
    {
        QFETCH(int, pages);
        QFETCH(QString, prefix);
        QFETCH(QString, digits);
        QFETCH(int, format);
        QFETCH(int, binding);
        QFETCH(QStringList, names);
        writePages(folder_->path(), pages);
        edit("Edit_Moto")->setText(folder_->path());
        control<QComboBox>(form_.get(), "Cmb_Shu")->setCurrentIndex(binding);
        control<QComboBox>(form_.get(), "Cmb_Opt")->setCurrentIndex(format);
        if (!prefix.isEmpty()) {
            // With the box checked first, the typed text reaches the names at once; otherwise it
            // would wait until the edit is left.
            box("Box_Name")->click();
            typeInto(edit("Edit_Name"), prefix);
        }
        if (!digits.isEmpty()) {
            box("Box_Zero")->click();
            // Selected so that the typed digits replace the text already there instead of being
            // added to it.
            edit("Edit_Keta")->selectAll();
            typeInto(edit("Edit_Keta"), digits);
        }
        QCOMPARE(itemsOf(list("List_A")), names);
        QVERIFY(dialogs_.messages.empty());
    }

    void changingBindingOrDirectionKeepsTheNames()
    {
        writePages(folder_->path(), 8);
        edit("Edit_Moto")->setText(folder_->path());
        // Clearing a list widget resets its model, so the spy counts rebuilds even where the new
        // names equal the old ones. It is created after the folder is listed, which keeps the
        // first filling out of the count.
        QSignalSpy rebuilt(list("List_A")->model(), &QAbstractItemModel::modelReset);
        control<QComboBox>(form_.get(), "Cmb_Shu")->setCurrentIndex(2);
        control<QComboBox>(form_.get(), "Cmb_Toji")->setCurrentIndex(1);
        QCOMPARE(rebuilt.count(), 0);
    }

    void typingTheGutterRebuildsTheSameNames()
    {
        writePages(folder_->path(), 4);
        edit("Edit_Moto")->setText(folder_->path());
        QSignalSpy rebuilt(list("List_A")->model(), &QAbstractItemModel::modelReset);
        typeInto(edit("Edit_Nodo"), QStringLiteral("5"));
        // The names come out the same, so only the reset shows that the change of gutter was acted
        // on.
        QVERIFY(rebuilt.count() > 0);
        QCOMPARE(itemsOf(list("List_A")), QStringList({"1a.png", "1b.png"}));
    }

    void leavingTheDigitCount_data()
    {
        QTest::addColumn<QString>("typed");
        // The text in the edit after Tab: an emptied edit gets "0", while a typed number stays as
        // it is.
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("firstName");
        QTest::newRow("emptied becomes 0") << QString() << "0" << false << "1a.png";
        QTest::newRow("3 checks the box") << "3"
                                          << "3" << true << "001a.png";
        QTest::newRow("0 leaves the box") << "0"
                                          << "0" << false << "1a.png";
    }

    void leavingTheDigitCount()
    {
        QFETCH(QString, typed);
        QFETCH(QString, textAfter);
        QFETCH(bool, checked);
        QFETCH(QString, firstName);
        writePages(folder_->path(), 4);
        edit("Edit_Moto")->setText(folder_->path());
        auto* keta = edit("Edit_Keta");
        // The edit must hold the focus first, or the Tab below would not count as leaving it.
        keta->setFocus(Qt::MouseFocusReason);
        keta->selectAll();
        QTest::keyClick(keta, Qt::Key_Backspace);
        QTest::keyClicks(keta, typed);
        // Typing alone leaves the box unchecked; it is leaving the edit with a number such as 3
        // that checks it.
        QCOMPARE(box("Box_Zero")->isChecked(), false);
        QTest::keyClick(keta, Qt::Key_Tab);
        QCOMPARE(keta->text(), textAfter);
        QCOMPARE(box("Box_Zero")->isChecked(), checked);
        QCOMPARE(list("List_A")->item(0)->text(), firstName);
    }

    void aPrefixReachesTheNamesWhenTheEditIsLeft()
    {
        writePages(folder_->path(), 4);
        edit("Edit_Moto")->setText(folder_->path());
        typeInto(edit("Edit_Name"), QStringLiteral("book_"));
        // The box is still unchecked and the edit still has the focus, so the prefix is not in the
        // names yet.
        QCOMPARE(itemsOf(list("List_A")), QStringList({"1a.png", "1b.png"}));
        QTest::keyClick(edit("Edit_Name"), Qt::Key_Tab);
        QVERIFY(box("Box_Name")->isChecked());
        QCOMPARE(itemsOf(list("List_A")), QStringList({"book_1a.png", "book_1b.png"}));
        // Now that the box is checked, further typing changes the names without the edit being
        // left: "book_" becomes "book_x".
        typeInto(edit("Edit_Name"), QStringLiteral("x"));
        QCOMPARE(list("List_A")->item(0)->text(), QStringLiteral("book_x1a.png"));
        box("Box_Name")->click();
        QCOMPARE(list("List_A")->item(0)->text(), QStringLiteral("1a.png"));
    }

    void leavingAnEmptyGutterPutsZero()
    {
        auto* nodo = edit("Edit_Nodo");
        nodo->setFocus(Qt::MouseFocusReason);
        nodo->selectAll();
        QTest::keyClick(nodo, Qt::Key_Backspace);
        // The edit may stay empty while it has the focus; the zero is put in only on leaving.
        QCOMPARE(nodo->text(), QString());
        QTest::keyClick(nodo, Qt::Key_Tab);
        QCOMPARE(nodo->text(), QStringLiteral("0"));
    }

    void aDigitCountThatMakesNoNamesIsShownWithoutABox_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("reason");
        QTest::newRow("above the largest") << "65"
                                           << "ゼロ埋め桁数は64以下にしてください";
        // Larger than 2147483647, the largest 32-bit integer, so it is refused as a number before
        // the limit of 64 can matter.
        QTest::newRow("beyond 32 bits") << "99999999999"
                                        << "'99999999999' は整数ではありません";
    }

    void aDigitCountThatMakesNoNamesIsShownWithoutABox()
    {
        QFETCH(QString, digits);
        QFETCH(QString, reason);
        writePages(folder_->path(), 4);
        edit("Edit_Moto")->setText(folder_->path());
        box("Box_Zero")->click();
        auto* keta = edit("Edit_Keta");
        keta->selectAll();
        typeInto(keta, digits);
        QVERIFY(dialogs_.messages.empty());
        // The old names are removed too, so the list never shows names that the current settings
        // would not produce.
        QCOMPARE(list("List_A")->count(), 0);
        QCOMPARE(form_->panelText(1), reason);

        keta->selectAll();
        // A valid count brings the names back by itself, with no need to list the folder again.
        typeInto(keta, QStringLiteral("2"));
        QCOMPARE(itemsOf(list("List_A")), QStringList({"01a.png", "01b.png"}));
        // The usual hint begins with two wide spaces and the error texts do not, so this shows
        // that the error is gone.
        QVERIFY(form_->panelText(1).startsWith(QStringLiteral("\u3000\u3000")));
    }

    // The digit count is a minimum width: 12 to 1 digit is not cut, and a count of zero or less
    // adds nothing.
    void padNumber_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("padded");
        QTest::newRow("7 to 3") << 7 << 3 << "007";
        QTest::newRow("12 to 1") << 12 << 1 << "12";
        QTest::newRow("5 to 0") << 5 << 0 << "5";
        QTest::newRow("5 to -4") << 5 << -4 << "5";
    }

    void padNumber()
    {
        QFETCH(int, number);
        QFETCH(int, digits);
        QFETCH(QString, padded);
        QCOMPARE(form_->PadNumber(number, digits), padded);
    }

private:
    QLineEdit* edit(const char* name) const { return control<QLineEdit>(form_.get(), name); }
    QListWidget* list(const char* name) const { return control<QListWidget>(form_.get(), name); }
    QCheckBox* box(const char* name) const { return control<QCheckBox>(form_.get(), name); }

    ScriptedDialogs& dialogs_;
    std::unique_ptr<TForm1> form_;
    // Declared after form_, so by default it would be destroyed before it; cleanup() resets the
    // two in the opposite order.
    std::unique_ptr<QTemporaryDir> folder_;
};

VORNEL_VCL_TEST_MAIN(TestPageList)
#include "tst_vcl_page_list.moc"
