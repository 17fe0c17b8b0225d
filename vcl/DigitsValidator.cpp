/*
 * Strips other characters from the input in place instead of rejecting it, so even empty text is
 * Acceptable.
 */
#include "DigitsValidator.h"

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QValidator::State DigitsValidator::validate(QString& input, int& pos) const
{
    QString digits;
    digits.reserve(input.size());
    int newPos = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (!isDigit(input[i]))
            continue;
        digits += input[i];
        // For "a1b2" the cursor moves from 3 to 1.
        if (i < pos)
            ++newPos;
    }
    input = digits;
    pos = newPos;
    return Acceptable;
}
