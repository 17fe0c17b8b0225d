#include "PagePicture.h"

#include "Thumbnails.h"

#include <QPainter>

void drawPagePicture(QPainter& painter, ThumbnailLoader& thumbnails, const vornel::PageSlot& page,
                     const QRect& rect)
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
    const QSize size = thumbnail->image.size().scaled(rect.size(), Qt::KeepAspectRatio);
    const QRect target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                       size.width(), size.height());
    painter.drawImage(target, thumbnail->image);
}
