#pragma once
// How many threads a harvest run starts, and of which kind: one list worker per engine walked
// at once, the detail workers, and how far a list worker walks ahead of them. Without limits
// per host the detail fetches run in groups on one thread each; a host's connection limit or
// delay, the pause rule, the raw request and pages that fetch sub-pages make each fetch wait on
// its own, so such runs keep one thread per fetch.

#include <vector>

namespace torvane {

struct ThreadPlanInput {
    int unfinishedEngines = 0; // checked rows not finished
    int maxSearch = 1;         // engines walked at once (setting)
    int maxThread = 1;         // detail fetches at once (setting)
    bool hostLimits = false;   // a connection limit or a delay per host applies
    bool pauseRule = false;
    bool plainDetailPages = true; // every checked engine's detail pages need no raw request or sub-page
};

struct ThreadPlan {
    int listWorkers = 0;       // 0: nothing to walk
    bool grouped = false;      // detail threads keep several fetches in flight each
    // One entry per detail thread: the fetches it keeps in flight (1 for a thread per fetch).
    std::vector<int> detailThreads;
    // A list worker walks on while no more than this many of its entries wait to be analysed.
    int runAhead = 0;
};

// Detail fetches one thread keeps in flight at once when no host limit applies.
inline constexpr int kFetchesPerThread = 5;

ThreadPlan PlanThreads(const ThreadPlanInput& in);

} // namespace torvane
