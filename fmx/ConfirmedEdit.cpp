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
    confirm();
}

void ConfirmedEdit::confirm()
{
    if (text() == confirmed_)
        return;
    confirmed_ = text();
    emit Change();
}
