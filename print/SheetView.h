#pragma once

// The sheet view: every sheet side as it will be printed, in print order.

#include "CellGrid.h"

#include <vornel/Plan.h>

#include <QString>

#include <cstddef>
#include <vector>

/// One sheet side as the view shows it.
struct SheetCell {
    std::size_t sheet = 1;
    vornel::Side side = vornel::Side::Single;
    vornel::PageSlot left;
    vornel::PageSlot right;
    int rotation = 0;
    vornel::Half leftHalf = vornel::Half::Whole;
    vornel::Half rightHalf = vornel::Half::Whole;
    /// Whether the gutter lies between the pages: not on a side drawn as one picture.
    bool gutter = true;
    /// The signature the sheet is folded in, counted from 1; 0 in a booklet of one signature.
    std::size_t signature = 0;
    /// The pixels the creep moves the pages toward the fold.
    int shift = 0;
};

/// The words under a sheet side: its sheet number and, printed on both sides, 表 or 裏; its
/// signature in a book of several, and its pages' shift where they have one.
QString sideLabel(const SheetCell& cell);

/// The sheet sides of plans, one after the other, as they are printed.
std::vector<SheetCell> sheetCells(const std::vector<vornel::Plan>& plans);

/// Draws sheet sides with the pages' thumbnails, the gutter between them, blank pages hatched
/// and marked, and turned sides turned.
class SheetView : public CellGrid {
    Q_OBJECT

public:
    explicit SheetView(ThumbnailLoader& thumbnails, QWidget* parent = nullptr);

    /// Shows cells; gutter is in page pixels, drawn in proportion to the pages.
    void setCells(std::vector<SheetCell> cells, int gutter);
    const std::vector<SheetCell>& cells() const { return cells_; }

protected:
    void drawCell(QPainter& painter, std::size_t index, const QRect& rect) override;

private:
    int gutterWidth(const SheetCell& cell);

    std::vector<SheetCell> cells_;
    int gutter_ = 0;
};
