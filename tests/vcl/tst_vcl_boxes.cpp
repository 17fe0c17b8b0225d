// Vornel_VCL's message boxes as Qt draws them, on a real X server under a window manager
// (tools/with_x.sh starts Xvfb and openbox around it): every box opens centred on the window,
// whichever window was active when it came up. Places are asked of the X server.
#include "Application.h"
#include "Dialogs.h"
#include "MainForm.h"
#include "XDesktop.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

/// How the box comes up.
enum class Box { Warning, Confirmation, Error, Information, Uncaught, Run };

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
    void showBox(Box box, TForm1& form);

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
    QTest::addColumn<int>("boxes");
    QTest::addColumn<Active>("active");
    const std::tuple<const char*, Box, int> boxes[] = {
        {"warning", Box::Warning, 1},
        {"confirmation", Box::Confirmation, 1},
        {"error", Box::Error, 1},
        {"information", Box::Information, 1},
        {"error no handler caught", Box::Uncaught, 1},
        {"the question and the end of a run", Box::Run, 2},
    };
    for (const auto& [name, box, count] : boxes) {
        QTest::addRow("%s, this program's other window active", name)
            << box << count << Active::ThisProgram;
        QTest::addRow("%s, another program active", name) << box << count << Active::AnotherProgram;
    }
}

void TestBoxes::boxOpensCentredOnTheWindow()
{
    QFETCH(Box, box);
    QFETCH(int, boxes);
    QFETCH(Active, active);
    TForm1 form(dialogs_);
    dialogs_.setMainWindow(&form);
    QVERIFY(showAwayFromTheCentre(x_, form));
    QWidget other;
    QVERIFY(activateAnotherWindow(x_, active, other));

    const QList<QRect> places = placesOfBoxes(x_, [&] { showBox(box, form); });
    QCOMPARE(places.size(), boxes);
    const QString off = offCentre(places, x_.clientOnScreen(xcb_window_t(form.winId())));
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void TestBoxes::showBox(Box box, TForm1& form)
{
    switch (box) {
    case Box::Warning:
        dialogs_.messageDlg(MessageContext::NoPages, MessageKind::Warning,
                            QStringLiteral("変換前フォルダに対応した画像ファイルが存在しません"),
                            MessageButtons::Ok);
        return;
    case Box::Confirmation:
        dialogs_.messageDlg(MessageContext::ConfirmJoin, MessageKind::Confirmation,
                            QStringLiteral("結合しますかっ！？"), MessageButtons::YesNo);
        return;
    case Box::Error:
        dialogs_.messageDlg(MessageContext::OutputFailed, MessageKind::Error,
                            QStringLiteral("出力に失敗しました"), MessageButtons::Ok);
        return;
    case Box::Information:
        dialogs_.messageDlg(MessageContext::Finished, MessageKind::Information,
                            QStringLiteral("完了しました"), MessageButtons::Ok);
        return;
    case Box::Uncaught: {
        Throwing handler;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&handler, &event);
        return;
    }
    case Box::Run: {
        QTemporaryDir pages;
        QTemporaryDir destination;
        for (int k = 1; k <= 4; ++k) {
            QImage page(10, 8, QImage::Format_RGB32);
            page.fill(Qt::white);
            QVERIFY(page.save(QDir(pages.path()).filePath(QStringLiteral("p%1.png").arg(k))));
        }
        form.findChild<QLineEdit*>(QStringLiteral("Edit_Moto"))->setText(pages.path());
        form.findChild<QLineEdit*>(QStringLiteral("Edit_Saki"))->setText(destination.path());
        // The question is answered Yes; the end of the run shows its box as the status says so.
        form.Button3Click();
        QTRY_COMPARE_WITH_TIMEOUT(form.panelText(0), QStringLiteral("処理完了！"), 60000);
        return;
    }
    }
}

int main(int argc, char** argv)
{
    QtDialogs dialogs;
    VclApplication app(argc, argv, dialogs);
    app.trySetQuartzStyle();
    TestBoxes test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vcl_boxes.moc"
