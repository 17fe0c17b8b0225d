#include "PrintChoices.h"

PrintChoices& sessionChoices()
{
    static PrintChoices choices;
    return choices;
}

const vornel::TestPrintWords& testPrintWords()
{
    static const vornel::TestPrintWords words{U"表", U"裏", U"白紙"};
    return words;
}

bool needsPadding(const Booklet& booklet, const PrintChoices& choices) noexcept
{
    return choices.padding == vornel::Padding::None &&
           !vornel::pageCountFits(booklet.binding, booklet.pages.size());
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

vornel::Plan planOf(const Booklet& booklet, const vornel::PrintOptions& options)
{
    vornel::NameSettings naming = booklet.naming;
    naming.binding = booklet.binding;
    const std::size_t count =
        vornel::paddedPageCount(booklet.binding, booklet.pages.size(), options.padding);
    return vornel::makePlan(booklet.source, booklet.pages, vornel::outputNames(count, naming),
                            booklet.binding, booklet.direction, options);
}

} // namespace

vornel::PrintOptions printOptions(const Booklet& booklet, const PrintChoices& choices,
                                  vornel::Sides sides)
{
    vornel::PrintOptions options;
    options.padding = choices.padding;
    if (!vornel::printedOnBothSides(booklet.binding))
        return options;
    options.duplex = duplexOf(choices.feed);
    options.sides = sides;
    options.reverseBacks = sides == vornel::Sides::Backs && choices.reverseBacks;
    return options;
}

std::vector<PrintJob> printJobs(const Booklet& booklet, const PrintChoices& choices)
{
    if (choices.feed != Feed::OneSideAtATime || !vornel::printedOnBothSides(booklet.binding))
        return {{planOf(booklet, printOptions(booklet, choices, vornel::Sides::All)), ""}};
    std::vector<PrintJob> jobs;
    jobs.push_back({planOf(booklet, printOptions(booklet, choices, vornel::Sides::Fronts)), "表"});
    jobs.push_back({planOf(booklet, printOptions(booklet, choices, vornel::Sides::Backs)), "裏"});
    return jobs;
}

vornel::PdfPageSettings pageSettings(const Booklet& booklet, const PrintChoices& choices,
                                     bool testPrint)
{
    vornel::PdfPageSettings settings;
    settings.gutter = booklet.gutter;
    settings.dpi = choices.dpi;
    if (choices.paper) {
        settings.paper = vornel::kPapers.at(*choices.paper).size;
        if (choices.fitPaper)
            settings.scale = vornel::PdfScale::Fit;
    }
    if (testPrint)
        settings.testPrint = testPrintWords();
    return settings;
}
