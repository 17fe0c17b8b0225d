#pragma once

// How a window offers the print-preparation dialog: the desktop's print shortcut, and a menu on
// each of its lists.

#include <QObject>

#include <functional>
#include <initializer_list>

class QAbstractScrollArea;
class QAction;
class QMenu;
class QPoint;
class QWidget;

/// Calls open on Ctrl+P (the desktop's print key) over window and on "印刷の準備…" in the menu
/// of each of lists; the menu item is enabled only while allowed says so.
class PrintEntry : public QObject {
    Q_OBJECT

public:
    PrintEntry(QWidget& window, std::initializer_list<QAbstractScrollArea*> lists,
               std::function<bool()> allowed, std::function<void()> open);

    /// The lists' menu, with its one item.
    QMenu& menu() { return *menu_; }

private:
    void showMenu(QAbstractScrollArea* list, const QPoint& at);

    std::function<bool()> allowed_;
    QMenu* menu_;
    QAction* print_;
};
