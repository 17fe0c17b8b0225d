/*
 * Simulates a booklet from its print jobs and arranges the pages read into openings. The choices
 * become a simulated printer, which prints the sheet sides of the jobs' plans; the resulting
 * sheets are then bound and read. The openings hold reading positions, not page numbers, so they
 * depend on the page count and direction alone.
 */
#include "BookletReading.h"

namespace proof = vornel::proof;

proof::Printer printerFor(const Booklet& booklet, const PrintChoices& choices)
{
    // A binding printed on one side ignores the chosen feed altogether.
    if (!vornel::printedOnBothSides(booklet.binding))
        return {proof::Feed::OneSided, proof::Edge::Short, proof::Restack::SameOrder};
    switch (choices.feed) {
    case Feed::LongEdge:
        return {proof::Feed::Duplex, proof::Edge::Long, proof::Restack::SameOrder};
    // Leaves the switch for the short-edge duplex printer returned at the end.
    case Feed::ShortEdge:
        break;
    case Feed::OneSideAtATime:
        // The stack is turned over its short edge by hand; the printer gives it back as the
        // backs' order expects.
        return {proof::Feed::FrontsThenBacks, proof::Edge::Short,
                choices.reverseBacks ? proof::Restack::Reversed : proof::Restack::SameOrder};
    }
    return {proof::Feed::Duplex, proof::Edge::Short, proof::Restack::SameOrder};
}

BookletReading readBooklet(const std::vector<PrintJob>& jobs, const Booklet& booklet,
                           const PrintChoices& choices)
{
    std::vector<std::vector<proof::SheetSide>> files;
    for (const PrintJob& job : jobs)
        files.push_back(proof::sheetSides(job.plan));
    proof::PrintedSheets printed = proof::print(files, printerFor(booklet, choices));
    // The signatures come from the first job. The conditional yields a temporary copy, which this
    // reference keeps alive until the function returns.
    const std::vector<std::size_t>& signatures =
        jobs.empty() ? std::vector<std::size_t>{} : jobs.front().plan.signatures;
    return {
        proof::bindAndRead(printed.sheets, booklet.binding, booklet.direction, signatures).pages,
        std::move(printed.misprints)};
}

std::vector<Opening> openings(std::size_t count, vornel::Direction direction)
{
    std::vector<Opening> result;
    // Without this, an empty booklet would get an opening that points at position 0.
    if (count == 0)
        return result;
    // Bound on the right, the book opens leftwards: the earlier page of two lies on the right.
    const bool earlierOnRight = direction == vornel::Direction::Right;
    const auto lay = [earlierOnRight](std::optional<std::size_t> earlier,
                                      std::optional<std::size_t> later) {
        return earlierOnRight ? Opening{later, earlier} : Opening{earlier, later};
    };
    result.push_back(lay(std::nullopt, 0));
    std::size_t next = 1;
    // Bound on the right, 4 pages give left and right as (0, none), (2, 1), (none, 3). With 5
    // pages the loop also pairs 3 and 4, and no page is left over.
    for (; next + 1 < count; next += 2)
        result.push_back(lay(next, next + 1));
    if (next < count)
        result.push_back(lay(next, std::nullopt));
    return result;
}
