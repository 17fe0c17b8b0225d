#pragma once

// What poppler's pdfinfo reads of a written PDF, for the tests of every window.

#include <QProcess>
#include <QRegularExpression>
#include <QString>

/// The value pdfinfo gives for field ("Pages", "Page size" …) of pdf; empty when it cannot read
/// the file or gives no such field.
inline QString pdfInfoField(const QString& pdf, const QString& field)
{
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {pdf});
    if (!pdfinfo.waitForFinished(60000) || pdfinfo.exitCode() != 0)
        return {};
    const QRegularExpression line(
        QStringLiteral("^%1:\\s*(.*)$").arg(QRegularExpression::escape(field)),
        QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(pdfinfo.readAllStandardOutput())).captured(1).trimmed();
}
