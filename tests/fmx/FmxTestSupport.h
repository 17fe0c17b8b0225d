#pragma once

#include "Dialogs.h"
#include "Main.h"
#include "ScriptedPrintDialogs.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;

/// A stand-in for the dialogs: records every box shown and answers as scripted.
class ScriptedDialogs final : public Dialogs {
public:
    struct Shown {
        MessageId context;
        QMessageBox::Icon icon;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    QMessageBox::StandardButton message(MessageId context, QMessageBox::Icon icon,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons) override;
    QString selectDirectory(QWidget* parent, const QString& caption,
                            const QString& startFolder) override;
    PrintDialogs& printDialogs() override { return print; }

    /// The contexts of the boxes shown so far, in order.
    QList<MessageId> contexts() const;

    QList<Shown> shown;
    /// Answers to questions, taken in order; without one a box answers Ok, a question No.
    QList<QMessageBox::StandardButton> answers;
    /// Folders the picker returns, taken in order; an empty one (or none left) cancels.
    QStringList folders;
    QStringList captions;
    /// Called while a box is up, to look at the window at that moment.
    std::function<void(MessageId)> whileShown;
    ScriptedPrintDialogs print;
};

/// A fresh window on the scripted dialogs, shown and active.
struct FormUnderTest {
    ScriptedDialogs dialogs;
    std::unique_ptr<TForm_Main> form;

    void open();
    template <typename T> T* control(const char* name) const
    {
        return form->findChild<T*>(QLatin1String(name));
    }
};

/// Types text into an edit as a user does, replacing what was there, without confirming it.
void typeText(QLineEdit* edit, const QString& text);
/// Types text into an edit and presses Enter.
void confirmText(QLineEdit* edit, const QString& text);
/// Steps a combo box to an item with the arrow keys.
void pickItem(QComboBox* box, int index);
/// Clicks a check box.
void clickBox(QCheckBox* box);
/// Right-clicks a widget as the desktop delivers the click, through its window; returns the
/// menu that opened, or nullptr.
QMenu* openContextMenu(QWidget* widget);
/// Activates a window of its own, then the window of widget again; returns whether both took
/// the activation.
bool visitAnotherWindow(QWidget* widget);
/// Turns the mouse wheel one notch down over a combo box: it changes without taking the focus
/// from the control that has it.
void turnWheel(QComboBox* box);

/// The colour of example page number (from 1), distinct for every page of a test.
QColor pageColour(int number);
/// Example page number: width × (height + number % 3) pixels filled with its page colour.
QImage pageImage(int number, int width = 4, int height = 5);
/// Writes example page number as a PNG file at a path of any bytes.
void writePageFile(const std::filesystem::path& file, int number, int width = 4, int height = 5);
/// Writes count PNG pages named 01.png, 02.png … of width × (height + number % 3) pixels,
/// each filled with its page colour; returns the names.
QStringList writePages(const QDir& folder, int count, int width = 4, int height = 5);
/// The file name of page number in Shift_JIS, bytes that are no UTF-8: ページ01.png …
std::string shiftJisPageName(int number);
/// How that name reads on the window: a replacement character wherever the bytes are no UTF-8.
QString shiftJisPageDisplay(int number);
/// The names of the files in a folder, sorted.
QStringList filesIn(const QDir& folder);
