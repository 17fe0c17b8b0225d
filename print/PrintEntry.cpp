/*
 * Puts one open callback behind two routes: the print shortcut and a context menu that all the
 * lists share. Whether the menu item is enabled is asked afresh each time the menu is about to
 * show.
 */
#include "PrintEntry.h"

#include <QAbstractScrollArea>
#include <QMenu>
#include <QShortcut>

// print_ is made from menu_, so menu_ has to stay declared before it.
PrintEntry::PrintEntry(QWidget& window, std::initializer_list<QAbstractScrollArea*> lists,
                       std::function<bool()> allowed, std::function<void()> open)
    : QObject(&window), allowed_(std::move(allowed)), menu_(new QMenu(&window)),
      print_(menu_->addAction(QStringLiteral("印刷の準備…")))
{
    print_->setObjectName(QStringLiteral("Action_Print"));
    connect(print_, &QAction::triggered, this, open);
    auto* shortcut = new QShortcut(QKeySequence::Print, &window);
    connect(shortcut, &QShortcut::activated, this, open);
    for (QAbstractScrollArea* list : lists) {
        // Without this policy the list would not emit customContextMenuRequested.
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint& at) { showMenu(list, at); });
    }
}

void PrintEntry::showMenu(QAbstractScrollArea* list, const QPoint& at)
{
    print_->setEnabled(allowed_());
    // A scroll area reports the click where it fell on its viewport.
    menu_->popup(list->viewport()->mapToGlobal(at));
}
