#pragma once
// Writing what a harvest run found: its records into cominfo, then its engines' progress into
// engine. Records go first, in one transaction, so an engine's stored position never claims
// records that are not stored; every error reaches the caller.

#include "store/CompanyRecord.h"
#include "store/KeptPages.h"
#include "base/Database.h"

#include <QList>

#include <functional>

namespace torvane {

// One engine's progress as the engine table keeps it.
struct EngineProgress {
    int id = 0;
    int state = 0;        // zt
    int resultCount = 0;  // resultcount
    int donePages = 0;    // wcpage
    int pageIndex = 0;    // PageIndex
    int pageCount = 0;    // pagecount, written only when writePageCount is set
    QString lastUrl;      // lasturl: where a walk by next-page links goes on (empty otherwise)
    bool writePageCount = false;
    // The page the engine paused on and why (failurl, failwhy), written only when writeFailure is
    // set; empty clears them.
    bool writeFailure = false;
    QString failUrl;
    QString failWhy;
    // Company pages that failed in this run, kept for the next one; kept pages fetched again
    // now (their records are in the records stored before); skipped pages this run reported.
    QList<KeptPage> keep;
    QStringList keptDone;
    QStringList skippedReported;
};

struct StoreResult {
    bool ok = true;
    int written = 0;   // records inserted, or engine rows updated
    QString error;     // the database's message when ok is false
};

// Inserts the records in one write transaction: all of them or, on an error, none. The name is
// cut to 150 characters; an engine id that is not a number is stored as 0; loaddate is the time
// the batch is stored ("yyyy-MM-dd HH:mm"). progress(done) follows the inserts.
StoreResult StoreRecords(Database& company, const QList<CompanyRecord>& records,
                         const std::function<void(int done)>& progress = {});

// Writes the engines whose stored state, record count, pages, address index or list address
// (lasturl) differ, in one write transaction. A missing engine row is skipped. With a claim
// holder, so is an engine that holder has no claim on when the transaction runs (it was reset,
// or taken over, meanwhile).
StoreResult StoreProgress(Database& main, const QList<EngineProgress>& engines, const QString& claimHolder = QString());

// The source addresses of an engine's stored records: a resumed engine does not store a detail
// page again that its interrupted walk already stored.
void ForEachStoredSource(Database& company, int engineId, const std::function<void(const QString&)>& f);

} // namespace torvane
