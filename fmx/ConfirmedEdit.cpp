#include "ConfirmedEdit.h"

#include <QKeyEvent>

void ConfirmedEdit::setText(const QString& text)
{
    if (text == QLineEdit::text())
        return;
    QLineEdit::setText(text);
    confirmed_ = text;
    emit Change();
}

void ConfirmedEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        confirm();
}

void ConfirmedEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A menu or another window takes the focus only for a while: the user has not left the
    // edit, and the focus comes back to it.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        confirm();
}

void ConfirmedEdit::confirm()
{
    if (text() == confirmed_)
        return;
    confirmed_ = text();
    emit Change();
}
