#include "Dialogs.h"

#include <QFileDialog>

QMessageBox::StandardButton QtDialogs::message(QWidget* parent, MessageId, QMessageBox::Icon icon,
                                               const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QtDialogs::selectDirectory(QWidget* parent, const QString& caption,
                                   const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}
