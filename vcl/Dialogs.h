#pragma once

#include <PrintDialogs.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

/// Which message a box shows, so that a test can tell the messages apart without their text.
enum class MessageContext {
    NoPages,          ///< the page list is empty
    PagesNotPairs,    ///< pouch binding with an odd page count
    PagesNotFours,    ///< saddle or side stitch with a page count that is no multiple of 4
    RunRefused,       ///< settings that would make the run unsafe or impossible
    ConfirmJoin,      ///< the question before a run
    OutputFailed,     ///< a run that failed at a spread
    Finished,         ///< a run that wrote every spread
    StyleUnavailable, ///< the window style could not be set
    UncaughtError,    ///< an error that no handler caught
};

/// The look of a message box.
enum class MessageKind { Warning, Confirmation, Error, Information };

/// The buttons of a message box.
enum class MessageButtons { Ok, YesNo };

/// The button that closed a message box.
enum class MessageAnswer { Ok, Yes, No };

/// Every message box and folder picker of the window goes through this interface, so that
/// tests can answer them with a stand-in.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// Shows text in a box of the given kind and returns the button pressed.
    virtual MessageAnswer messageDlg(MessageContext context, MessageKind kind, const QString& text,
                                     MessageButtons buttons) = 0;

    /// Lets the user pick a folder, starting at start; nullopt when the user cancels.
    virtual std::optional<QString> selectDirectory(const QString& caption,
                                                   const QString& start) = 0;

    /// The boxes and file picker of the print-preparation dialog.
    virtual PrintDialogs& printDialogs() = 0;
};

/// The dialogs drawn by Qt: QMessageBox and the folder picker of QFileDialog. Every box is
/// parented to the program's window and centred on it.
class QtDialogs : public Dialogs {
public:
    /// The program's window; until it is set, a box opens at the centre of the screen.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    MessageAnswer messageDlg(MessageContext context, MessageKind kind, const QString& text,
                             MessageButtons buttons) override;
    std::optional<QString> selectDirectory(const QString& caption, const QString& start) override;
    PrintDialogs& printDialogs() override { return printDialogs_; }

private:
    QPointer<QWidget> mainWindow_;
    QtPrintDialogs printDialogs_;
};
