#include "BoxOver.h"

#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace {

/// A message box whose client area is centred on its window's. Qt's own placement takes a
/// guess of the window manager's frame off the box's place, while the window manager keeps the
/// client area where it was asked to be and puts the frame around it: the box opened a title
/// bar's height above the centre.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        // Lays the box out at its final size.
        QMessageBox::showEvent(event);
        if (event->spontaneous() || !parentWidget())
            return;
        const QWidget* window = parentWidget()->window();
        if (!window->isVisible())
            return;
        QRect area(QPoint(), size());
        area.moveCenter(window->geometry().center());
        // The whole box stays on the window's screen.
        if (const QScreen* screen = window->screen()) {
            const QRect room = screen->availableGeometry();
            area.moveLeft(std::clamp(area.left(), room.left(),
                                     std::max(room.left(), room.right() + 1 - area.width())));
            area.moveTop(std::clamp(area.top(), room.top(),
                                    std::max(room.top(), room.bottom() + 1 - area.height())));
        }
        setGeometry(area);
    }
};

} // namespace

QMessageBox::StandardButton showBoxOver(QWidget* window, QMessageBox::Icon icon,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons)
{
    CentredBox box(icon, title, text, buttons, window);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
