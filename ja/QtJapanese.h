#pragma once

// Japanese for Qt's own dialogs where Qt's Japanese catalogue and locale handling fall short.

#include <QIdentityProxyModel>
#include <QTranslator>

namespace ja {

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

/// A folder picker's list with its dates of last change written in Japanese, as the rest of
/// the interface, whatever the user's locale: Qt writes them in the locale of the system.
class JapaneseDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    /// The column of the file system model that holds the time of the last change.
    static constexpr int kModifiedColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override;
};

} // namespace ja
