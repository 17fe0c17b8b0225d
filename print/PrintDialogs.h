#pragma once

// The print-preparation dialog's message boxes, file picker and print choice, replaceable for
// tests.

#include "PrintChoices.h"

#include <vornel/Print.h>

#include <QMessageBox>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QWidget;

/// Which message the dialog shows, so that a scripted stand-in knows it without reading text.
enum class PrintMessageId {
    Refused,
    Failed,
    Finished,
    UncaughtError,
    CannotPrint,    ///< no CUPS server answers, or it has no printer
    PaperNotListed, ///< the printer does not list the paper; printing may go on
    FeedBacks,      ///< the fronts are printed: put the stack back for the backs
};

/// What the print choice offers.
struct PrintOffer {
    /// CUPS's destinations, never empty.
    std::vector<vornel::Printer> printers;
    /// Whether the booklet prints on both sides of its sheets.
    bool bothSides = true;
    /// The printer chosen last in this session, offered first while CUPS still has it.
    std::string lastPrinter;
    int copies = 1;
};

/// What the user chose to print.
struct PrintRequest {
    std::string printer;
    int copies = 1;
    /// How the sheets go through the printer; OneSideAtATime for a booklet of one side.
    Feed feed = Feed::ShortEdge;
    /// Only the first sheet, both sides, as a test print, before the whole booklet.
    bool testSheet = false;
};

/// Every box, file picker and print choice of the print-preparation dialog goes through this
/// interface.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;

    /// Shows a message and returns the button the user pressed.
    virtual QMessageBox::StandardButton message(QWidget* parent, PrintMessageId context,
                                                QMessageBox::Icon icon, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons) = 0;

    /// Asks for a file to write; an empty result means the user cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& startFile,
                                 const QString& filter) = 0;

    /// Asks which printer, how many copies and how the sheets go through it; nullopt when the
    /// user cancels.
    virtual std::optional<PrintRequest> choosePrint(QWidget* parent, const PrintOffer& offer) = 0;
};

/// The boxes as Qt draws them.
class QtPrintDialogs final : public PrintDialogs {
public:
    QMessageBox::StandardButton message(QWidget* parent, PrintMessageId context,
                                        QMessageBox::Icon icon, const QString& title,
                                        const QString& text,
                                        QMessageBox::StandardButtons buttons) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& startFile,
                         const QString& filter) override;
    std::optional<PrintRequest> choosePrint(QWidget* parent, const PrintOffer& offer) override;
};
