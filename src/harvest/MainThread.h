#pragma once
// The harvest run: a controller thread that hands engines to list workers and flushes the
// results, list workers that walk an engine's list pages and queue detail addresses
// (ListWalker), and detail workers that fetch and analyse the queued addresses (DetailWorkers).
//
// THarvestRun lives on its owner's thread (the main window, or the console of torvane-cli) and
// coordinates the run. Workers never touch the databases or the owner's windows: they report
// what they found as events (RunEvents), and everything that changes the run engine list, the
// result list, the status texts or the databases runs on the owner's thread while the worker
// waits (OwnerChannel). The state the threads share is RunShared. The page queue (RunQueue) is a
// locked queue that wakes a detail worker per entry; without limits per site a detail worker
// keeps several entries' pages in flight at once (FetchGroup). Pages are fetched with their
// retries by RunFetcher. Each run has fixed thread pools (one list worker per slot, the detail
// workers, the controller) that all end, and are joined, when the run stops.
//
// Saving never loses records: the records are stored first, in one transaction, and kept in
// memory until that commit succeeds; the engines' progress is stored after them and covers only
// list pages whose detail pages (and those of every earlier list page) have all been analysed,
// though the walk itself runs ahead, so a run that is killed resumes where its stored records
// end.

#include "engines/Engine.h"
#include "harvest/Match.h"
#include "harvest/RunModels.h"
#include "harvest/RunQueue.h"
#include "harvest/RunReport.h"
#include "harvest/WalkLedger.h"
#include "store/CompanyRecord.h"
#include "store/HarvestStore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace torvane {

class Database;
class EngineClaims;
struct Settings;

// One row of the run engine list.
struct RunEngine {
    TEngine engine;
    bool checked = true;
};

// What the run tells its owner, always on the owner's thread.
class HarvestOwner {
public:
    virtual ~HarvestOwner() = default;
    virtual void showStatus(const QString& text, int panel) = 0;
    // The run started (true) or stopped (false): the start and stop commands follow it.
    virtual void runStateChanged(bool running) = 0;
    virtual void debugLog(const QString& line) { Q_UNUSED(line); }
    // Saving progress over status panel 1: total < 0 removes the bar.
    virtual void saveProgress(int done, int total) { Q_UNUSED(done); Q_UNUSED(total); }
    // The long save started (true) or ended (false).
    virtual void busy(bool on) { Q_UNUSED(on); }
    // The stop sequence ran; natural is true when every engine was finished.
    virtual void runStopped(bool natural) { Q_UNUSED(natural); }
    // A save failed after its retries; the records stay in memory and the next save tries again.
    virtual void saveFailed(const QString& error) { Q_UNUSED(error); }
    // After a natural end with the after-run action switched on: the countdown and the action.
    // Called only when the final save stored everything.
    virtual void closeSys(int action, int seconds) { Q_UNUSED(action); Q_UNUSED(seconds); }
    // After a natural end with the after-run action switched on, when the final save failed:
    // the action is not offered, the records stay in memory; error is the save's reason.
    virtual void closeSysSkipped(int action, const QString& error) { Q_UNUSED(action); Q_UNUSED(error); }
};

struct RunOptions {
    bool keywordRun = false;
    QString keyword;      // the run keyword (keyword runs)
    QString lastKeyword;  // the keyword of the previous keyword run
    QString region;       // the run region name, empty when none was chosen
};

struct RunShared;
struct ListWorkerState;

// An engine that stopped on a list page that could not be fetched (refused, timed out, a 5xx
// answer after the retries, cut at the size cap). It keeps the position before that page and
// resumes there. An engine whose addresses are refused (EngineAddressRefusal) is not walked at
// all (refused, no address).
struct FailedListPage {
    int engineId = 0;
    QString engineName;
    QString address;
    QString reason;       // empty for a failed fetch: the page cut at the size cap, the refusal
    bool refused = false; // the engine was not walked
};

class THarvestRun : public QObject {
    Q_OBJECT
public:
    THarvestRun(Database& main, Database& company, Settings& settings, HarvestOwner& owner,
                QObject* parent = nullptr);
    ~THarvestRun() override;

    // Starts a run over the rows of the current engine list. Returns false (and changes nothing)
    // when no checked row is unfinished. In a keyword run with a new keyword the checked rows are
    // reset to their first page first. An engine listed more than once is walked once: it keeps
    // its first row, checked when any of its rows is.
    bool start(const QList<RunEngine>& rows, const RunOptions& options);
    // The stop sequence; does nothing when no run is active.
    void stop();
    bool isRunning() const { return m_running; }

    // The run engine list was filled again: workers stop touching its rows.
    void markListRebuilt();
    void setDebugMode(bool on);
    bool debugMode() const;

    int recordCount() const { return m_recordCount; }
    qint64 pagesFetched() const;
    // Pages whose fetch still failed after its retries (list and detail pages).
    qint64 pagesFailed() const;
    int savedCount() const { return m_savedCount; }
    // The engines of the last run that stopped on a failed list page, or were refused, in the
    // order they stopped.
    const QList<FailedListPage>& failedListPages() const { return m_failedPages; }
    // What the current (or the last) run did with each engine and what it lost; clean() is false
    // when it lost anything.
    const RunReport& report() const { return m_report; }
    QString elapsedText() const;
    // Records found but not stored yet because a save failed.
    int unsavedCount() const { return int(m_recordModel.records().size()) - m_savedUpTo; }
    // The records are stored but the engines' progress that goes with them is not (its write
    // failed after the records' commit).
    bool progressPending() const { return m_progressPending; }
    // Stores records that an earlier failed save kept, and the progress a failed save did not
    // write; true when nothing is left.
    bool saveLeftovers();
    // Threads of the run that have not ended yet (0 whenever no run is active).
    int liveThreads() const;
    // The claims through which the run takes its engines (a worker claims its engine before the
    // run starts; the run keeps, renews and frees that claim).
    EngineClaims& claims() { return *m_claims; }

    // The run engine list with the rows' status and page texts (a row changes whenever its
    // entry does), and the result list's records (reset when a run starts and at every flush).
    RunEngineModel& engineModel() { return m_engineModel; }
    RunRecordModel& recordModel() { return m_recordModel; }

private:
    // Owner-thread steps the run's threads hand over through their events (Events, RunEvents).
    class Events;
    using PagePosition = WalkPosition;
    void mainDown(const std::shared_ptr<RunShared>& run);
    void addRecords(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                    const QueueEntry& entry, const EntryOutcome& outcome, const CompanyFields& fields);
    // A list page's links are all queued (page: its number in the walk), or, with page 0, the walk
    // moved to its next address pattern.
    void pageDone(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                  const PagePosition& position, quint64 page, const QString& address);
    // count list pages in a row, from first on, gave no company link inside the engine's list.
    void listPageEmpty(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                       const QString& first, int count);
    // Counts an analysed company entry in the report, keeps a failed one for the next run, and
    // pauses the engine when its name template finds nothing on most pages.
    void countCompany(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                      const QueueEntry& entry, const EntryOutcome& outcome, const CompanyFields& fields,
                      const QList<CompanyRecord>& records);
    // Queues the company pages an earlier run kept for the engine, before its walk goes on.
    void queueKeptPages(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w);
    void engineFinished(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w);
    void releaseSlot(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w);
    void listPageFailed(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                        const QString& address);
    // A page was cut at the size cap: it counts as failed, and the status and the log say why.
    void pageCut(const std::shared_ptr<RunShared>& run, const QString& address);
    void clearLsv(const std::shared_ptr<RunShared>& run);
    // Updates the status of the searching rows (a site's pause counts down there).
    void refreshRows(const std::shared_ptr<RunShared>& run);
    void log(const std::shared_ptr<RunShared>& run, const QString& line);

    // What this run knows of one engine besides its list entry; kept by engine id.
    struct EngineRunState {
        bool started = false;       // its first list page is done
        int addressIndex = 0;       // the index of its current address pattern
        PagePosition complete;      // the position whose records have all been analysed
        bool stalled = false;       // stopped on a failed list page, or refused, in this run
        bool elsewhere = false;     // claimed by another harvest, left alone in this run
        bool keywordReset = false;  // started again from its first page for a new keyword
        PagePosition start;         // where its walk started in this run
        // Its list pages in walk order (WalkLedger numbers): the position after each, its address.
        struct Page {
            PagePosition after;
            QString address;
        };
        QHash<quint64, Page> pages;
        int named = 0, nameless = 0; // company pages analysed with and without a name
        quint64 firstNameless = 0;   // the first list page with a company page without a name
        QString namelessPage;        // its address
        bool flagged = false;        // its name template finds nothing: paused
        // What the next save stores besides its progress (taken by the save, put back when it
        // fails): failed company pages to keep, kept pages fetched now, skipped pages reported,
        // and the page it paused on (failureDirty: FailUrl and FailWhy changed).
        QList<KeptPage> keep;
        QStringList keptDone;
        QStringList skippedReported;
        bool failureDirty = false;
    };
    // The run's row of an engine (-1 for none): only the display (the engine model) has rows.
    int rowOf(int engineId) const;
    TEngine& engineOf(int engineId) { return m_rows[rowOf(engineId)].engine; }
    // The position a save stores for the engine.
    PagePosition completeOf(const TEngine& e) const;
    // What a save stores for the engine at that position.
    EngineProgress progressOf(const TEngine& e, const PagePosition& pos) const;
    QString statusText(const TEngine& e) const;
    QString pagesText(const TEngine& e) const;
    // The engine's row of the engine model shows its entry again.
    void notifyEngine(int engineId);
    int unfinishedCount() const;
    // The row of the next engine to hand out after the row after (the run list's order).
    int nextEngine(int after) const;
    void startListWorker(const std::shared_ptr<RunShared>& run, int slot, int engineId);
    // The engine is not walked in this run (refusal says why).
    void refuseEngine(const std::shared_ptr<RunShared>& run, int engineId, const QString& refusal);
    // One detail entry of a list worker's list page is analysed: the page may now be complete.
    void entryDone(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w, quint64 page);
    void naturalEnd(const std::shared_ptr<RunShared>& run);
    // Stores the records not stored yet, then the engines' progress (the rows stay). False when
    // either failed after its retries; the records are then kept for the next save.
    bool saveRun();
    // False when the final save failed (the reason is in m_saveError).
    bool stopSequence(bool natural);
    // Stops the run's threads where they are: releases every hand-off, cancels fetches.
    void haltWorkers(const std::shared_ptr<RunShared>& run);
    // Waits for the halted threads to end.
    void joinWorkers(const std::shared_ptr<RunShared>& run);
    // Renews the claims of the engines being walked; a claim another harvest took over (this
    // program stalled past the lease) stops the run, since that engine is walked elsewhere now.
    void renewClaims();
    // Frees the claims of the engines that are not being walked any more and whose progress
    // is stored.
    void releaseIdleClaims();
    enum class Claim { Taken, NotHere, Failed };
    // Claims the engine and takes its progress as stored now: the store, not the list the
    // run was started with, tells where the engine stands once this run holds it (another program
    // may have reset it, or walked it on). NotHere: another harvest holds it, or it is finished.
    Claim claimEngine(int engineId, QString* error);
    // While the database cannot be reached, engines are handed out again after growing pauses.
    void retryHandOut(const std::shared_ptr<RunShared>& run, const QString& error);

    Database& m_main;
    Database& m_company;
    Settings& m_settings;
    HarvestOwner& m_owner;
    std::shared_ptr<SeenLinks> m_seen;
    std::shared_ptr<RunShared> m_run;  // the active run, or the last one

    QList<RunEngine> m_rows;       // the engines in the order the run was given them, each once
    QHash<int, int> m_rowOfEngine; // engine id -> its row in m_rows
    RunEngineModel m_engineModel;
    RunRecordModel m_recordModel; // the records found and not flushed
    int m_savedUpTo = 0;          // records of m_recordModel before this index are stored
    QHash<int, EngineRunState> m_state; // engine id -> what this run knows of it
    int m_handOutPauseMs = 0;       // the pause before the next hand-out after a failed claim
    bool m_handOutWaiting = false;  // a failed claim's pause is running
    bool m_progressPending = false; // see progressPending()
    QList<int> m_lostClaims;        // engines whose claim this run lost: nothing more is stored for them
    std::unique_ptr<EngineClaims> m_claims;
    std::unique_ptr<Events> m_events; // what the run's threads report, handed to the steps above
    QTimer m_leaseTimer;
    QList<FailedListPage> m_failedPages;
    RunReport m_report;
    bool m_running = false;
    bool m_debug = false;
    bool m_keywordRun = false;
    bool m_listRebuilt = false;
    bool m_saving = false;
    int m_fsIndex = -1; // the row of the engine handed out last
    int m_recordCount = 0;
    int m_savedCount = 0;
    QElapsedTimer m_startTime;
    QString m_keyword;
    QString m_region;
    QString m_saveError; // the reason of the last failed save
};

// Why an engine paused when its company-name template found nothing on most company pages.
QString NameTemplateText();
// Why an engine whose walk ended is not finished: company pages failed and are kept.
QString KeptPagesText(int pages);

// The elapsed time as hours:minutes:seconds without leading zeros ("0:5:3").
QString ElapsedText(qint64 seconds);

} // namespace torvane
