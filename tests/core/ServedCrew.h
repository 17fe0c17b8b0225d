#pragma once

#include "shared/Crew.h"

#include <atomic>
#include <thread>
#include <vector>

namespace fixtures {

/// A crew of threads threads: the one that posts work and threads - 1 serving it until the
/// object goes; stop, when given, stops it.
class ServedCrew {
public:
    explicit ServedCrew(unsigned threads, const std::atomic<bool>* stop = nullptr)
        : crew_(threads, stop)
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
