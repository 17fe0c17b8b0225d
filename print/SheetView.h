#pragma once

// The sheet view: every sheet side as it will be printed, in print order.

#include <vornel/Plan.h>

#include <QString>
#include <QWidget>

#include <cstddef>
#include <vector>

class ThumbnailLoader;

/// One sheet side as the view shows it.
struct SheetCell {
    std::size_t sheet = 1;
    vornel::Side side = vornel::Side::Single;
    vornel::PageSlot left;
    vornel::PageSlot right;
    int rotation = 0;
};

/// The word under a sheet side: its sheet number and, printed on both sides, 表 or 裏.
QString sideLabel(const SheetCell& cell);

/// The sheet sides of plans, one after the other, as they are printed.
std::vector<SheetCell> sheetCells(const std::vector<vornel::Plan>& plans);

/// Draws sheet sides two to a row with the pages' thumbnails, the gutter between them, blank
/// pages hatched and marked, and turned sides turned; asks for the thumbnails it draws only.
class SheetView : public QWidget {
    Q_OBJECT

public:
    /// The size a page's thumbnail fits.
    static QSize thumbnailBox();

    SheetView(ThumbnailLoader& thumbnails, QWidget* parent = nullptr);

    /// Shows cells; gutter is in page pixels, drawn in proportion to the pages.
    void setCells(std::vector<SheetCell> cells, int gutter);
    const std::vector<SheetCell>& cells() const { return cells_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
    int columns() const;
    QRect cellRect(std::size_t index) const;
    void drawCell(QPainter& painter, const SheetCell& cell, const QRect& rect);
    void drawPage(QPainter& painter, const vornel::PageSlot& page, const QRect& rect);
    int gutterWidth(const SheetCell& cell);
    void pageReady(std::size_t page);

    ThumbnailLoader& thumbnails_;
    std::vector<SheetCell> cells_;
    int gutter_ = 0;
};
