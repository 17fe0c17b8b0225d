#pragma once

#include <QValidator>

/// Keeps only the digits 0 to 9 of whatever reaches an edit, typed or pasted.
class DigitsValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;
};
