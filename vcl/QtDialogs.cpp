/*
 * Shows messages and the folder choice as Qt dialogs and turns Qt's results into the program's own
 * answer types, holding the caller until the folder dialog closes.
 */
#include "BoxOver.h"
#include "Dialogs.h"
#include "FolderDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <memory>

namespace {

QMessageBox::Icon iconOf(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Confirmation:
        return QMessageBox::Question;
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Information:
        return QMessageBox::Information;
    }
    // Reached only by a value outside the four cases; with no default label, compilers can warn
    // when a new kind lacks one.
    return QMessageBox::NoIcon;
}

QString titleOf(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return QStringLiteral("警告");
    case MessageKind::Confirmation:
        return QStringLiteral("確認");
    case MessageKind::Error:
        return QStringLiteral("エラー");
    case MessageKind::Information:
        return QStringLiteral("情報");
    }
    return {};
}

} // namespace

MessageAnswer QtDialogs::messageDlg(MessageContext, MessageKind kind, const QString& text,
                                    MessageButtons buttons)
{
    // Anything but YesNo gets a lone OK button.
    const auto standard = buttons == MessageButtons::YesNo
                              ? QMessageBox::Yes | QMessageBox::No
                              : QMessageBox::StandardButtons(QMessageBox::Ok);
    switch (showBoxOver(mainWindow_, iconOf(kind), titleOf(kind), text, standard)) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    // Takes the OK button and any result other than Yes or No.
    default:
        return MessageAnswer::Ok;
    }
}

std::optional<QString> QtDialogs::selectDirectory(const QString& caption, const QString& start)
{
    const std::unique_ptr<QFileDialog> dialog = makeFolderDialog(caption, start);
    // Cancelling gives no value, and the emptiness test must come before constFirst(), which
    // requires a non-empty list.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    // Qt separates paths with "/"; on Windows this turns "C:/a" into "C:\a".
    return QDir::toNativeSeparators(dialog->selectedFiles().constFirst());
}
