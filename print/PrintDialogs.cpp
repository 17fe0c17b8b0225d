/*
 * Asks the print-preparation dialog's questions through Qt's own modal boxes: each method blocks
 * until the user answers and hands the answer straight back, keeping nothing between calls.
 */
#include "PrintDialogs.h"

#include "PrinterChoiceDialog.h"

#include <QFileDialog>

QMessageBox::StandardButton QtPrintDialogs::message(QWidget* parent, PrintMessageId,
                                                    QMessageBox::Icon icon, const QString& title,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // exec returns the pressed standard button as an int, hence the cast back.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QtPrintDialogs::saveFileName(QWidget* parent, const QString& caption,
                                     const QString& startFile, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, startFile, filter);
}

std::optional<PrintRequest> QtPrintDialogs::choosePrint(QWidget* parent, const PrintOffer& offer)
{
    PrinterChoiceDialog choice(offer, parent);
    // A choice closed in any other way counts as cancelled, and its request is not read.
    if (choice.exec() != QDialog::Accepted)
        return std::nullopt;
    return choice.request();
}
