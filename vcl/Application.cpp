#include "Application.h"

#include <JapaneseText.h>
#include <vornel/Error.h>

#include <QFile>
#include <QLibraryInfo>
#include <QLocale>

#include <exception>

// The resources live in a static library, so they are registered by hand; the macro must be
// used outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(vcl);
}

VclApplication::VclApplication(int& argc, char** argv, Dialogs& dialogs)
    : QApplication(argc, argv), dialogs_(dialogs)
{
    initResources();
    // The interface is Japanese whatever the locale, the buttons and pickers that Qt draws too,
    // and so are the dates and numbers that Qt writes in the program's locale.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // The translator installed last answers first: Qt's catalogue before what it lacks.
    installTranslator(&missingJapanese_);
    if (translator_.load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&translator_);
}

bool VclApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const vornel::Error& error) {
        showUncaught(ja::errorText(error));
    } catch (const std::exception& error) {
        showUncaught(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showUncaught(QStringLiteral("不明なエラーが発生しました"));
    }
    return false;
}

bool VclApplication::trySetQuartzStyle()
{
    QFile sheet(QStringLiteral(":/vcl/quartz.qss"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        dialogs_.messageDlg(MessageContext::StyleUnavailable, MessageKind::Error,
                            QStringLiteral("スタイルを設定できません: %1").arg(sheet.errorString()),
                            MessageButtons::Ok);
        return false;
    }
    setStyle(QStringLiteral("Fusion"));
    setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}

void VclApplication::showUncaught(const QString& text) noexcept
{
    try {
        dialogs_.messageDlg(MessageContext::UncaughtError, MessageKind::Error, text,
                            MessageButtons::Ok);
    } catch (...) {
        // The box itself failed: nothing is left to tell the user with.
    }
}
