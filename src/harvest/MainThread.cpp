#include "harvest/MainThread.h"

#include "engines/Categories.h"
#include "engines/EngineList.h"
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "harvest/UrlExpand.h"
#include "base/Database.h"
#include "store/Settings.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace torvane {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- shared run state

// A list worker: one engine being searched, in one slot.
struct ListWorkerState {
    int slot = 0;
    int row = 0;
    std::atomic<int> pending{0};    // queued detail entries not yet analysed
    std::atomic<bool> ready{false}; // may start its next list page
    QString tableTemplate;
    QString pagecs;
    QString cookie;
    bool referer = false;
    bool pageNoReferer = false;
    int encoding = 0;
    std::unique_ptr<ListPager> pager;
    std::shared_ptr<const EngineTemplates> templates;
};

struct QueueEntry {
    int row = 0;
    QString address; // several addresses of one company joined by "^"
};

struct RunShared : std::enable_shared_from_this<RunShared> {
    QPointer<THarvestRun> owner;
    std::shared_ptr<SeenLinks> seen;

    std::mutex m;
    std::condition_variable cv;
    std::deque<QueueEntry> queue;
    std::vector<std::shared_ptr<ListWorkerState>> slotTable; // nullptr: free
    std::vector<std::thread> threads;

    std::atomic<bool> stop{false};           // workers
    std::atomic<bool> controllerStop{false};
    std::atomic<bool> hold{false};           // list workers start no new list page
    std::atomic<bool> abandoned{false};      // the owner is gone: hand-offs return at once
    std::atomic<bool> listRebuilt{false};
    std::atomic<bool> debug{false};
    std::atomic<bool> handoutDue{true};      // a slot was freed since the last hand-out
    std::atomic<int> recordCount{0};         // mirror of the run record count, for the pause rule
    std::atomic<int> resultRows{0};          // mirror of the result list length, for the flush
    std::atomic<qint64> pagesFetched{0};

    bool keywordRun = false;
    int autoSave = 0;
    bool pauseRule = false;
    int pauseEvery = 1;
    int pauseSeconds = 0;

    void wake()
    {
        { std::lock_guard<std::mutex> lock(m); }
        cv.notify_all();
    }

    // Runs f on the owner's thread and waits for it. False when the owner is gone.
    bool ownerCall(const std::function<void()>& f)
    {
        QPointer<THarvestRun> target = owner;
        if (abandoned || !target)
            return false;
        if (QThread::currentThread() == target->thread()) {
            f();
            return true;
        }
        auto done = std::make_shared<bool>(false);
        auto self = shared_from_this();
        const bool posted = QMetaObject::invokeMethod(
            target.data(),
            [self, f, done] {
                if (!self->abandoned)
                    f();
                {
                    std::lock_guard<std::mutex> lock(self->m);
                    *done = true;
                }
                self->cv.notify_all();
            },
            Qt::QueuedConnection);
        if (!posted)
            return false;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return *done || abandoned.load(); });
        return *done;
    }

    // Sleeps, waking early for a stop.
    void pause(std::chrono::milliseconds d)
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, d, [&] { return stop.load() || abandoned.load(); });
    }

    // While the run record count is above 0 and a multiple of the pause size, every step of
    // every worker waits the pause length.
    void pauseRuleCheck()
    {
        if (!pauseRule || stop)
            return;
        const int n = recordCount.load();
        if (n > 0 && n % pauseEvery == 0)
            pause(std::chrono::seconds(pauseSeconds));
    }

    QByteArray fetch(const QString& url, bool raw, bool referer, const QString& cookie)
    {
        ++pagesFetched;
        return raw ? GetHtmlRaw(url, referer) : GetHtml(url, cookie);
    }
};

namespace {

// ---------------------------------------------------------------- list worker

// One step of an engine's page walk. False when the engine is finished.
bool searchUrl(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w)
{
    if (run->stop || w->pending > 0)
        return true;
    QString address;
    ListPager::Step step;
    bool addressOk = true;
    try {
        step = w->pager->step(&address);
    } catch (...) {
        // An address that cannot be evaluated counts as a page done; the walk goes on.
        step = ListPager::Step::Page;
        addressOk = false;
    }
    THarvestRun* owner = run->owner.data();
    if (step == ListPager::Step::Finished) {
        run->ownerCall([owner, run, w] { owner->engineFinished(run, w->row, w->slot); });
        return false;
    }
    if (step == ListPager::Step::NextPattern) {
        run->ownerCall([owner, run, w] { owner->engineProgress(run, w->row, w->slot); });
        return true;
    }

    w->ready = false;
    if (addressOk) {
        if (run->debug) {
            run->ownerCall([owner, run, address, w] {
                owner->log(run, QStringLiteral("列表页面：") + address);
                owner->log(run, QStringLiteral("页面模板：") + w->tableTemplate);
            });
        }
        run->pauseRuleCheck();
        TableHooks hooks;
        hooks.fetch = [run, w](const QString& url, bool raw, bool referer) {
            return run->fetch(url, raw, referer, w->cookie);
        };
        hooks.joinUrl = &JoinUrl;
        hooks.expandPageNumber = &ExpandPageNumber;
        hooks.seen = run->seen.get();
        hooks.queue = [run, w](const QString& detail) {
            {
                std::lock_guard<std::mutex> lock(run->m);
                run->queue.push_back({w->row, detail});
                ++w->pending;
            }
            run->cv.notify_all();
        };
        if (run->keywordRun && w->pager->currentPage() == 1 && !w->pagecs.isEmpty()) {
            hooks.detectPageCount = [w](const QString& page) {
                return w->pager->detectPageCount(w->pagecs, page) != PageCountResult::Failed;
            };
        }
        hooks.stopRequested = [run] { return run->stop.load(); };
        if (run->debug)
            hooks.debugLog = [run, owner](const QString& line) {
                run->ownerCall([owner, run, line] { owner->log(run, line); });
            };
        try {
            TableFX(address, w->tableTemplate, w->referer, w->encoding, hooks);
        } catch (...) {
            // A failed list page counts as done.
        }
    }
    w->ready = true;
    run->ownerCall([owner, run, w] { owner->engineProgress(run, w->row, w->slot); });
    return true;
}

void listWorkerLoop(std::shared_ptr<RunShared> run, std::shared_ptr<ListWorkerState> w)
{
    while (!run->stop && !run->abandoned) {
        {
            std::unique_lock<std::mutex> lock(run->m);
            run->cv.wait_for(lock, 100ms, [&] {
                return run->stop || run->abandoned || (w->ready && w->pending <= 0 && !run->hold);
            });
        }
        if (run->stop || run->abandoned)
            break;
        if (!w->ready || w->pending > 0 || run->hold)
            continue;
        if (!searchUrl(run, w))
            break;
    }
}

// ---------------------------------------------------------------- detail worker

void companyFX(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
               const QueueEntry& entry)
{
    THarvestRun* owner = run->owner.data();
    const QStringList addresses = SplitStr(entry.address, QStringLiteral("^"));
    const bool raw = w->referer && !w->pageNoReferer;
    QByteArray text;
    for (int i = 0; i < addresses.size(); ++i) {
        if (run->stop)
            return;
        if (i > 0)
            std::this_thread::sleep_for(10ms);
        text += run->fetch(addresses.at(i), raw, true, w->cookie);
        if (run->debug) {
            const QString line = QStringLiteral("匹配的页面：") + addresses.at(i);
            const QString page = DecodePage(text, DetailPageIsUtf8(w->encoding));
            run->ownerCall([owner, run, line, page] {
                owner->log(run, line);
                owner->log(run, QString(65, QLatin1Char('*')));
                owner->log(run, page);
            });
        }
    }
    CompanyFields fields;
    DetailHooks hooks;
    hooks.fetch = [run, w](const QString& url, bool, bool) { return run->fetch(url, false, false, w->cookie); };
    hooks.joinUrl = &JoinUrl;
    try {
        if (!GetCompany(SplitStrPart(entry.address, QStringLiteral("^"), 0), text, *w->templates, hooks, &fields))
            fields = CompanyFields();
    } catch (...) {
        fields = CompanyFields();
    }
    run->ownerCall([owner, run, entry, fields] {
        owner->addRecords(run, entry.row, entry.address, fields, run->stop.load());
    });
}

void detailWorkerLoop(std::shared_ptr<RunShared> run)
{
    while (!run->stop && !run->abandoned) {
        run->pauseRuleCheck();
        QueueEntry entry;
        std::shared_ptr<ListWorkerState> w;
        {
            std::unique_lock<std::mutex> lock(run->m);
            run->cv.wait_for(lock, 200ms, [&] { return run->stop || run->abandoned || !run->queue.empty(); });
            if (run->stop || run->abandoned)
                break;
            if (run->queue.empty())
                continue;
            entry = std::move(run->queue.front());
            run->queue.pop_front();
            for (const auto& s : run->slotTable)
                if (s && s->row == entry.row)
                    w = s;
            if (!w && !run->slotTable.empty())
                w = run->slotTable.front();
            if (w)
                w->ready = false;
        }
        if (!w)
            continue;
        try {
            companyFX(run, w, entry);
        } catch (...) {
            // The entry is lost; the count still goes down.
        }
        --w->pending;
        w->ready = true;
        run->wake();
    }
}

// ---------------------------------------------------------------- controller

void controllerLoop(std::shared_ptr<RunShared> run)
{
    while (!run->controllerStop && !run->abandoned) {
        bool freeSlot = false;
        {
            std::lock_guard<std::mutex> lock(run->m);
            for (const auto& s : run->slotTable)
                freeSlot = freeSlot || !s;
        }
        THarvestRun* owner = run->owner.data();
        if (freeSlot && run->handoutDue.exchange(false))
            run->ownerCall([owner, run] { owner->mainDown(run); });
        if (run->controllerStop)
            break;
        if (run->autoSave > 0 && run->resultRows >= run->autoSave) {
            run->hold = true;
            run->ownerCall([owner, run] { owner->clearLsv(run); });
            run->hold = false;
            run->wake();
        }
        std::unique_lock<std::mutex> lock(run->m);
        run->cv.wait_for(lock, 100ms, [&] {
            return run->controllerStop || run->abandoned || run->handoutDue
                || (run->autoSave > 0 && run->resultRows >= run->autoSave);
        });
    }
}

} // namespace

// ---------------------------------------------------------------- the run

QString ElapsedText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg((seconds / 60) % 60).arg(seconds % 60);
}

THarvestRun::THarvestRun(Database& main, Database& company, Settings& settings, HarvestOwner& owner, QObject* parent)
    : QObject(parent), m_main(main), m_company(company), m_settings(settings), m_owner(owner),
      m_seen(std::make_shared<SeenLinks>())
{
    setObjectName(QStringLiteral("harvestRun"));
}

THarvestRun::~THarvestRun()
{
    // Workers still finishing a fetch are released from any hand-off and waited for.
    QList<std::shared_ptr<RunShared>> runs = m_oldRuns;
    if (m_run)
        runs << m_run;
    for (const auto& run : runs) {
        run->stop = true;
        run->controllerStop = true;
        run->abandoned = true;
        run->wake();
    }
    for (const auto& run : runs)
        for (std::thread& t : run->threads)
            if (t.joinable())
                t.join();
}

qint64 THarvestRun::pagesFetched() const
{
    return m_run ? m_run->pagesFetched.load() : 0;
}

QString THarvestRun::elapsedText() const
{
    return ElapsedText(m_startTime.isValid() ? m_startTime.secsTo(QDateTime::currentDateTime()) : 0);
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
    int n = 0;
    for (const RunEngine& r : m_rows)
        if (r.checked && r.engine.State != 3)
            ++n;
    return n;
}

int THarvestRun::nextEngine(int after) const
{
    for (int i = after + 1; i < m_rows.size(); ++i)
        if (m_rows[i].checked && m_rows[i].engine.State != 3)
            return i;
    return -1;
}

QString THarvestRun::statusText(int row) const
{
    const TEngine& e = m_rows[row].engine;
    if (e.State != 1)
        return EngineStateText(e.State);
    if (!m_started.value(row))
        return QStringLiteral("登录中");
    const int index = m_addressIndex.value(row);
    return index > 0 ? QStringLiteral("搜索中[%1]").arg(index) : QStringLiteral("搜索中");
}

QString THarvestRun::pagesText(int row) const
{
    const TEngine& e = m_rows[row].engine;
    if (e.State == 1)
        return QStringLiteral("%1/%2").arg(e.DonePages).arg(e.PageCount);
    return EnginePagesText(e.DonePages, e.PageCount, m_keywordRun);
}

void THarvestRun::notifyRow(int row)
{
    if (m_listRebuilt || row < 0 || row >= m_rows.size())
        return;
    m_owner.engineRowChanged(row, m_rows[row].engine, statusText(row), pagesText(row));
}

bool THarvestRun::start(const QList<RunEngine>& rows, const RunOptions& options)
{
    if (m_running)
        return false;
    m_rows = rows;
    m_listRebuilt = false;
    m_keywordRun = options.keywordRun;
    if (options.keywordRun && options.keyword != options.lastKeyword) {
        // A new keyword starts every checked engine from its first page again.
        for (int i = 0; i < m_rows.size(); ++i) {
            if (!m_rows[i].checked)
                continue;
            TEngine& e = m_rows[i].engine;
            e.State = 0;
            e.PageCount = 1;
            e.DonePages = 0;
            notifyRow(i);
        }
    }
    const int n = qMin(unfinishedCount(), qMax(1, m_settings.maxSearch.load()));
    if (n == 0)
        return false;

    m_results.clear();
    m_owner.resultsCleared();
    m_seen->clear();
    m_running = true;
    m_owner.runStateChanged(true);
    m_startTime = QDateTime::currentDateTime();
    m_recordCount = 0;
    m_savedCount = 0;
    m_fsIndex = -1;
    m_keyword = options.keyword;
    m_region = options.keywordRun ? options.region : QString();
    m_started = QList<bool>(m_rows.size(), false);
    m_addressIndex = QList<int>(m_rows.size(), 0);
    for (int i = 0; i < m_rows.size(); ++i)
        m_addressIndex[i] = m_rows[i].engine.PageIndex;

    if (m_run)
        m_oldRuns << m_run;
    auto run = std::make_shared<RunShared>();
    run->owner = this;
    run->seen = m_seen;
    run->slotTable.resize(size_t(n));
    run->keywordRun = options.keywordRun;
    run->debug = m_debug;
    run->autoSave = m_settings.autoSave;
    run->pauseRule = m_settings.qyslxz;
    run->pauseEvery = qMax(1, m_settings.searchSLXZ.load());
    run->pauseSeconds = qMax(0, m_settings.searchTopSecond.load());
    m_run = run;

    const int details = qMax(1, m_settings.maxThread.load());
    for (int i = 0; i < details; ++i)
        run->threads.emplace_back(detailWorkerLoop, run);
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
    for (size_t slot = 0; slot < run->slotTable.size(); ++slot) {
        {
            std::lock_guard<std::mutex> lock(run->m);
            if (run->slotTable[slot])
                continue;
        }
        const int row = nextEngine(m_fsIndex);
        if (row < 0)
            break; // engines are handed out once each; the slot stays free
        m_fsIndex = row;
        startListWorker(run, int(slot), row);
    }
}

void THarvestRun::startListWorker(const std::shared_ptr<RunShared>& run, int slot, int row)
{
    TEngine& e = m_rows[row].engine;
    ExpandContext context;
    context.keyword = m_keyword;
    context.region = m_region;
    context.keywordRun = m_keywordRun;
    if (m_keywordRun && !m_region.isEmpty())
        context.regionCode = RegionCode(m_main, m_region, e.ID);

    auto w = std::make_shared<ListWorkerState>();
    w->slot = slot;
    w->row = row;
    w->tableTemplate = e.TableTemplate;
    w->pagecs = e.PageParams;
    w->cookie = e.Cookie;
    w->referer = e.Referer;
    w->pageNoReferer = e.PageNoReferer;
    w->encoding = e.Encoding;
    w->pager = std::make_unique<ListPager>(e.TableUrl, e.PageIndex, e.DonePages, e.PageCount, context);
    w->templates = std::make_shared<const EngineTemplates>(e);

    e.State = 1;
    m_started[row] = false;
    m_addressIndex[row] = w->pager->addressIndex();
    notifyRow(row);
    {
        std::lock_guard<std::mutex> lock(run->m);
        run->slotTable[size_t(slot)] = w;
    }
    w->ready = true;
    run->threads.emplace_back(listWorkerLoop, run, w);
}

void THarvestRun::engineProgress(const std::shared_ptr<RunShared>& run, int row, int slot)
{
    if (run != m_run || run->listRebuilt)
        return;
    std::shared_ptr<ListWorkerState> w;
    {
        std::lock_guard<std::mutex> lock(run->m);
        w = run->slotTable.at(size_t(slot));
    }
    if (!w)
        return;
    TEngine& e = m_rows[row].engine;
    e.PageCount = w->pager->totalPages();
    e.DonePages = w->pager->currentPage();
    e.PageIndex = w->pager->addressIndex();
    m_addressIndex[row] = e.PageIndex;
    if (w->pager->currentPage() > 0)
        m_started[row] = true;
    notifyRow(row);
}

void THarvestRun::engineFinished(const std::shared_ptr<RunShared>& run, int row, int slot)
{
    if (run != m_run)
        return;
    if (!run->listRebuilt) {
        TEngine& e = m_rows[row].engine;
        e.State = 3;
        notifyRow(row);
    }
    {
        std::lock_guard<std::mutex> lock(run->m);
        run->slotTable[size_t(slot)] = nullptr;
    }
    run->handoutDue = true;
    run->cv.notify_all();
}

void THarvestRun::addRecords(const std::shared_ptr<RunShared>& run, int row, const QString& address,
                             const CompanyFields& fields, bool stopped)
{
    if (run != m_run)
        return;
    const int records = fields.recordCount();
    if (!run->listRebuilt && row >= 0 && row < m_rows.size()) {
        m_rows[row].engine.ResultCount += records;
        notifyRow(row);
        if (run->debug) {
            if (fields[FieldName].isEmpty())
                log(run, QStringLiteral("公司名未获取到:") + address);
            if (records == 0)
                log(run, QStringLiteral("出错页面:") + address);
        }
    }
    if (records == 0 || stopped || run->stop || row < 0 || row >= m_rows.size())
        return;
    const QString source = SplitStrPart(address, QStringLiteral("^"), 0);
    const QString engineId = QString::number(m_rows[row].engine.ID);
    static const Field order[] = {FieldName, FieldTel, FieldFax, FieldAddress, FieldPostcode, FieldLxr,
                                  FieldZw, FieldMobile, FieldJyfw, FieldEmail, FieldUrl, FieldJj};
    for (int k = 0; k < records; ++k) {
        QStringList values;
        values.reserve(23);
        for (Field f : order)
            values << SplitStrPart(fields[f], QStringLiteral("^"), k);
        values << source << engineId << QString();
        for (int f = FieldCs1; f < FieldCount; ++f)
            values << SplitStrPart(fields[Field(f)], QStringLiteral("^"), k);
        ++m_recordCount;
        run->recordCount = m_recordCount;
        m_owner.showStatus(QStringLiteral("已搜索：%1").arg(m_recordCount), 2);
        m_owner.showStatus(QStringLiteral("搜索用时：") + elapsedText(), 3);
        m_results << values;
        run->resultRows = int(m_results.size());
        m_owner.recordAdded(int(m_results.size()), values);
    }
    if (run->autoSave > 0 && m_results.size() >= run->autoSave)
        run->cv.notify_all();
}

void THarvestRun::clearLsv(const std::shared_ptr<RunShared>& run)
{
    if (run != m_run || !m_running)
        return;
    m_owner.showStatus(QStringLiteral("正在暂存数据"), 0);
    saveRun();
    m_results.clear();
    run->resultRows = 0;
    m_owner.resultsCleared();
}

void THarvestRun::naturalEnd(const std::shared_ptr<RunShared>& run)
{
    if (run != m_run || !m_running)
        return;
    run->controllerStop = true;
    stopSequence(true);
    if (m_settings.autoGJTX)
        m_owner.closeSys(m_settings.autoGJIndex, 20);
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

void THarvestRun::stopSequence(bool natural)
{
    if (!m_running)
        return;
    m_owner.showStatus(QStringLiteral("正在结束搜索"), 0);
    m_running = false;
    m_owner.runStateChanged(false);
    if (m_run) {
        m_run->stop = true;
        {
            std::lock_guard<std::mutex> lock(m_run->m);
            m_run->queue.clear();
        }
        m_run->controllerStop = true;
        m_run->cv.notify_all();
    }
    // The links seen stay known for the whole run, flushes included, so a link repeated on a
    // later list page is never stored twice; the set is emptied when the run ends.
    m_seen->clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].engine.State == 1) {
            m_rows[i].engine.State = 2;
            notifyRow(i);
        }
    }
    saveRun();
    m_owner.runStopped(natural);
}

void THarvestRun::saveRun()
{
    if (m_saving)
        return;
    m_saving = true;
    m_owner.busy(true);
    struct Cleanup {
        THarvestRun* self;
        ~Cleanup()
        {
            self->m_owner.saveProgress(0, -1);
            self->m_owner.showStatus(QString(), 0);
            self->m_saving = false;
            self->m_owner.busy(false);
        }
    } cleanup{this};

    m_owner.showStatus(QStringLiteral("正在保存搜索状态"), 0);
    // Engine progress of every handed-out checked row, written only when it changed.
    for (int i = 0; i <= m_fsIndex && i < m_rows.size(); ++i) {
        if (!m_rows[i].checked)
            continue;
        const TEngine& e = m_rows[i].engine;
        Query q(m_main, QStringLiteral("select zt, resultcount, wcpage, PageIndex from engine where id=?"), {e.ID});
        if (!q.next())
            continue;
        if (q.integer(0) == e.State && q.integer(1) == e.ResultCount && q.integer(2) == e.DonePages
            && q.integer(3) == e.PageIndex)
            continue;
        if (m_keywordRun && e.PageCount > 1)
            m_main.exec(QStringLiteral("update engine set zt=?, resultcount=?, wcpage=?, PageIndex=?, pagecount=? where id=?"),
                        {e.State, e.ResultCount, e.DonePages, e.PageIndex, e.PageCount, e.ID});
        else
            m_main.exec(QStringLiteral("update engine set zt=?, resultcount=?, wcpage=?, PageIndex=? where id=?"),
                        {e.State, e.ResultCount, e.DonePages, e.PageIndex, e.ID});
    }

    m_owner.showStatus(QStringLiteral("正在保存搜索结果"), 0);
    const int total = int(m_results.size());
    m_owner.saveProgress(0, total);
    // One transaction per save: fast, and a crash in the middle leaves the file as it was.
    m_company.begin();
    Query insert(m_company, QStringLiteral(
        "INSERT INTO COMINFO(NAME, LXR, TEL, FAX, ADDRESS,EMAIL, URL, JJ, NOTEFROM, ENGINEID, POSTCODE, MOBILE, "
        "ZW, JYFW, LOADDATE, cs1, cs2, cs3, cs4, cs5, cs6, cs7, cs8) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    int done = 0;
    for (const QStringList& r : m_results) {
        // r: name, tel, fax, address, postcode, lxr, zw, mobile, jyfw, email, url, jj, source,
        // engine id, record id, extra 1-8.
        bool isNumber = false;
        const int engineId = r.value(13).toInt(&isNumber);
        insert.reset();
        const QVariantList params = {r.value(0).left(150), r.value(5), r.value(1), r.value(2), r.value(3), r.value(9),
                                     r.value(10), r.value(11), r.value(12), isNumber ? engineId : 0, r.value(4),
                                     r.value(7), r.value(6), r.value(8),
                                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                     r.value(15), r.value(16), r.value(17), r.value(18), r.value(19), r.value(20),
                                     r.value(21), r.value(22)};
        for (int i = 0; i < params.size(); ++i)
            insert.bind(i, params.at(i));
        if (insert.exec())
            ++m_savedCount;
        m_owner.saveProgress(++done, total);
    }
    if (!m_company.commit())
        m_company.rollback();
    FlushCookieJar();
}

} // namespace torvane
