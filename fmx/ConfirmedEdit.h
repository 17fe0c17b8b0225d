#pragma once

#include <QLineEdit>

/// A one-line edit whose Change fires when code sets a different text, and after typing only
/// when the user confirms the text: by pressing Enter or by leaving the edit for another control
/// of its window. A menu or another window taking the focus for a while confirms nothing.
class ConfirmedEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    /// Sets the text as code does; a text that differs from the present one fires Change.
    void setText(const QString& text);

signals:
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void confirm();

    QString confirmed_;
};
