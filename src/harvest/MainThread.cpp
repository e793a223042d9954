#include "harvest/MainThread.h"

#include "engines/Categories.h"
#include "engines/EngineList.h"
#include "base/Database.h"
#include "base/DownUrl.h"
#include "base/SiteGate.h"
#include "base/PageBudget.h"
#include "base/TextUtil.h"
#include "harvest/DetailWorkers.h"
#include "harvest/FieldRecords.h"
#include "harvest/ListWalker.h"
#include "harvest/OwnerCall.h"
#include "harvest/RunFetch.h"
#include "harvest/RunQueue.h"
#include "harvest/RunShared.h"
#include "harvest/ThreadPlan.h"
#include "harvest/UrlExpand.h"
#include "harvest/WalkLedger.h"
#include "store/EngineClaims.h"
#include "store/HarvestStore.h"
#include "store/Settings.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace torvane {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- the threads' events

// The run's threads report to the run's owner-thread steps through this adapter; the steps stay
// private to the run.
class THarvestRun::Events final : public RunEvents {
public:
    explicit Events(THarvestRun& run) : m_run(run) {}

    void handOutDue(const std::shared_ptr<RunShared>& run) override { m_run.mainDown(run); }
    void flushDue(const std::shared_ptr<RunShared>& run) override { m_run.clearLsv(run); }
    void refreshRows(const std::shared_ptr<RunShared>& run) override { m_run.refreshRows(run); }
    void pageDone(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                  const WalkPosition& position, quint64 page, const QString& address) override
    {
        m_run.pageDone(run, w, position, page, address);
    }
    void listPageEmpty(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                       const QString& first, int count) override
    {
        m_run.listPageEmpty(run, w, first, count);
    }
    void engineFinished(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w) override
    {
        m_run.engineFinished(run, w);
    }
    void listPageFailed(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                        const QString& address) override
    {
        m_run.listPageFailed(run, w, address);
    }
    void companyAnalysed(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                         const QueueEntry& entry, const EntryOutcome& outcome, const CompanyFields& fields) override
    {
        m_run.addRecords(run, w, entry, outcome, fields);
    }
    void pageCut(const std::shared_ptr<RunShared>& run, const QString& address) override { m_run.pageCut(run, address); }
    void log(const std::shared_ptr<RunShared>& run, const QString& line) override { m_run.log(run, line); }

private:
    THarvestRun& m_run;
};

// ---------------------------------------------------------------- controller

namespace {

void controllerLoop(std::shared_ptr<RunShared> run)
{
    LiveThread live(run->liveThreads);
    RunEvents* events = run->events;
    // While a site has asked for a pause, the rows show it counting down, once a second.
    bool paused = false;
    auto lastRefresh = std::chrono::steady_clock::now();
    while (!run->stopped()) {
        const bool pausedNow = AnySitePaused();
        if ((pausedNow || paused) && std::chrono::steady_clock::now() - lastRefresh >= 1s) {
            lastRefresh = std::chrono::steady_clock::now();
            paused = pausedNow;
            run->channel->post([events, run] { events->refreshRows(run); });
        }
        try {
            if (run->handoutDue.exchange(false))
                run->call([events, run] { events->handOutDue(run); });
            if (!run->stopped() && run->autoSave > 0 && run->resultRows >= run->flushAt) {
                run->hold = true;
                run->call([events, run] { events->flushDue(run); });
                run->hold = false;
                run->wakeAll();
            }
        } catch (...) {
            // Errors of a hand-out or a flush are swallowed; the next tick tries again.
            run->hold = false;
            run->handoutDue = true;
            run->wakeAll();
        }
        std::unique_lock<std::mutex> lock(run->m());
        run->controlCv.wait_for(lock, 100ms, [&] {
            return run->stopped() || run->handoutDue || (run->autoSave > 0 && run->resultRows >= run->flushAt);
        });
    }
}

} // namespace

// ---------------------------------------------------------------- the run

EngineProgress THarvestRun::progressOf(const TEngine& e, const PagePosition& pos) const
{
    EngineProgress p;
    p.id = e.ID;
    p.state = StateNumber(e.State);
    p.resultCount = e.ResultCount;
    p.donePages = pos.donePages;
    p.pageIndex = pos.pageIndex;
    p.pageCount = pos.pageCount;
    p.lastUrl = pos.nextAddress;
    p.writePageCount = m_keywordRun && pos.pageCount > 1;
    return p;
}

QString ElapsedText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg((seconds / 60) % 60).arg(seconds % 60);
}

THarvestRun::THarvestRun(Database& main, Database& company, Settings& settings, HarvestOwner& owner, QObject* parent)
    : QObject(parent), m_main(main), m_company(company), m_settings(settings), m_owner(owner),
      m_seen(std::make_shared<SeenLinks>()), m_claims(std::make_unique<EngineClaims>(main, settings.leaseSeconds.load())),
      m_events(std::make_unique<Events>(*this))
{
    setObjectName(QStringLiteral("harvestRun"));
    connect(&m_leaseTimer, &QTimer::timeout, this, &THarvestRun::renewClaims);
}

THarvestRun::~THarvestRun()
{
    // The owner may be half gone: no owner step runs from here, the threads only end.
    if (m_run) {
        haltWorkers(m_run);
        joinWorkers(m_run);
    }
}

void THarvestRun::haltWorkers(const std::shared_ptr<RunShared>& run)
{
    // Workers stop where they are: hand-offs are refused, fetches cancelled, the queue emptied.
    run->queue.stop();
    run->channel->release();
    run->wakeAll();
}

void THarvestRun::joinWorkers(const std::shared_ptr<RunShared>& run)
{
    for (std::thread& t : run->threads)
        if (t.joinable())
            t.join();
    run->threads.clear();
    // Entries a list worker queued while it was stopping hold their list workers; the slots let
    // them go.
    run->queue.clear();
    std::lock_guard<std::mutex> lock(run->m());
    for (auto& s : run->slotTable)
        s.reset();
}

qint64 THarvestRun::pagesFetched() const
{
    return m_run ? m_run->fetcher.pagesFetched() : 0;
}

qint64 THarvestRun::pagesFailed() const
{
    return m_run ? m_run->fetcher.pagesFailed() : 0;
}

int THarvestRun::liveThreads() const
{
    return m_run ? m_run->liveThreads.load() : 0;
}

QString THarvestRun::elapsedText() const
{
    // A monotonic clock: the wall clock's time zone lookup would run for every record found.
    return ElapsedText(m_startTime.isValid() ? m_startTime.elapsed() / 1000 : 0);
}

void THarvestRun::setDebugMode(bool on)
{
    m_debug = on;
    if (m_run)
        m_run->debug = on;
}

bool THarvestRun::debugMode() const
{
    return m_debug;
}

void THarvestRun::markListRebuilt()
{
    m_listRebuilt = true;
    if (m_run)
        m_run->listRebuilt = true;
}

int THarvestRun::unfinishedCount() const
{
    // An engine stopped on a failed list page waits for the next run.
    int n = 0;
    for (const RunEngine& r : m_rows) {
        const EngineRunState state = m_state.value(r.engine.ID);
        if (r.checked && r.engine.State != EngineState::Finished && !state.stalled && !state.elsewhere)
            ++n;
    }
    return n;
}

int THarvestRun::nextEngine(int after) const
{
    for (int i = after + 1; i < m_rows.size(); ++i)
        if (m_rows[i].checked && m_rows[i].engine.State != EngineState::Finished)
            return i;
    return -1;
}

void THarvestRun::renewClaims()
{
    if (!m_running)
        return;
    m_claims->setLeaseSeconds(m_settings.leaseSeconds.load());
    const QList<int> lost = m_claims->renew();
    if (lost.isEmpty())
        return;
    m_lostClaims += lost;
    QStringList names;
    for (const RunEngine& r : m_rows)
        if (lost.contains(r.engine.ID))
            names << r.engine.Name;
    m_owner.showStatus(QStringLiteral("引擎已由其他程序接手搜索，本次搜索停止：") + names.join(QStringLiteral("、")), 0);
    stop();
}

void THarvestRun::releaseIdleClaims()
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].engine.State != EngineState::Searching && m_claims->held().contains(m_rows[i].engine.ID))
            m_claims->release(m_rows[i].engine.ID);
}

THarvestRun::PagePosition THarvestRun::completeOf(const TEngine& e) const
{
    const auto it = m_state.constFind(e.ID);
    return it != m_state.cend() ? it->complete : PagePosition{e.PageIndex, e.DonePages, e.PageCount, e.LastUrl};
}

QString THarvestRun::statusText(const TEngine& e) const
{
    const EngineRunState state = m_state.value(e.ID);
    if (state.elsewhere && e.State != EngineState::Searching)
        return QStringLiteral("其他程序正在搜索");
    if (e.State != EngineState::Searching) {
        // An engine paused on a problem says which until its next run.
        if (e.State == EngineState::Paused && !e.FailWhy.isEmpty())
            return EngineStateText(e.State) + QStringLiteral("：") + e.FailWhy;
        return EngineStateText(e.State);
    }
    if (const qint64 pause = SitePauseLeftMs(e.TableUrl); pause > 0)
        return QStringLiteral("网站要求暂停%1秒").arg((pause + 999) / 1000);
    if (!state.started)
        return QStringLiteral("登录中");
    const int index = state.addressIndex;
    return index > 0 ? QStringLiteral("搜索中[%1]").arg(index) : QStringLiteral("搜索中");
}

QString THarvestRun::pagesText(const TEngine& e) const
{
    if (e.State == EngineState::Searching) {
        // The position a save stores now: the pages whose records are all analysed. The walk's
        // own position runs ahead of it while earlier pages' company pages are still fetched.
        const PagePosition pos = completeOf(e);
        return QStringLiteral("%1/%2").arg(pos.donePages).arg(pos.pageCount);
    }
    return EnginePagesText(e.DonePages, e.PageCount, m_keywordRun);
}

void THarvestRun::refreshRows(const std::shared_ptr<RunShared>& run)
{
    if (run != m_run || !m_running)
        return;
    for (const RunEngine& r : std::as_const(m_rows))
        if (r.engine.State == EngineState::Searching)
            notifyEngine(r.engine.ID);
}

void THarvestRun::notifyEngine(int engineId)
{
    const int row = rowOf(engineId);
    if (m_listRebuilt || row < 0 || row >= m_rows.size())
        return;
    const TEngine& e = m_rows[row].engine;
    m_engineModel.update(row, e, statusText(e), pagesText(e));
}

int THarvestRun::rowOf(int engineId) const
{
    return m_rowOfEngine.value(engineId, -1);
}

bool THarvestRun::saveLeftovers()
{
    const bool nothingLeft = unsavedCount() <= 0 && !m_progressPending;
    if (nothingLeft || m_running)
        return nothingLeft;
    const bool saved = saveRun();
    // The last run's report follows what is stored now.
    m_report.savedRecords = m_savedCount;
    m_report.saveFailed = unsavedCount() > 0 || m_progressPending;
    return saved;
}

bool THarvestRun::start(const QList<RunEngine>& rows, const RunOptions& options)
{
    if (m_running)
        return false;
    // Records that an earlier save could not store go first; a run never drops them.
    if (!saveLeftovers())
        return false;
    m_run.reset(); // a stopped run's threads have all ended
    // Two list workers on one engine would walk its pages twice and race for its position: an
    // engine listed again only adds its check mark to its first row.
    m_rows.clear();
    m_rowOfEngine.clear();
    for (const RunEngine& r : rows) {
        if (const int row = rowOf(r.engine.ID); row >= 0) {
            m_rows[row].checked = m_rows[row].checked || r.checked;
            continue;
        }
        m_rowOfEngine.insert(r.engine.ID, int(m_rows.size()));
        m_rows.append(r);
    }
    // What an earlier run learnt of an engine (stopped on a failed page, held elsewhere) does not
    // keep it out of this one.
    m_state.clear();
    for (const RunEngine& r : std::as_const(m_rows))
        m_state.insert(r.engine.ID, EngineRunState{});
    m_listRebuilt = false;
    QList<TEngine> engines;
    for (const RunEngine& r : m_rows)
        engines << r.engine;
    m_engineModel.reset(engines);
    m_keywordRun = options.keywordRun;
    if (options.keywordRun && options.keyword != options.lastKeyword) {
        // A new keyword starts every checked engine from its first page again.
        for (int i = 0; i < m_rows.size(); ++i) {
            if (!m_rows[i].checked)
                continue;
            TEngine& e = m_rows[i].engine;
            e.State = EngineState::Waiting;
            e.PageCount = 1;
            e.DonePages = 0;
            m_state[e.ID].keywordReset = true;
            notifyEngine(e.ID);
        }
    }
    ThreadPlanInput planInput;
    planInput.unfinishedEngines = unfinishedCount();
    planInput.maxSearch = m_settings.maxSearch.load();
    planInput.maxThread = m_settings.maxThread.load();
    planInput.pauseRule = m_settings.qyslxz;
    for (const RunEngine& r : std::as_const(m_rows))
        planInput.plainDetailPages = planInput.plainDetailPages && (!r.checked || PlainDetailPages(r.engine));
    const SitePolicy sitePolicy{qMax(0, m_settings.siteConnections.load()), qMax(0, m_settings.siteDelayMs.load())};
    planInput.hostLimits = sitePolicy.maxConnections != 0 || sitePolicy.delayMs != 0;
    const ThreadPlan plan = PlanThreads(planInput);
    const int n = plan.listWorkers;
    if (n == 0)
        return false;

    m_recordModel.clear();
    m_savedUpTo = 0;
    m_seen->clear();
    m_running = true;
    m_owner.runStateChanged(true);
    m_startTime.start();
    m_recordCount = 0;
    m_savedCount = 0;
    m_fsIndex = -1;
    // A category run fills the keyword placeholders with the keyword of the last keyword run.
    if (options.keywordRun)
        m_keyword = options.keyword;
    m_region = options.keywordRun ? options.region : QString();
    m_handOutPauseMs = 0;
    m_handOutWaiting = false;
    m_lostClaims.clear();
    m_claims->setLeaseSeconds(m_settings.leaseSeconds.load());
    m_leaseTimer.start(qMax(1, m_settings.leaseSeconds.load()) * 1000 / 3);
    m_failedPages.clear();
    m_report = RunReport();
    for (const RunEngine& r : std::as_const(m_rows)) {
        const TEngine& e = r.engine;
        EngineRunState& state = m_state[e.ID];
        state.addressIndex = e.PageIndex;
        state.complete = {e.PageIndex, e.DonePages, e.PageCount, e.LastUrl};
        if (r.checked && e.State != EngineState::Finished)
            m_report.engine(e.ID, e.Name);
    }

    const FetchConfig fetchConfig = CurrentFetchConfig();
    auto run = std::make_shared<RunShared>();
    run->events = m_events.get();
    run->channel = OwnerChannel::create(this);
    run->seen = m_seen;
    run->slotTable.resize(size_t(n));
    run->slotCv = std::make_unique<std::condition_variable[]>(size_t(n));
    run->keywordRun = options.keywordRun;
    run->debug = m_debug;
    run->autoSave = m_settings.autoSave;
    run->flushAt = run->autoSave;
    run->pauseRule = m_settings.qyslxz;
    run->pauseEvery = qMax(1, m_settings.searchSLXZ.load());
    run->pauseSeconds = qMax(0, m_settings.searchTopSecond.load());
    run->fetcher.setRetries(m_settings.fetchRetries.load(), fetchConfig.retryPauseMs);
    run->runAhead = plan.runAhead;
    SetSitePolicy(sitePolicy);
    m_run = run;

    run->threads.reserve(plan.detailThreads.size() + size_t(n) + 1);
    for (const int fetches : plan.detailThreads) {
        if (plan.grouped)
            run->threads.emplace_back(DetailGroupLoop, run, fetches);
        else
            run->threads.emplace_back(DetailWorkerLoop, run);
    }
    for (int slot = 0; slot < n; ++slot)
        run->threads.emplace_back(ListWorkerLoop, run, slot);
    run->threads.emplace_back(controllerLoop, run);
    return true;
}

void THarvestRun::mainDown(const std::shared_ptr<RunShared>& run)
{
    if (run != m_run || !m_running)
        return;
    if (unfinishedCount() == 0) {
        naturalEnd(run);
        return;
    }
    if (m_handOutWaiting)
        return; // the database could not be reached: the pause's end hands out again
    for (size_t slot = 0; slot < run->slotTable.size(); ++slot) {
        {
            std::lock_guard<std::mutex> lock(run->m());
            if (run->slotTable[slot])
                continue;
        }
        int row = nextEngine(m_fsIndex);
        // An engine another harvest holds is left to it; the next one is tried. A claim that
        // fails for the database says nothing about other harvests: the engine is tried again.
        QString error;
        Claim claimed = Claim::NotHere;
        while (row >= 0 && (claimed = claimEngine(m_rows[row].engine.ID, &error)) == Claim::NotHere) {
            const TEngine& e = m_rows[row].engine;
            m_state[e.ID].elsewhere = e.State != EngineState::Finished;
            if (m_state[e.ID].elsewhere)
                m_report.engine(e.ID, e.Name).end = EngineEnd::Elsewhere;
            m_fsIndex = row;
            notifyEngine(e.ID);
            row = nextEngine(m_fsIndex);
        }
        if (row >= 0 && claimed == Claim::Failed) {
            retryHandOut(run, error);
            return;
        }
        if (m_handOutPauseMs > 0) {
            m_handOutPauseMs = 0;
            m_owner.showStatus(QString(), 0);
        }
        if (row < 0) {
            // Every engine left is another harvest's: nothing is walking here any more.
            if (unfinishedCount() == 0)
                naturalEnd(run);
            break; // engines are handed out once each; the slot stays free
        }
        m_fsIndex = row;
        startListWorker(run, int(slot), m_rows[row].engine.ID);
    }
}

THarvestRun::Claim THarvestRun::claimEngine(int engineId, QString* error)
{
    TEngine& e = engineOf(engineId);
    if (!m_claims->claim(e.ID, error))
        return error->isEmpty() ? Claim::NotHere : Claim::Failed;
    bool ok = false;
    const QList<QVariantList> stored = m_main.select(
        QStringLiteral("select zt, resultcount, wcpage, PageIndex, pagecount, failurl, failwhy from engine where id=?"), {e.ID}, &ok);
    if (!ok) {
        // The claim stays; the next try renews it.
        *error = m_main.lastError();
        return Claim::Failed;
    }
    if (!stored.isEmpty()) {
        const QVariantList& r = stored.first();
        e.ResultCount = r.value(1).toInt();
        // An engine this run started again for a new keyword keeps its first page.
        if (!m_state.value(e.ID).keywordReset) {
            e.State = static_cast<EngineState>(r.value(0).toInt());
            e.DonePages = r.value(2).toInt();
            e.PageIndex = r.value(3).toInt();
            e.PageCount = r.value(4).toInt();
        }
        e.FailUrl = r.value(5).toString();
        e.FailWhy = r.value(6).toString();
    }
    if (e.State == EngineState::Finished) {
        m_claims->release(e.ID); // another harvest finished it meanwhile
        return Claim::NotHere;
    }
    return Claim::Taken;
}

void THarvestRun::retryHandOut(const std::shared_ptr<RunShared>& run, const QString& error)
{
    // The pauses grow like those of a save that is tried again: 1 s, doubled up to a minute.
    m_handOutPauseMs = m_handOutPauseMs <= 0 ? 1000 : qMin(m_handOutPauseMs * 2, 60000);
    m_handOutWaiting = true;
    m_owner.showStatus(QStringLiteral("无法连接数据库，正在重试（%1秒后）：%2").arg(m_handOutPauseMs / 1000).arg(error), 0);
    QTimer::singleShot(m_handOutPauseMs, this, [this, run] {
        m_handOutWaiting = false;
        if (run != m_run || !m_running)
            return;
        std::lock_guard<std::mutex> lock(run->m());
        run->handoutDue = true;
        run->controlCv.notify_all();
    });
}

void THarvestRun::startListWorker(const std::shared_ptr<RunShared>& run, int slot, int engineId)
{
    TEngine& e = engineOf(engineId);
    if (const QString refusal = EngineAddressRefusal(e); !refusal.isEmpty()) {
        refuseEngine(run, engineId, refusal);
        return;
    }
    ExpandContext context;
    context.keyword = m_keyword;
    context.region = m_region;
    context.keywordRun = m_keywordRun;
    if (m_keywordRun && !m_region.isEmpty())
        context.regionCode = RegionCode(m_main, m_region, e.ID);

    auto w = std::make_shared<ListWorkerState>();
    w->slot = slot;
    w->engineId = e.ID;
    w->tableTemplate = e.TableTemplate;
    w->pagecs = e.PageParams;
    w->cookie = e.Cookie;
    w->referer = e.Referer;
    w->pageNoReferer = e.PageNoReferer;
    w->encoding = e.Encoding;
    w->pager = std::make_unique<ListPager>(e.TableUrl, e.PageIndex, e.DonePages, e.PageCount, context);
    w->nextTemplate = e.NextUrl;
    if (!e.NextUrl.isEmpty())
        w->pager->followNextLinks(e.LastUrl);
    w->templates = std::make_shared<const EngineTemplates>(e);
    // An engine that was stopped or interrupted may have stored detail pages beyond its saved
    // position (the page it was on); those are not fetched and stored again.
    const bool resumed = e.State == EngineState::Searching || e.State == EngineState::Paused;
    int storedRecords = 0;
    if (resumed)
        ForEachStoredSource(m_company, e.ID, [&w, &storedRecords](const QString& source) {
            w->storedSources.testAndAdd(source);
            ++storedRecords;
        });
    w->resumed = resumed && w->storedSources.size() > 0;
    // Records stored after the last progress write (a write that failed after their commit)
    // are skipped below and never counted again: the count follows the stored records.
    if (resumed && storedRecords > e.ResultCount)
        e.ResultCount = storedRecords;

    e.State = EngineState::Searching;
    if (!resumed) {
        // Marks the walk as begun before any of its records can be stored: a run killed after
        // storing records resumes this engine (and skips those records) instead of starting
        // it afresh. Nothing beyond the engine's current position is claimed.
        StoreProgress(m_main, {progressOf(e, {e.PageIndex, e.DonePages, e.PageCount, e.LastUrl})}, m_claims->holder());
    }
    EngineRunState& state = m_state[e.ID];
    state.started = false;
    state.addressIndex = w->pager->addressIndex();
    state.complete = {w->pager->addressIndex(), w->pager->currentPage(), w->pager->totalPages(),
                      w->pager->nextAddress()};
    state.start = state.complete;
    w->ledger = WalkLedger(state.complete);
    w->lastPosition = state.complete;
    m_report.engine(e.ID, e.Name).end = EngineEnd::Running;
    queueKeptPages(run, w);
    notifyEngine(e.ID);
    {
        std::lock_guard<std::mutex> lock(run->m());
        run->slotTable[size_t(slot)] = w;
        run->slotCv[size_t(slot)].notify_all();
    }
}

void THarvestRun::refuseEngine(const std::shared_ptr<RunShared>& run, int engineId, const QString& refusal)
{
    // Its list pages would be local files or other protocols: the engine is not walked, keeps its
    // position and counts as stopped, not finished. The slot goes to the next engine.
    const TEngine& e = engineOf(engineId);
    m_state[e.ID].stalled = true;
    m_failedPages.append({e.ID, e.Name, QString(), refusal, true});
    EngineReport& report = m_report.engine(e.ID, e.Name);
    report.end = EngineEnd::Refused;
    report.problem = refusal;
    m_claims->release(e.ID);
    m_owner.showStatus(QStringLiteral("引擎“%1”未搜索：%2").arg(e.Name, refusal), 0);
    log(run, QStringLiteral("引擎“%1”未搜索：%2").arg(e.Name, refusal));
    notifyEngine(e.ID);
    std::lock_guard<std::mutex> lock(run->m());
    run->handoutDue = true;
    run->controlCv.notify_all();
}

void THarvestRun::pageCut(const std::shared_ptr<RunShared>& run, const QString& address)
{
    if (run != m_run || !m_running)
        return;
    const QString line = CappedPageText(CurrentFetchConfig().maxBodyBytes) + QStringLiteral("：") + address;
    m_owner.showStatus(line, 0);
    log(run, line);
}

void THarvestRun::pageDone(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                           const PagePosition& position, quint64 page, const QString& address)
{
    if (run != m_run)
        return;
    EngineRunState& state = m_state[w->engineId];
    const bool started = page != 0;
    if (started) {
        state.pages.insert(page, {position, address});
        TEngine& e = engineOf(w->engineId);
        ++m_report.engine(e.ID, e.Name).listPages;
        // The walk got past the page it paused on last time.
        if (!e.FailUrl.isEmpty() || !e.FailWhy.isEmpty()) {
            e.FailUrl.clear();
            e.FailWhy.clear();
            state.failureDirty = true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(run->m());
        if (!started)
            w->ledger.settle(position); // a new address pattern: every earlier entry is analysed
        else
            w->ledger.pageQueued(page, position);
        state.complete = w->ledger.complete();
    }
    if (run->listRebuilt)
        return;
    TEngine& e = engineOf(w->engineId);
    e.PageCount = position.pageCount;
    e.DonePages = position.donePages;
    e.PageIndex = position.pageIndex;
    e.LastUrl = position.nextAddress;
    state.addressIndex = e.PageIndex;
    if (started && position.donePages > 0)
        state.started = true;
    notifyEngine(w->engineId);
}

void THarvestRun::entryDone(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                            quint64 page)
{
    bool moved = false;
    {
        // The position is taken before the worker can see the count fall and move on.
        std::lock_guard<std::mutex> lock(run->m());
        moved = w->ledger.entryAnalysed(page) && run == m_run;
        if (moved)
            m_state[w->engineId].complete = w->ledger.complete();
    }
    // The row shows the position a save would store, which may have moved on just now.
    if (moved && !run->listRebuilt)
        notifyEngine(w->engineId);
    run->wakeSlot(w->slot);
}

// The worker's list slot is free for the next engine; the controller hands it out.
void THarvestRun::releaseSlot(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w)
{
    std::lock_guard<std::mutex> lock(run->m());
    if (run->slotTable[size_t(w->slot)] == w)
        run->slotTable[size_t(w->slot)] = nullptr;
    run->handoutDue = true;
    run->controlCv.notify_all();
}

void THarvestRun::engineFinished(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w)
{
    if (run != m_run)
        return;
    {
        std::lock_guard<std::mutex> lock(run->m());
        w->ledger.settle({w->pager->addressIndex(), w->pager->currentPage(), w->pager->totalPages(),
                          w->pager->nextAddress()});
        m_state[w->engineId].complete = w->ledger.complete();
    }
    if (m_state[w->engineId].flagged) {
        // The walk ended before it saw the flag: the engine pauses all the same.
        listPageFailed(run, w, QString());
        return;
    }
    TEngine& e = engineOf(w->engineId);
    EngineReport& report = m_report.engine(e.ID, e.Name);
    // Company pages that failed are kept for the next run: an engine that has some is not
    // finished, or the next run would skip it and never fetch them.
    e.State = report.keptPages > 0 ? EngineState::Paused : EngineState::Finished;
    e.FailUrl.clear();
    e.FailWhy = report.keptPages > 0 ? KeptPagesText(report.keptPages) : QString();
    m_state[e.ID].failureDirty = true;
    m_state[e.ID].stalled = report.keptPages > 0; // waits for the next run
    report.end = report.keptPages > 0 ? EngineEnd::Paused : EngineEnd::Finished;
    report.problem = e.FailWhy;
    if (!run->listRebuilt)
        notifyEngine(w->engineId);
    releaseSlot(run, w);
}

void THarvestRun::listPageEmpty(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                                const QString& first, int count)
{
    if (run != m_run)
        return;
    const TEngine& e = engineOf(w->engineId);
    m_report.engine(e.ID, e.Name).emptyListPages += count;
    log(run, EmptyListPagesText() + QStringLiteral("：") + first);
}

void THarvestRun::listPageFailed(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                                 const QString& address)
{
    if (run != m_run)
        return;
    TEngine& e = engineOf(w->engineId);
    EngineRunState& state = m_state[w->engineId];
    // Nothing of the failed page was queued: the position whose records are all analysed is the
    // page before it. An engine paused for its list's empty pages or its company pages without a
    // name pauses before the first such page, which may lie before that.
    PagePosition complete = state.complete;
    {
        std::lock_guard<std::mutex> lock(run->m());
        if (w->pauseAt && (w->pauseAt->pageIndex < complete.pageIndex
                           || (w->pauseAt->pageIndex == complete.pageIndex && w->pauseAt->donePages < complete.donePages)))
            complete = *w->pauseAt;
        state.complete = complete;
    }
    QString page = address;
    QString reason = w->pageFailReason;
    if (state.flagged) {
        // Before the first list page whose company pages gave no name: the position after the
        // last page before it (pages are numbered in walk order), or where the walk started.
        complete = state.start;
        quint64 before = 0;
        for (auto it = state.pages.begin(); it != state.pages.end(); ++it) {
            if (it.key() < state.firstNameless && it.key() > before) {
                before = it.key();
                complete = it.value().after;
            }
        }
        state.complete = complete;
        page = state.pages.value(state.firstNameless).address;
        reason = NameTemplateText();
    }
    EngineReport& report = m_report.engine(e.ID, e.Name);
    report.end = EngineEnd::Paused;
    report.problemAddress = page;
    report.problem = reason.isEmpty() ? QStringLiteral("列表页面下载失败（%1）").arg(w->pageFailStatus) : reason;
    if (!w->pageFailStatus.isEmpty())
        ++report.failedByStatus[w->pageFailStatus];
    e.FailUrl = page;
    e.FailWhy = report.problem;
    state.failureDirty = true;
    e.State = EngineState::Paused;
    e.PageIndex = complete.pageIndex;
    e.DonePages = complete.donePages;
    e.PageCount = complete.pageCount;
    e.LastUrl = complete.nextAddress;
    state.addressIndex = e.PageIndex;
    state.stalled = true;
    m_failedPages.append({e.ID, e.Name, page, reason});
    log(run, (reason.isEmpty() ? QStringLiteral("列表页面下载失败：") : reason + QStringLiteral("：")) + page);
    if (!run->listRebuilt)
        notifyEngine(w->engineId);
    releaseSlot(run, w);
}

void THarvestRun::addRecords(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                             const QueueEntry& entry, const EntryOutcome& outcome, const CompanyFields& fields)
{
    if (run != m_run)
        return;
    const quint64 page = entry.page;
    const QString& address = entry.address;
    // Whatever happens below, the entry counts as analysed.
    struct Done {
        THarvestRun* self;
        const std::shared_ptr<RunShared>& run;
        const std::shared_ptr<ListWorkerState>& w;
        quint64 page;
        ~Done() { self->entryDone(run, w, page); }
    } done{this, run, w, page};

    const int row = rowOf(w->engineId);
    const int records = fields.recordCount();
    const QList<CompanyRecord> found = row >= 0 ? RecordsFromFields(fields, address, w->engineId) : QList<CompanyRecord>();
    if (row >= 0)
        countCompany(run, w, entry, outcome, fields, found);
    if (!run->listRebuilt && row >= 0 && row < m_rows.size()) {
        m_rows[row].engine.ResultCount += records;
        notifyEngine(w->engineId);
        if (run->debug) {
            if (fields[FieldName].isEmpty())
                log(run, QStringLiteral("公司名未获取到:") + address);
            if (records == 0)
                log(run, QStringLiteral("出错页面:") + address);
        }
    }
    if (records == 0 || run->stopped() || row < 0 || row >= m_rows.size())
        return;
    for (const CompanyRecord& r : found) {
        ++m_recordCount;
        run->recordCount = m_recordCount;
        m_owner.showStatus(QStringLiteral("已搜索：%1").arg(m_recordCount), 2);
        m_owner.showStatus(QStringLiteral("搜索用时：") + elapsedText(), 3);
        m_recordModel.append(r);
    }
    run->resultRows = unsavedCount();
    if (run->autoSave > 0 && run->resultRows >= run->flushAt) {
        std::lock_guard<std::mutex> lock(run->m());
        run->controlCv.notify_all();
    }
}

QString KeptPagesText(int pages)
{
    return QStringLiteral("%1 个企业页面下载失败，下次搜索时重新下载").arg(pages);
}

QString NameTemplateText()
{
    return QStringLiteral("企业名称模板没有匹配，模板可能已失效");
}

void THarvestRun::countCompany(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                               const QueueEntry& entry, const EntryOutcome& outcome, const CompanyFields& fields,
                               const QList<CompanyRecord>& records)
{
    TEngine& e = engineOf(w->engineId);
    EngineRunState& state = m_state[e.ID];
    EngineReport& report = m_report.engine(e.ID, e.Name);
    ++report.companyPages;
    if (entry.kept)
        ++report.retriedPages;
    if (outcome.failed) {
        // Never lost: the page is kept with its engine and fetched again when it next runs.
        ++report.failedByStatus[outcome.status];
        ++report.keptPages;
        state.keep.append({e.ID, KeptKind::Company, entry.address, outcome.status});
        return;
    }
    if (entry.kept)
        state.keptDone << entry.address;
    report.records += int(records.size());
    for (const CompanyRecord& r : records) {
        const QString* values[kReportFieldCount] = {&r.name, &r.tel, &r.mobile, &r.email, &r.address, &r.lxr};
        for (int i = 0; i < kReportFieldCount; ++i)
            if (!values[i]->trimmed().isEmpty())
                ++report.fieldCounts[i];
    }
    if (fields[FieldName].isEmpty()) {
        ++report.pagesWithoutName;
        ++state.nameless;
        if (!entry.kept && (state.firstNameless == 0 || entry.page < state.firstNameless))
            state.firstNameless = entry.page;
    } else {
        ++state.named;
    }
    // The name template finds nothing on most company pages: the site changed its layout. The
    // engine pauses before the first list page whose companies gave no name, so the next run,
    // with the template (or the site) mended, collects them.
    const int analysed = state.named + state.nameless;
    if (state.flagged || analysed < 5 || state.nameless * 2 <= analysed || state.firstNameless == 0)
        return;
    state.flagged = true;
    report.nameTemplateFlagged = true;
    // The walk stops at its next step; listPageFailed pauses the engine.
    w->abandon = true;
    log(run, NameTemplateText() + QStringLiteral("：") + e.Name);
    run->wakeSlot(w->slot);
}

void THarvestRun::queueKeptPages(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w)
{
    TEngine& e = engineOf(w->engineId);
    EngineRunState& state = m_state[e.ID];
    EngineReport& report = m_report.engine(e.ID, e.Name);
    bool ok = false;
    const QList<KeptPage> kept = LoadKeptPages(m_main, e.ID, &ok);
    QStringList companies;
    for (const KeptPage& k : kept) {
        if (k.kind == KeptKind::Skipped) {
            // Reported once, by this run.
            report.skippedPages << k.url;
            state.skippedReported << k.url;
        } else if (w->storedSources.contains(SplitStrPart(k.url, QStringLiteral("^"), 0))) {
            state.keptDone << k.url; // stored meanwhile
        } else if (run->seen->testAndAdd(k.url)) {
            companies << k.url;
        }
    }
    if (companies.isEmpty())
        return;
    // The kept pages go first, as a list page of their own before the walk's next one: the
    // engine's stored position moves on only once they are analysed.
    quint64 page = 0;
    {
        std::lock_guard<std::mutex> lock(run->m());
        page = w->ledger.beginPage();
    }
    for (const QString& url : companies)
        run->queue.push({w, url, page, true}, [&w] { w->ledger.entryQueued(); }); // under the queue's lock
    std::lock_guard<std::mutex> lock(run->m());
    w->ledger.pageQueued(page, state.complete);
}

void THarvestRun::clearLsv(const std::shared_ptr<RunShared>& run)
{
    if (run != m_run || !m_running)
        return;
    m_owner.showStatus(QStringLiteral("正在暂存数据"), 0);
    if (!saveRun()) {
        // The rows stay in memory and in the list; the next flush tries again after more rows.
        run->flushAt = unsavedCount() + qMax(1, run->autoSave);
        return;
    }
    m_recordModel.clear();
    m_savedUpTo = 0;
    run->resultRows = 0;
    run->flushAt = run->autoSave;
}

void THarvestRun::naturalEnd(const std::shared_ptr<RunShared>& run)
{
    if (run != m_run || !m_running)
        return;
    const bool saved = stopSequence(true);
    if (!m_settings.autoGJTX)
        return;
    // Shutting the computer down with records only in memory would lose them: the countdown
    // starts only when the final save stored everything.
    if (saved)
        m_owner.closeSys(m_settings.autoGJIndex, 20);
    else
        m_owner.closeSysSkipped(m_settings.autoGJIndex, m_saveError);
}

void THarvestRun::log(const std::shared_ptr<RunShared>& run, const QString& line)
{
    if (run == m_run && run->debug)
        m_owner.debugLog(line);
}

void THarvestRun::stop()
{
    stopSequence(false);
}

bool THarvestRun::stopSequence(bool natural)
{
    if (!m_running)
        return true;
    m_owner.showStatus(QStringLiteral("正在结束搜索"), 0);
    m_running = false;
    m_owner.runStateChanged(false);
    const std::shared_ptr<RunShared> run = m_run;
    if (run)
        haltWorkers(run);
    // The links seen stay known for the whole run, flushes included, so a link repeated on a
    // later list page is never stored twice; the set is emptied when the run ends.
    m_seen->clear();
    for (RunEngine& r : m_rows) {
        TEngine& e = r.engine;
        if (e.State == EngineState::Searching) {
            // A searching engine resumes at the first page whose records are not all analysed.
            e.State = EngineState::Paused;
            if (const auto it = m_state.find(e.ID); it != m_state.end()) {
                e.PageIndex = it->complete.pageIndex;
                e.DonePages = it->complete.donePages;
                e.PageCount = it->complete.pageCount;
                e.LastUrl = it->complete.nextAddress;
                it->addressIndex = e.PageIndex;
            }
            notifyEngine(e.ID);
        }
    }
    const bool saved = saveRun();
    // How each engine ended: one still walked when the run stopped was stopped by the user.
    for (EngineReport& r : m_report.engines)
        if (r.end == EngineEnd::Running)
            r.end = EngineEnd::Stopped;
    m_report.savedRecords = m_savedCount;
    m_report.pagesFetched = pagesFetched();
    m_report.pagesFailed = pagesFailed();
    m_report.seconds = m_startTime.isValid() ? m_startTime.elapsed() / 1000.0 : 0;
    m_report.saveFailed = unsavedCount() > 0 || m_progressPending;
    m_leaseTimer.stop();
    // Claims whose engines' progress could not be stored run out on their own.
    if (saved)
        m_claims->releaseAll();
    if (run)
        joinWorkers(run);
    m_owner.runStopped(natural);
    return saved;
}

bool THarvestRun::saveRun()
{
    if (m_saving)
        return false;
    m_saving = true;
    m_owner.busy(true);
    bool failed = false;
    struct Cleanup {
        THarvestRun* self;
        bool& failed;
        ~Cleanup()
        {
            self->m_owner.saveProgress(0, -1);
            if (!failed)
                self->m_owner.showStatus(QString(), 0);
            self->m_saving = false;
            self->m_owner.busy(false);
        }
    } cleanup{this, failed};

    // A save waits for another program's write lock up to the busy time-out, and is tried
    // again before it gives up.
    const auto withRetries = [](const std::function<StoreResult()>& store) {
        StoreResult r;
        for (int attempt = 0; attempt < 3; ++attempt) {
            r = store();
            if (r.ok)
                break;
        }
        return r;
    };
    const auto report = [&](const QString& error) {
        failed = true;
        m_saveError = error;
        m_owner.showStatus(QStringLiteral("保存失败，数据仍在内存中：") + error, 0);
        m_owner.saveFailed(error);
        return false;
    };

    // Only the engines this run holds are written: another harvest's engine keeps the position
    // that harvest stored, also when this run's claim ran out while the database was away. An
    // engine whose claim this run lost (it was reset or cleared, or another harvest took it
    // over after the lease ran out) gets neither progress nor records from this run: whoever
    // walks it next starts at its stored position, before every record not stored yet.
    bool claimsRead = false;
    const QList<int> held = m_claims->heldInStore(&claimsRead);
    if (!claimsRead)
        return report(m_main.lastError());
    for (int id : m_claims->held())
        if (!held.contains(id) && !m_lostClaims.contains(id))
            m_lostClaims << id;
    QSet<QString> lost;
    for (int id : std::as_const(m_lostClaims))
        lost.insert(QString::number(id));

    // The records first: the engines' progress must never claim records that are not stored.
    m_owner.showStatus(QStringLiteral("正在保存搜索结果"), 0);
    QList<CompanyRecord> unsaved = m_recordModel.records().mid(m_savedUpTo);
    if (!lost.isEmpty())
        unsaved.removeIf([&lost](const CompanyRecord& r) { return lost.contains(r.engineId); });
    const int total = int(unsaved.size());
    const auto storeRecords = [&] {
        return StoreRecords(m_company, unsaved, [&](int done) { m_owner.saveProgress(done, total); });
    };
    const auto recordsStored = [&](const StoreResult& r) {
        m_savedUpTo = int(m_recordModel.records().size());
        m_savedCount += r.written;
        if (m_run)
            m_run->resultRows = 0;
    };
    // In one database (a team store) the records and the progress that describes them commit
    // together.
    const bool together = m_main.sharesConnectionWith(m_company);
    if (!together) {
        if (!unsaved.isEmpty()) {
            m_owner.saveProgress(0, total);
            const StoreResult r = withRetries(storeRecords);
            if (!r.ok)
                return report(r.error);
            recordsStored(r);
        } else {
            recordsStored(StoreResult{});
        }
        // Until the progress below is stored, the stored records are ahead of it.
        m_progressPending = true;
    }

    m_owner.showStatus(QStringLiteral("正在保存搜索状态"), 0);
    QList<EngineProgress> progress;
    for (int i = 0; i <= m_fsIndex && i < m_rows.size(); ++i) {
        if (!m_rows[i].checked || !held.contains(m_rows[i].engine.ID))
            continue;
        const TEngine& e = m_rows[i].engine;
        EngineProgress p = progressOf(e, completeOf(e));
        // Taken by this save; put back below should it fail.
        EngineRunState& state = m_state[e.ID];
        p.keep = std::exchange(state.keep, {});
        p.keptDone = std::exchange(state.keptDone, {});
        p.skippedReported = std::exchange(state.skippedReported, {});
        p.writeFailure = std::exchange(state.failureDirty, false);
        p.failUrl = e.FailUrl;
        p.failWhy = e.FailWhy;
        progress << p;
    }
    const auto putBack = [&] {
        for (const EngineProgress& p : std::as_const(progress)) {
            EngineRunState& state = m_state[p.id];
            state.keep = p.keep + state.keep;
            state.keptDone = p.keptDone + state.keptDone;
            state.skippedReported = p.skippedReported + state.skippedReported;
            state.failureDirty = state.failureDirty || p.writeFailure;
        }
    };
    if (together) {
        if (!unsaved.isEmpty())
            m_owner.saveProgress(0, total);
        StoreResult written;
        const StoreResult r = withRetries([&] {
            if (!m_main.beginWrite())
                return StoreResult{false, 0, m_main.lastError()};
            written = unsaved.isEmpty() ? StoreResult{} : storeRecords();
            StoreResult p = written.ok ? StoreProgress(m_main, progress, m_claims->holder()) : written;
            if (p.ok && !m_main.commit())
                p = {false, 0, m_main.lastError()};
            if (!p.ok)
                m_main.rollback();
            return p;
        });
        if (!r.ok) {
            putBack();
            return report(r.error);
        }
        recordsStored(written);
    } else {
        // The claim is looked at again inside the progress's own transaction: a reset that came
        // after the look above keeps its engine.
        const StoreResult r = withRetries([&] { return StoreProgress(m_main, progress, m_claims->holder()); });
        if (!r.ok) {
            putBack();
            return report(r.error);
        }
    }
    m_progressPending = false;
    releaseIdleClaims();
    FlushCookieJar();
    return true;
}

} // namespace torvane
