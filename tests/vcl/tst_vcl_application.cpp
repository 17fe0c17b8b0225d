/*
 * Checks what the application object does for the whole program: it turns exceptions that escape
 * an event handler into message boxes, gives standard buttons Japanese texts and keeps red labels
 * red under its style sheet. The main function made by the macro at the end hands one
 * ScriptedDialogs to both the application and the test object. An error reported by the
 * application therefore lands in the record that the tests read, and no box waits for a user.
 */
#include "VclTest.h"

#include <vornel/Error.h>

#include <QEvent>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>

#include <cerrno>
#include <stdexcept>

namespace {

/// An object whose handler fails in the way that the test asks for.
class Failing : public QObject {
public:
    enum Failure { EngineError, StdError, Nothing };
    Failure failure = Nothing;
    // Counted before the throw, so a delivery that fails is included.
    int handled = 0;

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++handled;
        if (failure == EngineError)
            throw vornel::systemError(vornel::ErrorKind::PageUnreadable, "/pages/05.png", EACCES);
        if (failure == StdError)
            throw std::runtime_error("disk on fire");
        return true;
    }
};

} // namespace

class TestApplication : public QObject {
    Q_OBJECT

public:
    explicit TestApplication(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    // QtTest runs this before each data row too; otherwise the second row would find the first
    // row's message and count two.
    void init() { dialogs_.reset(); }

    void uncaughtErrorIsShownAndTheProgramGoesOn_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("engine error in Japanese")
            << int(Failing::EngineError)
            << QStringLiteral(
                   "画像ファイルを開けません: /pages/05.png（アクセスが拒否されました）");
        QTest::newRow("other error") << int(Failing::StdError) << QStringLiteral("disk on fire");
    }

    void uncaughtErrorIsShownAndTheProgramGoesOn()
    {
        QFETCH(int, failure);
        QFETCH(QString, text);
        Failing object;
        object.failure = Failing::Failure(failure);
        QEvent event(QEvent::User);
        // The throw keeps event() from returning a result, so false has to come from the
        // application, which must catch the exception for this line to be reached at all.
        QCOMPARE(QCoreApplication::sendEvent(&object, &event), false);
        QCOMPARE(dialogs_.messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.messages[0].context, MessageContext::UncaughtError);
        QCOMPARE(dialogs_.messages[0].kind, MessageKind::Error);
        QCOMPARE(dialogs_.messages[0].text, text);

        object.failure = Failing::Nothing;
        // The queue takes ownership of a posted event and deletes it, hence new here, while the
        // sent one could live on the stack.
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        // One failed delivery and one good one make 2, and the good one adds no message.
        QCOMPARE(object.handled, 2);
        QCOMPARE(dialogs_.messages.size(), std::size_t(1));
    }

    void standardButtonsAreJapanese()
    {
        QMessageBox box(QMessageBox::Question, QString(), QString(),
                        QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
    }

    void redNotesKeepTheirColourUnderTheStyle()
    {
        // The red proves something only while a style sheet is in force, so its absence fails the
        // test first.
        QVERIFY(!qApp->styleSheet().isEmpty());
        TForm1 form(dialogs_);
        form.show();
        const QColor red(0xFF, 0x00, 0x00);
        for (const char* name : {"Label11", "Label12"}) {
            auto* note = control<QLabel>(&form, name);
            QCOMPARE(note->palette().color(QPalette::Active, QPalette::WindowText), red);
            // The inactive group is checked as well, so the notes stay red when the window loses
            // focus.
            QCOMPARE(note->palette().color(QPalette::Inactive, QPalette::WindowText), red);
            // The strokes of the bold text are drawn in that red, fully covered pixels exactly.
            const QImage drawn = note->grab().toImage();
            bool found = false;
            for (int y = 0; y < drawn.height() && !found; ++y)
                for (int x = 0; x < drawn.width() && !found; ++x)
                    found = drawn.pixelColor(x, y) == red;
            QVERIFY2(found, name);
        }
        QVERIFY(dialogs_.messages.empty());
    }

private:
    // Owned by main, where it is created before the test object and so outlives it.
    ScriptedDialogs& dialogs_;
};

VORNEL_VCL_TEST_MAIN(TestApplication)
#include "tst_vcl_application.moc"
