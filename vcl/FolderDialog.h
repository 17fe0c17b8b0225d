#pragma once

#include <QFileDialog>

#include <memory>

/// The folder picker: Qt's own dialog, which speaks Japanese whatever the desktop, choosing one
/// existing folder, starting at start, with dates in the Japanese form.
std::unique_ptr<QFileDialog> makeFolderDialog(const QString& caption, const QString& start);
