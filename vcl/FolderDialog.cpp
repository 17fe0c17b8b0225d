#include "FolderDialog.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

// The column of QFileSystemModel that holds the time of the last change.
constexpr int kModifiedColumn = 3;

/// Writes the dates of the last change in the program's locale: Qt writes them in the system's,
/// whatever language the program speaks.
class ProgramLocaleDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole || index.column() != kModifiedColumn)
            return QIdentityProxyModel::data(index, role);
        return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
    }
};

} // namespace

std::unique_ptr<QFileDialog> makeFolderDialog(const QString& caption, const QString& start)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, caption, start);
    dialog->setFileMode(QFileDialog::Directory);
    // Read-only: the picker chooses an existing folder and makes none.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly |
                       QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new ProgramLocaleDates(dialog.get()));
    // The date column is as wide as its dates, which the dialog's own width would cut.
    if (auto* details = dialog->findChild<QTreeView*>())
        details->header()->setSectionResizeMode(kModifiedColumn, QHeaderView::ResizeToContents);
    return dialog;
}
