// Draws the glyphs of the test print's placeholder pages (digits, 表, 裏, 白, 紙) from the
// Japanese font into a table of one-bit bitmaps for the engine, which draws without a font
// library. Run by hand when the glyphs change (QT_QPA_PLATFORM=offscreen works):
//     vornel-glyphs > core/src/compose/PlaceholderGlyphs.inc
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

constexpr int kHeight = 128;

QFont glyphFont()
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(kHeight * 7 / 8);
    font.setBold(true);
    return font;
}

/// One glyph as rows of bits, most significant bit first, each row padded to whole bytes.
void printGlyph(char32_t code, const QFont& font)
{
    const QString text = QString::fromUcs4(&code, 1);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text);
    QImage image(width, kHeight, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, width, kHeight), Qt::AlignCenter, text);
    painter.end();
    std::printf("    {0x%04X, %d,\n     \"", unsigned(code), width);
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < kHeight; ++y) {
        for (int byte = 0; byte < rowBytes; ++byte) {
            unsigned bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = byte * 8 + bit;
                const bool ink = x < width && image.pixelColor(x, y).lightness() < 128;
                bits |= unsigned(ink) << (7 - bit);
            }
            std::printf("%02x", bits);
        }
        if (y + 1 < kHeight && (y + 1) % 4 == 0)
            std::printf("\"\n     \"");
    }
    std::printf("\"},\n");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const QFont font = glyphFont();
    std::printf("// Made by tools/make_glyphs.cpp from Noto Sans CJK JP Bold (SIL Open Font License);\n"
                "// do not edit by hand.\n"
                "constexpr int kGlyphHeight = %d;\n"
                "constexpr Glyph kGlyphs[] = {\n",
                kHeight);
    for (char32_t code : U"0123456789表裏白紙")
        if (code != 0)
            printGlyph(code, font);
    std::printf("};\n");
    return 0;
}
