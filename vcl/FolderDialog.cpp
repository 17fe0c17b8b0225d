#include "FolderDialog.h"

#include "QtJapanese.h"

#include <QHeaderView>
#include <QTreeView>

std::unique_ptr<QFileDialog> makeFolderDialog(const QString& caption, const QString& start)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, caption, start);
    dialog->setFileMode(QFileDialog::Directory);
    // Read-only: the picker chooses an existing folder and makes none.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly |
                       QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new ja::JapaneseDates(dialog.get()));
    // The date column is as wide as its dates, which the dialog's own width would cut.
    if (auto* details = dialog->findChild<QTreeView*>())
        details->header()->setSectionResizeMode(ja::JapaneseDates::kModifiedColumn,
                                                QHeaderView::ResizeToContents);
    return dialog;
}
