/*
 * Draws one page into a rectangle in one of three ways: hatched when blank, as a number while it
 * has no usable thumbnail, or as the thumbnail or half of it. It waits for nothing, so the caller
 * has to draw again once the thumbnail is ready.
 */
#include "PagePicture.h"

#include "Thumbnails.h"

#include <QPainter>

namespace {

/// The part of a thumbnail that half shows; at a thumbnail's size the odd column the engine
/// gives the half read first makes no difference.
QRect partOf(const QImage& image, vornel::Half half)
{
    // The right half takes the odd column: a width of 91 splits into 45 and 46, and none is lost.
    const int middle = image.width() / 2;
    switch (half) {
    case vornel::Half::Whole:
        break;
    case vornel::Half::Left:
        return {0, 0, middle, image.height()};
    case vornel::Half::Right:
        return {middle, 0, image.width() - middle, image.height()};
    }
    return image.rect();
}

} // namespace

void drawPagePicture(QPainter& painter, ThumbnailLoader& thumbnails, const vornel::PageSlot& page,
                     const QRect& rect, vornel::Half half)
{
    if (!page) {
        painter.fillRect(rect, QBrush(Qt::lightGray, Qt::BDiagPattern));
        painter.setPen(Qt::darkGray);
        painter.drawText(rect, Qt::AlignCenter, QStringLiteral("白紙"));
        return;
    }
    const Thumbnail* thumbnail = thumbnails.thumbnail(*page);
    if (!thumbnail || thumbnail->image.isNull()) {
        painter.setPen(Qt::lightGray);
        painter.drawText(rect, Qt::AlignCenter, QString::number(*page + 1));
        return;
    }
    const QRect source = partOf(thumbnail->image, half);
    // The proportions are those of the part shown, not of the whole image, so a 45 by 64 half
    // fills a 90 by 128 box.
    const QSize size = source.size().scaled(rect.size(), Qt::KeepAspectRatio);
    const QRect target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                       size.width(), size.height());
    painter.drawImage(target, thumbnail->image, source);
}
