// Run: the booklet's usual page size, and the pages that differ from it.

#include "run/InTurn.h"
#include "vornel/Run.h"

#include <map>
#include <utility>

namespace vornel {

PageSizeSurvey surveyPageSizes(const Plan& plan)
{
    detail::PageHeaders headers(plan);
    std::vector<std::optional<std::pair<int, int>>> sizes(plan.pages.size());
    // Each size's count, and the first page that has it, which settles a tie.
    std::map<std::pair<int, int>, std::pair<std::size_t, std::size_t>> counts;
    for (std::size_t page = 0; page < plan.pages.size(); ++page) {
        const auto header = headers(page);
        if (!header)
            continue;
        sizes[page] = std::pair(header->width, header->height);
        ++counts.try_emplace(*sizes[page], 0, page).first->second.first;
    }
    PageSizeSurvey survey;
    const std::pair<int, int>* usual = nullptr;
    std::pair<std::size_t, std::size_t> best{0, 0};
    for (const auto& [size, seen] : counts)
        if (!usual || seen.first > best.first ||
            (seen.first == best.first && seen.second < best.second)) {
            usual = &size;
            best = seen;
        }
    if (!usual)
        return survey;
    survey.usualWidth = usual->first;
    survey.usualHeight = usual->second;
    for (std::size_t page = 0; page < sizes.size(); ++page)
        if (sizes[page] && *sizes[page] != *usual)
            survey.differing.push_back(page);
    return survey;
}

} // namespace vornel
