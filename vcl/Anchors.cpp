/*
 * Moves and stretches anchored children when the parent's resize event reaches the filter
 * installed on it. Each layout starts from the recorded designed geometry, not the current one, so
 * a length clamped to zero recovers once the parent grows again.
 */
#include "Anchors.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>

namespace {

struct Span {
    int start;
    int length;
};

/// One axis: a near edge keeps its distance, a far edge too, both stretch the child.
Span follow(int start, int length, bool nearAnchored, bool farAnchored, int growth)
{
    // A length of 100 with growth -30 becomes 70; with growth -120 it stops at 0.
    if (nearAnchored && farAnchored)
        return {start, std::max(0, length + growth)};
    if (farAnchored)
        return {start + growth, length};
    return {start, length};
}

} // namespace

Anchors::Anchors(QWidget* parent) : QObject(parent), designedSize_(parent->size())
{
    parent->installEventFilter(this);
}

void Anchors::anchor(QWidget* child, int edges)
{
    // The geometry is later paired with the parent's size at construction, so children must be
    // anchored before the parent is resized.
    anchored_.push_back({child, child->geometry(), edges});
}

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == parent())
        layOut(static_cast<QResizeEvent*>(event)->size());
    return QObject::eventFilter(watched, event);
}

void Anchors::layOut(QSize size) const
{
    const int grownWidth = size.width() - designedSize_.width();
    const int grownHeight = size.height() - designedSize_.height();
    for (const Anchored& a : anchored_) {
        const Span x =
            follow(a.designed.x(), a.designed.width(), a.edges & Left, a.edges & Right, grownWidth);
        const Span y = follow(a.designed.y(), a.designed.height(), a.edges & Top, a.edges & Bottom,
                              grownHeight);
        a.child->setGeometry(x.start, y.start, x.length, y.length);
    }
}
