#pragma once

#include <PrintDialogs.h>

#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

/// Which message a box shows, so that a scripted stand-in knows it without reading the text.
enum class MessageId {
    NoPages,
    PageCountNotFours,
    PageCountNotPairs,
    DestinationMissing,
    SameFolder,
    RunRefused,
    RunFailed,
    RunFinished,
    UncaughtError,
};

/// Every message box and folder picker of the program goes through this interface.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// Shows a message over the program's window and returns the button the user pressed.
    virtual QMessageBox::StandardButton message(MessageId context, QMessageBox::Icon icon,
                                                const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons) = 0;

    /// Lets the user pick a folder; an empty result means the user cancelled.
    virtual QString selectDirectory(QWidget* parent, const QString& caption,
                                    const QString& startFolder) = 0;

    /// The boxes and file picker of the print-preparation dialog.
    virtual PrintDialogs& printDialogs() = 0;
};

/// The dialogs as Qt draws them, every box parented to the program's window and centred on it.
class QtDialogs final : public Dialogs {
public:
    /// The program's window; until it is set, a box opens at the centre of the screen.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    QMessageBox::StandardButton message(MessageId context, QMessageBox::Icon icon,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons) override;
    QString selectDirectory(QWidget* parent, const QString& caption,
                            const QString& startFolder) override;
    PrintDialogs& printDialogs() override { return printDialogs_; }

private:
    QPointer<QWidget> mainWindow_;
    QtPrintDialogs printDialogs_;
};
