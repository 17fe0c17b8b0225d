#include "Application.h"

#include "Dialogs.h"

#include <JapaneseText.h>
#include <vornel/Error.h>

#include <QLibraryInfo>

#include <array>
#include <string_view>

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

QString QtWordsInJapanese::translate(const char* context, const char* sourceText, const char*,
                                     int) const
{
    struct Word {
        std::string_view source;
        const char16_t* japanese;
    };
    static constexpr std::array kFileKinds{
        Word{"Folder", u"フォルダ"},         Word{"Drive", u"ドライブ"}, Word{"File", u"ファイル"},
        Word{"Shortcut", u"ショートカット"}, Word{"Unknown", u"不明"},
    };
    if (!context || !sourceText || std::string_view(context) != "QAbstractFileIconProvider")
        return {};
    for (const Word& word : kFileKinds)
        if (word.source == sourceText)
            return QString::fromUtf16(word.japanese);
    return {};
}

void showUncaughtError(Dialogs& dialogs, QWidget* parent, std::exception_ptr error) noexcept
{
    try {
        dialogs.message(parent, MessageId::UncaughtError, QMessageBox::Critical,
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
        showUncaughtError(dialogs_, activeWindow(), std::current_exception());
        return false;
    }
}
