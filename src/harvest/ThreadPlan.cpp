/*
 * Sizes a run's threads from its settings, raising limits below 1 to 1 so that a plan has at least
 * one detail thread.
 */
#include "harvest/ThreadPlan.h"

#include <algorithm>

namespace torvane {

ThreadPlan PlanThreads(const ThreadPlanInput& in)
{
    ThreadPlan plan;
    plan.listWorkers = std::min(std::max(0, in.unfinishedEngines), std::max(1, in.maxSearch));
    const int details = std::max(1, in.maxThread);
    plan.runAhead = 2 * details;
    plan.grouped = !in.hostLimits && !in.pauseRule && in.plainDetailPages;
    // Twelve fetches make groups of 5, 5 and 2; ungrouped, twelve threads of 1.
    if (plan.grouped) {
        for (int left = details; left > 0; left -= kFetchesPerThread)
            plan.detailThreads.push_back(std::min(kFetchesPerThread, left));
    } else {
        plan.detailThreads.assign(size_t(details), 1);
    }
    return plan;
}

} // namespace torvane
