#pragma once
// The detail workers of a harvest run: threads that take the queued company entries, fetch their
// detail pages and cut the company's fields out of them, then hand the fields to the owner's side
// (RunEvents::companyAnalysed), which counts the entry as analysed. A one-per-thread worker
// fetches one entry's pages after another; a grouped worker keeps several entries' pages in
// flight at once (FetchGroup), for engines whose detail pages need no referer and no sub-pages.

#include <memory>

namespace torvane {

struct RunShared;
struct TEngine;

// A detail worker that works one entry at a time, until the run stops.
void DetailWorkerLoop(std::shared_ptr<RunShared> run);
// A detail worker that keeps up to `fetches` entries' pages in flight at once, until the run
// stops.
void DetailGroupLoop(std::shared_ptr<RunShared> run, int fetches);
// The engine's detail pages can be fetched by a grouped worker: without the raw request, and
// analysed without further fetches.
bool PlainDetailPages(const TEngine& e);

} // namespace torvane
