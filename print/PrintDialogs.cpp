#include "PrintDialogs.h"

#include <QFileDialog>

QMessageBox::StandardButton QtPrintDialogs::message(QWidget* parent, PrintMessageId,
                                                    QMessageBox::Icon icon, const QString& title,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QtPrintDialogs::saveFileName(QWidget* parent, const QString& caption,
                                     const QString& startFile, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, startFile, filter);
}
