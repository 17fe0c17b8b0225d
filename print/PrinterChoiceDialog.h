#pragma once

// The print choice: which printer, how many copies, how the sheets go through it, and whether
// a test sheet comes first.

#include "PrintDialogs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

/// A small modal dialog over the print-preparation dialog that asks what printing needs; the
/// duplex choices follow the printer chosen.
class PrinterChoiceDialog : public QDialog {
    Q_OBJECT

public:
    explicit PrinterChoiceDialog(const PrintOffer& offer, QWidget* parent = nullptr);

    /// What the dialog's controls ask for now.
    PrintRequest request() const;

private:
    void showPrinter();

    PrintOffer offer_;
    QComboBox* printer_;
    QSpinBox* copies_;
    QComboBox* feed_;
    QCheckBox* testSheet_;
    QLabel* note_;
};
