// Plan: the whole of a run as plain data, made before any pixel is touched.

#include "vornel/Plan.h"

#include "vornel/Error.h"

namespace vornel {
namespace {

bool printedOnBothSides(Binding binding)
{
    return binding == Binding::Saddle || binding == Binding::Side;
}

} // namespace

Plan makePlan(std::filesystem::path source, std::vector<std::string> pages,
              const std::vector<std::string>& names, Binding binding, Direction direction)
{
    const auto order = spreadOrder(binding, pages.size());
    // The loop below indexes names[k] for every entry of order, so the two counts must agree
    // before any spread is built.
    if (names.size() != order.size())
        throw Error(ErrorKind::PlanMismatch, {}, Cause::NameCount)
            .withNumbers(std::int64_t(names.size()), std::int64_t(order.size()));
    Plan plan{std::move(source), std::move(pages), {}};
    plan.spreads.reserve(order.size());
    const bool bothSides = printedOnBothSides(binding);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Placement placed = place(order[k], direction);
        PlannedSpread spread{names[k], placed.left, placed.right, k + 1, Side::Single};
        if (bothSides) {
            // Two spreads in a row share a sheet: k = 0 and 1 are the front and back of sheet 1,
            // and k = 2 is the front of sheet 2. For the other bindings each spread keeps its own
            // sheet, k + 1, and Side::Single.
            spread.sheet = k / 2 + 1;
            spread.side = k % 2 == 0 ? Side::Front : Side::Back;
        }
        plan.spreads.push_back(std::move(spread));
    }
    return plan;
}

} // namespace vornel
