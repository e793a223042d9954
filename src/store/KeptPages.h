#pragma once
// Pages a harvest could not get, kept with their engine in the main store (files and team
// store alike) so that nothing a run lost is lost for good: company pages that failed (a ban, a
// time-out, a 5xx after the retries) are fetched again first when the engine next runs, and a
// list page the user chose to skip stays on record until a run has reported it. The page that
// paused an engine, and why, is kept on the engine row (failurl, failwhy) for the engine list
// and for skipping it.

#include "base/Database.h"

#include <QList>
#include <QString>

namespace torvane {

enum class KeptKind : int {
    Company = 0, // a company page to fetch again
    Skipped = 1, // a list page the user skipped; reported by the engine's next run, then dropped
};

struct KeptPage {
    int engineId = 0;
    KeptKind kind = KeptKind::Company;
    QString url;
    QString status; // why it was kept: "403", "500", "network", ...; for a skipped page its failure
};

// Makes the table and the engine row's columns where they are missing; false on an error.
bool EnsureKeptPages(Database& main, QString* error);

// The kept pages of an engine, oldest first. *ok false on an error.
QList<KeptPage> LoadKeptPages(Database& main, int engineId, bool* ok = nullptr);

// Inside the caller's write transaction: adds pages (a page kept already is kept once) and
// drops pages by kind and address.
bool AddKeptPages(Database& main, const QList<KeptPage>& pages);
bool DropKeptPages(Database& main, int engineId, KeptKind kind, const QStringList& urls);
// Inside the caller's write transaction: every kept page of the engines (a reset starts them over).
bool DropAllKeptPages(Database& main, const QList<int>& engineIds);

struct SkipOutcome {
    bool ok = false;
    QString skipped; // the list page skipped
    QString reason;  // why it had stopped the engine
    QString error;   // the message when ok is false
};

// The page that paused the engine is skipped: its walk goes on from the page after it the next
// time it runs, and the page is kept as skipped so that run reports it. Refused when the engine
// is being harvested (by this or another program) or did not pause on a failed page.
SkipOutcome SkipFailedPage(Database& main, int engineId);

} // namespace torvane
