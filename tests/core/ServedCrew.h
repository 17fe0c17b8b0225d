#pragma once

#include "shared/Crew.h"

#include <thread>
#include <vector>

namespace fixtures {

/// A crew of threads threads: the one that posts work and threads - 1 serving it until the
/// object goes.
class ServedCrew {
public:
    explicit ServedCrew(unsigned threads) : crew_(threads)
    {
        for (unsigned i = 1; i < threads; ++i)
            serving_.emplace_back([this] { crew_.serve(); });
    }
    ~ServedCrew()
    {
        crew_.close();
        serving_.clear();
    }
    ServedCrew(const ServedCrew&) = delete;
    ServedCrew& operator=(const ServedCrew&) = delete;

    vornel::detail::Crew& crew() { return crew_; }

private:
    vornel::detail::Crew crew_;
    std::vector<std::jthread> serving_;
};

} // namespace fixtures
