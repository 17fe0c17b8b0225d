#include "Application.h"

#include "Dialogs.h"

#include <JapaneseText.h>
#include <vornel/Error.h>

#include <QLibraryInfo>

QString uncaughtErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const vornel::Error& e) {
        return ja::errorText(e);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("不明なエラーが発生しました");
    }
}

void showUncaughtError(Dialogs& dialogs, std::exception_ptr error) noexcept
{
    try {
        dialogs.message(MessageId::UncaughtError, QMessageBox::Critical,
                        QApplication::applicationName(), uncaughtErrorText(error), QMessageBox::Ok);
    } catch (...) {
        // Nothing is left to report with; the program goes on as after any reported error.
    }
}

Application::Application(int& argc, char** argv, Dialogs& dialogs)
    : QApplication(argc, argv), dialogs_(dialogs)
{
    setApplicationName(QStringLiteral("Vornel"));
    // The interface is Japanese whatever the user's locale, Qt's own buttons and pickers too.
    if (qtTranslation_.load(QStringLiteral("qtbase_ja"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&qtTranslation_);
    installTranslator(&missingWords_);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showUncaughtError(dialogs_, std::current_exception());
        return false;
    }
}
