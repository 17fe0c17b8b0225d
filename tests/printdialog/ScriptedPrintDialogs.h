#pragma once

// A stand-in for the print-preparation dialog's boxes, file picker and print choice, for every
// window test.

#include "PrintDialogs.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

/// Records every message and answers as scripted: a message with the answer given for its
/// context, else with OK or Yes; the file picker with each file in turn, then cancels; the print
/// choice as choose says, cancelled without it.
class ScriptedPrintDialogs final : public PrintDialogs {
public:
    QMessageBox::StandardButton message(QWidget*, PrintMessageId context, QMessageBox::Icon,
                                        const QString&, const QString& text,
                                        QMessageBox::StandardButtons buttons) override
    {
        contexts.append(context);
        texts.append(text);
        if (shown)
            shown(context);
        if (const auto answer = answers.find(context); answer != answers.end())
            return answer->second;
        return buttons.testFlag(QMessageBox::Ok) || !buttons.testFlag(QMessageBox::Yes)
                   ? QMessageBox::Ok
                   : QMessageBox::Yes;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    std::optional<PrintRequest> choosePrint(QWidget*, const PrintOffer& offer) override
    {
        offers.append(offer);
        return choose ? choose(offer) : std::nullopt;
    }

    QList<PrintMessageId> contexts;
    QStringList texts;
    QStringList files;
    std::map<PrintMessageId, QMessageBox::StandardButton> answers;
    /// Called as each message is shown, before it is answered.
    std::function<void(PrintMessageId)> shown;
    QList<PrintOffer> offers;
    std::function<std::optional<PrintRequest>(const PrintOffer&)> choose;
};
