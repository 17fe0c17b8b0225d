#pragma once

// The print choice as a user makes it in its own dialog, for tests that print through CUPS.

#include "PrinterChoiceDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include <functional>
#include <optional>
#include <string>

/// Answers a print choice as its dialog would once the user has picked printer (empty: the one
/// the choice starts at) and feed (nullopt: the one it starts at), set copies and ticked the
/// test sheet or not; cancels it when the printer or the feed is not offered.
inline std::function<std::optional<PrintRequest>(const PrintOffer&)>
choosing(const std::string& printer, std::optional<Feed> feed = std::nullopt, int copies = 1,
         bool testSheet = false)
{
    return [=](const PrintOffer& offer) -> std::optional<PrintRequest> {
        PrinterChoiceDialog choice(offer);
        if (!printer.empty()) {
            auto* printers = choice.findChild<QComboBox*>(QStringLiteral("printer"));
            int index = -1;
            for (std::size_t i = 0; i < offer.printers.size(); ++i)
                if (offer.printers[i].name == printer)
                    index = static_cast<int>(i);
            if (index < 0)
                return std::nullopt;
            printers->setCurrentIndex(index);
        }
        if (feed) {
            auto* feeds = choice.findChild<QComboBox*>(QStringLiteral("feed"));
            const int index = feeds->findData(static_cast<int>(*feed));
            if (index < 0)
                return std::nullopt;
            feeds->setCurrentIndex(index);
        }
        choice.findChild<QSpinBox*>(QStringLiteral("copies"))->setValue(copies);
        choice.findChild<QCheckBox*>(QStringLiteral("testSheet"))->setChecked(testSheet);
        return choice.request();
    };
}
