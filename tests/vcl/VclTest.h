#pragma once

#include "Application.h"
#include "MainForm.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(MessageContext)
Q_DECLARE_METATYPE(MessageKind)

/// Runs one test class inside the program's own application object, with a dialog stand-in.
#define VORNEL_VCL_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        ScriptedDialogs dialogs;                                                                   \
        VclApplication app(argc, argv, dialogs);                                                   \
        app.trySetQuartzStyle();                                                                   \
        TestClass test(dialogs);                                                                   \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

/// A control of the window, found by its name as the design gives it.
template <typename T> T* control(const QWidget* form, const char* name)
{
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

/// A window shown and active, so that focus moves as it does for a user.
inline std::unique_ptr<TForm1> showWindow(Dialogs& dialogs)
{
    auto form = std::make_unique<TForm1>(dialogs);
    form->show();
    QApplication::setActiveWindow(form.get());
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the window did not become active");
    return form;
}

/// The colour that a test gives page number k (from 1), distinct for every page.
inline QColor pageColour(int k)
{
    return QColor(QColor::fromHsv((k * 47) % 360, 200, 60 + (k * 29) % 180).rgb());
}

/// Writes a page image of one colour; the format follows the name's extension.
inline void writePage(const QString& file, QColor colour, QSize size = QSize(10, 8))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QString format = QFileInfo(file).suffix().toUpper();
    if (format == QStringLiteral("JPG"))
        format = QStringLiteral("JPEG");
    if (!image.save(file, format.toLatin1().constData(), 100))
        qFatal("cannot write %s", qPrintable(file));
}

/// Writes pages named by pattern (for example "%1.png" with the page number zero-padded to
/// width) in colours pageColour(1) … pageColour(count).
inline void writePages(const QString& folder, int count, const QString& pattern = "p%1.png",
                       int width = 2)
{
    for (int k = 1; k <= count; ++k)
        writePage(QDir(folder).filePath(pattern.arg(k, width, 10, QLatin1Char('0'))),
                  pageColour(k));
}

/// Types text into the edit key by key, as a user does.
inline void typeInto(QWidget* edit, const QString& text)
{
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(edit, text);
}
