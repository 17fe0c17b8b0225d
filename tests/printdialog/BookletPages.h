#pragma once

// Page pictures for the print-preparation dialog's tests, each showing its number.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>

#include <string>
#include <vector>

/// A page picture: its number large on a colour of its own.
inline QImage pagePicture(int number, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((number * 47) % 360, 60, 250));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(size.height() / 3);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    return image;
}

/// Writes count pages named p01.png … (numbers zero-padded to digits) into folder and returns
/// their names.
inline std::vector<std::string> writePages(const QString& folder, int count, QSize size = {40, 56},
                                           const char* format = "png", int digits = 2)
{
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        const QString name =
            QStringLiteral("p%1.%2").arg(i, digits, 10, QLatin1Char('0')).arg(format);
        pagePicture(i, size).save(QDir(folder).filePath(name), format);
        names.push_back(name.toStdString());
    }
    return names;
}
