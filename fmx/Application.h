#pragma once

#include "QtJapanese.h"

#include <QApplication>
#include <QTranslator>

#include <exception>

class Dialogs;

/// The error text that the user sees for an error that no handler caught.
QString uncaughtErrorText(std::exception_ptr error);

/// Shows an error that no handler caught in a critical box, as the program's default report.
void showUncaughtError(Dialogs& dialogs, std::exception_ptr error) noexcept;

/// Vornel's application: Qt's own texts in Japanese, and an error boundary around every event,
/// so that an error no handler caught is reported and the program goes on.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv, Dialogs& dialogs);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    Dialogs& dialogs_;
    QTranslator qtTranslation_;
    ja::MissingJapanese missingWords_;
};
