#pragma once

// A stand-in for the print-preparation dialog's boxes and file picker, for every window test.

#include "PrintDialogs.h"

#include <QList>
#include <QStringList>

/// Records every message and answers the file picker as scripted: each file in turn, then
/// cancels.
class ScriptedPrintDialogs final : public PrintDialogs {
public:
    QMessageBox::StandardButton message(QWidget*, PrintMessageId context, QMessageBox::Icon,
                                        const QString&, const QString& text,
                                        QMessageBox::StandardButtons) override
    {
        contexts.append(context);
        texts.append(text);
        return QMessageBox::Ok;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return files.isEmpty() ? QString() : files.takeFirst();
    }

    QList<PrintMessageId> contexts;
    QStringList texts;
    QStringList files;
};
