// The error boundary of the application: an error that no handler caught is shown in an error
// box and the program goes on; Qt's own texts are Japanese.
#include "Application.h"
#include "FmxTestSupport.h"

#include <vornel/Error.h>

#include <QFileIconProvider>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <stdexcept>

namespace {

/// Throws what it is told to from its event handler, as a faulty handler would.
class Thrower : public QObject {
public:
    std::function<void()> toThrow;
    int handled = 0;

protected:
    bool event(QEvent* event) override
    {
        // Only User events are counted and can throw; Qt's other events to this object take the
        // normal path.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // Counted before the throw, so handled proves delivery even when the handler does not
        // return.
        ++handled;
        if (toThrow)
            toThrow();
        return true;
    }
};

} // namespace

// Holds the same dialogs object that main() gives the Application, so the boxes raised by the
// application can be read here.
class TestErrorBoundary : public QObject {
    Q_OBJECT

public:
    explicit TestErrorBoundary(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    void init();
    void uncaughtErrorIsShownAndProgramGoesOn_data();
    void uncaughtErrorIsShownAndProgramGoesOn();
    void qtTextsAreJapanese();
    void folderPickerKindsAreJapanese_data();
    void folderPickerKindsAreJapanese();

private:
    ScriptedDialogs& dialogs_;
};

void TestErrorBoundary::init()
{
    // One dialogs object serves the whole run; without this, a box from the previous data row
    // would still be counted.
    dialogs_.shown.clear();
}

void TestErrorBoundary::uncaughtErrorIsShownAndProgramGoesOn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("engine error") << 0 << "'7a' は整数ではありません";
    QTest::newRow("listing error")
        << 1 << "フォルダを読み取れません: /pages（アクセスが拒否されました）";
    QTest::newRow("standard error") << 2 << "something broke";
    // Kind 3 throws an int, which has no what() to show, so a fixed text is expected.
    QTest::newRow("anything else") << 3 << "不明なエラーが発生しました";
}

void TestErrorBoundary::uncaughtErrorIsShownAndProgramGoesOn()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    Thrower thrower;
    // The kind is captured by value and chooses what is thrown: an engine error, a system error
    // with EACCES, a standard exception or a plain int.
    thrower.toThrow = [kind] {
        switch (kind) {
        case 0:
            throw vornel::Error(vornel::ErrorKind::NotAnInteger, "7a");
        case 1:
            throw vornel::systemError(vornel::ErrorKind::FolderUnreadable, "/pages", EACCES);
        case 2:
            throw std::runtime_error("something broke");
        default:
            throw 42;
        }
    };

    // Posted rather than sent, so the handler throws while processEvents is delivering from the
    // queue. The queue owns the event and deletes it.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();

    QCOMPARE(thrower.handled, 1);
    // Comparing the whole list checks that exactly one box came up, and also that front() below
    // has an element.
    QCOMPARE(dialogs_.contexts(), QList{MessageId::UncaughtError});
    QCOMPARE(dialogs_.shown.front().icon, QMessageBox::Critical);
    QCOMPARE(dialogs_.shown.front().text, text);

    // A second event that throws nothing shows that delivery still works: handled rises to 2 while
    // the number of boxes stays 1.
    thrower.toThrow = nullptr;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(thrower.handled, 2);
    QCOMPARE(dialogs_.shown.size(), 1);
}

void TestErrorBoundary::qtTextsAreJapanese()
{
    // The box is never shown; its buttons get their texts when it is built.
    QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    const QString yes = box.button(QMessageBox::Yes)->text();
    // An unchanged "&Yes" would mean that no translation was in effect. The next check uses
    // contains() because a mnemonic may stand beside the word.
    QVERIFY2(yes != QLatin1String("&Yes"), qPrintable(yes));
    QVERIFY2(yes.contains(QStringLiteral("はい")), qPrintable(yes));
}

void TestErrorBoundary::folderPickerKindsAreJapanese_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder"
                            << "フォルダ";
    // An absolute path passes through QDir::filePath unchanged, so this row asks about the root
    // folder itself and not an entry of the sandbox.
    QTest::newRow("root") << "/"
                          << "ドライブ";
    QTest::newRow("link to nothing") << "link"
                                     << "ショートカット";
}

void TestErrorBoundary::folderPickerKindsAreJapanese()
{
    // Qt's Japanese translation lacks these words; the folder picker shows them in its list.
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QTemporaryDir sandbox;
    const QDir dir(sandbox.path());
    QVERIFY(dir.mkdir(QStringLiteral("folder")));
    // The target "gone" is never created, which makes the link a dangling one.
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("link"))));
    QCOMPARE(QFileIconProvider().type(QFileInfo(dir.filePath(entry))), kind);
}

int main(int argc, char** argv)
{
    // Declared before the application and the test, which both take it by reference, so it is
    // destroyed after them.
    ScriptedDialogs dialogs;
    Application app(argc, argv, dialogs);
    TestErrorBoundary test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fmx_boundary.moc"
