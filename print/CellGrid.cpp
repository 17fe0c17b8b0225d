/*
 * Places equal cells row by row and leaves their drawing to the subclass. The width decides the
 * columns, and the columns with the cell count decide the height, so the minimum height is set
 * again whenever either changes. Painting picks out the cells that the repainted area touches,
 * tells the loader how many thumbnails they may need, and then draws them.
 */
#include "CellGrid.h"

#include "Thumbnails.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

QSize CellGrid::thumbnailBox()
{
    return {90, 128};
}

CellGrid::CellGrid(ThumbnailLoader& thumbnails, QSize cellSize, int spacing, int pagesPerCell,
                   QWidget* parent)
    : QWidget(parent), thumbnails_(thumbnails), cellSize_(cellSize), spacing_(spacing),
      pagesPerCell_(pagesPerCell)
{
    setMinimumWidth(cellSize_.width() + 2 * spacing_);
    // Each thumbnail that becomes ready repaints the view, replacing what was drawn in its place
    // until then.
    connect(&thumbnails_, &ThumbnailLoader::ready, this, qOverload<>(&QWidget::update));
}

void CellGrid::setCellCount(std::size_t count)
{
    count_ = count;
    fitHeight();
    update();
}

QSize CellGrid::sizeHint() const
{
    // Wide enough for two columns: cells of 180 with a spacing of 24 give 432, which columnsIn
    // turns back into 2.
    const int width = 2 * (cellSize_.width() + spacing_) + spacing_;
    return {width, heightForWidth(width)};
}

int CellGrid::heightForWidth(int width) const
{
    const auto columns = static_cast<std::size_t>(columnsIn(width));
    // Rounds up, so 5 cells in 2 columns take 3 rows; an empty grid still keeps the height of one
    // row.
    const auto rows = static_cast<int>((count_ + columns - 1) / columns);
    return std::max(1, rows) * (cellSize_.height() + spacing_) + spacing_;
}

int CellGrid::columnsIn(int width) const
{
    // One spacing is the left margin, and each column brings its own on the right. At least one
    // column is kept, as callers divide by the result.
    return std::max(1, (width - spacing_) / (cellSize_.width() + spacing_));
}

QRect CellGrid::cellRect(std::size_t index) const
{
    const auto columns = static_cast<std::size_t>(columnsIn(width()));
    const auto column = static_cast<int>(index % columns);
    const auto row = static_cast<int>(index / columns);
    return {QPoint(spacing_ + column * (cellSize_.width() + spacing_),
                   spacing_ + row * (cellSize_.height() + spacing_)),
            cellSize_};
}

void CellGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void CellGrid::fitHeight()
{
    // The scroll area sizes the view to its width; the rows that width makes set its height.
    setMinimumHeight(heightForWidth(width()));
}

void CellGrid::paintEvent(QPaintEvent* event)
{
    std::vector<std::size_t> seen;
    for (std::size_t i = 0; i < count_; ++i)
        if (cellRect(i).intersects(event->rect()))
            seen.push_back(i);
    // Comes before the drawing, which is when the thumbnails are asked for.
    thumbnails_.keepAtLeast(pagesPerCell_ * static_cast<int>(seen.size()));
    QPainter painter(this);
    for (std::size_t i : seen)
        drawCell(painter, i, cellRect(i));
}
