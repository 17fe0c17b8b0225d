#pragma once

// Opening the print-preparation dialog from a window as its user does: Ctrl+P, or a right
// click on a list and the menu's one item; and pressing its buttons.

#include "PrintPreparationDialog.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <optional>

/// The print-preparation dialog that window has open, if any.
inline PrintPreparationDialog* openedDialog(const QWidget* window)
{
    return window->findChild<PrintPreparationDialog*>();
}

/// Presses Ctrl+P on window; returns the dialog it opened, shown, or nullptr.
inline PrintPreparationDialog* pressCtrlP(QWidget* window)
{
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    PrintPreparationDialog* dialog = openedDialog(window);
    if (dialog && !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    return dialog;
}

/// Right-clicks list as the desktop delivers the click and, when menu offers "印刷の準備…"
/// enabled, picks it with the mouse; otherwise closes the menu. Returns whether it was picked.
inline bool pickPrintFromMenu(QAbstractScrollArea* list, QMenu& menu)
{
    QWidget* viewport = list->viewport();
    const QPoint at(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &click);
    if (!menu.isVisible())
        return false;
    QAction* print = menu.actions().value(0);
    const bool offered =
        print && print->text() == QStringLiteral("印刷の準備…") && print->isEnabled();
    if (offered)
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(print).center());
    else
        menu.close();
    return offered;
}

/// Clicks the button of dialog named button and waits for the output or print it starts to end;
/// how it ended, or nullopt when it did not end.
inline std::optional<vornel::RunEnd> clickAndWait(PrintPreparationDialog* dialog,
                                                  const char* button)
{
    std::optional<vornel::RunEnd> end;
    const auto ended = QObject::connect(dialog, &PrintPreparationDialog::outputEnded,
                                        [&end](vornel::RunEnd how) { end = end.value_or(how); });
    QTest::mouseClick(dialog->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
    const bool endedInTime = QTest::qWaitFor([&end] { return end.has_value(); }, 120000);
    QObject::disconnect(ended);
    return endedInTime ? end : std::nullopt;
}
