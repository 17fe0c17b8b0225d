#pragma once

// One page's small picture as the dialog's views draw it.

#include <vornel/Plan.h>

class QPainter;
class QRect;
class ThumbnailLoader;

/// Draws page within rect: its thumbnail (or the half of it that half says) centred at its own
/// proportions once it is ready, its number until then, and a blank page hatched and marked.
void drawPagePicture(QPainter& painter, ThumbnailLoader& thumbnails, const vornel::PageSlot& page,
                     const QRect& rect, vornel::Half half = vornel::Half::Whole);
