#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

/// Shows a message box parented to window and centred on it, whichever window is active, and
/// returns the button pressed; without a window the box opens at the centre of the screen.
QMessageBox::StandardButton showBoxOver(QWidget* window, QMessageBox::Icon icon,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons);
