#pragma once
// The list walker of a harvest run: a list worker thread walks the list pages of the engine
// handed to its slot, one step (one list page, or the move to the next address pattern) at a
// time. It queues each company's detail addresses for the detail workers and walks on while its
// entries are analysed, up to the run-ahead limit; the end of the walk, of an address pattern or a
// failed page waits until every entry queued so far is analysed. Between pages it fetches the next
// list page ahead. What it finds is reported to the owner's side through RunEvents.

#include <QString>

#include <memory>

namespace torvane {

// Why an engine paused when its list stopped giving company links.
QString EmptyListPagesText();

struct RunShared;

// A list worker thread: serves the engines handed to its slot, one after another, until the run
// stops.
void ListWorkerLoop(std::shared_ptr<RunShared> run, int slot);

} // namespace torvane
