// Draws the window's pictures: the title, the decorative booklet, the eight example pages, the
// arrows and tick of the style, and the tool icons of the folder picker.
// Run once from this folder (QT_QPA_PLATFORM=offscreen ./vornel_vcl_art) and commit the PNGs.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <array>
#include <cstdio>
#include <utility>

namespace {

// QColor values need no application object, so these may be built before main runs. Fonts and text
// do need one, which is why font() is called only from inside the drawing functions.
const QColor kInk(0x2b, 0x36, 0x45);
const QColor kSmoke(0x5a, 0x6a, 0x80);
const QColor kPaper(0xf6, 0xf4, 0xee);

QImage blank(int width, int height)
{
    // A new QImage holds uninitialised pixels, so without the fill the background would be noise
    // rather than transparent.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The size is in pixels, not points, so the text doesn't grow or shrink with the screen's
// resolution setting. Qt silently substitutes another font when the family isn't installed, which
// changes the picture.
QFont font(const char* family, int pixelSize, int weight)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

void drawMiniSheet(QPainter& p, QRectF sheet, qreal tilt)
{
    p.save();
    // Moving the origin to the sheet's centre before rotating turns the sheet in place; r is the
    // same sheet laid around that origin. A positive tilt turns it clockwise.
    p.translate(sheet.center());
    p.rotate(tilt);
    const QRectF r(-sheet.width() / 2, -sheet.height() / 2, sheet.width(), sheet.height());
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawRect(r);
    p.setPen(QPen(kSmoke, 1.0));
    // The lines stop short of the bottom edge. For the title's sheets, 26 high, r runs from -13 to
    // 13, so y takes -7, -3, 1 and 5: four lines.
    for (qreal y = r.top() + 6; y < r.bottom() - 4; y += 4)
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
    // Gives the caller back its own origin, pen and brush, so sheets can be drawn one after
    // another in picture coordinates.
    p.restore();
}

QImage title()
{
    QImage image = blank(279, 38);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawMiniSheet(p, QRectF(6, 5, 16, 26), -8);
    drawMiniSheet(p, QRectF(17, 6, 16, 26), 6);
    QLinearGradient shade(0, 0, 0, 38);
    shade.setColorAt(0, QColor(0x3d, 0x4b, 0x5e));
    shade.setColorAt(1, QColor(0x1f, 0x29, 0x36));
    QPainterPath text;
    // The 29 is the baseline of the letters, not their top.
    text.addText(44, 29, font("DejaVu Sans", 27, QFont::Bold), QStringLiteral("Vornel"));
    // The pale stroke goes down first and the fill then covers its inner half, leaving a halo
    // about 1.5 pixels wide around the letters.
    p.setPen(QPen(QColor(255, 255, 255, 150), 3));
    p.drawPath(text);
    p.fillPath(text, shade);
    p.setPen(kSmoke);
    p.setFont(font("Noto Sans CJK JP", 11, QFont::Medium));
    p.drawText(QRectF(160, 8, 119, 26), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("面付けツール"));
    return image;
}

QImage decoration()
{
    QImage image = blank(161, 194);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // An open booklet seen from above: two pages meeting at the fold, a sheet behind them.
    p.setPen(Qt::NoPen);
    // Mostly transparent and drawn first, so it lies as a shadow under the sheet and both pages.
    p.setBrush(QColor(0x1f, 0x29, 0x36, 60));
    p.drawRoundedRect(QRectF(14, 30, 140, 150), 6, 6);
    drawMiniSheet(p, QRectF(30, 12, 100, 140), -7);
    for (int side = 0; side < 2; ++side) {
        // The left page spans 12 to 80 and the right one 80 to 148, so they share the edge at 80.
        const qreal x = side == 0 ? 12 : 80;
        QRectF page(x, 40, 68, 132);
        QLinearGradient paper(page.topLeft(), page.topRight());
        // The gradient runs from left to right on both pages, so the grey stop swaps ends to stay
        // at the fold: 1 on the left page, 0 on the right.
        paper.setColorAt(side == 0 ? 1 : 0, QColor(0xd9, 0xdd, 0xe3));
        paper.setColorAt(side == 0 ? 0 : 1, kPaper);
        p.setBrush(paper);
        p.setPen(QPen(kInk, 1.5));
        p.drawRect(page);
        p.setPen(QPen(kSmoke, 1.2));
        // Stopping 20 above the bottom keeps the lines clear of the page number: y runs from 56 to
        // 146, and the number's box starts at 154.
        for (qreal y = page.top() + 16; y < page.bottom() - 20; y += 9)
            p.drawLine(QPointF(page.left() + 9, y), QPointF(page.right() - 9, y));
        p.setPen(kInk);
        p.setFont(font("DejaVu Sans", 11, QFont::Bold));
        p.drawText(QRectF(page.left(), page.bottom() - 18, page.width(), 16), Qt::AlignCenter,
                   QString::number(side + 2));
    }
    // Drawn after both pages, so that the fold covers their touching outlines.
    p.setPen(QPen(kInk, 2));
    p.drawLine(QPointF(80, 38), QPointF(80, 174));
    return image;
}

QImage page(int number)
{
    QImage image = blank(48, 73);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2));
    p.setBrush(kPaper);
    // The pen is centred on the outline, so a width of 2 reaches one pixel beyond it and still
    // leaves a clear pixel at each side of the picture.
    p.drawRoundedRect(QRectF(2, 2, 44, 69), 3, 3);
    p.setPen(kInk);
    p.setFont(font("DejaVu Sans", 30, QFont::Bold));
    p.drawText(QRectF(2, 2, 44, 69), Qt::AlignCenter, QString::number(number));
    return image;
}

QImage arrow()
{
    QImage image = blank(9, 6);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(9, 0), QPointF(4.5, 6)}));
    return image;
}

/// The arrow turned by degrees, a multiple of 90, for the ends of the scroll bars.
QImage turnedArrow(int degrees)
{
    // Positive angles turn clockwise and arrow() points down, so 90 gives left, 180 up and 270
    // right. The result is resized to fit: a quarter turn makes 9 by 6 into 6 by 9.
    return arrow().transformed(QTransform().rotate(degrees));
}

QImage tick()
{
    QImage image = blank(12, 12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2f, 0x4a, 0x6d), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2, 6.5), QPointF(5, 9.5), QPointF(10, 2.5)}));
    return image;
}

// The tool icons of the folder picker: 16 pixels square, drawn again at twice the size for
// screens of double density, so that they look alike whatever icon theme the desktop has.
constexpr int kToolIconSize = 16;

// Two pixels wide on whole pixels, so that straight strokes stay sharp at 16 pixels.
QPen toolPen()
{
    return QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawBack(QPainter& p)
{
    p.setPen(toolPen());
    p.drawLine(QPointF(13, 8), QPointF(4, 8));
    p.drawPolyline(QPolygonF({QPointF(8, 4), QPointF(4, 8), QPointF(8, 12)}));
}

void drawForward(QPainter& p)
{
    // Together these two steps map x to 16 - x, so the tip that drawBack puts at 4 lands at 12.
    // The painter stays mirrored afterwards, which is harmless because toolIcon() makes a new one
    // for each icon.
    p.translate(kToolIconSize, 0);
    p.scale(-1, 1);
    drawBack(p);
}

void drawParent(QPainter& p)
{
    p.setPen(toolPen());
    p.drawLine(QPointF(8, 14), QPointF(8, 5));
    p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(8, 5), QPointF(12, 9)}));
    p.drawLine(QPointF(3, 2), QPointF(13, 2));
}

void drawNewFolder(QPainter& p)
{
    QPainterPath folder;
    folder.moveTo(1.5, 4);
    folder.lineTo(6, 4);
    folder.lineTo(7.5, 5.5);
    folder.lineTo(13.5, 5.5);
    folder.lineTo(13.5, 13.5);
    folder.lineTo(1.5, 13.5);
    folder.closeSubpath();
    p.setPen(QPen(kSmoke, 1.0));
    p.setBrush(QColor(0xe4, 0xd3, 0x9c));
    p.drawPath(folder);
    p.setPen(QPen(QColor(0x3f, 0x5f, 0x8a), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12.5, 0.5), QPointF(12.5, 6.5));
    p.drawLine(QPointF(9.5, 3.5), QPointF(15.5, 3.5));
}

// A square and a line for each entry, the lines short in columns or long in rows.
void drawEntry(QPainter& p, int left, int top, int lineLength)
{
    // The caller must have set NoPen and a brush, since an outline would make these small
    // rectangles larger. The line sits level with the square's middle row, one pixel to its right.
    p.drawRect(QRect(left, top, 3, 3));
    p.drawRect(QRect(left + 4, top + 1, lineLength, 1));
}

void drawListView(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // An entry is 7 wide, so the columns cover 1 to 8 and 9 to 16, the second ending exactly at
    // the icon's edge.
    for (int left : {1, 9})
        for (int top : {2, 7, 12})
            drawEntry(p, left, top, 3);
}

void drawDetailView(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    for (int top : {1, 5, 9, 13})
        drawEntry(p, 1, top, 10);
}

QImage toolIcon(void (*draw)(QPainter&), int scale)
{
    QImage image = blank(kToolIconSize * scale, kToolIconSize * scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing functions keep to 16 units at either scale; the strokes are rendered anew at the
    // larger size, not enlarged from pixels.
    p.scale(scale, scale);
    draw(p);
    return image;
}

bool save(const QImage& image, const QString& name)
{
    if (image.save(name, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before any text is drawn, as Qt's font handling depends on it.
    QGuiApplication app(argc, argv);
    bool ok = save(title(), QStringLiteral("title.png"));
    // save() stands before && so that it runs even after an earlier failure; one failed picture
    // doesn't stop the rest, yet ok stays false.
    ok = save(decoration(), QStringLiteral("decoration.png")) && ok;
    ok = save(arrow(), QStringLiteral("arrow.png")) && ok;
    ok = save(turnedArrow(180), QStringLiteral("arrow-up.png")) && ok;
    ok = save(turnedArrow(90), QStringLiteral("arrow-left.png")) && ok;
    ok = save(turnedArrow(270), QStringLiteral("arrow-right.png")) && ok;
    ok = save(tick(), QStringLiteral("tick.png")) && ok;
    const std::array<std::pair<const char*, void (*)(QPainter&)>, 6> toolIcons{{
        {"back", drawBack},
        {"forward", drawForward},
        {"parent", drawParent},
        {"new-folder", drawNewFolder},
        {"list-view", drawListView},
        {"detail-view", drawDetailView},
    }};
    for (const auto& [name, draw] : toolIcons) {
        const QString file = QStringLiteral("folder-%1").arg(QLatin1String(name));
        ok = save(toolIcon(draw, 1), file + QStringLiteral(".png")) && ok;
        ok = save(toolIcon(draw, 2), file + QStringLiteral("@2x.png")) && ok;
    }
    for (int k = 1; k <= 8; ++k)
        ok = save(page(k), QStringLiteral("page%1.png").arg(k)) && ok;
    return ok ? 0 : 1;
}
