/*
 * Shows a read booklet as a grid of openings, one to a cell. New pages are first grouped into
 * openings, and the grid is then told how many cells to paint. For each cell, the two sides are
 * drawn one by one with a spine between them, or as a single picture when they are the matching
 * halves of one page. The openings hold indices into the stored pages, so the two must change
 * together.
 */
#include "BookletView.h"

#include "PagePicture.h"

#include <QPainter>

namespace {

constexpr int kLabelHeight = 22;

QSize cellSize()
{
    // Two thumbnails side by side with a strip for the label below: boxes of 90 by 128 make a cell
    // of 180 by 150.
    const QSize box = CellGrid::thumbnailBox();
    return {2 * box.width(), box.height() + kLabelHeight};
}

} // namespace

QString pageLabel(const vornel::proof::SeenPage& page)
{
    // Page indices count from 0 and labels from 1. The notes add up: index 2, left half, upside
    // down, reads 3(左半分)(上下逆).
    QString label = page.page ? QString::number(*page.page + 1) : QStringLiteral("白紙");
    if (page.half == vornel::Half::Left)
        label += QStringLiteral("(左半分)");
    else if (page.half == vornel::Half::Right)
        label += QStringLiteral("(右半分)");
    if (!page.upright)
        label += QStringLiteral("(上下逆)");
    return label;
}

std::optional<std::size_t> pictureAcross(const Opening& opening,
                                         const std::vector<vornel::proof::SeenPage>& pages)
{
    if (!opening.left || !opening.right)
        return std::nullopt;
    const vornel::proof::SeenPage& left = pages[*opening.left];
    const vornel::proof::SeenPage& right = pages[*opening.right];
    // The test for a missing page comes first because two blanks would otherwise compare equal.
    // Halves in the wrong order or upside down stay separate, so that the reader sees the mistake.
    if (!left.page || left.page != right.page || !left.upright || !right.upright ||
        left.half != vornel::Half::Left || right.half != vornel::Half::Right)
        return std::nullopt;
    return left.page;
}

BookletView::BookletView(ThumbnailLoader& thumbnails, QWidget* parent)
    : CellGrid(thumbnails, cellSize(), 24, 2, parent)
{
}

void BookletView::setReading(std::vector<vornel::proof::SeenPage> pages,
                             vornel::Direction direction)
{
    // The openings are worked out from the pages just stored; the cell count goes last, since it
    // resizes the grid and asks for a repaint.
    pages_ = std::move(pages);
    openings_ = ::openings(pages_.size(), direction);
    setCellCount(openings_.size());
}

void BookletView::drawCell(QPainter& painter, std::size_t index, const QRect& rect)
{
    const Opening& opening = openings_[index];
    const QSize box = thumbnailBox();
    // A joined picture takes the whole cell, and returning here keeps the spine from being drawn
    // through it.
    if (const auto picture = pictureAcross(opening, pages_))
        return drawPicture(painter, *picture, rect);
    drawSide(painter, opening.left, QRect(rect.topLeft(), box));
    drawSide(painter, opening.right, QRect(QPoint(rect.left() + box.width(), rect.top()), box));
    if (opening.left && opening.right) {
        // The spine between two facing pages.
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(rect.left() + box.width(), rect.top(), rect.left() + box.width(),
                         rect.top() + box.height() - 1);
    }
}

void BookletView::drawSide(QPainter& painter, std::optional<std::size_t> position,
                           const QRect& page)
{
    // A cover lying alone leaves its other side unpainted, unlike a blank page, which is drawn.
    if (!position)
        return;
    const vornel::proof::SeenPage& seen = pages_[*position];
    painter.save();
    if (!seen.upright) {
        // Moves the origin to the page's centre for the half turn and back again, so the page
        // turns in place instead of about the widget's corner.
        painter.translate(page.center());
        painter.rotate(180);
        painter.translate(-page.center());
    }
    painter.fillRect(page, Qt::white);
    drawPagePicture(painter, thumbnails(), seen.page, page, seen.half);
    // Undoes the turn before the frame and label are drawn, so the label stays readable under an
    // upside-down page.
    painter.restore();
    painter.setPen(seen.upright ? palette().color(QPalette::WindowText) : QColor(Qt::red));
    // A one-pixel outline reaches one pixel past its rectangle on the right and bottom, hence the
    // smaller size.
    painter.drawRect(page.adjusted(0, 0, -1, -1));
    painter.drawText(QRect(page.left(), page.bottom() + 2, page.width(), kLabelHeight - 2),
                     Qt::AlignCenter, pageLabel(seen));
}

void BookletView::drawPicture(QPainter& painter, std::size_t page, const QRect& opening)
{
    const QSize box = thumbnailBox();
    // Leaves the label strip out, so the picture covers just the two thumbnail boxes.
    const QRect spread(opening.topLeft(), QSize(2 * box.width(), box.height()));
    painter.fillRect(spread, Qt::white);
    // The page is drawn from its undivided thumbnail, so no seam shows between the halves.
    drawPagePicture(painter, thumbnails(), page, spread, vornel::Half::Whole);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(spread.adjusted(0, 0, -1, -1));
    painter.drawText(QRect(spread.left(), spread.bottom() + 2, spread.width(), kLabelHeight - 2),
                     Qt::AlignCenter, QString::number(page + 1));
}
