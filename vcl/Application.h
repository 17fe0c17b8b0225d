#pragma once

#include "Dialogs.h"
#include "QtJapanese.h"

#include <QApplication>
#include <QTranslator>

/// The application object of Vornel_VCL: Japanese standard texts, the smoky quartz look, and
/// the boundary that turns an error no handler caught into an error box.
class VclApplication : public QApplication {
public:
    VclApplication(int& argc, char** argv, Dialogs& dialogs);

    /// Delivers the event; an exception thrown while handling it is shown in an error box
    /// and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;

    /// Draws every window in the smoky quartz style; tells the user and keeps the plain look
    /// when the style cannot be read.
    bool trySetQuartzStyle();

private:
    void showUncaught(const QString& text) noexcept;

    Dialogs& dialogs_;
    ja::MissingJapanese missingJapanese_;
    QTranslator translator_;
};
