// Plan: which pages share a spread, in the order the run writes them.

#include "vornel/Order.h"

namespace vornel {

bool pageCountFits(Binding binding, std::size_t pageCount) noexcept
{
    const std::size_t sheet = (binding == Binding::Saddle || binding == Binding::Side) ? 4 : 2;
    return pageCount > 0 && pageCount % sheet == 0;
}

// Pairs hold page indices from 0. The order matters: callers take two successive Saddle or Side
// pairs as one sheet's front and back.
std::vector<PagePair> spreadOrder(Binding binding, std::size_t pageCount)
{
    std::vector<PagePair> pairs;
    const std::size_t n = pageCount;
    switch (binding) {
    case Binding::Saddle:
        // Works from the outermost sheet inwards, swapping sides on every second pair: eight pages
        // give (0,7), (6,1), (2,5), (4,3).
        for (std::size_t k = 0; k < n / 2; ++k)
            pairs.push_back(k % 2 == 0 ? PagePair{k, n - 1 - k} : PagePair{n - 1 - k, k});
        break;
    case Binding::Side:
        // Each group of four is a sheet of its own: (0,3), (2,1), then (4,7), (6,5).
        for (std::size_t g = 0; g < n / 4; ++g) {
            pairs.push_back({4 * g, 4 * g + 3});
            pairs.push_back({4 * g + 2, 4 * g + 1});
        }
        break;
    case Binding::Pouch:
    case Binding::FourPanel:
        for (std::size_t k = 0; k < n / 2; ++k)
            pairs.push_back({2 * k + 1, 2 * k});
        break;
    }
    return pairs;
}

} // namespace vornel
