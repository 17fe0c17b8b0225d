// Run: the booklet's usual page size, and the pages that differ from it.

#include "run/InTurn.h"
#include "vornel/Run.h"

#include <algorithm>
#include <map>
#include <utility>

namespace vornel {

PageSizeSurvey surveyPageSizes(const Plan& plan)
{
    detail::PageHeaders headers(plan);
    // The size of each page, or of each of its halves where the plan splits it.
    std::vector<std::vector<std::pair<int, int>>> sizes(plan.pages.size());
    // Each size's count, and the first page that has it, which settles a tie.
    std::map<std::pair<int, int>, std::pair<std::size_t, std::size_t>> counts;
    for (std::size_t page = 0; page < plan.pages.size(); ++page) {
        const auto header = headers(page);
        if (!header)
            continue;
        if (std::ranges::find(plan.split, page) == plan.split.end())
            sizes[page] = {{header->width, header->height}};
        else
            for (const Half half : {Half::Left, Half::Right})
                sizes[page].emplace_back(halfColumns(header->width, half, plan.direction).width,
                                         header->height);
        for (const auto& size : sizes[page])
            ++counts.try_emplace(size, 0, page).first->second.first;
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
        if (std::ranges::any_of(sizes[page], [&](const auto& size) { return size != *usual; }))
            survey.differing.push_back(page);
    return survey;
}

std::optional<PageSize> uniformPageSize(const Plan& plan, bool uniformPages)
{
    if (!uniformPages)
        return std::nullopt;
    const PageSizeSurvey survey = surveyPageSizes(plan);
    if (survey.differing.empty())
        return std::nullopt;
    return PageSize{survey.usualWidth, survey.usualHeight};
}

} // namespace vornel
