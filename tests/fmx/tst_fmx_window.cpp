// The window of Vornel as designed: controls, start-up sizing, folder dialogs, closing,
// painting, and a picture of the grown window for a person to look at.
#include "FmxTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include <filesystem>
#include <fstream>

// Each test opens a new form and looks at it from outside, through object names, geometry, focus
// and painted pixels. Dialogs are answered from t_.dialogs, so no test waits for a person.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void fontSizes_data();
    void fontSizes();
    void captionCentredInsideOutputButton_data();
    void captionCentredInsideOutputButton();
    void startState();
    void comboItems_data();
    void comboItems();
    void tabOrder();
    void labelsNameTheirInputs_data();
    void labelsNameTheirInputs();
    void maxHeightFromScreen_data();
    void maxHeightFromScreen();
    void shortWindowHidesListsAndButton();
    void grownWindowAnchorsToBottom();
    void folderDialogs_data();
    void folderDialogs();
    void sameFolderPickedAgainFiresNothing();
    void closing_data();
    void closing();
    void destroyedWhileShownRunsNoHandler();
    void paintsOnlyWhenSomethingChanged();
    void screenshotOfGrownWindow();
    void screenshotOfFailedRun();

private:
    FormUnderTest t_;
};

void TestWindow::init()
{
    // Empties recorded messages and prepared folders before the form opens, so nothing from the
    // test before can answer a dialog of this one.
    t_.dialogs = {};
    t_.open();
}

void TestWindow::cleanup()
{
    // Does nothing when a test has already destroyed the form itself, as
    // destroyedWhileShownRunsNoHandler() does.
    t_.form.reset();
}

// One row for each control. Changing the layout of the window means changing this table with it.
void TestWindow::controlsAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // Plain literals keep the table compact. The names are ASCII, while the texts hold Japanese
    // and are therefore converted from UTF-8 below.
    struct Row {
        const char* name;
        const char* kind;
        QRect geometry;
        const char* text;
    };
    const Row rows[] = {
        {"Image9", "QLabel", {16, 8, 305, 49}, ""},
        {"Label_Version", "QLabel", {320, 40, 120, 17}, "Ver_1.01"},
        {"Btn_Close", "QPushButton", {396, 24, 88, 33}, "閉じる"},
        {"Image_Nerisa", "QLabel", {216, 64, 193, 289}, ""},
        {"Label2", "QLabel", {40, 104, 80, 17}, "綴じ種別"},
        {"ComboBox_Shu", "QComboBox", {136, 96, 100, 30}, ""},
        {"Label3", "QLabel", {40, 136, 80, 17}, "綴じ方向"},
        {"ComboBox_Hoko", "QComboBox", {136, 128, 100, 33}, ""},
        {"Label4", "QLabel", {40, 168, 65, 17}, "ノド"},
        {"Edit_Nodo", "ConfirmedEdit", {136, 162, 49, 29}, "0"},
        {"Label9", "QLabel", {192, 168, 65, 17}, "pixel"},
        {"Label5", "QLabel", {40, 200, 80, 17}, "出力形式"},
        {"ComboBox_Kesiki", "QComboBox", {136, 192, 100, 33}, ""},
        {"Box_Name", "QCheckBox", {40, 232, 140, 19}, "固定ファイル名"},
        {"Edit_Name", "ConfirmedEdit", {184, 228, 100, 29}, ""},
        {"Box_Zero", "QCheckBox", {40, 264, 140, 19}, "ゼロ埋め桁数"},
        {"Edit_Keta", "ConfirmedEdit", {184, 260, 100, 29}, "0"},
        {"Label6", "QLabel", {408, 304, 57, 17}, "配置例"},
        {"Label7", "QLabel", {40, 320, 97, 17}, "元フォルダ"},
        {"Edit_I", "ConfirmedEdit", {32, 344, 350, 22}, ""},
        {"Btn_Dir_Sel_I", "QPushButton", {392, 344, 80, 22}, "参照.."},
        {"Label8", "QLabel", {40, 376, 97, 17}, "先フォルダ"},
        {"Edit_O", "ConfirmedEdit", {32, 400, 350, 22}, ""},
        {"Btn_Dir_Sel_O", "QPushButton", {392, 400, 80, 22}, "参照.."},
        {"Label10", "QLabel", {244, 477, 25, 25}, "→"},
        {"Label11", "QLabel", {244, 493, 25, 25}, "→"},
        {"Label12", "QLabel", {244, 509, 25, 25}, "→"},
        {"ColorBox1", "QFrame", {40, 616, 50, 10}, ""},
        {"ProgressBar1", "QProgressBar", {280, 2, 200, 18}, ""},
        {"Label_Status", "QLabel", {8, 3, 97, 17}, "Hello ! World."},
        {"Label_FileName", "QLabel", {96, 3, 97, 17}, "All Right;"},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << QString::fromLatin1(row.kind)
                                << row.geometry << QString::fromUtf8(row.text);
    // The eight example pages lie in two columns and four rows. Side by side from the top are 1
    // and 8, 7 and 2, 3 and 6, 5 and 4, the same pairs that saddle stitch with right binding gives
    // for 8 pages.
    for (int k = 1; k <= 8; ++k) {
        static const QPoint design[] = {{400, 100}, {430, 150}, {400, 200}, {430, 250},
                                        {400, 250}, {430, 200}, {400, 150}, {430, 100}};
        const QString name = QStringLiteral("Image%1").arg(k);
        // The columns are 30 apart and a page is 33 wide, so the two pages of a row overlap by 3
        // pixels.
        QTest::newRow(qPrintable(name))
            << name << QStringLiteral("QLabel") << QRect(design[k - 1], QSize(33, 49)) << QString();
    }
}

void TestWindow::controlsAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    auto* widget = t_.form->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // Accepts a class derived from the named one. On failure the message shows the class that was
    // found.
    QVERIFY2(widget->inherits(kind.toLatin1()), widget->metaObject()->className());
    // The geometry is relative to the parent widget, so moving a control into another container
    // changes the expected numbers even if it stays in place on the screen.
    QCOMPARE(widget->geometry(), geometry);
    // An empty text in the table means that nothing is claimed about a label, as for those that
    // carry a picture. Buttons and edits below are compared even when the text is empty.
    if (auto* label = qobject_cast<QLabel*>(widget); label && !text.isEmpty())
        QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QCOMPARE(button->text(), text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        QCOMPARE(edit->text(), text);
}

// Sizes are in pixels, not points, so that the text keeps its proportion to a layout that is fixed
// in pixels.
void TestWindow::fontSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixels");
    for (const char* name : {"Label2", "Label3", "Label4", "Label5", "Label6", "Label7", "Label8",
                             "Label9", "Box_Name", "Box_Zero"})
        QTest::newRow(name) << QString::fromLatin1(name) << 16;
    for (const char* name : {"Label_Version", "Btn_Close"})
        QTest::newRow(name) << QString::fromLatin1(name) << 15;
    for (const char* name : {"Label10", "Label11", "Label12"})
        QTest::newRow(name) << QString::fromLatin1(name) << 30;
    QTest::newRow("Btn_Opt") << QStringLiteral("Btn_Opt") << 25;
    for (const char* name : {"Label_Status", "Label_FileName"})
        QTest::newRow(name) << QString::fromLatin1(name) << 13;
}

void TestWindow::fontSizes()
{
    QFETCH(QString, name);
    QFETCH(int, pixels);
    auto* widget = t_.form->findChild<QWidget*>(name);
    QVERIFY(widget);
    // A style or style sheet may change the font only when the widget is polished; without this
    // the font read here might not be the final one.
    widget->ensurePolished();
    // pixelSize() is -1 for a font given in points, so such a font fails here whatever its size.
    QCOMPARE(widget->font().pixelSize(), pixels);
}

namespace {

/// A widget as it paints itself at a scale of device pixels to its own.
QImage pictureOf(QWidget* widget, qreal scale)
{
    // Brings fonts and style into effect before the size and the look are taken.
    widget->ensurePolished();
    // The picture has as many device pixels as the widget covers at this scale: a widget of 100 by
    // 30 gives 200 by 60 at a scale of 2.
    QImage picture(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    // Tells the painter about the scale, so the widget draws in its own coordinates and still
    // fills the whole picture.
    picture.setDevicePixelRatio(scale);
    // A new image holds undefined pixels. An opaque ground also makes translucent parts blend with
    // the same colour in each picture that is compared.
    picture.fill(Qt::black);
    widget->render(&picture);
    return picture;
}

/// The smallest rectangle that holds every pixel in which two pictures of one size differ.
QRect differingArea(const QImage& a, const QImage& b)
{
    // Starts empty and grows by each differing pixel; for equal pictures it stays empty, which the
    // caller checks. The loops use the size of the first picture, so the second must be just as
    // large.
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

// The second scale shows whether the caption also sits right on a display with two device pixels
// to one.
void TestWindow::captionCentredInsideOutputButton_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("2x") << 2.0;
}

void TestWindow::captionCentredInsideOutputButton()
{
    // The designed caption is nearly as tall as its button.
    QFETCH(qreal, scale);
    auto* button = t_.control<QPushButton>("Btn_Opt");
    // The button is painted once with and once without its caption. Whatever differs between the
    // two pictures is the strokes of the caption, without the outline and the background.
    const QImage captioned = pictureOf(button, scale);
    const QString caption = button->text();
    button->setText(QString());
    const QImage blank = pictureOf(button, scale);
    // Puts the caption back, so the button leaves the measurement as it was.
    button->setText(caption);

    const QRect strokes = differingArea(captioned, blank);
    // Without a single differing pixel the distances below would mean nothing.
    QVERIFY(!strokes.isEmpty());
    // The outline takes the outermost pixel on every side; the strokes stay inside it, with as
    // much room above as below and left as right, give or take a pixel.
    const int outline = qCeil(scale);
    // The distances count free pixel rows between outline and strokes. In a picture 40 high at a
    // scale of 1 with strokes in rows 3 to 36, above is 3 - 1 = 2 and below is 40 - 1 - 1 - 36 =
    // 2.
    const int above = strokes.top() - outline;
    const int below = captioned.height() - outline - 1 - strokes.bottom();
    const int left = strokes.left() - outline;
    const int right = captioned.width() - outline - 1 - strokes.right();
    // A negative distance means that the strokes run into the outline.
    QVERIFY2(above >= 0 && below >= 0,
             qPrintable(QStringLiteral("above %1, below %2").arg(above).arg(below)));
    // One pixel of the widget is allowed as a difference, since an odd rest cannot be split
    // evenly.
    QVERIFY2(qAbs(above - below) <= outline,
             qPrintable(QStringLiteral("above %1, below %2").arg(above).arg(below)));
    QVERIFY2(qAbs(left - right) <= outline,
             qPrintable(QStringLiteral("left %1, right %2").arg(left).arg(right)));
}

// The window before any folder was entered: short, with a fixed size, and without the button, the
// progress bar and the colour box.
void TestWindow::startState()
{
    TForm_Main& form = *t_.form;
    QCOMPARE(form.windowTitle(), QString());
    QVERIFY(form.windowFlags().testFlag(Qt::Tool));
    // Equal minimum and maximum keep the user from resizing the window; the height is fixed in the
    // same way but changes when pages are listed.
    QCOMPARE(form.minimumWidth(), 500);
    QCOMPARE(form.maximumWidth(), 500);
    QCOMPARE(form.minimumHeight(), form.maximumHeight());
    QCOMPARE(form.windowHeight(), 480);
    QVERIFY(!t_.control<QWidget>("Btn_Opt")->isVisible());
    QVERIFY(!t_.control<QWidget>("ProgressBar1")->isVisible());
    QVERIFY(!t_.control<QWidget>("ColorBox1")->isVisible());
    // grab() paints the box although it is hidden. The point 25, 5 is the middle of its 50 by 10
    // pixels.
    QCOMPARE(t_.control<QWidget>("ColorBox1")->grab().toImage().pixelColor(25, 5),
             QColor(Qt::white));
    QCOMPARE(t_.control<QListWidget>("List_A")->count(), 0);
    QCOMPARE(t_.control<QListWidget>("List_B")->count(), 0);
    for (const char* box : {"Box_Name", "Box_Zero"})
        QVERIFY(!t_.control<QCheckBox>(box)->isChecked());
    for (const char* box : {"ComboBox_Shu", "ComboBox_Hoko", "ComboBox_Kesiki"})
        QCOMPARE(t_.control<QComboBox>(box)->currentIndex(), 0);
    const auto* nerisa = t_.control<QLabel>("Image_Nerisa");
    QVERIFY(!nerisa->pixmap().isNull());
    for (int k = 1; k <= 8; ++k) {
        const auto* page = t_.form->findChild<QLabel*>(QStringLiteral("Image%1").arg(k));
        // The pictures keep their size of 48 by 73 even though the labels that show them are 33 by
        // 49.
        QCOMPARE(page->pixmap().size(), QSize(48, 73));
        // Qt stacks siblings in the order of their parent's list of children, so a higher index
        // means closer to the viewer.
        QVERIFY2(page->parentWidget()->children().indexOf(page) >
                     page->parentWidget()->children().indexOf(nerisa),
                 "the example pages lie in front of the decorative picture");
    }
    QVERIFY(!t_.control<QLabel>("Image9")->pixmap().isNull());
}

// The order matters as much as the texts, because the run tests pick entries by index: 0 to 3 are
// saddle, side, pouch and four-panel.
void TestWindow::comboItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("binding type") << QStringLiteral("ComboBox_Shu")
                                  << QStringList{"中綴じ", "平綴じ", "袋綴じ", "四コマ配置"};
    QTest::newRow("direction") << QStringLiteral("ComboBox_Hoko")
                               << QStringList{"右綴じ", "左綴じ"};
    QTest::newRow("format") << QStringLiteral("ComboBox_Kesiki")
                            << QStringList{"png", "jpg", "bmp", "tiff"};
}

void TestWindow::comboItems()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    const auto* box = t_.form->findChild<QComboBox*>(name);
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    // Compares the whole list, so an added, missing or moved entry fails.
    QCOMPARE(texts, items);
}

// Follows the focus chain from the first input once around and keeps the widgets that Tab can
// reach.
void TestWindow::tabOrder()
{
    // Btn_Opt belongs to the expected order although it is hidden at the start, because the walk
    // looks at the focus policy and not at visibility.
    const QStringList expected{"ComboBox_Shu", "ComboBox_Hoko", "Edit_Nodo",     "ComboBox_Kesiki",
                               "Edit_Name",    "Edit_Keta",     "Edit_I",        "Edit_O",
                               "Btn_Opt",      "Btn_Dir_Sel_I", "Btn_Dir_Sel_O", "Btn_Close",
                               "Box_Name",     "Box_Zero",      "List_A",        "List_B"};
    QStringList order;
    QWidget* widget = t_.control<QWidget>("ComboBox_Shu");
    do {
        // The chain also runs through labels and containers; those without Tab focus are passed
        // over.
        if (widget->focusPolicy() & Qt::TabFocus)
            order.append(widget->objectName());
        // The chain is a ring, so the walk ends when it is back at the first input. The limit on
        // the size stops it one entry after the expected count, which is enough to make the
        // comparison fail.
        widget = widget->nextInFocusChain();
    } while (widget->objectName() != expected.front() && order.size() <= expected.size());
    QCOMPARE(order, expected);
}

// The pairs of a label and the input it describes, for keyboard access and screen readers.
void TestWindow::labelsNameTheirInputs_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("input");
    QTest::newRow("binding type") << "Label2"
                                  << "ComboBox_Shu";
    QTest::newRow("direction") << "Label3"
                               << "ComboBox_Hoko";
    QTest::newRow("gutter") << "Label4"
                            << "Edit_Nodo";
    QTest::newRow("format") << "Label5"
                            << "ComboBox_Kesiki";
    QTest::newRow("source") << "Label7"
                            << "Edit_I";
    QTest::newRow("destination") << "Label8"
                                 << "Edit_O";
}

void TestWindow::labelsNameTheirInputs()
{
    QFETCH(QString, label);
    QFETCH(QString, input);
    const auto* text = t_.form->findChild<QLabel*>(label);
    auto* widget = t_.form->findChild<QWidget*>(input);
    // The buddy is the widget that gets the focus through the shortcut of its label.
    QCOMPARE(text->buddy(), widget);
    // The accessible name has to be the visible text, so what is read aloud agrees with what is
    // shown.
    QCOMPARE(widget->accessibleName(), text->text());
}

// The height follows the screen between a floor of 500 and a ceiling of 730: 768 gives 730, 600
// stays 600, and 480 is raised to 500.
void TestWindow::maxHeightFromScreen_data()
{
    QTest::addColumn<std::optional<int>>("screenHeight");
    QTest::addColumn<int>("maxHeight");
    QTest::newRow("1080") << std::optional(1080) << 730;
    QTest::newRow("768") << std::optional(768) << 730;
    QTest::newRow("730") << std::optional(730) << 730;
    QTest::newRow("600") << std::optional(600) << 600;
    QTest::newRow("500") << std::optional(500) << 500;
    QTest::newRow("480") << std::optional(480) << 500;
    // Without a known screen the ceiling applies.
    QTest::newRow("no screen") << std::optional<int>() << 730;
}

void TestWindow::maxHeightFromScreen()
{
    QFETCH(std::optional<int>, screenHeight);
    QFETCH(int, maxHeight);
    // Called on the class and not on the form, so the rule is tested for heights the test machine
    // does not have.
    QCOMPARE(TForm_Main::maxHeightFor(screenHeight), maxHeight);
}

void TestWindow::shortWindowHidesListsAndButton()
{
    // Whatever the frame, the short window shows nothing below the folder settings.
    const int statusTop = t_.control<QWidget>("StatusBar1")->y();
    // The status bar is 22 high and closes off the window at the bottom, so whatever starts at
    // statusTop or lower is covered by it or lies outside.
    QCOMPARE(statusTop + 22, t_.form->height());
    for (const char* list : {"List_A", "List_B"}) {
        const QRect area = t_.control<QWidget>(list)->geometry();
        // Either way the list cannot be seen: it has no height, or it begins no higher than the
        // status bar.
        QVERIFY2(area.height() == 0 || area.top() >= statusTop, list);
    }
    for (const char* arrow : {"Label10", "Label11", "Label12"})
        QVERIFY(t_.control<QWidget>(arrow)->y() >= statusTop);
}

// Listing pages makes the window taller. The lists then keep their top edge and stretch, while the
// button and the status bar move with the bottom edge.
void TestWindow::grownWindowAnchorsToBottom()
{
    QTemporaryDir pages;
    writePages(QDir(pages.path()), 8);
    confirmText(t_.control<QLineEdit>("Edit_I"), pages.path());
    // The height depends on the screen, so the checks below are relative to it. With 700 the lists
    // end at 628, the button at 662, and the status bar starts at 678.
    const int client = t_.form->height();
    // Makes sure the window really grew; the start height is 480.
    QVERIFY(client > 600);
    for (const char* list : {"List_A", "List_B"}) {
        const QRect area = t_.control<QWidget>(list)->geometry();
        QCOMPARE(area.top(), 453);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the edge.
        QCOMPARE(area.bottom() + 1, client - 72);
    }
    const QRect button = t_.control<QWidget>("Btn_Opt")->geometry();
    QCOMPARE(button.bottom() + 1, client - 38);
    QCOMPARE(button.left(), 344);
    QCOMPARE(t_.control<QWidget>("StatusBar1")->geometry(), QRect(0, client - 22, 500, 22));
}

// Both pickers are tried with a chosen folder and with a cancelled dialog. They share the rule for
// the edit, but only the source leads to a list of pages.
void TestWindow::folderDialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("confirm");
    const QString source = QStringLiteral("変換元のファイルがあるフォルダを選択して下さい");
    const QString destination = QStringLiteral("変換ファイルを置くフォルダを指定して下さい");
    QTest::newRow("source chosen") << "Btn_Dir_Sel_I"
                                   << "Edit_I" << source << true;
    QTest::newRow("source cancelled") << "Btn_Dir_Sel_I"
                                      << "Edit_I" << source << false;
    QTest::newRow("destination chosen") << "Btn_Dir_Sel_O"
                                        << "Edit_O" << destination << true;
    QTest::newRow("destination cancelled") << "Btn_Dir_Sel_O"
                                           << "Edit_O" << destination << false;
}

void TestWindow::folderDialogs()
{
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, caption);
    QFETCH(bool, confirm);
    QTemporaryDir pages;
    writePages(QDir(pages.path()), 4);
    auto* field = t_.form->findChild<QLineEdit*>(edit);
    // A text that names no folder with pages: it lists nothing itself and shows whether cancelling
    // leaves the edit alone.
    confirmText(field, QStringLiteral("/before"));
    const int heightBefore = t_.form->windowHeight();
    // The next folder dialog gets this answer. An empty string stands for a cancelled dialog.
    t_.dialogs.folders = {confirm ? pages.path() : QString()};

    QTest::mouseClick(t_.form->findChild<QPushButton*>(button), Qt::LeftButton);

    // The list has one entry, so exactly one dialog was opened and it had the right caption.
    QCOMPARE(t_.dialogs.captions, QStringList{caption});
    QCOMPARE(field->text(), confirm ? pages.path() : QStringLiteral("/before"));
    // A source folder set by the picker is listed at once, without Enter.
    const bool listed = confirm && edit == QLatin1String("Edit_I");
    // The folder holds 4 pages. In the other three cases no list, no growth and no button may
    // appear.
    QCOMPARE(t_.control<QListWidget>("List_B")->count(), listed ? 4 : 0);
    QCOMPARE(t_.form->windowHeight() > heightBefore, listed);
    QCOMPARE(t_.control<QWidget>("Btn_Opt")->isVisible(), listed);
}

// Picking the folder that is already entered changes no text, so the pages are not read again.
void TestWindow::sameFolderPickedAgainFiresNothing()
{
    QTemporaryDir pages;
    const QStringList names = writePages(QDir(pages.path()), 4);
    // One answer for each of the two clicks.
    t_.dialogs.folders = {pages.path(), pages.path()};
    auto* browse = t_.control<QPushButton>("Btn_Dir_Sel_I");
    QTest::mouseClick(browse, Qt::LeftButton);
    // Changes the folder behind the window's back. If it were read again the list would have 3
    // entries, so the 4 at the end prove that it was not.
    QVERIFY(QFile::remove(QDir(pages.path()).filePath(names.last())));

    QTest::mouseClick(browse, Qt::LeftButton);

    QCOMPARE(t_.control<QListWidget>("List_B")->count(), 4);
}

void TestWindow::closing_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("close button") << true;
    QTest::newRow("title bar") << false;
}

void TestWindow::closing()
{
    QFETCH(bool, byButton);
    // Has to exist before the window closes, since a spy records only what is emitted after its
    // construction.
    QSignalSpy closed(t_.form.get(), &TForm_Main::closed);
    if (byButton)
        QTest::mouseClick(t_.control<QPushButton>("Btn_Close"), Qt::LeftButton);
    else
        t_.form->close();
    // Exactly one signal whichever way the window is closed; the button must not add a second one
    // of its own.
    QCOMPARE(closed.count(), 1);
    QVERIFY(!t_.form->isVisible());
    // Without a run in progress closing asks nothing.
    QVERIFY(t_.dialogs.shown.isEmpty());
}

// Destroying a visible form takes the focus from its fields, which could set off handlers on a
// window that is already half gone.
void TestWindow::destroyedWhileShownRunsNoHandler()
{
    QTemporaryDir pages;
    writePages(QDir(pages.path()), 4);
    confirmText(t_.control<QLineEdit>("Edit_I"), pages.path());
    // Typed but not confirmed, so there is a change waiting that a handler could still pick up
    // during the destruction.
    typeText(t_.control<QLineEdit>("Edit_Name"), QStringLiteral("p"));
    // The spy stays readable after the box is destroyed; it merely receives nothing more.
    QSignalSpy boxChanges(t_.control<QCheckBox>("Box_Name"), &QCheckBox::toggled);

    // Destroyed here without being closed first; the reset() in cleanup() then finds nothing to
    // do.
    t_.form.reset();

    QCOMPARE(boxChanges.count(), 0);
    QVERIFY(t_.dialogs.shown.isEmpty());
}

namespace {

/// The characters of text, other than plain ASCII, that the font has no glyph for.
QString withoutGlyph(const QString& text, const QFont& font)
{
    // The metrics answer for this font; the caller passes the font of the widget that shows the
    // text.
    const QFontMetrics metrics(font);
    QString missing;
    for (const QChar c : text)
        if (c.unicode() >= 0x80 && !metrics.inFont(c))
            missing.append(c);
    return missing;
}

/// Leaves a picture in the build folder for a person to look at.
void saveScreenshot(const QImage& shot, const QString& name)
{
    // The macro is a string literal, so the slash is joined to it at compile time. A picture from
    // an earlier run under the same name is replaced.
    const QString file = QStringLiteral(VORNEL_SCREENSHOT_DIR "/") + name;
    QVERIFY(shot.save(file));
    qInfo("screenshot: %s", qPrintable(file));
}

// Counts the paint events sent to the object it is installed on; those of its child widgets go to
// the children and are not counted.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Lets the event through, so the window still paints itself.
        return false;
    }
};

} // namespace

// Paints are counted after one requested update. The count must then stay the same while nothing
// in the window changes.
void TestWindow::paintsOnlyWhenSomethingChanged()
{
    // A blinking caret would repaint the translucent edit and the window behind it.
    t_.control<QWidget>("ComboBox_Shu")->setFocus();
    PaintCounter counter;
    t_.form->installEventFilter(&counter);
    // Only asks for a paint; it comes later from the event loop, which is why the next line waits.
    t_.form->update();
    QTRY_VERIFY(counter.paints > 0);
    // A window that asked for its next paint from every paint would keep painting here.
    const int afterChange = counter.paints;
    // Processes events for 300 ms, so paints that were asked for would arrive and be counted.
    QTest::qWait(300);
    QCOMPARE(counter.paints, afterChange);
    // The counter is a local and the form outlives it, so the filter is taken off before the
    // counter goes away.
    t_.form->removeEventFilter(&counter);
}

// Besides leaving the picture, this checks that the grown window is complete and that its Japanese
// text can be drawn with the fonts at hand.
void TestWindow::screenshotOfGrownWindow()
{
    QTemporaryDir pages;
    // 12 pages are a multiple of 4, which the side binding picked below asks for.
    writePages(QDir(pages.path()), 12);
    confirmText(t_.control<QLineEdit>("Edit_I"), pages.path());
    confirmText(t_.control<QLineEdit>("Edit_O"), pages.path());
    confirmText(t_.control<QLineEdit>("Edit_Name"), QStringLiteral("冊子"));
    confirmText(t_.control<QLineEdit>("Edit_Keta"), QStringLiteral("3"));
    pickItem(t_.control<QComboBox>("ComboBox_Shu"), 1);
    // Side binding pairs page 4 with page 1, so its example picture moves from 430, 250 to the top
    // row. The check waits for it, so the screenshot shows the final arrangement.
    QTRY_COMPARE(t_.control<QLabel>("Image4")->pos(), QPoint(430, 100));
    // Selects the second name, so the picture also shows what a selected row looks like.
    t_.control<QListWidget>("List_A")->setCurrentRow(1);
    QVERIFY(t_.control<QWidget>("Btn_Opt")->isVisible());

    // Every Japanese character on the window has a glyph in the fonts the text resolves to.
    for (const QWidget* widget : t_.form->findChildren<QWidget*>()) {
        // Stays empty for widgets that are neither label, button nor combo box, and an empty text
        // has no missing glyphs.
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            text = button->text();
        else if (const auto* box = qobject_cast<const QComboBox*>(widget))
            text = box->currentText();
        const QString missing = withoutGlyph(text, widget->font());
        // Names the widget and the characters, so a missing font can be told from a wrong one.
        QVERIFY2(missing.isEmpty(),
                 qPrintable(widget->objectName() + QLatin1String(": ") + missing));
    }
    const QImage shot = t_.form->grab().toImage();
    QCOMPARE(shot.height(), t_.form->height());
    saveScreenshot(shot, QStringLiteral("fmx_grown_window.png"));
}

// Takes two pictures of the same failure: the window after the run, and the message box with the
// text the run reported.
void TestWindow::screenshotOfFailedRun()
{
    // Four pages named ページ01.png … in Shift_JIS; the third is no picture, so the second spread
    // fails.
    QTemporaryDir pages;
    QTemporaryDir destination;
    // The folder in file system bytes, so the Shift_JIS names can be added to it unchanged.
    const std::filesystem::path folder = QFile::encodeName(pages.path()).toStdString();
    for (int number = 1; number <= 4; ++number)
        writePageFile(folder / shiftJisPageName(number), number);
    // Cuts the finished page to nothing and writes plain text into it. With 4 pages in saddle
    // stitch 1a holds pages 1 and 4, and 1b holds pages 3 and 2.
    std::ofstream(folder / shiftJisPageName(3), std::ios::binary | std::ios::trunc) << "no picture";
    confirmText(t_.control<QLineEdit>("Edit_I"), pages.path());
    confirmText(t_.control<QLineEdit>("Edit_O"), destination.path());

    QTest::mouseClick(t_.control<QPushButton>("Btn_Opt"), Qt::LeftButton);
    // After this the message has been recorded and the window is idle again, so it can be
    // photographed.
    QTRY_VERIFY_WITH_TIMEOUT(!t_.form->isRunning(), 60000);

    QCOMPARE(t_.dialogs.contexts(), QList{MessageId::RunFailed});
    // The message of the run was only recorded, so a real box is built from its text. It is a
    // local whose parent is the form, and it is destroyed before the form is.
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    t_.dialogs.shown.front().text, QMessageBox::Ok, t_.form.get());
    // show() returns at once, whereas exec() would wait for someone to press the button.
    box.show();
    // The box needs its final size and layout before it is grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The text includes the page name decoded from Shift_JIS, so its characters need glyphs as
    // well.
    const QString missing = withoutGlyph(box.text(), box.font());
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    saveScreenshot(t_.form->grab().toImage(), QStringLiteral("fmx_failed_run.png"));
    saveScreenshot(box.grab().toImage(), QStringLiteral("fmx_failed_run_message.png"));
}

// As the class with Q_OBJECT is declared in this source file, its moc output has to be included
// here for the test to link.
QTEST_MAIN(TestWindow)
#include "tst_fmx_window.moc"
