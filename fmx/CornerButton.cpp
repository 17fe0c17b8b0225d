#include "CornerButton.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

CornerButton::CornerButton(QWidget* parent) : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
}

void CornerButton::setXRadius(qreal radius)
{
    xRadius_ = radius;
    update();
}

void CornerButton::setYRadius(qreal radius)
{
    yRadius_ = radius;
    update();
}

QPolygonF CornerButton::outline() const
{
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal x = xRadius_;
    const qreal y = yRadius_;
    return QPolygonF({{r.left() + x, r.top()},
                      {r.right() - x, r.top()},
                      {r.right(), r.top() + y},
                      {r.right(), r.bottom() - y},
                      {r.right() - x, r.bottom()},
                      {r.left() + x, r.bottom()},
                      {r.left(), r.bottom() - y},
                      {r.left(), r.top() + y}});
}

bool CornerButton::hitButton(const QPoint& pos) const
{
    return outline().containsPoint(pos, Qt::OddEvenFill);
}

void CornerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Lighter while pointed at, darker while pressed, as the other controls of the style.
    const int lift = !isEnabled() ? -30 : isDown() ? -20 : underMouse() ? 25 : 0;
    QLinearGradient body(0, 0, 0, height());
    body.setColorAt(0, QColor(96 + lift, 110 + lift, 134 + lift, 200));
    body.setColorAt(1, QColor(44 + lift, 52 + lift, 68 + lift, 220));
    const QColor edge = hasFocus() ? QColor(255, 212, 42) : QColor(255, 255, 255, 90);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(body);
    painter.drawPolygon(outline());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    drawCaption(painter);
}

void CornerButton::drawCaption(QPainter& painter) const
{
    // The font's line is taller than the button when the caption is nearly as tall as the
    // button itself, and centring the line would cut the lower strokes off: the strokes
    // themselves are centred.
    const QRectF ink = QFontMetricsF(font()).tightBoundingRect(text());
    const QPointF origin((width() - ink.width()) / 2 - ink.left(),
                         (height() - ink.height()) / 2 - ink.top());
    painter.drawText(origin, text());
}
