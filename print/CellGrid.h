#pragma once

// Cells of one size in rows as wide as the view: the layout both of the dialog's views share.

#include <QSize>
#include <QWidget>

#include <cstddef>

class ThumbnailLoader;

/// Lays cells out in as many columns as the width takes and draws only those in sight, so
/// that only their thumbnails are asked for and kept.
class CellGrid : public QWidget {
    Q_OBJECT

public:
    /// The size a page's thumbnail fits.
    static QSize thumbnailBox();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    /// Cells of cellSize, spacing apart, each showing up to pagesPerCell thumbnails.
    CellGrid(ThumbnailLoader& thumbnails, QSize cellSize, int spacing, int pagesPerCell,
             QWidget* parent = nullptr);

    /// Shows count cells anew.
    void setCellCount(std::size_t count);
    ThumbnailLoader& thumbnails() { return thumbnails_; }
    virtual void drawCell(QPainter& painter, std::size_t index, const QRect& rect) = 0;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int columnsIn(int width) const;
    QRect cellRect(std::size_t index) const;
    void fitHeight();

    ThumbnailLoader& thumbnails_;
    QSize cellSize_;
    int spacing_;
    int pagesPerCell_;
    std::size_t count_ = 0;
};
