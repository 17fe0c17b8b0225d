#pragma once

// The print-preparation dialog's message boxes and file picker, replaceable for tests.

#include <QMessageBox>
#include <QString>

class QWidget;

/// Which message the dialog shows, so that a scripted stand-in knows it without reading text.
enum class PrintMessageId {
    Refused,
    Failed,
    Finished,
    UncaughtError,
};

/// Every box and file picker of the print-preparation dialog goes through this interface.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;

    /// Shows a message and returns the button the user pressed.
    virtual QMessageBox::StandardButton message(QWidget* parent, PrintMessageId context,
                                                QMessageBox::Icon icon, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons) = 0;

    /// Asks for a file to write; an empty result means the user cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& startFile,
                                 const QString& filter) = 0;
};

/// The boxes as Qt draws them.
class QtPrintDialogs final : public PrintDialogs {
public:
    QMessageBox::StandardButton message(QWidget* parent, PrintMessageId context,
                                        QMessageBox::Icon icon, const QString& title,
                                        const QString& text,
                                        QMessageBox::StandardButtons buttons) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& startFile,
                         const QString& filter) override;
};
