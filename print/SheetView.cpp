#include "SheetView.h"

#include "Thumbnails.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kMargin = 10;
constexpr int kLabelHeight = 22;
constexpr int kMaxGutterDrawn = 24;

int cellWidth()
{
    return 2 * SheetView::thumbnailBox().width() + kMaxGutterDrawn;
}

int cellHeight()
{
    return SheetView::thumbnailBox().height() + kLabelHeight;
}

/// How many cells fit side by side in width: a front and its back share a row where they fit.
int columnsIn(int width)
{
    return std::max(1, (width - kMargin) / (cellWidth() + kMargin));
}

} // namespace

QString sideLabel(const SheetCell& cell)
{
    const QString sheet = QStringLiteral("%1枚目").arg(cell.sheet);
    switch (cell.side) {
    case vornel::Side::Front:
        return sheet + QStringLiteral(" 表");
    case vornel::Side::Back:
        return sheet + QStringLiteral(" 裏");
    case vornel::Side::Single:
        break;
    }
    return sheet;
}

std::vector<SheetCell> sheetCells(const std::vector<vornel::Plan>& plans)
{
    std::vector<SheetCell> cells;
    for (const vornel::Plan& plan : plans)
        for (const vornel::PlannedSpread& spread : plan.spreads)
            cells.push_back(
                {spread.sheet, spread.side, spread.left, spread.right, spread.rotation});
    return cells;
}

QSize SheetView::thumbnailBox()
{
    return {90, 128};
}

SheetView::SheetView(ThumbnailLoader& thumbnails, QWidget* parent)
    : QWidget(parent), thumbnails_(thumbnails)
{
    connect(&thumbnails_, &ThumbnailLoader::ready, this, &SheetView::pageReady);
}

void SheetView::setCells(std::vector<SheetCell> cells, int gutter)
{
    cells_ = std::move(cells);
    gutter_ = gutter;
    setMinimumWidth(cellWidth() + 2 * kMargin);
    fitHeight();
    update();
}

QSize SheetView::sizeHint() const
{
    const int width = 2 * (cellWidth() + kMargin) + kMargin;
    return {width, heightForWidth(width)};
}

int SheetView::heightForWidth(int width) const
{
    const int columns = columnsIn(width);
    const int rows = static_cast<int>((cells_.size() + columns - 1) / columns);
    return std::max(1, rows) * (cellHeight() + kMargin) + kMargin;
}

void SheetView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void SheetView::fitHeight()
{
    // The scroll area sizes the view to its width; the rows that width makes set its height.
    setMinimumHeight(heightForWidth(width()));
}

int SheetView::columns() const
{
    return columnsIn(width());
}

QRect SheetView::cellRect(std::size_t index) const
{
    const int column = static_cast<int>(index % columns());
    const int row = static_cast<int>(index / columns());
    return {kMargin + column * (cellWidth() + kMargin), kMargin + row * (cellHeight() + kMargin),
            cellWidth(), cellHeight()};
}

void SheetView::paintEvent(QPaintEvent* event)
{
    std::vector<std::size_t> seen;
    for (std::size_t i = 0; i < cells_.size(); ++i)
        // Only what is seen is drawn, so only its thumbnails are asked for.
        if (cellRect(i).intersects(event->rect()))
            seen.push_back(i);
    thumbnails_.keepAtLeast(static_cast<int>(2 * seen.size()));
    QPainter painter(this);
    for (std::size_t i : seen)
        drawCell(painter, cells_[i], cellRect(i));
}

void SheetView::drawCell(QPainter& painter, const SheetCell& cell, const QRect& rect)
{
    const QSize box = thumbnailBox();
    const int gutter = gutterWidth(cell);
    const int spreadWidth = 2 * box.width() + gutter;
    const QRect spread(rect.center().x() - spreadWidth / 2, rect.top(), spreadWidth, box.height());
    painter.save();
    if (cell.rotation == 180) {
        painter.translate(spread.center());
        painter.rotate(180);
        painter.translate(-spread.center());
    }
    painter.fillRect(spread, Qt::white);
    drawPage(painter, cell.left, QRect(spread.topLeft(), box));
    drawPage(painter, cell.right,
             QRect(QPoint(spread.left() + box.width() + gutter, spread.top()), box));
    painter.restore();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(spread.adjusted(0, 0, -1, -1));
    painter.drawText(QRect(rect.left(), spread.bottom() + 2, rect.width(), kLabelHeight - 2),
                     Qt::AlignCenter, sideLabel(cell));
}

void SheetView::drawPage(QPainter& painter, const vornel::PageSlot& page, const QRect& rect)
{
    if (!page) {
        painter.fillRect(rect, QBrush(Qt::lightGray, Qt::BDiagPattern));
        painter.setPen(Qt::darkGray);
        painter.drawText(rect, Qt::AlignCenter, QStringLiteral("白紙"));
        return;
    }
    const Thumbnail* thumbnail = thumbnails_.thumbnail(*page);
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

int SheetView::gutterWidth(const SheetCell& cell)
{
    if (gutter_ <= 0)
        return 0;
    // The gutter is drawn at the scale of a page whose size is already known.
    for (const vornel::PageSlot& page : {cell.left, cell.right}) {
        if (!page)
            continue;
        const Thumbnail* thumbnail = thumbnails_.thumbnail(*page);
        if (thumbnail && thumbnail->original.height() > 0)
            return std::clamp(gutter_ * thumbnailBox().height() / thumbnail->original.height(), 1,
                              kMaxGutterDrawn);
    }
    return 1;
}

void SheetView::pageReady(std::size_t)
{
    update();
}
