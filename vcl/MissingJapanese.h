#pragma once

#include <QTranslator>

/// Japanese for the texts of Qt's own dialogs that Qt's Japanese catalogue lacks, such as the
/// kind of a folder in the folder picker. Installed before that catalogue, it answers only
/// where the catalogue has nothing.
class MissingJapanese : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;
    bool isEmpty() const override;
};
