/*
 * Checks the window without starting a join run: its starting values, how its controls move and
 * stretch on resizing, fonts, captions, tab order, keyboard handling, folder choice and closing.
 * Each row gets a freshly shown window, and controls are looked up by object name, so renaming one
 * breaks the tests that use it. Folder choices come from scripted dialogs that are shared between
 * rows and reset before each window is made. The lists have no room at the starting height, so
 * tests that need them enlarge the window first.
 */
#include "VclTest.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>

class TestWindowLayout : public QObject {
    Q_OBJECT

public:
    // The dialogs are borrowed, not owned, and have to outlive the test object as well as each
    // window made from them.
    explicit TestWindowLayout(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    void init()
    {
        // Clears queued folders and recorded captions before the new window can use them; several
        // tests compare the whole caption list.
        dialogs_.reset();
        form_ = showWindow(dialogs_);
    }

    void cleanup() { form_.reset(); }

    void startsAtItsMinimumHeightWithDesignValues()
    {
        // The frame is included in the 490, the same figure that
        // windowCannotBeMadeSmallerThanItsMinimum finds as the lower limit.
        QCOMPARE(form_->frameGeometry().height(), 490);
        QCOMPARE(form_->windowTitle(), QString());
        QCOMPARE(control<QLabel>(form_.get(), "Label_Version")->text(), QStringLiteral("Ver 1.00"));
        QCOMPARE(control<QLineEdit>(form_.get(), "Edit_Keta")->text(), QStringLiteral("0"));
        QCOMPARE(control<QLineEdit>(form_.get(), "Edit_Nodo")->text(), QStringLiteral("0"));
        QCOMPARE(control<QLineEdit>(form_.get(), "Edit_Moto")->text(), QString());
        for (const char* name : {"Cmb_Shu", "Cmb_Toji", "Cmb_Opt"}) {
            auto* combo = control<QComboBox>(form_.get(), name);
            QCOMPARE(combo->currentIndex(), 0);
            QVERIFY2(!combo->isEditable(), name);
        }
        for (const char* name : {"List_B", "List_A"}) {
            auto* list = control<QListWidget>(form_.get(), name);
            QCOMPARE(list->count(), 0);
            // The lists are there but not visible: the panel holding them is too low at this
            // height, which the text in the second status panel tells the user.
            QVERIFY2(!list->isVisible(), "no room for the lists at the starting height");
        }
        QCOMPARE(form_->panelText(0), QStringLiteral("どうも"));
        QCOMPARE(form_->panelText(1),
                 QStringLiteral("\u3000\u3000フォームを広げるとファイル名の一覧が見れます！"));
        QVERIFY(dialogs_.messages.empty());
    }

    void progressBarMovesIntoTheStatusBarAtCreation()
    {
        // This window is built and not shown, so the bar's move into the status bar has to be done
        // by construction alone and cannot depend on a show event.
        TForm1 unshown(dialogs_);
        auto* bar = control<QProgressBar>(&unshown, "ProgressBar1");
        QCOMPARE(bar->parentWidget(), control<QStatusBar>(&unshown, "StatusBar1"));
        QCOMPARE(bar->pos(), QPoint(370, 3));
        QVERIFY(bar->isHidden());
    }

    void windowCannotBeMadeSmallerThanItsMinimum()
    {
        form_->resize(300, 200);
        // The request for 300 by 200 is raised to the minimum in both directions.
        QCOMPARE(form_->frameGeometry().size(), QSize(550, 490));
    }

    // The amounts are added to a window of 550 by 631. The last row takes off 141, which gives 631
    // - 141 = 490, the minimum height.
    void controlsFollowTheEdgesWhenResized_data()
    {
        QTest::addColumn<int>("wider");
        QTest::addColumn<int>("taller");
        QTest::newRow("taller by 120") << 0 << 120;
        QTest::newRow("wider by 80") << 80 << 0;
        QTest::newRow("wider and taller") << 45 << 300;
        QTest::newRow("back to the minimum height") << 0 << -141;
    }

    void controlsFollowTheEdgesWhenResized()
    {
        QFETCH(int, wider);
        QFETCH(int, taller);
        // At this size the lists are 121 pixels high, which is the base the expected heights are
        // worked out from.
        const QSize base(550, 631);
        form_->resize(base);
        const auto geometryOf = [&](const char* name) {
            return control<QWidget>(form_.get(), name)->geometry();
        };
        // All rectangles are taken after the first resize and before the second, so the later
        // comparisons measure the change and not fixed positions.
        const QRect listB = geometryOf("List_B"), listA = geometryOf("List_A");
        QCOMPARE(listB.height(), 121);
        QCOMPARE(listA.height(), 121);
        const QRect moto = geometryOf("Edit_Moto"), saki = geometryOf("Edit_Saki");
        const QRect button1 = geometryOf("Button1"), button2 = geometryOf("Button2");
        const QRect button3 = geometryOf("Button3"), button4 = geometryOf("Button4");
        const QRect contact = geometryOf("Label17"), panel = geometryOf("Panel1");

        form_->resize(base + QSize(wider, taller));

        // The lists take up the whole change in height but stop at nothing: 120 more gives 241,
        // while 141 less would give -20 and is held at 0. Their width stays 220 however wide the
        // window gets.
        const int listHeight = std::max(0, 121 + taller);
        QCOMPARE(geometryOf("List_B"), QRect(listB.topLeft(), QSize(220, listHeight)));
        QCOMPARE(geometryOf("List_A"), QRect(listA.topLeft(), QSize(220, listHeight)));
        QCOMPARE(geometryOf("Panel1"), panel.adjusted(0, 0, 0, taller));
        // The folder edits stretch, with the left edge fixed and the right one moving, while the
        // buttons below keep their size and shift sideways.
        QCOMPARE(geometryOf("Edit_Moto"), moto.adjusted(0, 0, wider, 0));
        QCOMPARE(geometryOf("Edit_Saki"), saki.adjusted(0, 0, wider, 0));
        QCOMPARE(geometryOf("Button1"), button1.translated(wider, 0));
        QCOMPARE(geometryOf("Button2"), button2.translated(wider, 0));
        QCOMPARE(geometryOf("Button4"), button4.translated(wider, 0));
        // Button3 is tied to the bottom right corner, so it moves both ways; Label17 follows the
        // bottom edge alone.
        QCOMPARE(geometryOf("Button3"), button3.translated(wider, taller));
        QCOMPARE(geometryOf("Label17"), contact.translated(0, taller));
        const QRect status = geometryOf("StatusBar1");
        QCOMPARE(status, QRect(0, form_->height() - 24, form_->width(), 24));
        const QRect progress = geometryOf("ProgressBar1");
        QCOMPARE(progress.y(), 3);
        // QRect::right() is the last column inside the rectangle, one less than x plus width,
        // hence the extra 1. In a status bar 550 wide, the progress bar's last column is 529,
        // leaving 20 free.
        QCOMPARE(status.width() - progress.right() - 1, 20);
    }

    // The lists begin 30 pixels below the top of the panel, so the rows gather around that limit:
    // a panel of 30 leaves them nothing, one of 31 leaves one pixel, and the designed 151 leaves
    // 121.
    void listCaptionsStayWhereThePanelShowsThem_data()
    {
        // The panel's height, or 0 for the height it has when the window opens.
        QTest::addColumn<int>("panelHeight");
        QTest::newRow("the starting height") << 0;
        QTest::newRow("the captions whole, no room for the lists") << 20;
        QTest::newRow("one pixel short of room for the lists") << 30;
        QTest::newRow("the lists one pixel high") << 31;
        QTest::newRow("as designed") << 151;
        QTest::newRow("enlarged") << 400;
    }

    void listCaptionsStayWhereThePanelShowsThem()
    {
        QFETCH(int, panelHeight);
        const QWidget* panel = control<QWidget>(form_.get(), "Panel1");
        const int startingHeight = panel->height();
        // Takes the panel height to expect and derives the rest from it. The captions have to show
        // at every height, the lists just when something is left below the first 30 pixels.
        const auto expectPanelOf = [&](int height) {
            QCOMPARE(panel->height(), height);
            for (const char* name : {"Label4", "Label6", "Label5"}) {
                const auto* caption = control<QLabel>(form_.get(), name);
                QVERIFY2(caption->isVisible(), name);
                // isVisible stays true for a label that its parent cuts off entirely, so the
                // region actually visible is checked as well.
                QVERIFY2(!caption->visibleRegion().isEmpty(), name);
            }
            const int listHeight = height - 30;
            for (const char* name : {"List_B", "List_A"}) {
                const auto* list = control<QListWidget>(form_.get(), name);
                QVERIFY2(list->isVisible() == (listHeight > 0), name);
                if (listHeight > 0)
                    QCOMPARE(list->height(), listHeight);
            }
        };
        QVERIFY(startingHeight > 0);
        const QSize start = form_->size();
        // The panel grows by as much as the window does, so the wanted panel height is reached by
        // adding the difference to the window's height.
        if (panelHeight > 0)
            form_->resize(start + QSize(0, panelHeight - startingHeight));
        expectPanelOf(panelHeight > 0 ? panelHeight : startingHeight);
        // Going back to the first size has to undo the change, so lists shown by the enlargement
        // must disappear again if they were hidden at the start.
        form_->resize(start);
        expectPanelOf(startingHeight);
    }

    // Sizes are in pixels. The controls are grouped by the font they share, and the two status bar
    // panels are looked up by object name like the rest.
    void controlsDrawTheDesignFonts_data()
    {
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::newRow("the window's font")
            << QStringList({"Label_Version", "Label9",      "Cmb_Shu",  "Label1",    "Cmb_Toji",
                            "Label8",        "Cmb_Opt",     "Label18",  "Edit_Nodo", "Label7",
                            "Box_Name",      "Edit_Name",   "Box_Zero", "Edit_Keta", "Label2",
                            "Edit_Moto",     "Button1",     "Label3",   "Edit_Saki", "Button2",
                            "Label4",        "Label6",      "Label5",   "List_B",    "List_A",
                            "StatusPanel0",  "StatusPanel1"})
            << 16 << false;
        QTest::newRow("close button, default face") << QStringList({"Button4"}) << 16 << false;
        QTest::newRow("join button") << QStringList({"Button3"}) << 27 << false;
        QTest::newRow("example captions")
            << QStringList({"Label10", "Label13", "Label14", "Label15", "Label16"}) << 15 << false;
        QTest::newRow("contact line") << QStringList({"Label17"}) << 12 << false;
        QTest::newRow("red notes") << QStringList({"Label11", "Label12"}) << 12 << true;
    }

    void controlsDrawTheDesignFonts()
    {
        QFETCH(QStringList, controls);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        for (const QString& name : controls) {
            const QWidget* widget = form_->findChild<QWidget*>(name);
            QVERIFY2(widget, qPrintable(name));
            // QFontInfo describes the font that is really used, while the widget's QFont is just
            // the request, so a substituted size or weight is noticed.
            const QFontInfo drawn(widget->font());
            QVERIFY2(drawn.pixelSize() == pixelSize,
                     qPrintable(QStringLiteral("%1: %2 px").arg(name).arg(drawn.pixelSize())));
            QVERIFY2(drawn.bold() == bold, qPrintable(name));
            // The drop-down list of a combo box is a widget of its own with its own font, so it
            // could differ from the closed box.
            if (const auto* combo = qobject_cast<const QComboBox*>(widget))
                QCOMPARE(QFontInfo(combo->view()->font()).pixelSize(), pixelSize);
            // Japanese text must come from the Japanese forms of the CJK font.
            QVERIFY2(drawn.family().contains(QStringLiteral("CJK JP")) ||
                         widget->font().families().contains(QStringLiteral("Noto Sans CJK JP")),
                     qPrintable(name + QStringLiteral(": ") + drawn.family()));
        }
    }

    // Each row names a caption and the control or note to the right of it. The two are compared in
    // their parent's coordinates, so a new row should pair widgets that share a parent.
    void captionTextStaysClearOfItsNeighbour_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("neighbour");
        QTest::newRow("binding type") << "Label9"
                                      << "Cmb_Shu";
        QTest::newRow("direction") << "Label1"
                                   << "Cmb_Toji";
        QTest::newRow("format") << "Label8"
                                << "Cmb_Opt";
        QTest::newRow("gutter") << "Label18"
                                << "Edit_Nodo";
        QTest::newRow("fixed name") << "Box_Name"
                                    << "Edit_Name";
        QTest::newRow("fixed digits") << "Box_Zero"
                                      << "Edit_Keta";
        QTest::newRow("source and its note") << "Label2"
                                             << "Label11";
        QTest::newRow("destination and its note") << "Label3"
                                                  << "Label12";
        QTest::newRow("page list caption") << "Label4"
                                           << "Label6";
        QTest::newRow("name list caption") << "Label6"
                                           << "Label5";
    }

    void captionTextStaysClearOfItsNeighbour()
    {
        QFETCH(QString, caption);
        QFETCH(QString, neighbour);
        form_->resize(550, 700);
        const QWidget* text = form_->findChild<QWidget*>(caption);
        const QWidget* next = form_->findChild<QWidget*>(neighbour);
        QVERIFY(text && next);
        // A label narrower than its size hint would cut its text without any overlap showing, so
        // the width is checked apart from the position.
        QVERIFY2(text->width() >= text->sizeHint().width(), "the caption's text is cut");
        // right() is the last column of the caption, so touching is allowed: a caption ending at
        // 99 beside a neighbour starting at 100 passes.
        QVERIFY2(text->geometry().right() < next->geometry().left(),
                 "the caption runs into its neighbour");
    }

    void tabOrderIsAsDesigned()
    {
        // Sixteen controls are followed by Button1 again, so the test also shows that Tab leads
        // from the last control back to the first.
        const QStringList expected{"Button1",   "Button2",  "Edit_Moto", "Edit_Saki", "Button3",
                                   "Box_Zero",  "Box_Name", "Edit_Name", "Edit_Keta", "Cmb_Toji",
                                   "Edit_Nodo", "Cmb_Opt",  "List_B",    "List_A",    "Cmb_Shu",
                                   "Button4",   "Button1"};
        // Hidden widgets are passed over by Tab, and at the starting height both lists are hidden;
        // without the extra room they would be missing from the visited names.
        form_->resize(550, 700);
        control<QWidget>(form_.get(), "Button1")->setFocus(Qt::TabFocusReason);
        QStringList visited{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < expected.size(); ++i) {
            // The key is sent to whichever widget has the focus now, since keyClick delivers to
            // the widget it is given and does not look for the focus itself.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    // The main Return key and Enter on the keypad have different key codes, and the second also
    // carries the keypad modifier, so both are tried.
    void opensWithTheFocusOnTheFirstControlOfItsTabOrder_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    void opensWithTheFocusOnTheFirstControlOfItsTabOrder()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QCOMPARE(QApplication::focusWidget(), control<QWidget>(form_.get(), "Button1"));
        // Watches the close button, which would be pressed by mistake if it acted as the window's
        // default button.
        QSignalSpy closeClicked(control<QPushButton>(form_.get(), "Button4"),
                                &QPushButton::clicked);

        // Pressed on the window, the key goes where the focus is, as a user's key does.
        QTest::keyClick(form_->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        // The caption of the source folder dialog, recorded once, is the proof that the key
        // pressed Button1 and nothing else that opens a dialog.
        QCOMPARE(dialogs_.captions, std::vector<QString>({QStringLiteral("元フォルダの選択")}));
        QCOMPARE(closeClicked.count(), 0);
        QVERIFY(form_->isVisible());
    }

    // A buddy ties a label to its control, which standing next to it does not. Edit_Name and
    // Edit_Keta have no row because check boxes caption them, and a buddy is a property of QLabel.
    void everyEditAndListIsLabelled_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("buddy");
        QTest::newRow("binding type") << "Label9"
                                      << "Cmb_Shu";
        QTest::newRow("direction") << "Label1"
                                   << "Cmb_Toji";
        QTest::newRow("format") << "Label8"
                                << "Cmb_Opt";
        QTest::newRow("gutter") << "Label18"
                                << "Edit_Nodo";
        QTest::newRow("source") << "Label2"
                                << "Edit_Moto";
        QTest::newRow("destination") << "Label3"
                                     << "Edit_Saki";
        QTest::newRow("pages") << "Label4"
                               << "List_B";
        QTest::newRow("names") << "Label5"
                               << "List_A";
    }

    void everyEditAndListIsLabelled()
    {
        QFETCH(QString, label);
        QFETCH(QString, buddy);
        auto* caption = form_->findChild<QLabel*>(label);
        QVERIFY(caption);
        // Checked before the comparison, which would otherwise go through a null pointer for a
        // label without a buddy.
        QVERIFY(caption->buddy());
        QCOMPARE(caption->buddy()->objectName(), buddy);
    }

    // Both edits start with a 0, and new text is added after it, so every expected value begins
    // with that 0. Typing 1a-2 and a space leaves 012, and pasting 0x1F leaves 001, because x and
    // F are dropped and 0 and 1 kept.
    void digitEditsKeepOnlyDigits_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gutter typed") << "Edit_Nodo"
                                      << "1a-2 " << QString() << "012";
        QTest::newRow("gutter pasted") << "Edit_Nodo" << QString() << " +3x4\n"
                                       << "034";
        QTest::newRow("digits typed") << "Edit_Keta"
                                      << "$x5" << QString() << "05";
        QTest::newRow("digits pasted") << "Edit_Keta" << QString() << "0x1F"
                                       << "001";
        QTest::newRow("digits pasted, nothing left") << "Edit_Keta" << QString() << "abc"
                                                     << "0";
    }

    void digitEditsKeepOnlyDigits()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        auto* field = form_->findChild<QLineEdit*>(edit);
        field->setFocus(Qt::MouseFocusReason);
        // Puts the cursor behind the starting 0 with nothing selected, so input is added to it and
        // does not replace it.
        field->end(false);
        QTest::keyClicks(field, typed);
        // A row fills in either the typed or the pasted column. Typing an empty text sends no
        // keys, so that step needs no condition, but a paste would use whatever the clipboard
        // holds.
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(field->text(), expected);
    }

    void folderDialogsSetTheirEdits_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("caption");
        QTest::newRow("source") << "Button1"
                                << "Edit_Moto"
                                << "元フォルダの選択";
        QTest::newRow("destination") << "Button2"
                                     << "Edit_Saki"
                                     << "先フォルダの選択";
    }

    void folderDialogsSetTheirEdits()
    {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QFETCH(QString, caption);
        QTemporaryDir folder;
        auto* field = form_->findChild<QLineEdit*>(edit);
        // A known text is set first, so that an edit left alone can be told from one that was
        // emptied.
        field->setText(QStringLiteral("/before"));

        // The first answer stands for a dialog closed without a choice: the edit keeps its text,
        // and the dialog's caption is recorded all the same.
        dialogs_.folders.push_back(QString());
        QTest::mouseClick(form_->findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(field->text(), QStringLiteral("/before"));

        dialogs_.folders.push_back(folder.path());
        QTest::mouseClick(form_->findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(field->text(), folder.path());
        // Two clicks, two dialogs, both with the caption that belongs to this button.
        QCOMPARE(dialogs_.captions, std::vector<QString>({caption, caption}));
    }

    void choosingTheSameFolderAgainDoesNotListItAgain()
    {
        QTemporaryDir folder;
        writePages(folder.path(), 4);
        // One answer for each of the two clicks, both the same folder.
        dialogs_.folders = {folder.path(), folder.path()};
        auto* button = control<QPushButton>(form_.get(), "Button1");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(control<QListWidget>(form_.get(), "List_B")->count(), 4);
        // More pages are added between the clicks, so a second listing would show 8. The count
        // staying at 4 proves that the folder was not read again.
        writePages(folder.path(), 8);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(control<QListWidget>(form_.get(), "List_B")->count(), 4);
    }

    void scrollBarArrowsShowAndStepOneLine_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("atTheStart");
        QTest::newRow("page list, up arrow") << int(Qt::Vertical) << true;
        QTest::newRow("page list, down arrow") << int(Qt::Vertical) << false;
        // The lists of the window never scroll sideways; the folder picker's do.
        QTest::newRow("sideways, left arrow") << int(Qt::Horizontal) << true;
        QTest::newRow("sideways, right arrow") << int(Qt::Horizontal) << false;
    }

    void scrollBarArrowsShowAndStepOneLine()
    {
        QFETCH(int, orientation);
        QFETCH(bool, atTheStart);
        QTemporaryDir pages;
        // Forty names are more than the list can show at once, even in the enlarged window, so its
        // vertical scroll bar has to appear.
        writePages(pages.path(), 40);
        control<QLineEdit>(form_.get(), "Edit_Moto")->setText(pages.path());
        form_->resize(550, 700);
        // A free-standing bar takes the place of a list that scrolls sideways; with a height of
        // 14, its arrow squares are 14 by 14.
        QScrollBar sideways(Qt::Horizontal);
        sideways.setRange(0, 100);
        sideways.resize(200, 14);
        sideways.show();
        const bool vertical = orientation == Qt::Vertical;
        QScrollBar* bar =
            vertical ? control<QListWidget>(form_.get(), "List_B")->verticalScrollBar() : &sideways;
        QTRY_VERIFY(bar->isVisible());
        // Makes sure that one line short of one end is still far from the other, so the final
        // comparison cannot come true by accident.
        QVERIFY(bar->maximum() > 2 * bar->singleStep());
        const int end = atTheStart ? bar->minimum() : bar->maximum();

        // The arrow's square at its end of the bar shows the dark arrow, even with the pale
        // slider at that end too.
        bar->setValue(end);
        const int thickness = vertical ? bar->width() : bar->height();
        // The square is as long as the bar is thick and lies against one end. On the sideways bar
        // of 200 by 14, the left arrow starts at 0 and the right one at 200 - 14 = 186.
        const int squareStart =
            atTheStart ? 0 : (vertical ? bar->height() : bar->width()) - thickness;
        const QRect square = vertical ? QRect(0, squareStart, thickness, thickness)
                                      : QRect(squareStart, 0, thickness, thickness);
        const QImage drawn = bar->grab(square).toImage();
        // Finds the darkest pixel in the square, starting from white at 255. Neither the
        // background nor the slider is dark enough to get below 100, so a missing arrow fails the
        // check.
        int darkest = 255;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                darkest = std::min(darkest, drawn.pixelColor(x, y).lightness());
        QVERIFY2(darkest < 100, qPrintable(QStringLiteral("darkest %1").arg(darkest)));

        // A click on the arrow one line short of its end steps there.
        bar->setValue(end + (atTheStart ? 1 : -1) * bar->singleStep());
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, square.center());
        QCOMPARE(bar->value(), end);
    }

    void windowLooksRight()
    {
        // Saved where VORNEL_SCREENSHOTS points, for a person to look at.
        QTemporaryDir scratch;
        // Without the variable the pictures go to a temporary folder that is deleted when the test
        // ends.
        const QString folder = qEnvironmentVariableIsSet("VORNEL_SCREENSHOTS")
                                   ? qEnvironmentVariable("VORNEL_SCREENSHOTS")
                                   : scratch.path();
        QTemporaryDir pages;
        writePages(pages.path(), 8, QStringLiteral("page%1.png"));
        // Noted before the picture is taken. A grabbed image is measured in device pixels, so the
        // comparison at the end expects a display scale of 1.
        const QSize shownSize = form_->size();
        const QImage shown = form_->grab().toImage();
        QVERIFY(shown.save(QDir(folder).filePath(QStringLiteral("vcl-shown.png"))));
        // Both edits get the same folder merely to fill the picture; no run is started here.
        control<QLineEdit>(form_.get(), "Edit_Moto")->setText(pages.path());
        control<QLineEdit>(form_.get(), "Edit_Saki")->setText(pages.path());
        control<QComboBox>(form_.get(), "Cmb_Shu")->setCurrentIndex(2);
        form_->resize(620, 700);
        QCoreApplication::processEvents();
        const QImage enlarged = form_->grab().toImage();
        QVERIFY(enlarged.save(QDir(folder).filePath(QStringLiteral("vcl-enlarged.png"))));
        QCOMPARE(shown.size(), shownSize);
    }

    // Four buttons with two keys each make eight rows, named after the button and the key.
    void enterOnAFocusedButtonPressesIt_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        for (const char* name : {"Button1", "Button2", "Button3", "Button4"}) {
            QTest::addRow("%s, Return", name) << name << int(Qt::Key_Return) << int(Qt::NoModifier);
            QTest::addRow("%s, keypad Enter", name)
                << name << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        }
    }

    void enterOnAFocusedButtonPressesIt()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto* pushButton = form_->findChild<QPushButton*>(button);
        QSignalSpy clicked(pushButton, &QPushButton::clicked);
        pushButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pushButton, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Exactly one click is expected, so a key handled twice would fail too. What the button
        // then does is the business of other tests.
        QCOMPARE(clicked.count(), 1);
    }

    void enterInAnEditPressesNoButton()
    {
        // The spies are held by pointer because a QSignalSpy is a QObject and cannot be copied or
        // moved into a vector.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // Asking the window for its push buttons, instead of naming them, brings a button added
        // later under this check as well.
        for (QPushButton* button : form_->findChildren<QPushButton*>())
            spies.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
        for (const char* name : {"Edit_Moto", "Edit_Saki", "Edit_Nodo"}) {
            auto* edit = control<QLineEdit>(form_.get(), name);
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
        }
        for (const auto& spy : spies)
            QCOMPARE(spy->count(), 0);
        // A run set off by Enter would have shown at least one message, so this backs up the click
        // counts.
        QVERIFY(dialogs_.messages.empty());
        QVERIFY(form_->isVisible());
    }

    void closingTheWindowEndsTheProgram_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("close button") << true;
        QTest::newRow("title bar") << false;
    }

    void closingTheWindowEndsTheProgram()
    {
        QFETCH(bool, byButton);
        // A timer of zero fires once the event loop started below is running, so the window is
        // closed from inside exec(), as in real use. The captured locals stay valid because exec()
        // returns before this function does.
        QTimer::singleShot(0, form_.get(), [&] {
            if (byButton)
                QTest::mouseClick(control<QPushButton>(form_.get(), "Button4"), Qt::LeftButton);
            else
                form_->close();
        });
        QTimer guard;
        guard.setSingleShot(true);
        // If closing the window does not end the loop, this ends it after five seconds with 1,
        // which turns a hang into a failed comparison with 0.
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!form_->isVisible());
    }

private:
    ScriptedDialogs& dialogs_;
    // Replaced for every row by init and released by cleanup, so a test can resize or close it
    // without affecting the next.
    std::unique_ptr<TForm1> form_;
};

VORNEL_VCL_TEST_MAIN(TestWindowLayout)
#include "tst_vcl_window_layout.moc"
