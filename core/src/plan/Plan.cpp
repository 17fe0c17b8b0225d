// Plan: the whole of a run as plain data, made before any pixel is touched.

#include "vornel/Plan.h"

#include "vornel/Error.h"

#include <algorithm>

namespace vornel {
namespace {

std::size_t sheetUnit(Binding binding)
{
    return printedOnBothSides(binding) ? 4 : 2;
}

/// The page at every reading position, blanks where padding puts them.
std::vector<PageSlot> readingOrder(std::size_t pageCount, std::size_t paddedCount, Padding padding)
{
    std::vector<PageSlot> slots;
    slots.reserve(paddedCount);
    const std::size_t blanks = paddedCount - pageCount;
    // Before the back cover there must be a back cover and a page before it.
    const bool beforeBack = padding == Padding::BeforeBack && pageCount > 1;
    const std::size_t blanksFrom = beforeBack ? pageCount - 1 : pageCount;
    for (std::size_t i = 0; i < blanksFrom; ++i)
        slots.emplace_back(i);
    slots.insert(slots.end(), blanks, std::nullopt);
    for (std::size_t i = blanksFrom; i < pageCount; ++i)
        slots.emplace_back(i);
    return slots;
}

void checkPrintOptions(Binding binding, const PrintOptions& print)
{
    if (!printedOnBothSides(binding) &&
        (print.duplex != Duplex::None || print.sides != Sides::All || print.reverseBacks))
        throw Error(ErrorKind::PrintOptionsInvalid, {}, Cause::OneSidedBinding);
    if (print.reverseBacks && print.sides != Sides::Backs)
        throw Error(ErrorKind::PrintOptionsInvalid, {}, Cause::BacksOnly);
}

bool written(Side side, Sides sides)
{
    return sides == Sides::All || (sides == Sides::Fronts && side == Side::Front) ||
           (sides == Sides::Backs && side == Side::Back);
}

} // namespace

bool printedOnBothSides(Binding binding) noexcept
{
    return binding == Binding::Saddle || binding == Binding::Side;
}

std::size_t paddedPageCount(Binding binding, std::size_t pageCount, Padding padding) noexcept
{
    if (padding == Padding::None)
        return pageCount;
    const std::size_t unit = sheetUnit(binding);
    return (pageCount + unit - 1) / unit * unit;
}

Plan makePlan(std::filesystem::path source, std::vector<std::string> pages,
              const std::vector<std::string>& names, Binding binding, Direction direction,
              const PrintOptions& print)
{
    checkPrintOptions(binding, print);
    const std::size_t paddedCount = paddedPageCount(binding, pages.size(), print.padding);
    const auto order = spreadOrder(binding, paddedCount);
    if (names.size() != order.size())
        throw Error(ErrorKind::PlanMismatch, {}, Cause::NameCount)
            .withNumbers(std::int64_t(names.size()), std::int64_t(order.size()));
    const auto slots = readingOrder(pages.size(), paddedCount, print.padding);
    Plan plan{std::move(source), std::move(pages), {}, {}, binding, direction};
    for (std::size_t position = 0; position < slots.size(); ++position)
        if (!slots[position])
            plan.blanks.push_back(position + 1);
    const bool bothSides = printedOnBothSides(binding);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Placement placed = place(order[k], direction);
        PlannedSpread spread{names[k], slots[placed.left], slots[placed.right],
                             k + 1,    Side::Single,       0};
        if (bothSides) {
            spread.sheet = k / 2 + 1;
            spread.side = k % 2 == 0 ? Side::Front : Side::Back;
            if (spread.side == Side::Back && print.duplex == Duplex::LongEdge)
                spread.rotation = 180;
        }
        if (written(spread.side, print.sides))
            plan.spreads.push_back(std::move(spread));
    }
    if (print.reverseBacks)
        std::reverse(plan.spreads.begin(), plan.spreads.end());
    return plan;
}

} // namespace vornel
