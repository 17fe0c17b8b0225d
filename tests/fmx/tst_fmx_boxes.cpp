// Vornel's message boxes as Qt draws them, on a real X server under a window manager
// (tools/with_x.sh starts Xvfb and openbox around it): every box opens centred on the window,
// whichever window was active when it came up. Places are asked of the X server.
#include "Application.h"
#include "ConfirmedEdit.h"
#include "Dialogs.h"
#include "FmxTestSupport.h"
#include "XDesktop.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

/// How the box comes up.
enum class Box { Message, Question, Failure, Uncaught, RunFinished };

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
    QVERIFY(showAwayFromTheCentre(x_, form));
    QWidget other;
    QVERIFY(activateAnotherWindow(x_, active, other));

    const QList<QRect> places = placesOfBoxes(x_, [&] { showBox(box, form); });
    QCOMPARE(places.size(), 1);
    const QString off = offCentre(places, x_.clientOnScreen(xcb_window_t(form.winId())));
    QVERIFY2(off.isEmpty(), qPrintable(off));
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
