/*
 * Asks the user for printer, copies, duplex feed and test sheet, and turns the answers into a
 * PrintRequest. The constructor fills the controls from its own copy of the offer, and showPrinter
 * rebuilds the feed list and the note whenever the printer changes. The printer combo's rows keep
 * the order of the offer's printers, so its current index doubles as an index into that list. The
 * offer must hold at least one printer: with none the index is -1 and the checked lookup throws,
 * already during construction.
 */
#include "PrinterChoiceDialog.h"

#include "PrinterJobs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

PrinterChoiceDialog::PrinterChoiceDialog(const PrintOffer& offer, QWidget* parent)
    : QDialog(parent), offer_(offer), printer_(new QComboBox), copies_(new QSpinBox),
      feed_(new QComboBox),
      testSheet_(new QCheckBox(QStringLiteral("テスト印刷: 1枚目の表と裏だけ(&T)"))),
      note_(new QLabel)
{
    setWindowTitle(QStringLiteral("印刷"));
    printer_->setObjectName(QStringLiteral("printer"));
    copies_->setObjectName(QStringLiteral("copies"));
    feed_->setObjectName(QStringLiteral("feed"));
    testSheet_->setObjectName(QStringLiteral("testSheet"));
    note_->setObjectName(QStringLiteral("printerNote"));
    for (const vornel::Printer& printer : offer_.printers)
        printer_->addItem(printerText(printer));
    printer_->setCurrentIndex(static_cast<int>(offeredPrinter(offer_)));
    // The range comes before the value because a spin box cuts a value to the range it has at that
    // moment, and its initial maximum is 99. An offer of 0 copies starts at 1.
    copies_->setRange(1, vornel::kMaxCopies);
    copies_->setValue(std::clamp(offer_.copies, 1, vornel::kMaxCopies));
    note_->setWordWrap(true);

    auto* form = new QFormLayout;
    // The buddy makes the label's Alt shortcut, such as Alt+N for the printer, move the focus to
    // the field.
    const auto row = [form](const QString& text, QWidget* field) {
        auto* label = new QLabel(text);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    row(QStringLiteral("プリンター(&N)"), printer_);
    row(QStringLiteral("部数(&C)"), copies_);
    row(QStringLiteral("両面印刷(&D)"), feed_);
    form->addRow(QString(), testSheet_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("印刷"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // The controls were created without a parent; installing the layouts on the dialog makes it
    // their owner.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(printer_, &QComboBox::currentIndexChanged, this, &PrinterChoiceDialog::showPrinter);
    // A test print is sent as one copy whatever this box holds, so the box is greyed out
    // meanwhile; its number stays for when the test is unticked.
    connect(testSheet_, &QCheckBox::toggled, copies_, &QWidget::setDisabled);
    // The starting printer was selected before the signal was connected, so the feeds and the note
    // need this first call.
    showPrinter();
}

PrintRequest PrinterChoiceDialog::request() const
{
    PrintRequest request;
    request.printer = offer_.printers.at(static_cast<std::size_t>(printer_->currentIndex())).name;
    request.copies = copies_->value();
    // Reads back the enum value that showPrinter stored as the item's data, so the wording and
    // order of the items can change freely.
    request.feed = static_cast<Feed>(feed_->currentData().toInt());
    request.testSheet = testSheet_->isChecked();
    return request;
}

void PrinterChoiceDialog::showPrinter()
{
    const vornel::Printer& printer =
        offer_.printers.at(static_cast<std::size_t>(printer_->currentIndex()));
    // Clearing also drops the user's feed choice: after a change of printer, the first feed that
    // feedsFor lists is selected again.
    feed_->clear();
    for (Feed feed : feedsFor(printer, offer_.bothSides))
        feed_->addItem(feedText(feed), static_cast<int>(feed));
    // A single feed leaves nothing to choose, yet it stays selected and request still reads it.
    feed_->setEnabled(feed_->count() > 1);
    QStringList notes;
    if (offer_.bothSides && !printer.bothSides)
        notes << QStringLiteral("このプリンターは両面印刷ができません。表面を印刷したあと、"
                                "用紙を戻して裏面を印刷します。");
    if (!printer.defaultMedia.empty())
        notes << QStringLiteral("既定の用紙: %1").arg(mediaText(printer.defaultMedia));
    note_->setText(notes.join('\n'));
    note_->setVisible(!notes.isEmpty());
}
