/*
 * Answers the program's requests for message boxes and folder choices with Qt dialogs, both
 * blocking the caller for the user's answer.
 */
#include "Dialogs.h"

#include "BoxOver.h"
#include "QtJapanese.h"

#include <QFileDialog>

QMessageBox::StandardButton QtDialogs::message(MessageId, QMessageBox::Icon icon,
                                               const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons)
{
    // The QPointer turns null once the window is destroyed, so no dangling parent is passed.
    return showBoxOver(mainWindow_, icon, title, text, buttons);
}

QString QtDialogs::selectDirectory(QWidget* parent, const QString& caption,
                                   const QString& startFolder)
{
    QFileDialog dialog(parent, caption, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The dialog takes the model as its child.
    dialog.setProxyModel(new ja::JapaneseDates);
    // Cancelling and accepting with nothing selected both return an empty string, so constFirst
    // never meets an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
