/*
 * Turns a booklet and the user's print choices into what the engine takes: book options, print
 * options, plans and PDF page settings. The print jobs bring these together, with one plan for all
 * sides, or one for the fronts and one for the backs when the sides are printed separately. Page
 * counts are worked out with the same book options as the plans, so a check made before printing
 * agrees with the jobs made later.
 */
#include "PrintChoices.h"

PrintChoices& sessionChoices()
{
    // One object serves the whole run: callers get a reference, so a change made through it is
    // seen by the next caller.
    static PrintChoices choices;
    return choices;
}

const vornel::TestPrintWords& testPrintWords()
{
    static const vornel::TestPrintWords words{U"表", U"裏", U"白紙"};
    return words;
}

vornel::BookOptions bookOptions(const Booklet& booklet, const PrintChoices& choices)
{
    vornel::BookOptions book;
    book.wide = choices.splitWidePages ? vornel::WidePages::Split : vornel::WidePages::Keep;
    book.pageWidths = booklet.pageWidths;
    // Signatures and creep are set for saddle binding alone; other bindings keep the engine's
    // defaults.
    if (booklet.binding != vornel::Binding::Saddle)
        return book;
    constexpr double kMillimetresPerInch = 25.4;
    book.sheetsPerSignature = choices.sheetsPerSignature;
    // Turns millimetres into pixels: a thickness of 0.1 at 254 dpi gives a creep of 1 pixel.
    book.creep = choices.sheetThickness * choices.dpi / kMillimetresPerInch;
    return book;
}

std::size_t unpaddedPageCount(const Booklet& booklet, const PrintChoices& choices)
{
    // Default print options stand in for the chosen padding, while the choice to split wide pages
    // still counts.
    return vornel::plannedPageCount(booklet.binding, booklet.pages.size(), {},
                                    bookOptions(booklet, choices));
}

bool needsPadding(const Booklet& booklet, const PrintChoices& choices)
{
    // Once a padding is chosen there is nothing to ask, and the pages are not counted.
    return choices.padding == vornel::Padding::None &&
           !vornel::pageCountFits(booklet.binding, unpaddedPageCount(booklet, choices));
}

// Makes a trial plan just to count its wide pages. The user's choices play no part, so the answer
// stays the same whether or not splitting is switched on.
std::size_t widePageCount(const Booklet& booklet)
{
    vornel::BookOptions book;
    book.pageWidths = booklet.pageWidths;
    const vornel::PrintOptions padded{vornel::Padding::End};
    const std::size_t count =
        vornel::plannedPageCount(booklet.binding, booklet.pages.size(), padded, book);
    vornel::NameSettings naming = booklet.naming;
    naming.binding = booklet.binding;
    return vornel::makePlan(booklet.source, booklet.pages, vornel::outputNames(count, naming),
                            booklet.binding, booklet.direction, padded, book)
        .widePages.size();
}

vornel::Padding proposedPadding() noexcept
{
    // A blank before the back cover keeps the back cover last, which a booklet wants most.
    return vornel::Padding::BeforeBack;
}

namespace {

vornel::Duplex duplexOf(Feed feed) noexcept
{
    // One side at a time is turned by hand as the stack comes: backs stay as they are.
    return feed == Feed::LongEdge ? vornel::Duplex::LongEdge : vornel::Duplex::ShortEdge;
}

vornel::Plan planOf(const Booklet& booklet, const vornel::PrintOptions& options,
                    const vornel::BookOptions& book)
{
    // The settings are copied so that the names follow the booklet's binding without changing the
    // booklet.
    vornel::NameSettings naming = booklet.naming;
    naming.binding = booklet.binding;
    // Counted with the same options and book as the plan below, since padding and splitting change
    // how many names it needs.
    const std::size_t count =
        vornel::plannedPageCount(booklet.binding, booklet.pages.size(), options, book);
    return vornel::makePlan(booklet.source, booklet.pages, vornel::outputNames(count, naming),
                            booklet.binding, booklet.direction, options, book);
}

} // namespace

vornel::PrintOptions printOptions(const Booklet& booklet, const PrintChoices& choices,
                                  vornel::Sides sides)
{
    vornel::PrintOptions options;
    options.padding = choices.padding;
    // One-sided bindings take just the padding; duplex, sides and reversal keep their defaults.
    if (!vornel::printedOnBothSides(booklet.binding))
        return options;
    options.duplex = duplexOf(choices.feed);
    options.sides = sides;
    // Reversal applies to a job of backs alone, so the fronts and a job of all sides keep their
    // order.
    options.reverseBacks = sides == vornel::Sides::Backs && choices.reverseBacks;
    return options;
}

std::vector<PrintJob> printJobs(const Booklet& booklet, const PrintChoices& choices)
{
    // Both jobs share these options, so fronts and backs are planned for the same sheets.
    const vornel::BookOptions book = bookOptions(booklet, choices);
    const auto job = [&](vornel::Sides sides, std::string suffix) {
        return PrintJob{planOf(booklet, printOptions(booklet, choices, sides), book),
                        std::move(suffix)};
    };
    // A one-sided binding has no backs to print separately, so it gets a single job even when that
    // feed is chosen.
    if (choices.feed != Feed::OneSideAtATime || !vornel::printedOnBothSides(booklet.binding))
        return {job(vornel::Sides::All, "")};
    return {job(vornel::Sides::Fronts, "表"), job(vornel::Sides::Backs, "裏")};
}

vornel::PdfPageSettings pageSettings(const Booklet& booklet, const PrintChoices& choices,
                                     bool testPrint)
{
    vornel::PdfPageSettings settings;
    settings.gutter = booklet.gutter;
    settings.dpi = choices.dpi;
    // Fitting counts only with a chosen paper; without one, paper and scale keep their defaults.
    if (choices.paper) {
        settings.paper = vornel::kPapers.at(*choices.paper).size;
        if (choices.fitPaper)
            settings.scale = vornel::PdfScale::Fit;
    }
    settings.uniformPages = choices.uniformPages;
    // The test print words are set only on request; otherwise that setting stays at its default.
    if (testPrint)
        settings.testPrint = testPrintWords();
    return settings;
}
