#pragma once

// The booklet view: the pages as a reader sees them once the sheets are printed, folded and
// bound, two facing pages at a time.

#include "BookletReading.h"
#include "CellGrid.h"

#include <cstddef>
#include <optional>
#include <vector>

/// The page an opening shows as one picture across both its sides: a two-page picture whose
/// halves face each other upright, its left half on the left; nullopt for any other opening.
std::optional<std::size_t> pictureAcross(const Opening& opening,
                                         const std::vector<vornel::proof::SeenPage>& pages);

/// Draws the openings of a reading with the pages' thumbnails, each page's number under it,
/// a two-page picture whose halves face each other as the one picture it is, blank pages
/// hatched and a page that would come out upside down turned and marked.
class BookletView : public CellGrid {
    Q_OBJECT

public:
    explicit BookletView(ThumbnailLoader& thumbnails, QWidget* parent = nullptr);

    /// Shows the pages of reading, bound on direction's side.
    void setReading(std::vector<vornel::proof::SeenPage> pages, vornel::Direction direction);
    const std::vector<vornel::proof::SeenPage>& pages() const { return pages_; }
    const std::vector<Opening>& openings() const { return openings_; }

protected:
    void drawCell(QPainter& painter, std::size_t index, const QRect& rect) override;

private:
    void drawSide(QPainter& painter, std::optional<std::size_t> position, const QRect& page);
    void drawPicture(QPainter& painter, std::size_t page, const QRect& opening);

    std::vector<vornel::proof::SeenPage> pages_;
    std::vector<Opening> openings_;
};

/// The word under a page of the booklet: its number in the page list, or 白紙.
QString pageLabel(const vornel::proof::SeenPage& page);
