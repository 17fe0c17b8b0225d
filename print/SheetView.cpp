/*
 * Draws the sides of the planned sheets as a grid of cells, two page pictures with a label below.
 * sheetCells flattens the plans into cells, setCells stores them and tells the grid their number,
 * and drawCell then paints one cell by its index. Page sizes come from the thumbnail loader, so a
 * gutter's drawn width can change once a page's thumbnail is known.
 */
#include "SheetView.h"

#include "PagePicture.h"
#include "Thumbnails.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kLabelHeight = 22;
constexpr int kMaxGutterDrawn = 24;

// Leaves room for the widest gutter that gutterWidth can return, so a spread always fits its cell.
QSize cellSize()
{
    const QSize box = CellGrid::thumbnailBox();
    return {2 * box.width() + kMaxGutterDrawn, box.height() + kLabelHeight};
}

} // namespace

// A back of sheet 3 in signature 2 shifted by 5 reads "3枚目 裏 折丁2 +5 px". A side that is neither
// front nor back gets no word, and signature 0 means there is none to show.
QString sideLabel(const SheetCell& cell)
{
    QString label = QStringLiteral("%1枚目").arg(cell.sheet);
    if (cell.side == vornel::Side::Front)
        label += QStringLiteral(" 表");
    else if (cell.side == vornel::Side::Back)
        label += QStringLiteral(" 裏");
    if (cell.signature != 0)
        label += QStringLiteral(" 折丁%1").arg(cell.signature);
    if (cell.shift > 0)
        label += QStringLiteral(" +%1 px").arg(cell.shift);
    return label;
}

std::vector<SheetCell> sheetCells(const std::vector<vornel::Plan>& plans)
{
    std::vector<SheetCell> cells;
    for (const vornel::Plan& plan : plans) {
        // Other bindings fold every sheet on its own: their signatures say nothing new.
        const bool severalSignatures =
            plan.binding == vornel::Binding::Saddle && plan.signatures.size() > 1;
        // Cells follow the order of the plans and of the spreads in them. The values are passed by
        // position, so they must stay in the order SheetCell takes them.
        for (const vornel::PlannedSpread& spread : plan.spreads)
            cells.push_back({spread.sheet, spread.side, spread.left, spread.right, spread.rotation,
                             spread.leftHalf, spread.rightHalf, spread.gutter,
                             severalSignatures ? spread.signature : 0, spread.shift});
    }
    return cells;
}

SheetView::SheetView(ThumbnailLoader& thumbnails, QWidget* parent)
    : CellGrid(thumbnails, cellSize(), 10, 2, parent)
{
}

void SheetView::setCells(std::vector<SheetCell> cells, int gutter)
{
    cells_ = std::move(cells);
    gutter_ = gutter;
    // Comes last so that drawing set off by the new count finds the new cells. The count must
    // equal the size of cells_, because drawCell indexes it unchecked.
    setCellCount(cells_.size());
}

void SheetView::drawCell(QPainter& painter, std::size_t index, const QRect& rect)
{
    const SheetCell& cell = cells_[index];
    const QSize box = thumbnailBox();
    const int gutter = gutterWidth(cell);
    const int spreadWidth = 2 * box.width() + gutter;
    const QRect spread(rect.center().x() - spreadWidth / 2, rect.top(), spreadWidth, box.height());
    painter.save();
    // Turns the painter about the spread's centre, so the left page lands upside down on the
    // right. Any other rotation is drawn upright.
    if (cell.rotation == 180) {
        painter.translate(spread.center());
        painter.rotate(180);
        painter.translate(-spread.center());
    }
    painter.fillRect(spread, Qt::white);
    drawPagePicture(painter, thumbnails(), cell.left, QRect(spread.topLeft(), box), cell.leftHalf);
    drawPagePicture(painter, thumbnails(), cell.right,
                    QRect(QPoint(spread.left() + box.width() + gutter, spread.top()), box),
                    cell.rightHalf);
    // Ends the turn before the frame and the label are drawn, which keeps the label readable under
    // a turned spread.
    painter.restore();
    painter.setPen(palette().color(QPalette::WindowText));
    // An outline drawn with a one-pixel pen reaches one pixel beyond its rectangle to the right
    // and below, hence the -1.
    painter.drawRect(spread.adjusted(0, 0, -1, -1));
    painter.drawText(QRect(rect.left(), spread.bottom() + 2, rect.width(), kLabelHeight - 2),
                     Qt::AlignCenter, sideLabel(cell));
}

int SheetView::gutterWidth(const SheetCell& cell)
{
    if (gutter_ <= 0 || !cell.gutter)
        return 0;
    // The gutter is drawn at the scale of a page whose size is already known.
    for (const vornel::PageSlot& page : {cell.left, cell.right}) {
        if (!page)
            continue;
        const Thumbnail* thumbnail = thumbnails().thumbnail(*page);
        // With a gutter of 60, a box 200 high and a page 3000 high, 60 * 200 / 3000 gives 4. A
        // gutter of 10 would round down to 0 and is raised to 1, so it stays visible.
        if (thumbnail && thumbnail->original.height() > 0)
            return std::clamp(gutter_ * thumbnailBox().height() / thumbnail->original.height(), 1,
                              kMaxGutterDrawn);
    }
    // No page size is known yet, or both slots are blank: a thin gutter stands in.
    return 1;
}
