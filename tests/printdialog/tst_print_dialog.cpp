// The print-preparation dialog on the offscreen platform: its settings, the sheet sides it shows
// against the engine's plan, the booklet its plans fold into, and the files it writes.

#include "BookletPages.h"
#include "BookletView.h"
#include "FoldAndRead.h"
#include "PdfInfo.h"
#include "PrintChoices.h"
#include "PrintDialogs.h"
#include "PrintPreparationDialog.h"
#include "ScriptedPrintDialogs.h"
#include "SheetView.h"
#include "Thumbnails.h"

#include <vornel/Naming.h>
#include <vornel/Pages.h>
#include <vornel/Plan.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

// Drives the print-preparation dialog through its controls and checks what comes out: plans, drawn
// views, written PDFs and images. Expected plans come from the engine, called directly with the
// same choices; expected readings come from the folding simulator, so the dialog is not measured
// against itself. Each test starts from an empty temporary folder and reset session choices, opens
// a dialog on pages it has just written, sets controls found by object name, then compares. Output
// runs while the event loop turns, so tests wait for outputEnded before looking at files. The
// metatype declarations let these types travel in test data columns and recorded signal arguments.
Q_DECLARE_METATYPE(vornel::Binding)
Q_DECLARE_METATYPE(vornel::Direction)
Q_DECLARE_METATYPE(vornel::Padding)
Q_DECLARE_METATYPE(Feed)
Q_DECLARE_METATYPE(vornel::RunEnd)
Q_DECLARE_METATYPE(vornel::Half)
Q_DECLARE_METATYPE(vornel::Side)
Q_DECLARE_METATYPE(vornel::proof::SeenPage)

namespace {

// Every feed except LongEdge maps to ShortEdge, including OneSideAtATime: its fronts and backs are
// still planned for a turn over the short edge.
vornel::Duplex duplexOf(Feed feed)
{
    return feed == Feed::LongEdge ? vornel::Duplex::LongEdge : vornel::Duplex::ShortEdge;
}

/// The engine's plan of the booklet with options and book, named as the dialog names it.
vornel::Plan enginePlan(const Booklet& booklet, const vornel::PrintOptions& options,
                        const vornel::BookOptions& book = {})
{
    // makePlan takes the output names ready made, so their number has to be known before there is
    // a plan. plannedPageCount gets the same options and book as makePlan below; with different
    // ones the names would be counted for another booklet, since blanks and split pictures change
    // the count.
    vornel::NameSettings naming;
    naming.extension = "png";
    naming.binding = booklet.binding;
    const auto count =
        vornel::plannedPageCount(booklet.binding, booklet.pages.size(), options, book);
    return vornel::makePlan(booklet.source, booklet.pages, vornel::outputNames(count, naming),
                            booklet.binding, booklet.direction, options, book);
}

/// A two-page picture of size, red on its left half and blue on its right.
QImage redBluePicture(QSize size)
{
    // The blue part takes what integer halving leaves over, so an odd width is still covered: 5
    // pixels give 2 red and 3 blue. The temporary painter ends with its statement, before the
    // picture is returned.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QPainter(&picture).fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(),
                                Qt::blue);
    return picture;
}

// The bounds leave room for small changes of colour from scaling, yet a half-and-half mix of red
// and blue, about (127, 0, 127), counts as neither colour. A pixel can never pass both this and
// isBlue.
bool isRed(const QColor& colour)
{
    return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
}

bool isBlue(const QColor& colour)
{
    return colour.blue() > 200 && colour.red() < 60 && colour.green() < 60;
}

} // namespace

// Qt Test runs each private slot as a test, fills its table from the slot of the same name ending
// in _data, and calls init before every test and every row. A test therefore finds no dialog open
// and has to make its own before using control.
class TestPrintDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void opensTitledWithTheBinding();
    void escapeCloses();
    void settingsLastTheSession();
    void sheetViewFollowsThePlan_data();
    void sheetViewFollowsThePlan();
    void proposesThePaddingThatFits();
    void saysWhereNumbersAreOutOfOrder_data();
    void saysWhereNumbersAreOutOfOrder();
    void bookletViewReadsInOrder_data();
    void bookletViewReadsInOrder();
    void openingsFaceAsBound_data();
    void openingsFaceAsBound();
    void bookletViewFollowsTheChoices();
    void saysWhichPagesDifferInSize_data();
    void saysWhichPagesDifferInSize();
    void aSplitPictureIsNoPageOfAnotherSize_data();
    void aSplitPictureIsNoPageOfAnotherSize();
    void makesPagesUniformWhenAsked_data();
    void makesPagesUniformWhenAsked();
    void fitsThePaperWhenAsked_data();
    void fitsThePaperWhenAsked();
    void writesThePdf_data();
    void writesThePdf();
    void writesTheImages();
    void closingCancelsTheOutput();
    void showsWhyAnOutputIsRefused();
    void thumbnailsAppear();
    void thumbnailsOfAnyPage_data();
    void thumbnailsOfAnyPage();
    void bookChoicesMakeThePlan_data();
    void bookChoicesMakeThePlan();
    void bookChoicesReachTheOutputs_data();
    void bookChoicesReachTheOutputs();
    void bookChoicesOnlyForSaddleStitch();
    void sheetCaptionsNameSignatureAndShift_data();
    void sheetCaptionsNameSignatureAndShift();
    void pictureAcrossAnOpening_data();
    void pictureAcrossAnOpening();
    void bookletViewDrawsASplitPictureWhole_data();
    void bookletViewDrawsASplitPictureWhole();
    void sheetViewShowsHalvesOfPictures_data();
    void sheetViewShowsHalvesOfPictures();
    void longBookletsScroll();
    void closingCancelsThumbnails();
    void savesBookScreenshots();
    void savesAScreenshot();

private:
    // Writes pageCount pages of size and shows a dialog on them. The entries of wide are page
    // indices from 0, and those pages become pictures twice as wide. The result has to be stored
    // in dialog_ before control can find anything in it.
    std::unique_ptr<PrintPreparationDialog>
    open(vornel::Binding binding, int pageCount, QSize size = {40, 56},
         vornel::Direction direction = vornel::Direction::Right, const QList<int>& wide = {});
    // Finds a control by type and object name. findChild gives nullptr when either does not match
    // and the callers use the result at once, so the object names are part of what these tests
    // hold the dialog to.
    template <typename T> T* control(const char* name)
    {
        return dialog_->findChild<T*>(QLatin1String(name));
    }

    // Members are destroyed in reverse order, so the dialog goes first, then the scripted answers
    // it asks, and the folder with its pages last. Keep dialog_ declared after the things it uses.
    std::unique_ptr<QTemporaryDir> dir_;
    // What the last open gave the dialog. Tests read it to build the engine's plan of the same
    // booklet, and pass it again to make a second dialog after changing the page files.
    Booklet booklet_;
    // Tests fill in its answers after the dialog has been made, and the dialog has to see them, so
    // this object must live as long as the dialog does.
    ScriptedPrintDialogs dialogs_;
    std::unique_ptr<PrintPreparationDialog> dialog_;
};

// Leaves nothing of the previous test or row behind: neither choices nor scripted answers nor
// files.
void TestPrintDialog::init()
{
    // The old dialog goes before the answers are cleared and its folder is replaced, so that it
    // never outlives what it works with.
    dialog_.reset();
    // The choices are shared by all dialogs of the process. Without this reset a padding or a
    // signature size set in one test would be the starting value in the next.
    sessionChoices() = {};
    dialogs_ = {};
    // Assigning the new folder destroys the old QTemporaryDir, which deletes its folder with
    // everything in it.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

std::unique_ptr<PrintPreparationDialog> TestPrintDialog::open(vornel::Binding binding,
                                                              int pageCount, QSize size,
                                                              vornel::Direction direction,
                                                              const QList<int>& wide)
{
    // Pages and output go to separate folders below the temporary one, so a listing of out shows
    // written images alone, and a listing of the files in the root shows neither.
    const QString pages = dir_->filePath(QStringLiteral("pages"));
    const QString out = dir_->filePath(QStringLiteral("out"));
    QDir().mkpath(pages);
    QDir().mkpath(out);
    booklet_ = {};
    booklet_.source = pages.toStdString();
    booklet_.pages = writePages(pages, pageCount, size);
    // Overwrites a page already written. The index counts from 0 and the number drawn on the
    // picture from 1, so index 3 replaces p04.png with an 80 by 56 picture showing 4. An index
    // past the last page throws from at().
    for (const int page : wide)
        pagePicture(page + 1, {2 * size.width(), size.height()})
            .save(QDir(pages).filePath(QString::fromStdString(booklet_.pages.at(page))));
    booklet_.binding = binding;
    booklet_.direction = direction;
    // Tests that measure written images count on this gutter: two pages of 40 pixels make a spread
    // of 40 + 4 + 40 = 84.
    booklet_.gutter = 4;
    booklet_.naming.extension = "png";
    booklet_.destination = out.toStdString();
    auto dialog =
        std::make_unique<PrintPreparationDialog>(booklet_, dialogs_, QStringLiteral("QDialog { }"));
    dialog->show();
    return dialog;
}

// The binding and its direction are looked for as the exact text of some label, not as part of
// one, because the window title itself does not name them.
void TestPrintDialog::opensTitledWithTheBinding()
{
    dialog_ = open(vornel::Binding::Saddle, 8);
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("印刷の準備"));
    QVERIFY(dialog_->isModal());
    QCOMPARE(dialog_->styleSheet(), QStringLiteral("QDialog { }"));
    const auto labels = dialog_->findChildren<QLabel*>();
    const auto shows = [&](const QString& text) {
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* label) { return label->text() == text; });
    };
    QVERIFY(shows(QStringLiteral("中綴じ")));
    QVERIFY(shows(QStringLiteral("右綴じ")));
    // A label with a buddy passes its keyboard shortcut on to that control, so each of these four
    // boxes needs a label that points at it.
    for (const char* name : {"padding", "paper", "dpi", "feed"}) {
        auto* box = control<QWidget>(name);
        const bool hasBuddy = std::any_of(labels.begin(), labels.end(),
                                          [&](QLabel* label) { return label->buddy() == box; });
        QVERIFY2(hasBuddy, name);
    }
}

void TestPrintDialog::escapeCloses()
{
    dialog_ = open(vornel::Binding::Saddle, 4);
    // Key presses are meant for the active window, so the test waits until the window system has
    // made the dialog active before it sends Escape.
    QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog_->isVisible(), 10000);
}

// Sets every control to a value, destroys the dialog, and opens another of the same binding, which
// can only have the values from the session's choices. Both the controls and the stored choices
// are compared, so an error in storing shows apart from one in restoring.
void TestPrintDialog::settingsLastTheSession()
{
    dialog_ = open(vornel::Binding::Saddle, 6);
    control<QComboBox>("padding")->setCurrentIndex(2);
    control<QComboBox>("paper")->setCurrentIndex(3);
    control<QCheckBox>("fitPaper")->setChecked(true);
    control<QSpinBox>("dpi")->setValue(150);
    control<QComboBox>("feed")->setCurrentIndex(2);
    control<QCheckBox>("reverseBacks")->setChecked(true);
    control<QSpinBox>("signatures")->setValue(3);
    control<QDoubleSpinBox>("sheetThickness")->setValue(0.12);
    control<QCheckBox>("splitWide")->setChecked(true);
    // The first dialog is gone before the second is made, so nothing but sessionChoices can carry
    // the values over.
    dialog_.reset();
    dialog_ = open(vornel::Binding::Saddle, 6);
    QCOMPARE(control<QComboBox>("padding")->currentIndex(), 2);
    QCOMPARE(control<QComboBox>("paper")->currentIndex(), 3);
    QVERIFY(control<QCheckBox>("fitPaper")->isChecked());
    QCOMPARE(control<QSpinBox>("dpi")->value(), 150);
    QCOMPARE(control<QComboBox>("feed")->currentIndex(), 2);
    QVERIFY(control<QCheckBox>("reverseBacks")->isChecked());
    QCOMPARE(control<QSpinBox>("signatures")->value(), 3);
    // QCOMPARE allows for rounding between doubles, so a value that has passed through the spin
    // box still equals 0.12.
    QCOMPARE(control<QDoubleSpinBox>("sheetThickness")->value(), 0.12);
    QVERIFY(control<QCheckBox>("splitWide")->isChecked());
    QCOMPARE(sessionChoices().sheetsPerSignature, std::size_t(3));
    QCOMPARE(sessionChoices().sheetThickness, 0.12);
    QVERIFY(sessionChoices().splitWidePages);
    QCOMPARE(sessionChoices().padding, vornel::Padding::BeforeBack);
    // The box's first entry stands for no paper and is stored as an empty optional, so the stored
    // index is one less than the box's: entry 3 is paper 2.
    QCOMPARE(sessionChoices().paper, std::optional<std::size_t>(2));
}

// Every row must fit whole sheets, or the dialog has no plan to show. Rows without padding use
// multiples of 4 pages for saddle and side binding and even numbers for pouch and four panels; the
// others leave a remainder for the blanks, such as 13 pages, which take 3 to reach 16.
void TestPrintDialog::sheetViewFollowsThePlan_data()
{
    QTest::addColumn<vornel::Binding>("binding");
    QTest::addColumn<int>("pages");
    QTest::addColumn<vornel::Padding>("padding");
    QTest::addColumn<Feed>("feed");
    QTest::addColumn<bool>("reverseBacks");
    QTest::addColumn<vornel::Direction>("direction");
    using B = vornel::Binding;
    using P = vornel::Padding;
    const auto R = vornel::Direction::Right;
    const auto L = vornel::Direction::Left;
    QTest::newRow("saddle 8 short") << B::Saddle << 8 << P::None << Feed::ShortEdge << false << R;
    QTest::newRow("saddle 8 long left")
        << B::Saddle << 8 << P::None << Feed::LongEdge << false << L;
    QTest::newRow("saddle 6 end") << B::Saddle << 6 << P::End << Feed::LongEdge << false << R;
    QTest::newRow("saddle 7 before back left")
        << B::Saddle << 7 << P::BeforeBack << Feed::ShortEdge << false << L;
    QTest::newRow("saddle 12 one side")
        << B::Saddle << 12 << P::None << Feed::OneSideAtATime << false << R;
    QTest::newRow("saddle 10 one side reversed")
        << B::Saddle << 10 << P::End << Feed::OneSideAtATime << true << R;
    QTest::newRow("saddle 16 one side reversed left")
        << B::Saddle << 16 << P::None << Feed::OneSideAtATime << true << L;
    QTest::newRow("saddle 64 long") << B::Saddle << 64 << P::None << Feed::LongEdge << false << R;
    QTest::newRow("side 8 long") << B::Side << 8 << P::None << Feed::LongEdge << false << R;
    QTest::newRow("side 13 end left") << B::Side << 13 << P::End << Feed::ShortEdge << false << L;
    // One-sided bindings are given a feed as well: the dialog must plan them without duplex,
    // whatever the feed box says, as the engine refuses duplex for them.
    QTest::newRow("pouch 5 end") << B::Pouch << 5 << P::End << Feed::LongEdge << false << R;
    QTest::newRow("pouch 6 left") << B::Pouch << 6 << P::None << Feed::ShortEdge << false << L;
    QTest::newRow("four panel 6") << B::FourPanel << 6 << P::None << Feed::ShortEdge << false << R;
}

// Builds the engine's plan for the same choices and compares it with the sheet view's cells one by
// one, so the view must show the sides in printing order and not merely the right set of them.
void TestPrintDialog::sheetViewFollowsThePlan()
{
    QFETCH(vornel::Binding, binding);
    QFETCH(int, pages);
    QFETCH(vornel::Padding, padding);
    QFETCH(Feed, feed);
    QFETCH(bool, reverseBacks);
    QFETCH(vornel::Direction, direction);
    dialog_ = open(binding, pages, {40, 56}, direction);
    // The enum value serves as the box's index, so the entries of the padding and feed boxes must
    // stay in the order of their enums.
    control<QComboBox>("padding")->setCurrentIndex(static_cast<int>(padding));
    control<QComboBox>("feed")->setCurrentIndex(static_cast<int>(feed));
    control<QCheckBox>("reverseBacks")->setChecked(reverseBacks);

    vornel::PrintOptions options{padding, vornel::Duplex::None, vornel::Sides::All, false};
    std::vector<vornel::PlannedSpread> expected;
    const bool bothSides = vornel::printedOnBothSides(binding);
    // Duplex stays None for a binding printed on one side, since makePlan throws an error when
    // such a binding is given a duplex choice.
    if (bothSides)
        options.duplex = duplexOf(feed);
    // Printing one side at a time takes two plans, and the view shows the fronts followed by the
    // backs. With 10 pages padded to 12 there are 3 sheets, so 3 front cells and then 3 back
    // cells.
    if (bothSides && feed == Feed::OneSideAtATime) {
        options.sides = vornel::Sides::Fronts;
        expected = enginePlan(booklet_, options).spreads;
        options.sides = vornel::Sides::Backs;
        // Set only once the fronts are planned, because reversing concerns the second run through
        // the printer alone.
        options.reverseBacks = reverseBacks;
        const auto backs = enginePlan(booklet_, options).spreads;
        expected.insert(expected.end(), backs.begin(), backs.end());
    } else {
        expected = enginePlan(booklet_, options).spreads;
    }
    const std::vector<SheetCell>& cells = dialog_->sheetView().cells();
    // A failed QCOMPARE leaves the test, so the loop below never reads past the end of expected.
    QCOMPARE(cells.size(), expected.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        QCOMPARE(cells[i].sheet, expected[i].sheet);
        QCOMPARE(cells[i].side, expected[i].side);
        QCOMPARE(cells[i].left, expected[i].left);
        QCOMPARE(cells[i].right, expected[i].right);
        QCOMPARE(cells[i].rotation, expected[i].rotation);
        // A spread that is neither front nor back belongs to a sheet printed on one side, and its
        // label is the sheet number alone. No signature or shift appears here because the book
        // options are left at their defaults.
        const QString word = expected[i].side == vornel::Side::Front  ? QStringLiteral(" 表")
                             : expected[i].side == vornel::Side::Back ? QStringLiteral(" 裏")
                                                                      : QString();
        QCOMPARE(sideLabel(cells[i]), QStringLiteral("%1枚目").arg(expected[i].sheet) + word);
    }
}

// Six pages leave a sheet of four half filled, so without padding there are no jobs and nothing to
// write. The button then has to choose a padding that makes a plan, and vanish once it has.
void TestPrintDialog::proposesThePaddingThatFits()
{
    dialog_ = open(vornel::Binding::Saddle, 6);
    auto* fit = control<QPushButton>("fitButton");
    QVERIFY(fit->isVisible());
    QVERIFY(!control<QLabel>("fitNote")->text().isEmpty());
    QVERIFY(dialog_->jobs().empty());
    QVERIFY(!control<QPushButton>("pdfButton")->isEnabled());
    QTest::mouseClick(fit, Qt::LeftButton);
    QCOMPARE(control<QComboBox>("padding")->currentIndex(),
             static_cast<int>(vornel::Padding::BeforeBack));
    QVERIFY(!fit->isVisible());
    QCOMPARE(dialog_->jobs().size(), std::size_t(1));
    // Blanks are given as reading positions from 1. Pages 1 to 5 come first, the blanks stand at 6
    // and 7, and page 6 stays at 8 as the back cover.
    QCOMPARE(dialog_->jobs().front().plan.blanks, (std::vector<std::size_t>{6, 7}));
    QVERIFY(control<QPushButton>("pdfButton")->isEnabled());
}

// With one digit the names sort character by character as p1, p10, p11, p12, p2, so p10 is the
// first page that stands before a lower number, and the note names it with p2. With two digits the
// sorted order is the counting order and the note is empty.
void TestPrintDialog::saysWhereNumbersAreOutOfOrder_data()
{
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("note");
    QTest::newRow("numbered without padding")
        << 1
        << QStringLiteral(
               "「p10.png」が「p2.png」より前に並んでいます。ファイル名の数字は一文字ずつ"
               "比べて並ぶので、番号の桁数をそろえてください（例: 01.png 〜 10.png）。");
    QTest::newRow("zero-padded") << 2 << QString();
}

// The pages come sorted as the windows sort them, p10 before p2.
void TestPrintDialog::saysWhereNumbersAreOutOfOrder()
{
    QFETCH(int, digits);
    QFETCH(QString, note);
    const QString pages = dir_->filePath(QStringLiteral("pages"));
    QDir().mkpath(pages);
    writePages(pages, 12, {40, 56}, "png", digits);
    booklet_ = {};
    booklet_.source = pages.toStdString();
    // The folder is listed by the engine instead of using the names from writePages, which come in
    // counting order and would never give cause for the note.
    booklet_.pages = vornel::listPages(booklet_.source, vornel::kPageExtensions);
    booklet_.naming.extension = "png";
    dialog_ = std::make_unique<PrintPreparationDialog>(booklet_, dialogs_, QString());
    dialog_->show();

    auto* label = control<QLabel>("orderNote");
    QCOMPARE(label->text(), note);
    QCOMPARE(label->isVisible(), !note.isEmpty());
    auto* views = control<QWidget>("views");
    // A visible note must end above the views and not cover them. Both places are mapped to the
    // dialog's coordinates first, because the two widgets may have different parents. A hidden
    // label has no meaningful place, so it is not measured.
    if (label->isVisible())
        QVERIFY(label->mapTo(dialog_.get(), QPoint(0, label->height())).y() <=
                views->mapTo(dialog_.get(), QPoint()).y());
}

// Filling the table from the sheet view's rows puts both views through the same cases; a row added
// there is tested here too.
void TestPrintDialog::bookletViewReadsInOrder_data()
{
    sheetViewFollowsThePlan_data();
}

void TestPrintDialog::bookletViewReadsInOrder()
{
    QFETCH(vornel::Binding, binding);
    QFETCH(int, pages);
    QFETCH(vornel::Padding, padding);
    QFETCH(Feed, feed);
    QFETCH(bool, reverseBacks);
    QFETCH(vornel::Direction, direction);
    dialog_ = open(binding, pages, {40, 56}, direction);
    control<QComboBox>("padding")->setCurrentIndex(static_cast<int>(padding));
    control<QComboBox>("feed")->setCurrentIndex(static_cast<int>(feed));
    control<QCheckBox>("reverseBacks")->setChecked(reverseBacks);

    // Printed as the choices feed the sheets, folded and bound, the booklet reads 1..N upright
    // with the blanks where the padding put them.
    const BookletView& view = dialog_->bookletView();
    // With one side at a time there are two jobs, but both plan the same booklet and name the same
    // blanks, so the first is enough.
    const auto intended =
        vornel::proof::intendedReading(std::size_t(pages), dialog_->jobs().front().plan.blanks);
    // Both readings are compared as text, so a failure prints the two page orders side by side.
    QCOMPARE(QString::fromStdString(vornel::proof::describe(view.pages())),
             QString::fromStdString(vornel::proof::describe(intended)));
    QVERIFY(control<QLabel>("bookletNote")->text().isEmpty());
    // Openings are counted over the pages as bound, blanks included, and not over the page files.
    QCOMPARE(view.openings(), openings(view.pages().size(), booklet_.direction));
}

// The first page stands alone as the cover and the rest go in pairs. An even count therefore
// leaves the last page alone as well, as in 8, while an odd one ends on a full opening, as in 7.
// Binding on the right puts the earlier page of a pair on the right.
void TestPrintDialog::openingsFaceAsBound_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<vornel::Direction>("direction");
    QTest::addColumn<QString>("expected");
    // Each opening as "left|right" of reading positions from 1, "." for no page.
    using D = vornel::Direction;
    QTest::newRow("8 bound right") << 8 << D::Right << "1|. 3|2 5|4 7|6 .|8";
    QTest::newRow("8 bound left") << 8 << D::Left << ".|1 2|3 4|5 6|7 8|.";
    QTest::newRow("7 bound right") << 7 << D::Right << "1|. 3|2 5|4 7|6";
    QTest::newRow("2 bound left") << 2 << D::Left << ".|1 2|.";
    QTest::newRow("1 bound left") << 1 << D::Left << ".|1";
    QTest::newRow("none") << 0 << D::Right << "";
}

// Openings hold positions from 0 and the table counts from 1, hence the added one. Joining them
// into one string checks their number, order and sides together; no pages at all give an empty
// string.
void TestPrintDialog::openingsFaceAsBound()
{
    QFETCH(int, count);
    QFETCH(vornel::Direction, direction);
    QFETCH(QString, expected);
    const auto side = [](std::optional<std::size_t> position) {
        return position ? QString::number(*position + 1) : QStringLiteral(".");
    };
    QStringList laid;
    for (const Opening& opening : openings(std::size_t(count), direction))
        laid << side(opening.left) + "|" + side(opening.right);
    QCOMPARE(laid.join(' '), expected);
}

// Changes the padding of an open dialog and expects the booklet view to follow at once: empty
// while 6 pages do not fill their sheets, then the blanks last, then the blanks before page 6.
void TestPrintDialog::bookletViewFollowsTheChoices()
{
    dialog_ = open(vornel::Binding::Saddle, 6);
    QVERIFY(dialog_->bookletView().pages().empty());
    control<QComboBox>("padding")->setCurrentIndex(static_cast<int>(vornel::Padding::End));
    QCOMPARE(QString::fromStdString(vornel::proof::describe(dialog_->bookletView().pages())),
             QStringLiteral("1 2 3 4 5 6 - -"));
    control<QComboBox>("padding")->setCurrentIndex(static_cast<int>(vornel::Padding::BeforeBack));
    QCOMPARE(QString::fromStdString(vornel::proof::describe(dialog_->bookletView().pages())),
             QStringLiteral("1 2 3 4 5 - - 6"));
    QCOMPARE(pageLabel(dialog_->bookletView().pages().back()), QStringLiteral("6"));
    // Index 5 is the sixth reading position. With the blanks before the back cover it is the first
    // blank, labelled 白紙.
    QCOMPARE(pageLabel(dialog_->bookletView().pages()[5]), QStringLiteral("白紙"));
    // Labels turn the page index, which counts from 0, into a number from 1, so index 2 reads as
    // 3. The half and the upside-down mark follow in that order when they apply.
    QCOMPARE(pageLabel({std::size_t(2), false}), QStringLiteral("3(上下逆)"));
    QCOMPARE(pageLabel({std::size_t(2), true, vornel::Half::Right}), QStringLiteral("3(右半分)"));
    QCOMPARE(pageLabel({std::size_t(4), false, vornel::Half::Left}),
             QStringLiteral("5(左半分)(上下逆)"));
}

// These numbers are the ones in the file names, counting from 1, unlike the indices that open
// takes.
void TestPrintDialog::saysWhichPagesDifferInSize_data()
{
    QTest::addColumn<QList<int>>("wider");
    QTest::addColumn<QString>("note");
    QTest::newRow("all alike") << QList<int>{} << QString();
    QTest::newRow("two") << QList<int>{3, 5}
                         << QStringLiteral(
                                "2ページが通常のページ（40×56）と大きさが違います: "
                                "p03.png、p05.png。見開きの左右の大きさがそろいません。");
    // The note names three files at most and counts the rest, so four odd pages give three names
    // and ほか1ページ.
    QTest::newRow("four") << QList<int>{2, 3, 5, 8}
                          << QStringLiteral("4ページが通常のページ（40×56）と大きさが違います: "
                                            "p02.png、p03.png、p05.png ほか1ページ。見開きの左右の"
                                            "大きさがそろいません。");
}

void TestPrintDialog::saysWhichPagesDifferInSize()
{
    QFETCH(QList<int>, wider);
    QFETCH(QString, note);
    dialog_ = open(vornel::Binding::Saddle, 8);
    // The first dialog served only to write the pages and fill booklet_. It is dropped before the
    // files change, so that the dialog under test is the one that measures them.
    dialog_.reset();
    const QString pages = QString::fromStdString(booklet_.source.string());
    // At 48 by 56 a page is wider than its neighbours but still taller than it is wide, so it
    // differs in size without looking like a two-page picture.
    for (const int page : wider)
        pagePicture(page, {48, 56})
            .save(
                QDir(pages).filePath(QStringLiteral("p%1.png").arg(page, 2, 10, QLatin1Char('0'))));
    dialog_ = std::make_unique<PrintPreparationDialog>(booklet_, dialogs_, QString());
    dialog_->show();
    auto* label = control<QLabel>("sizeNote");
    QCOMPARE(label->text(), note);
    QCOMPARE(label->isVisible(), !note.isEmpty());
    // The offer to make pages uniform appears exactly when there is a difference to report.
    QCOMPARE(control<QCheckBox>("uniformPages")->isVisible(), !note.isEmpty());
}

// An 80 by 56 picture cut in two gives halves of 40 by 56, the size of the other pages, so once
// split there is nothing left to report.
void TestPrintDialog::aSplitPictureIsNoPageOfAnotherSize_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<QString>("note");
    QTest::newRow("kept whole") << false
                                << QStringLiteral(
                                       "1ページが通常のページ（40×56）と大きさが違います: "
                                       "p04.png。見開きの左右の大きさがそろいません。");
    QTest::newRow("split into its halves") << true << QString();
}

void TestPrintDialog::aSplitPictureIsNoPageOfAnotherSize()
{
    QFETCH(bool, split);
    QFETCH(QString, note);
    dialog_ = open(vornel::Binding::Saddle, 8);
    dialog_.reset();
    const QString pages = QString::fromStdString(booklet_.source.string());
    pagePicture(4, {80, 56}).save(QDir(pages).filePath(QStringLiteral("p04.png")));
    dialog_ = std::make_unique<PrintPreparationDialog>(booklet_, dialogs_, QString());
    dialog_->show();
    // Splitting page 4 makes 9 pages of 8, which no longer fill whole sheets; padding at the end
    // lets both rows have a plan. The unsplit row already fits and gets no blanks.
    control<QComboBox>("padding")->setCurrentIndex(static_cast<int>(vornel::Padding::End));
    control<QCheckBox>("splitWide")->setChecked(split);
    QCOMPARE(control<QLabel>("sizeNote")->text(), note);
    QCOMPARE(control<QCheckBox>("uniformPages")->isVisible(), !note.isEmpty());
}

/// The widths of the pictures pdfimages lists in pdf.
QList<int> pictureWidths(const QString& pdf)
{
    // The result is empty when the tool cannot be started, takes over a minute or fails, so
    // callers check for that before they count.
    QProcess pdfimages;
    pdfimages.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!pdfimages.waitForFinished(60000) || pdfimages.exitCode() != 0)
        return {};
    QList<int> widths;
    const QStringList lines = QString::fromUtf8(pdfimages.readAllStandardOutput()).split('\n');
    // pdfimages prints two heading lines before its list, and the width is the fourth column. The
    // empty piece after the last newline has no words and is passed over.
    for (qsizetype i = 2; i < lines.size(); ++i)
        if (const QStringList words = lines[i].split(' ', Qt::SkipEmptyParts); words.size() > 3)
            widths.append(words[3].toInt());
    return widths;
}

void TestPrintDialog::makesPagesUniformWhenAsked_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("uniform");
    QTest::newRow("images as they are") << false << false;
    QTest::newRow("images made uniform") << false << true;
    QTest::newRow("pdf as it is") << true << false;
    QTest::newRow("pdf made uniform") << true << true;
}

// Page 3 is made 8 pixels wider than the rest, and the output is measured to see whether the
// choice reached it. The images are measured by loading them, the PDF through the pictures
// embedded in it.
void TestPrintDialog::makesPagesUniformWhenAsked()
{
    QFETCH(bool, pdf);
    QFETCH(bool, uniform);
    dialog_ = open(vornel::Binding::Saddle, 8);
    dialog_.reset();
    pagePicture(3, {48, 56})
        .save(QDir(QString::fromStdString(booklet_.source.string()))
                  .filePath(QStringLiteral("p03.png")));
    dialog_ = std::make_unique<PrintPreparationDialog>(booklet_, dialogs_, QString());
    dialog_->show();
    auto* uniformPages = control<QCheckBox>("uniformPages");
    QCOMPARE(uniformPages->text(), QStringLiteral("ページの大きさをそろえる(&U)"));
    uniformPages->setChecked(uniform);
    // The choice is stored as soon as the box changes, not when the dialog closes or writes.
    QCOMPARE(sessionChoices().uniformPages, uniform);
    const QString book = dir_->filePath(QStringLiteral("book.pdf"));
    dialogs_.files = {book};
    // The spy is attached before the click, so an output that ends quickly is still recorded.
    QSignalSpy ended(dialog_.get(), &PrintPreparationDialog::outputEnded);
    QTest::mouseClick(control<QPushButton>(pdf ? "pdfButton" : "imagesButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    // The first argument of the first recorded signal tells how the output ended. Reading it back
    // as a RunEnd relies on the metatype declared above.
    QCOMPARE(ended.front().front().value<vornel::RunEnd>(), vornel::RunEnd::Finished);
    // Pages of 40 pixels, the gutter 4, and p03 48 pixels wide unless fitted.
    QList<int> widths;
    if (pdf) {
        widths = pictureWidths(book);
    } else {
        const QDir out(QString::fromStdString(booklet_.destination.string()));
        for (const QString& name : out.entryList(QDir::Files, QDir::Name))
            widths.append(QImage(out.filePath(name)).width());
    }
    QVERIFY(!widths.isEmpty());
    // An image file holds a whole spread, 40 + 4 + 40 = 84 pixels, or 48 + 4 + 40 = 92 with the
    // wide page in it. The PDF keeps each page as a picture of its own, so there the widths are 40
    // and 48.
    const int usual = pdf ? 40 : 84;
    const int wide = pdf ? 48 : 92;
    QCOMPARE(widths.count(wide), uniform ? 0 : 1);
    // Together with the check before it, this accounts for every picture: apart from the one wide
    // page, if kept, all must have the usual width.
    QCOMPARE(widths.count(usual), widths.size() - (uniform ? 0 : 1));
}

/// The horizontal resolution pdfimages gives the first picture of pdf; 0 when it gives none.
int firstPictureResolution(const QString& pdf)
{
    // The thirteenth column of the list is the horizontal resolution, which follows from the
    // picture's pixels and the size it is drawn at. Enlarging a page therefore shows as a lower
    // number, though the pixels are the same.
    QProcess pdfimages;
    pdfimages.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!pdfimages.waitForFinished(60000) || pdfimages.exitCode() != 0)
        return 0;
    const QStringList lines = QString::fromUtf8(pdfimages.readAllStandardOutput()).split('\n');
    if (lines.size() < 3)
        return 0;
    const QStringList words = lines[2].split(' ', Qt::SkipEmptyParts);
    return words.size() > 12 ? words[12].toInt() : 0;
}

void TestPrintDialog::fitsThePaperWhenAsked_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<bool>("fit");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<int>("resolution");
    // Spreads of 84 × 56 pixels at 300 dpi, 20.16 × 13.44 points: on A4 they are enlarged 41.76
    // times, seen at 7 dpi.
    QTest::newRow("no paper") << 0 << true << false << 300;
    QTest::newRow("A4 as it is") << 2 << false << true << 300;
    // A4 on its side is about 842 points wide and 595 high. The width allows 842 / 20.16 = 41.76
    // times and the height 44.3, so the width decides, and 300 / 41.76 = 7.18 is listed as 7.
    QTest::newRow("A4 fitted") << 2 << true << true << 7;
}

void TestPrintDialog::fitsThePaperWhenAsked()
{
    QFETCH(int, paper);
    QFETCH(bool, fit);
    QFETCH(bool, offered);
    QFETCH(int, resolution);
    dialog_ = open(vornel::Binding::Saddle, 8);
    control<QComboBox>("paper")->setCurrentIndex(paper);
    auto* fitPaper = control<QCheckBox>("fitPaper");
    QCOMPARE(fitPaper->text(), QStringLiteral("用紙に合わせて拡大(&E)"));
    // setChecked works on a disabled box too, so the row without paper ends up ticked but not
    // offered, and its output must still keep 300 dpi.
    fitPaper->setChecked(fit);
    QCOMPARE(fitPaper->isEnabled(), offered);
    dialogs_.files = {dir_->filePath(QStringLiteral("book.pdf"))};
    QSignalSpy ended(dialog_.get(), &PrintPreparationDialog::outputEnded);
    QTest::mouseClick(control<QPushButton>("pdfButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.front().front().value<vornel::RunEnd>(), vornel::RunEnd::Finished);
    QCOMPARE(firstPictureResolution(dir_->filePath(QStringLiteral("book.pdf"))), resolution);
}

// Eight pages take 2 sheets, so 4 sides: one PDF of 4 pages, or one of 2 fronts and one of 2
// backs. The two files take their names from the chosen one, with 表 or 裏 added before the
// extension.
void TestPrintDialog::writesThePdf_data()
{
    QTest::addColumn<bool>("testPrint");
    QTest::addColumn<Feed>("feed");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<int>>("pageCounts");
    QTest::newRow("pdf") << false << Feed::LongEdge << QStringList{"book.pdf"} << QList<int>{4};
    QTest::newRow("test print") << true << Feed::ShortEdge << QStringList{"book.pdf"}
                                << QList<int>{4};
    QTest::newRow("one side at a time")
        << false << Feed::OneSideAtATime << QStringList{"book-表.pdf", "book-裏.pdf"}
        << QList<int>{2, 2};
}

void TestPrintDialog::writesThePdf()
{
    QFETCH(bool, testPrint);
    QFETCH(Feed, feed);
    QFETCH(QStringList, files);
    QFETCH(QList<int>, pageCounts);
    dialog_ = open(vornel::Binding::Saddle, 8);
    control<QComboBox>("feed")->setCurrentIndex(static_cast<int>(feed));
    control<QComboBox>("paper")->setCurrentIndex(2);
    dialogs_.files = {dir_->filePath(QStringLiteral("book.pdf"))};
    QSignalSpy ended(dialog_.get(), &PrintPreparationDialog::outputEnded);
    QTest::mouseClick(control<QPushButton>(testPrint ? "testPrintButton" : "pdfButton"),
                      Qt::LeftButton);
    // Even when two files are written the dialog reports the end once, after which both must be
    // there.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.front().front().value<vornel::RunEnd>(), vornel::RunEnd::Finished);
    // An output that succeeds shows no message box.
    QVERIFY(dialogs_.contexts.isEmpty());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString pdf = dir_->filePath(files[i]);
        QVERIFY2(QFile::exists(pdf), qPrintable(pdf));
        QCOMPARE(pdfInfoField(pdf, QStringLiteral("Pages")), QString::number(pageCounts[i]));
    }
}

// Compares the files found with the names the plan gives, so a missing image and a stray one both
// fail.
void TestPrintDialog::writesTheImages()
{
    dialog_ = open(vornel::Binding::Saddle, 8);
    QSignalSpy ended(dialog_.get(), &PrintPreparationDialog::outputEnded);
    QTest::mouseClick(control<QPushButton>("imagesButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.front().front().value<vornel::RunEnd>(), vornel::RunEnd::Finished);
    QDir out(QString::fromStdString(booklet_.destination.string()));
    QStringList expected;
    for (const auto& spread : dialog_->jobs().front().plan.spreads)
        expected.append(QString::fromStdString(spread.outputName));
    // The plan lists its spreads in printing order, while the folder is listed by name, so the
    // expected names are sorted first.
    expected.sort();
    QCOMPARE(out.entryList(QDir::Files, QDir::Name), expected);
}

void TestPrintDialog::closingCancelsTheOutput()
{
    // Pages this large, and 24 of them, keep the output busy long enough for the dialog to be
    // closed in the middle of it.
    dialog_ = open(vornel::Binding::Saddle, 24, {1200, 1700});
    dialogs_.files = {dir_->filePath(QStringLiteral("book.pdf"))};
    QTest::mouseClick(control<QPushButton>("pdfButton"), Qt::LeftButton);
    QVERIFY(dialog_->writing());
    // The settings are locked while an output runs, so the plan being written cannot change under
    // it.
    QVERIFY(!control<QComboBox>("padding")->isEnabled());
    QSignalSpy ended(dialog_.get(), &PrintPreparationDialog::outputEnded);
    dialog_->close();
    // Closing must stop the work before it returns. The signal that reports the cancelling may
    // arrive later, which is why it is waited for below.
    QVERIFY(!dialog_->writing());
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.front().front().value<vornel::RunEnd>(), vornel::RunEnd::Cancelled);
    // Hidden files are listed too, so neither a partial PDF nor a temporary file may be left
    // beside the chosen name. The pages and out folders are not files and do not count.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The chosen file lies in a folder that does not exist. The refusal is checked right after the
// click, without waiting, so it has to come before any output starts.
void TestPrintDialog::showsWhyAnOutputIsRefused()
{
    dialog_ = open(vornel::Binding::Saddle, 4);
    dialogs_.files = {dir_->filePath(QStringLiteral("missing/book.pdf"))};
    QTest::mouseClick(control<QPushButton>("pdfButton"), Qt::LeftButton);
    QCOMPARE(dialogs_.contexts, QList<PrintMessageId>{PrintMessageId::Refused});
    QVERIFY2(dialogs_.texts.front().contains(QStringLiteral("missing")),
             qPrintable(dialogs_.texts.front()));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("missing/book.pdf"))));
}

void TestPrintDialog::thumbnailsAppear()
{
    dialog_ = open(vornel::Binding::Saddle, 4);
    ThumbnailLoader& thumbnails = dialog_->thumbnails();
    // Asking for a thumbnail is what starts its loading, and the answer is nullptr until it is
    // there, so the question is repeated while events are processed.
    QTRY_VERIFY_WITH_TIMEOUT(thumbnails.thumbnail(0) != nullptr, 30000);
    const Thumbnail* first = thumbnails.thumbnail(0);
    // The loader keeps the size of the page itself apart from the scaled picture, which need only
    // fit inside the box.
    QCOMPARE(first->original, QSize(40, 56));
    QVERIFY(first->image.width() <= SheetView::thumbnailBox().width());
    QVERIFY(first->image.height() <= SheetView::thumbnailBox().height());
    QVERIFY(!first->image.isNull());
}

void TestPrintDialog::thumbnailsOfAnyPage_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("png") << QByteArray("p.png") << QByteArray("png");
    QTest::newRow("jpeg") << QByteArray("p.jpg") << QByteArray("jpg");
    // The byte 0x83 cannot begin a character in UTF-8, so this name survives only if it is handled
    // as plain bytes all the way to the file system. In the literal, y, [ and W are not
    // hexadecimal digits and so end the escapes before them.
    QTest::newRow("Shift_JIS name") << QByteArray("\x83y\x81[\x83W.png") << QByteArray("png");
}

void TestPrintDialog::thumbnailsOfAnyPage()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, format);
    const std::filesystem::path folder = dir_->path().toStdString();
    const QImage page = pagePicture(3, {800, 1131});
    // The picture is encoded in memory and written through std::ofstream, because saving by name
    // would turn the name into a QString and might lose its bytes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(page.save(&buffer, format.constData()));
    std::ofstream(folder / name.toStdString(), std::ios::binary)
        .write(bytes.constData(), bytes.size());
    ThumbnailLoader thumbnails(folder, {name.toStdString()}, SheetView::thumbnailBox());
    QSignalSpy ready(&thumbnails, &ThumbnailLoader::ready);
    // The result is ignored: this first call only starts the loading that the spy then waits for.
    thumbnails.thumbnail(0);
    QVERIFY(ready.wait(30000));
    const Thumbnail* thumbnail = thumbnails.thumbnail(0);
    QCOMPARE(thumbnail->original, QSize(800, 1131));
    // The thumbnail must fill the box in one direction with the page's proportions kept, not
    // merely fit inside it.
    QCOMPARE(thumbnail->image.size(),
             QSize(800, 1131).scaled(SheetView::thumbnailBox(), Qt::KeepAspectRatio));
}

// Both wide and splitPages hold page indices from 0, and signatures holds the sheets in each
// signature. They are written out by hand so that a mistake shared by the dialog and the engine
// still shows.
void TestPrintDialog::bookChoicesMakeThePlan_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QList<int>>("wide");
    QTest::addColumn<int>("perSignature");
    QTest::addColumn<double>("thickness");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("split");
    QTest::addColumn<vornel::Direction>("direction");
    QTest::addColumn<QList<int>>("signatures");
    QTest::addColumn<QList<int>>("splitPages");
    const auto R = vornel::Direction::Right;
    const auto L = vornel::Direction::Left;
    QTest::newRow("one signature of every sheet")
        << 40 << QList<int>{} << 0 << 0.0 << 300 << false << R << QList<int>{10} << QList<int>{};
    // Forty pages take 10 sheets. At most 4 to a signature needs 3 signatures, and the sheets are
    // spread evenly with the larger signatures first: 4, 3, 3 and not 4, 4, 2.
    QTest::newRow("40 pages at 4 sheets") << 40 << QList<int>{} << 4 << 0.0 << 300 << false << R
                                          << QList<int>{4, 3, 3} << QList<int>{};
    QTest::newRow("92 pages at 5 sheets, left") << 92 << QList<int>{} << 5 << 0.0 << 300 << false
                                                << L << QList<int>{5, 5, 5, 4, 4} << QList<int>{};
    // Creep in pixels is thickness times dpi over 25.4 millimetres: 0.1 at 300 dpi gives 1.18 for
    // a sheet, as does 0.2 at 150 in the next row.
    QTest::newRow("creep of plain paper at 300 dpi")
        << 32 << QList<int>{} << 0 << 0.1 << 300 << false << R << QList<int>{8} << QList<int>{};
    QTest::newRow("creep at 150 dpi in signatures of 3")
        << 24 << QList<int>{} << 3 << 0.2 << 150 << false << R << QList<int>{3, 3} << QList<int>{};
    // Index 3 starts at reading position 4, and positions 4 and 5 face each other, so its halves
    // need no blank before them. The 9 pages are padded to 12, which is 3 sheets.
    QTest::newRow("a two-page picture split")
        << 8 << QList<int>{3} << 0 << 0.0 << 300 << true << R << QList<int>{3} << QList<int>{3};
    // Index 2 would start at position 3, whose facing page is 2. A blank moves its halves to 4 and
    // 5, so 2 + 1 + 2 + 5 = 10 pages are padded to 12.
    QTest::newRow("a two-page picture split, left, a blank before it")
        << 8 << QList<int>{2} << 0 << 0.0 << 300 << true << L << QList<int>{3} << QList<int>{2};
    QTest::newRow("a two-page picture kept")
        << 8 << QList<int>{3} << 0 << 0.0 << 300 << false << R << QList<int>{2} << QList<int>{};
    // The cover has no facing page to share a picture with, so it is not split even when splitting
    // is asked for, and 8 pages stay 2 sheets.
    QTest::newRow("a wide cover stays whole")
        << 8 << QList<int>{0} << 0 << 0.0 << 300 << true << R << QList<int>{2} << QList<int>{};
    // The pictures start at positions 6 and 14, both even, so no blank is needed. The 30 pages
    // become 32, which is 8 sheets in signatures of 2.
    QTest::newRow("a book of comics: signatures, creep and pictures")
        << 30 << QList<int>{5, 12} << 2 << 0.1 << 300 << true << R << QList<int>{2, 2, 2, 2}
        << QList<int>{5, 12};
}

// The dialog's plan is the engine's of the same book, and the views show it.
void TestPrintDialog::bookChoicesMakeThePlan()
{
    QFETCH(int, pages);
    QFETCH(QList<int>, wide);
    QFETCH(int, perSignature);
    QFETCH(double, thickness);
    QFETCH(int, dpi);
    QFETCH(bool, split);
    QFETCH(vornel::Direction, direction);
    QFETCH(QList<int>, signatures);
    QFETCH(QList<int>, splitPages);
    dialog_ = open(vornel::Binding::Saddle, pages, {40, 56}, direction, wide);
    // The label counts the wide pages found, a wide cover included, whether or not they are to be
    // split.
    QCOMPARE(control<QLabel>("wideCount")->text(),
             QStringLiteral("横長のページ %1").arg(wide.size()));
    control<QComboBox>("padding")->setCurrentIndex(static_cast<int>(vornel::Padding::End));
    control<QSpinBox>("dpi")->setValue(dpi);
    control<QSpinBox>("signatures")->setValue(perSignature);
    control<QDoubleSpinBox>("sheetThickness")->setValue(thickness);
    control<QCheckBox>("splitWide")->setChecked(split);
    QCOMPARE(dialog_->jobs().size(), std::size_t(1));
    // Taken once all controls are set, because the jobs follow every change of the choices.
    const vornel::Plan& plan = dialog_->jobs().front().plan;

    vornel::BookOptions book;
    book.sheetsPerSignature = std::size_t(perSignature);
    // The dialog asks for the thickness in millimetres and the engine wants the creep in pixels of
    // the output.
    book.creep = thickness * dpi / 25.4;
    book.wide = split ? vornel::WidePages::Split : vornel::WidePages::Keep;
    // The widths go in page order, one for each page. They are read back from the files, so pages
    // overwritten as wide pictures are seen as such.
    for (const std::string& page : booklet_.pages)
        book.pageWidths.push_back(
            QImage(QString::fromStdString((booklet_.source / page).string())).width());
    // ShortEdge matches the feed the dialog starts with after init, as this test leaves the feed
    // box alone.
    const vornel::Plan expected = enginePlan(
        booklet_, {vornel::Padding::End, vornel::Duplex::ShortEdge, vornel::Sides::All, false},
        book);
    QVERIFY(plan.spreads == expected.spreads);
    QCOMPARE(QList<int>(plan.signatures.begin(), plan.signatures.end()), signatures);
    QCOMPARE(QList<int>(plan.split.begin(), plan.split.end()), splitPages);
    const bool crept = std::any_of(plan.spreads.begin(), plan.spreads.end(),
                                   [](const vornel::PlannedSpread& s) { return s.shift > 0; });
    QCOMPARE(crept, thickness > 0);

    const std::vector<SheetCell>& cells = dialog_->sheetView().cells();
    QCOMPARE(cells.size(), plan.spreads.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A booklet of one signature has its cells numbered 0, which keeps the signature out of
        // their captions, although the plan numbers it.
        QCOMPARE(cells[i].signature, signatures.size() > 1 ? plan.spreads[i].signature : 0);
        QCOMPARE(cells[i].shift, plan.spreads[i].shift);
        QCOMPARE(cells[i].leftHalf, plan.spreads[i].leftHalf);
        QCOMPARE(cells[i].rightHalf, plan.spreads[i].rightHalf);
    }
    const BookletView& view = dialog_->bookletView();
    // The direction matters once pictures are split, since it decides which half is read first.
    QCOMPARE(vornel::proof::describe(view.pages()),
             vornel::proof::describe(vornel::proof::intendedReading(std::size_t(pages), plan.blanks,
                                                                    plan.split, direction)));
    // Walking the openings must find every split picture whole, in page order, and no other page
    // across an opening, so the list has to equal the split pages.
    QList<int> across;
    for (const Opening& opening : view.openings())
        if (const auto page = pictureAcross(opening, view.pages()))
            across.append(int(*page));
    QCOMPARE(across, splitPages);
}

void TestPrintDialog::bookChoicesReachTheOutputs_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<Feed>("feed");
    QTest::newRow("images") << QStringLiteral("imagesButton") << Feed::ShortEdge;
    QTest::newRow("pdf") << QStringLiteral("pdfButton") << Feed::LongEdge;
    QTest::newRow("test print") << QStringLiteral("testPrintButton") << Feed::ShortEdge;
    QTest::newRow("pdf one side at a time") << QStringLiteral("pdfButton") << Feed::OneSideAtATime;
}

// A book of signatures, creep and a split picture: the images are the engine's of that plan,
// pixel for pixel, and the PDFs hold its sheet sides.
void TestPrintDialog::bookChoicesReachTheOutputs()
{
    QFETCH(QString, output);
    QFETCH(Feed, feed);
    // The wide page of index 5 starts at position 6 and needs no blank. The 14 pages become 15,
    // padded to 16: 4 sheets, in two signatures of 2.
    dialog_ = open(vornel::Binding::Saddle, 14, {40, 56}, vornel::Direction::Right, {5});
    control<QComboBox>("padding")->setCurrentIndex(static_cast<int>(vornel::Padding::End));
    control<QComboBox>("feed")->setCurrentIndex(static_cast<int>(feed));
    control<QSpinBox>("signatures")->setValue(2);
    control<QDoubleSpinBox>("sheetThickness")->setValue(0.3);
    control<QCheckBox>("splitWide")->setChecked(true);
    // With one side at a time this is the plan of the fronts alone. Only the images row compares
    // whole spreads with it, and there it covers both sides.
    const vornel::Plan& plan = dialog_->jobs().front().plan;
    QCOMPARE(plan.split, std::vector<std::size_t>{5});
    QVERIFY(plan.signatures.size() > 1);
    dialogs_.files = {dir_->filePath(QStringLiteral("book.pdf"))};
    QSignalSpy ended(dialog_.get(), &PrintPreparationDialog::outputEnded);
    QTest::mouseClick(control<QPushButton>(qPrintable(output)), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.front().front().value<vornel::RunEnd>(), vornel::RunEnd::Finished);
    if (output != QStringLiteral("imagesButton")) {
        // Each job is written to a file of its own, named from the chosen file, and holds one page
        // for each planned side.
        for (const PrintJob& job : dialog_->jobs()) {
            const QString pdf = jobFileName(dir_->filePath(QStringLiteral("book.pdf")), job);
            QCOMPARE(pdfInfoField(pdf, QStringLiteral("Pages")),
                     QString::number(job.plan.spreads.size()));
        }
        return;
    }
    // The engine runs the dialog's own plan into a second folder. The gutter must be the
    // booklet's, or the spreads would differ in width and no image could match.
    vornel::RunSettings settings;
    settings.destination = dir_->filePath(QStringLiteral("expected")).toStdString();
    settings.gutter = booklet_.gutter;
    QDir().mkpath(dir_->filePath(QStringLiteral("expected")));
    QCOMPARE(vornel::runPlan(plan, settings).end, vornel::RunEnd::Finished);
    for (const vornel::PlannedSpread& spread : plan.spreads) {
        const QString name = QString::fromStdString(spread.outputName);
        const QImage written(
            QString::fromStdString((booklet_.destination / spread.outputName).string()));
        // Checked before comparing, because two images that both failed to load would count as
        // equal.
        QVERIFY2(!written.isNull(), qPrintable(name));
        QVERIFY2(written == QImage(QDir(dir_->filePath(QStringLiteral("expected"))).filePath(name)),
                 qPrintable(name));
    }
}

void TestPrintDialog::bookChoicesOnlyForSaddleStitch()
{
    // The choices are set directly in the session, as left over from a saddle-stitched booklet,
    // because the boxes for signatures and thickness are disabled here.
    sessionChoices().sheetsPerSignature = 2;
    sessionChoices().sheetThickness = 0.1;
    sessionChoices().splitWidePages = true;
    dialog_ = open(vornel::Binding::Side, 8, {40, 56}, vornel::Direction::Right, {3});
    QVERIFY(!control<QSpinBox>("signatures")->isEnabled());
    QVERIFY(!control<QDoubleSpinBox>("sheetThickness")->isEnabled());
    QVERIFY(control<QCheckBox>("splitWide")->isEnabled());
    // Splitting index 3 makes 9 pages, so padding is needed before the dialog has a plan.
    control<QComboBox>("padding")->setCurrentIndex(static_cast<int>(vornel::Padding::End));
    QCOMPARE(dialog_->jobs().size(), std::size_t(1));
    const vornel::Plan& plan = dialog_->jobs().front().plan;
    QCOMPARE(plan.split, std::vector<std::size_t>{3});
    // The stored thickness must have no effect with side binding, where the box for it is
    // disabled.
    for (const vornel::PlannedSpread& spread : plan.spreads)
        QCOMPARE(spread.shift, 0);
}

// A signature of 0 and a shift of 0 are left out of the caption. Otherwise they follow the side in
// that order, as in 7枚目 裏 折丁2 +3 px.
void TestPrintDialog::sheetCaptionsNameSignatureAndShift_data()
{
    QTest::addColumn<int>("sheet");
    QTest::addColumn<vornel::Side>("side");
    QTest::addColumn<int>("signature");
    QTest::addColumn<int>("shift");
    QTest::addColumn<QString>("caption");
    using S = vornel::Side;
    QTest::newRow("one signature, no creep")
        << 1 << S::Back << 0 << 0 << QStringLiteral("1枚目 裏");
    QTest::newRow("outermost sheet of the second signature")
        << 5 << S::Front << 2 << 0 << QStringLiteral("5枚目 表 折丁2");
    QTest::newRow("a crept sheet")
        << 7 << S::Back << 2 << 3 << QStringLiteral("7枚目 裏 折丁2 +3 px");
    QTest::newRow("creep in one signature")
        << 3 << S::Front << 0 << 12 << QStringLiteral("3枚目 表 +12 px");
}

void TestPrintDialog::sheetCaptionsNameSignatureAndShift()
{
    QFETCH(int, sheet);
    QFETCH(vornel::Side, side);
    QFETCH(int, signature);
    QFETCH(int, shift);
    QFETCH(QString, caption);
    SheetCell cell;
    cell.sheet = std::size_t(sheet);
    cell.side = side;
    cell.signature = std::size_t(signature);
    cell.shift = shift;
    QCOMPARE(sideLabel(cell), caption);
}

// A picture lies across an opening only when the left slot shows its left half, the right slot its
// right half, both are upright and both come from one page. Each row below the first breaks one of
// these conditions or has no halves at all.
void TestPrintDialog::pictureAcrossAnOpening_data()
{
    using vornel::proof::SeenPage;
    using H = vornel::Half;
    QTest::addColumn<SeenPage>("left");
    QTest::addColumn<SeenPage>("right");
    QTest::addColumn<bool>("across");
    const std::size_t p = 4;
    QTest::newRow("halves facing")
        << SeenPage{p, true, H::Left} << SeenPage{p, true, H::Right} << true;
    QTest::newRow("halves swapped")
        << SeenPage{p, true, H::Right} << SeenPage{p, true, H::Left} << false;
    QTest::newRow("a half upside down")
        << SeenPage{p, true, H::Left} << SeenPage{p, false, H::Right} << false;
    QTest::newRow("halves of two pictures")
        << SeenPage{p, true, H::Left} << SeenPage{p + 1, true, H::Right} << false;
    QTest::newRow("two whole pages") << SeenPage{p, true} << SeenPage{p + 1, true} << false;
    // Two blanks both have an empty page, and those compare as equal, so equality of the pages
    // alone must not be enough.
    QTest::newRow("two blanks") << SeenPage{} << SeenPage{} << false;
}

void TestPrintDialog::pictureAcrossAnOpening()
{
    using vornel::proof::SeenPage;
    QFETCH(SeenPage, left);
    QFETCH(SeenPage, right);
    QFETCH(bool, across);
    // A blank takes position 0, as a cover would, so the two pages under test are at 1 and 2, the
    // indices given to the opening.
    const std::vector<SeenPage> pages{{}, left, right};
    const auto picture = pictureAcross({1, 2}, pages);
    QCOMPARE(picture.has_value(), across);
    if (across)
        QCOMPARE(*picture, *left.page);
    // An opening with an empty side, like that of a cover, can hold no picture across it whatever
    // its other page shows.
    QVERIFY(!pictureAcross({std::nullopt, 1}, pages));
}

void TestPrintDialog::bookletViewDrawsASplitPictureWhole_data()
{
    QTest::addColumn<vornel::Direction>("direction");
    QTest::newRow("right binding") << vornel::Direction::Right;
    QTest::newRow("left binding") << vornel::Direction::Left;
}

// The halves of a red and blue picture facing each other meet at the spine, red against blue,
// with no line between them, and the opening is captioned once with the page's number.
void TestPrintDialog::bookletViewDrawsASplitPictureWhole()
{
    QFETCH(vornel::Direction, direction);
    const std::filesystem::path folder = dir_->path().toStdString();
    QVERIFY(
        redBluePicture({180, 128}).save(QString::fromStdString((folder / "wide.png").string())));
    // Twice the usual box, since the two halves are drawn side by side at the size of a page each.
    ThumbnailLoader thumbnails(folder, {"wide.png"}, SheetView::thumbnailBox() * 2);
    QSignalSpy ready(&thumbnails, &ThumbnailLoader::ready);
    thumbnails.thumbnail(0);
    QVERIFY(ready.wait(30000));
    using vornel::proof::SeenPage;
    // A book bound on the right is read from right to left, so its right half comes first. In both
    // directions the left half ends up on the left of the opening.
    const bool rightFirst = direction == vornel::Direction::Right;
    const SeenPage first{std::size_t(0), true,
                         rightFirst ? vornel::Half::Right : vornel::Half::Left};
    const SeenPage second{std::size_t(0), true,
                          rightFirst ? vornel::Half::Left : vornel::Half::Right};
    BookletView view(thumbnails);
    // The blank serves as the cover. Without it the first half would stand alone and the two would
    // not face each other.
    view.setReading({SeenPage{}, first, second}, direction);
    view.resize(view.sizeHint());
    const QImage shot = view.grab().toImage();
    // Through the middle of the picture, around where red meets blue: red, then blue, and
    // nothing between or after.
    const int y = shot.height() / 2;
    // Finds the first blue column from the left. If there were no blue, meeting would end at the
    // image's width and the string below could not read rb.
    int meeting = 0;
    while (meeting < shot.width() && !isBlue(shot.pixelColor(meeting, y)))
        ++meeting;
    QString seen;
    constexpr int kAround = 10;
    for (int x = meeting - kAround; x < meeting + kAround; ++x) {
        const QColor colour = shot.pixelColor(x, y);
        const QChar kind = isRed(colour) ? u'r' : isBlue(colour) ? u'b' : u'-';
        // A run of one kind adds a single letter, so twenty columns of clean red and blue give rb,
        // while a line or gap at the spine gives r-b.
        if (!seen.endsWith(kind))
            seen += kind;
    }
    QCOMPARE(seen, QStringLiteral("rb"));
}

// redLeftOfBlue is looked at only when both colours are expected, so its value in the last two
// rows has no effect.
void TestPrintDialog::sheetViewShowsHalvesOfPictures_data()
{
    QTest::addColumn<vornel::Half>("leftHalf");
    QTest::addColumn<vornel::Half>("rightHalf");
    QTest::addColumn<bool>("redLeftOfBlue");
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("blue");
    QTest::newRow("the picture whole across the side")
        << vornel::Half::Left << vornel::Half::Right << true << true << true;
    QTest::newRow("halves swapped")
        << vornel::Half::Right << vornel::Half::Left << false << true << true;
    QTest::newRow("left halves only")
        << vornel::Half::Left << vornel::Half::Left << true << true << false;
    QTest::newRow("right halves only")
        << vornel::Half::Right << vornel::Half::Right << true << false << true;
}

// A two-page picture red on its left half and blue on its right: each slot shows its half.
void TestPrintDialog::sheetViewShowsHalvesOfPictures()
{
    QFETCH(vornel::Half, leftHalf);
    QFETCH(vornel::Half, rightHalf);
    QFETCH(bool, redLeftOfBlue);
    QFETCH(bool, red);
    QFETCH(bool, blue);
    const std::filesystem::path folder = dir_->path().toStdString();
    QVERIFY(redBluePicture({80, 56}).save(QString::fromStdString((folder / "wide.png").string())));
    ThumbnailLoader thumbnails(folder, {"wide.png"}, SheetView::thumbnailBox());
    QSignalSpy ready(&thumbnails, &ThumbnailLoader::ready);
    thumbnails.thumbnail(0);
    QVERIFY(ready.wait(30000));
    SheetView view(thumbnails);
    // Both slots take the same picture, so nothing but the halves can decide which colours appear
    // and where.
    SheetCell cell{1, vornel::Side::Front, 0, 0, 0, leftHalf, rightHalf, false};
    view.setCells({cell}, 10);
    view.resize(view.sizeHint());
    const QImage shot = view.grab().toImage();
    // Sums the horizontal places of each colour's pixels, so that their averages can be compared;
    // this needs no knowledge of where the view draws its slots.
    double redX = 0, blueX = 0;
    int reds = 0, blues = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor colour = shot.pixelColor(x, y);
            if (isRed(colour)) {
                redX += x;
                ++reds;
            } else if (isBlue(colour)) {
                blueX += x;
                ++blues;
            }
        }
    QCOMPARE(reds > 0, red);
    QCOMPARE(blues > 0, blue);
    // The guard also keeps the averages from dividing by a count of zero.
    if (red && blue)
        QCOMPARE(redX / reds < blueX / blues, redLeftOfBlue);
}

void TestPrintDialog::longBookletsScroll()
{
    dialog_ = open(vornel::Binding::Saddle, 40);
    auto* scroll = dialog_->findChild<QScrollArea*>();
    // The scroll range is known only after the window has been laid out, so it is waited for. The
    // width must fit without a horizontal bar, which leaves the height alone to grow with the
    // sheets.
    QTRY_VERIFY_WITH_TIMEOUT(scroll->verticalScrollBar()->maximum() > 0, 10000);
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    const QSize size = dialog_->sheetView().size();
    // The view's height must be the one it asks for at its present width, or the last rows would
    // be cut off or followed by empty space.
    QCOMPARE(size.height(), dialog_->sheetView().heightForWidth(size.width()));
}

void TestPrintDialog::closingCancelsThumbnails()
{
    // Forty large pages take long enough to load that some are still waiting when the dialog
    // closes.
    dialog_ = open(vornel::Binding::Saddle, 40, {900, 1270});
    ThumbnailLoader& thumbnails = dialog_->thumbnails();
    QSignalSpy ready(&thumbnails, &ThumbnailLoader::ready);
    for (std::size_t page = 0; page < 40; ++page)
        thumbnails.thumbnail(page);
    QVERIFY(thumbnails.busy());
    dialog_->close();
    QVERIFY(!thumbnails.busy());
    const auto readyAtClose = ready.size();
    QVERIFY(readyAtClose < 40);
    // Delivers whatever was queued when the dialog closed. The count must not move, so a cancelled
    // thumbnail may not announce itself afterwards.
    QCoreApplication::processEvents();
    QCOMPARE(ready.size(), readyAtClose);
    // Destroying the dialog straight after the cancelling is part of the test. The thumbnails
    // reference belongs to that dialog and must not be used from here on.
    dialog_.reset();
}

void TestPrintDialog::savesBookScreenshots()
{
    // Run by hand with VORNEL_BOOK_DIALOG_SHOT=<png> to refresh the README's pictures of books:
    // the sheets of a book of 16 pages in signatures of 2 with creep in that file, a comic's
    // two-page picture in the booklet view in <name>-picture.png.
    const QString shot = qEnvironmentVariable("VORNEL_BOOK_DIALOG_SHOT");
    if (shot.isEmpty())
        QSKIP("VORNEL_BOOK_DIALOG_SHOT names no file");
    // Shows one tab, waits until every page has its thumbnail, and saves the window. The lambda
    // has to return nothing, because the checks in it leave by a plain return.
    const auto grabWhenDrawn = [this](int view, const QString& file) {
        control<QTabWidget>("views")->setCurrentIndex(view);
        ThumbnailLoader& thumbnails = dialog_->thumbnails();
        // Requests every page, so that none is still missing its picture when the window is saved.
        for (std::size_t page = 0; page < booklet_.pages.size(); ++page)
            thumbnails.thumbnail(page);
        QTRY_VERIFY_WITH_TIMEOUT(!thumbnails.busy(), 60000);
        dialog_->resize(980, 700);
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        // Lets the resized window lay itself out before it is grabbed.
        QCoreApplication::processEvents();
        QVERIFY(dialog_->grab().save(file));
    };
    dialog_ = open(vornel::Binding::Saddle, 16, {210, 297});
    control<QSpinBox>("signatures")->setValue(2);
    control<QDoubleSpinBox>("sheetThickness")->setValue(0.1);
    grabWhenDrawn(0, shot);
    // The signatures and thickness of the first picture would otherwise carry over into the dialog
    // opened next.
    sessionChoices() = {};
    // Index 5 lands on positions 6 and 7, which face each other. The 12 pages become 13, and 3
    // blanks go in before the back cover.
    dialog_ = open(vornel::Binding::Saddle, 12, {210, 297}, vornel::Direction::Right, {5});
    control<QComboBox>("padding")->setCurrentIndex(static_cast<int>(vornel::Padding::BeforeBack));
    control<QCheckBox>("splitWide")->setChecked(true);
    const QFileInfo info(shot);
    // completeBaseName drops only the last extension, so shot.v2.png gives shot.v2-picture.png in
    // the same folder.
    grabWhenDrawn(1, info.dir().filePath(info.completeBaseName() + "-picture.png"));
}

void TestPrintDialog::savesAScreenshot()
{
    // Run by hand with VORNEL_PRINT_DIALOG_SHOT=<png> to refresh the README's pictures: the
    // sheets in that file, the booklet beside it in <name>-booklet.png. The pages are the first
    // seven of VORNEL_PRINT_DIALOG_PAGES (a folder) when it is set.
    const QString shot = qEnvironmentVariable("VORNEL_PRINT_DIALOG_SHOT");
    if (shot.isEmpty())
        QSKIP("VORNEL_PRINT_DIALOG_SHOT names no file");
    // Opened even when real pages are given, because this fills in the binding, naming and
    // destination that booklet_ keeps below.
    dialog_ = open(vornel::Binding::Saddle, 7, {420, 594});
    const QString realPages = qEnvironmentVariable("VORNEL_PRINT_DIALOG_PAGES");
    if (!realPages.isEmpty()) {
        // encodeName gives the bytes the file system uses for a name, the form in which the engine
        // takes its paths.
        booklet_.source = QFile::encodeName(realPages).toStdString();
        booklet_.pages.clear();
        for (const QString& name : QDir(realPages).entryList(QDir::Files, QDir::Name).mid(0, 7))
            booklet_.pages.push_back(QFile::encodeName(name).toStdString());
        dialog_ = std::make_unique<PrintPreparationDialog>(booklet_, dialogs_, QString());
        dialog_->show();
    }
    // Entry 2 is the padding before the back cover: 7 pages get one blank at position 7, and the
    // last page stays last at 8.
    control<QComboBox>("padding")->setCurrentIndex(2);
    control<QComboBox>("paper")->setCurrentIndex(2);
    ThumbnailLoader& thumbnails = dialog_->thumbnails();
    for (std::size_t page = 0; page < 7; ++page)
        thumbnails.thumbnail(page);
    QTRY_VERIFY_WITH_TIMEOUT(!thumbnails.busy(), 60000);
    dialog_->resize(760, 620);
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    QVERIFY(dialog_->grab().save(shot));
    // The second tab is the booklet view. Its pictures come from the thumbnails already loaded, so
    // processing the pending events is enough before grabbing.
    control<QTabWidget>("views")->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const QFileInfo info(shot);
    QVERIFY(dialog_->grab().save(info.dir().filePath(info.completeBaseName() + "-booklet.png")));
}

// Supplies main with an application object, which widgets cannot do without. As the test class is
// declared in a .cpp, the code moc generates for it has to be included below, after the class.
QTEST_MAIN(TestPrintDialog)
#include "tst_print_dialog.moc"
