// Vornel's message boxes as Qt draws them, on a real X server under a window manager
// (tools/with_x.sh starts Xvfb and openbox around it): every box opens centred on the window,
// whichever window was active when it came up. Places are asked of the X server.
#include "Application.h"
#include "ConfirmedEdit.h"
#include "Dialogs.h"
#include "FmxTestSupport.h"
#include "XDesktop.h"

#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

/// The window that is active when the box comes up.
enum class Active { ThisProgram, AnotherProgram };

/// How the box comes up.
enum class Box { Message, Question, Failure, Uncaught, RunFinished };

/// Where the other window lies: away from the main window and from the screen's centre.
const QRect kOtherWindow(860, 560, 320, 240);

/// Throws from every event it is sent, as a handler with an error it does not catch.
class Throwing : public QObject {
public:
    bool event(QEvent*) override { throw std::runtime_error("broken"); }
};

} // namespace

Q_DECLARE_METATYPE(Active)
Q_DECLARE_METATYPE(Box)

class TestBoxes : public QObject {
    Q_OBJECT

public:
    explicit TestBoxes(QtDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    void initTestCase();
    void boxOpensCentredOnTheWindow_data();
    void boxOpensCentredOnTheWindow();

private:
    void showBox(Box box, TForm_Main& form);

    QtDialogs& dialogs_;
    XDesktop x_;
};

void TestBoxes::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestBoxes::boxOpensCentredOnTheWindow_data()
{
    QTest::addColumn<Box>("box");
    QTest::addColumn<Active>("active");
    const std::pair<const char*, Box> boxes[] = {
        {"message", Box::Message},
        {"question", Box::Question},
        {"failure", Box::Failure},
        {"error no handler caught", Box::Uncaught},
        {"the end of a run", Box::RunFinished},
    };
    for (const auto& [name, box] : boxes) {
        QTest::addRow("%s, this program's other window active", name) << box << Active::ThisProgram;
        QTest::addRow("%s, another program active", name) << box << Active::AnotherProgram;
    }
}

void TestBoxes::boxOpensCentredOnTheWindow()
{
    QFETCH(Box, box);
    QFETCH(Active, active);
    QTemporaryDir pages;
    writePages(QDir(pages.path()), 4);
    TForm_Main form(dialogs_);
    dialogs_.setMainWindow(&form);
    // The pages are listed before the window shows, so that it does not grow while a box is up.
    form.findChild<ConfirmedEdit*>(QStringLiteral("Edit_I"))->setText(pages.path());
    form.show();
    const auto formWindow = xcb_window_t(form.winId());
    // The window is where Qt thinks it is, as the X server says twice in a row: until Qt has
    // heard where the window manager put it, Qt's idea of it may be wrong.
    QRect before;
    const auto settled = [&] {
        const QRect now = x_.clientOnScreen(formWindow);
        const bool still = !now.isEmpty() && now == before && now == form.geometry();
        before = now;
        return still;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
    // Away from the centre of the screen, where the window opens and a box without a parent.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    form.move(40, 40);
    QTRY_VERIFY_WITH_TIMEOUT(
        settled() && (form.geometry().center() - screenCentre).manhattanLength() > 200, 20000);

    QWidget other;
    if (active == Active::ThisProgram) {
        other.setGeometry(kOtherWindow);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else {
        x_.activateWindowOfItsOwn(kOtherWindow);
        QTRY_VERIFY_WITH_TIMEOUT(x_.ownWindowIsActive(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), nullptr, 20000);
    }

    const QList<QRect> places = placesOfBoxes(x_, [&] { showBox(box, form); });
    QCOMPARE(places.size(), 1);
    QVERIFY2(!places.front().isEmpty(), "the window manager never showed the box");
    const QPoint centre = places.front().center();
    const QPoint windowCentre = x_.clientOnScreen(formWindow).center();
    QVERIFY2((centre - windowCentre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box centred at %1,%2, window at %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(windowCentre.x())
                            .arg(windowCentre.y())));
}

void TestBoxes::showBox(Box box, TForm_Main& form)
{
    const QString title = QStringLiteral("Vornel");
    switch (box) {
    case Box::Message:
        dialogs_.message(MessageId::RunFinished, QMessageBox::NoIcon, title,
                         QStringLiteral("完了しました"), QMessageBox::Ok);
        return;
    case Box::Question:
        dialogs_.message(MessageId::SameFolder, QMessageBox::Warning, title,
                         QStringLiteral("元フォルダと先フォルダが同じです。出力しますか？"),
                         QMessageBox::Yes | QMessageBox::No);
        return;
    case Box::Failure:
        dialogs_.message(MessageId::RunFailed, QMessageBox::Critical, title,
                         QStringLiteral("出力に失敗しました。"), QMessageBox::Ok);
        return;
    case Box::Uncaught: {
        Throwing handler;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&handler, &event);
        return;
    }
    case Box::RunFinished: {
        QTemporaryDir destination;
        form.findChild<QLineEdit*>(QStringLiteral("Edit_O"))->setText(destination.path());
        form.Btn_OptClick();
        // The box comes up when the run reports its end, and is closed once it has been seen.
        QTRY_VERIFY_WITH_TIMEOUT(!form.isRunning(), 60000);
        return;
    }
    }
}

int main(int argc, char** argv)
{
    QtDialogs dialogs;
    Application app(argc, argv, dialogs);
    TestBoxes test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fmx_boxes.moc"
