/*
 * Drives the window under test through key, mouse and Qt events, so the widgets' own handlers run,
 * and supplies the scripted answers and example pages that tests compare against. Dialog calls are
 * recorded and answered from lists a test fills beforehand, so no box blocks the run. The colour
 * and size of a page follow from its number and the requested dimensions, which lets a test
 * recompute what an output file should hold. The input helpers need a window that is shown and
 * active, as open() leaves it.
 */
#include "FmxTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <fstream>

QMessageBox::StandardButton ScriptedDialogs::message(MessageId context, QMessageBox::Icon icon,
                                                     const QString&, const QString& text,
                                                     QMessageBox::StandardButtons buttons)
{
    // Recorded before whileShown runs, so the callback already finds this box last in shown.
    shown.append({context, icon, text, buttons});
    if (whileShown)
        whileShown(context);
    // A box with Ok alone takes nothing from answers, so a script lists replies to questions only.
    if (buttons == QMessageBox::Ok)
        return QMessageBox::Ok;
    return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
}

QString ScriptedDialogs::selectDirectory(QWidget*, const QString& caption, const QString&)
{
    captions.append(caption);
    return folders.isEmpty() ? QString() : folders.takeFirst();
}

QList<MessageId> ScriptedDialogs::contexts() const
{
    QList<MessageId> result;
    for (const Shown& box : shown)
        result.append(box.context);
    return result;
}

void FormUnderTest::open()
{
    // The form receives a reference to dialogs, which is declared before it in FormUnderTest and
    // so is destroyed after it.
    form = std::make_unique<TForm_Main>(dialogs);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void typeText(QLineEdit* edit, const QString& text)
{
    // Delete on the full selection empties the edit, so an empty text leaves it empty instead of
    // keeping the old one.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Keys for plain characters; Japanese arrives as an input method commits it.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
}

void confirmText(QLineEdit* edit, const QString& text)
{
    typeText(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void pickItem(QComboBox* box, int index)
{
    box->setFocus();
    // One key per step, so the box passes through each item between: from 0 to 2 it takes 1 on the
    // way. The index must be one the keys can reach, or the loop does not end.
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

void clickBox(QCheckBox* box)
{
    // Eight pixels from the left edge hits the indicator; the centre of a wide check box can lie
    // beyond its label, where a click does nothing.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

QMenu* openContextMenu(QWidget* widget)
{
    // Through the window, which turns the right button into the context menu request.
    const QPoint at(8, widget->height() / 2);
    // This overload takes a QWindow, so the point is mapped from the widget to its top-level
    // window.
    QTest::mouseClick(widget->window()->windowHandle(), Qt::RightButton, {},
                      widget->mapTo(widget->window(), at));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

bool visitAnotherWindow(QWidget* widget)
{
    QWidget other;
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other))
        return false;
    widget->window()->activateWindow();
    return QTest::qWaitForWindowActive(widget->window());
}

void turnWheel(QComboBox* box)
{
    const QPoint centre = box->rect().center();
    // The angle is in eighths of a degree: 120 is one notch of 15 degrees, and the minus sign
    // turns towards the user.
    QWheelEvent wheel(centre, box->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
}

// Page 10 gets hue 370 % 360 = 10 and value 100 + 290 % 156 = 234. The value stays within 100 to
// 255, and a hue returns only after 360 pages.
QColor pageColour(int number)
{
    // Through 8-bit RGB, so that it equals the colour read back from a written file.
    return QColor::fromRgb(
        QColor::fromHsv((number * 37) % 360, 255, 100 + (number * 29) % 156).rgb());
}

QImage pageImage(int number, int width, int height)
{
    // With height 5, pages 1, 2 and 3 are 6, 7 and 5 pixels high, so neighbouring pages differ in
    // size too.
    QImage page(width, height + number % 3, QImage::Format_RGB32);
    page.fill(pageColour(number));
    return page;
}

void writePageFile(const std::filesystem::path& file, int number, int width, int height)
{
    // The PNG is encoded in memory and written through the standard library because a QString path
    // cannot carry bytes that are no UTF-8.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pageImage(number, width, height).save(&buffer, "PNG");
    std::ofstream out(file, std::ios::binary);
    out.write(png.constData(), png.size());
    // Flushing pushes buffered bytes out now, so a failed write shows here as well as a failed
    // open.
    if (!out.flush())
        qFatal("cannot write test page %s", file.c_str());
}

QStringList writePages(const QDir& folder, int count, int width, int height)
{
    QStringList names;
    for (int number = 1; number <= count; ++number) {
        // The width of 2 is a minimum: 1 gives 01.png and 100 gives 100.png, so names sort in page
        // order up to 99.
        const QString name = QStringLiteral("%1.png").arg(number, 2, 10, QLatin1Char('0'));
        if (!pageImage(number, width, height).save(folder.filePath(name)))
            qFatal("cannot write test page %s", qPrintable(folder.filePath(name)));
        names.append(name);
    }
    return names;
}

std::string shiftJisPageName(int number)
{
    // "ページ" in Shift_JIS.
    return "\x83\x79\x81\x5b\x83\x57" +
           QStringLiteral("%1.png").arg(number, 2, 10, QLatin1Char('0')).toStdString();
}

QString shiftJisPageDisplay(int number)
{
    // Each lead byte (83, 81, 83) becomes a replacement character, while the second bytes 79, 5b
    // and 57 are the ASCII letters y, [ and W.
    return QStringLiteral("\uFFFDy\uFFFD[\uFFFDW%1.png").arg(number, 2, 10, QLatin1Char('0'));
}

QStringList filesIn(const QDir& folder)
{
    // Hidden files are included, so a leftover whose name starts with a dot shows up in a
    // comparison.
    return folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
