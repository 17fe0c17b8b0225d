// Draws the pictures of Vornel's window: the title, the decorative picture, the eight
// example pages, and the marks of the style (drop-down arrow, tick). Run once with the output
// folder as argument (QT_QPA_PLATFORM=offscreen works):
//     vornel_fmx_art fmx/art
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

// The booklet and the fanned sheets spell out these same channels again to add an alpha, so a new
// yellow has to be changed there as well.
const QColor kYellow(0xff, 0xd4, 0x2a);
const QColor kPaper(0xf4, 0xf1, 0xe8);

// QImage leaves a new picture's pixels uninitialised, so the transparent fill must come before any
// painting; otherwise stray memory would show wherever nothing is drawn.
QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

/// A black page with a yellow border and its number large in yellow.
QImage examplePage(int number)
{
    QImage image(48, 73, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kYellow, 3));
    // The stroke is centred on the rectangle, so an inset of half the pen width keeps all of it
    // inside: the right edge at 46.5 covers 45 to 48, the bottom edge at 71.5 covers 70 to 73.
    painter.drawRect(QRectF(1.5, 1.5, 45, 70));
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the number the same whatever the screen's resolution.
    font.setPixelSize(46);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(kYellow);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    return image;
}

/// A small open booklet, the mark beside the program's name.
void drawBooklet(QPainter& painter, const QRectF& box)
{
    const qreal mid = box.center().x();
    QPainterPath left;
    left.moveTo(mid, box.top() + 4);
    left.quadTo(mid - box.width() * 0.25, box.top(), box.left(), box.top() + 3);
    left.lineTo(box.left(), box.bottom() - 2);
    left.quadTo(mid - box.width() * 0.25, box.bottom() - 5, mid, box.bottom());
    left.closeSubpath();
    // A point is scaled first and then moved, which maps x to 2 * mid - x: with mid at 24, the
    // outer edge at 4 lands on 44. Swapping the two calls would throw the right page off the
    // picture.
    QPainterPath right = QTransform().translate(2 * mid, 0).scale(-1, 1).map(left);
    painter.setPen(QPen(kYellow, 1.5));
    painter.setBrush(QColor(0xff, 0xd4, 0x2a, 70));
    painter.drawPath(left);
    painter.drawPath(right);
    painter.drawLine(QPointF(mid, box.top() + 4), QPointF(mid, box.bottom()));
}

QImage title()
{
    QImage image = blank(305, 49);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawBooklet(painter, QRectF(4, 9, 40, 32));

    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(34);
    name.setBold(true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    QLinearGradient shine(0, 6, 0, 42);
    shine.setColorAt(0, QColor(0xff, 0xf2, 0xb0));
    shine.setColorAt(1, kYellow);
    QPainterPath lettering;
    // The point given is the left end of the baseline, not the top left corner of the text.
    lettering.addText(54, 38, name, QStringLiteral("Vornel"));
    painter.setPen(QPen(QColor(0, 0, 0, 150), 3));
    // The outline goes first so that the fill then hides its inner half, leaving about 1.5 pixels
    // of shadow around the letters. The brush left set by drawBooklet tints the letters here, but
    // the opaque gradient covers that.
    painter.drawPath(lettering);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shine);
    painter.drawPath(lettering);

    QFont caption(QStringLiteral("Noto Sans CJK JP"));
    caption.setPixelSize(13);
    painter.setFont(caption);
    painter.setPen(QColor(0xe8, 0xec, 0xf2));
    // Measured from the lettering, so the caption keeps its gap of 10 when the font comes out
    // wider or narrower.
    const qreal captionLeft = lettering.boundingRect().right() + 10;
    painter.drawText(QRectF(captionLeft, 22, 305 - captionLeft, 20),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("冊子の面付け"));
    return image;
}

/// Sheets fanned out behind the example pages, in soft translucent tones.
QImage decoration()
{
    QImage image = blank(193, 289);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(QPointF(110, 150), 150);
    glow.setColorAt(0, QColor(0x5a, 0x7d, 0xb8, 110));
    // The same colour with no alpha, so the glow fades out without changing its hue.
    glow.setColorAt(1, QColor(0x5a, 0x7d, 0xb8, 0));
    painter.fillRect(image.rect(), glow);

    const QSizeF sheet(96, 136);
    const QPointF centre(104, 152);
    for (int i = 0; i < 5; ++i) {
        painter.save();
        // Moving the origin to the centre before rotating makes each sheet turn about its own
        // middle; the angles run from -24 to 24 degrees.
        painter.translate(centre);
        painter.rotate(-24 + i * 12);
        const QRectF rect(QPointF(-sheet.width() / 2, -sheet.height() / 2), sheet);
        QColor paper = kPaper;
        // Alpha climbs from 38 to 94, so the sheets painted later, on top, look more solid.
        paper.setAlpha(38 + i * 14);
        painter.setPen(QPen(QColor(0xff, 0xff, 0xff, 90), 1));
        painter.setBrush(paper);
        painter.drawRoundedRect(rect, 4, 4);
        painter.setPen(QPen(QColor(0xff, 0xd4, 0x2a, 60 + i * 20), 1));
        for (int line = 0; line < 6; ++line) {
            const qreal y = rect.top() + 22 + line * 17;
            painter.drawLine(QPointF(rect.left() + 12, y), QPointF(rect.right() - 12, y));
        }
        // Without this the next sheet's shift and turn would add to this one's.
        painter.restore();
    }
    return image;
}

/// The mark of a combo box's drop-down button.
QImage dropDownArrow()
{
    QImage image = blank(10, 6);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xe9, 0xed, 0xf4), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The points stay 1 pixel inside the picture, leaving room for the 0.8 that the round caps and
    // join reach beyond them.
    painter.drawPolyline(QPolygonF({{1, 1}, {5, 5}, {9, 1}}));
    return image;
}

/// The tick of a checked box, dark on the yellow indicator.
QImage tick()
{
    QImage image = blank(12, 12);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x11, 0x15, 0x1d), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({{2.5, 6.5}, {5, 9}, {10, 3}}));
    return image;
}

// The folder must already exist, since saving does not create it.
bool save(const QImage& image, const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Constructed before argc is checked, because it removes Qt's own options, such as -platform,
    // from the arguments; it must also exist before any text is drawn.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vornel_fmx_art <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // The first failure skips every later picture, the pages included, but files already written
    // stay.
    bool ok = save(title(), folder, QStringLiteral("title.png")) &&
              save(decoration(), folder, QStringLiteral("decoration.png")) &&
              save(dropDownArrow(), folder, QStringLiteral("arrow.png")) &&
              save(tick(), folder, QStringLiteral("tick.png"));
    for (int number = 1; number <= 8 && ok; ++number)
        ok = save(examplePage(number), folder, QStringLiteral("page%1.png").arg(number));
    return ok ? 0 : 1;
}
