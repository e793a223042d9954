#include "harvest/ListWalker.h"

#include "base/DownUrl.h"
#include "base/PageBudget.h"
#include "base/TextUtil.h"
#include "harvest/Match.h"
#include "harvest/RunShared.h"
#include "harvest/UrlExpand.h"

#include <stdexcept>
#include <utility>

namespace torvane {

QString EmptyListPagesText()
{
    return QStringLiteral("列表页面没有企业链接，网站可能已改版或需要重新登录");
}

namespace {

// Every address of a detail entry is a web address (links cut from pages never name files or
// other protocols).
bool allWebAddresses(const QString& entry)
{
    for (const QString& a : SplitStr(entry, QStringLiteral("^")))
        if (!IsWebAddress(a))
            return false;
    return true;
}


// While the detail pages of the current list page are analysed, the list worker fetches the
// next list page, so the detail workers need not wait for it once the page is done. The page is
// only read then: its links are cut and queued when the walk moves on, as without it.
void prefetchNextPage(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w)
{
    if (run->stopped() || run->hold)
        return;
    {
        std::lock_guard<std::mutex> lock(run->m());
        if (w->ledger.entriesInFlight() <= 0)
            return;
    }
    ListPager next = *w->pager;
    QString address;
    try {
        if (next.step(&address) != ListPager::Step::Page)
            return;
    } catch (...) {
        return;
    }
    // The same request as the list page's own fetch in TableFX, tried once. It never waits for
    // the page budget: without room it is simply not fetched ahead.
    auto lease = std::make_unique<PageLease>(kRunPageWeight, false);
    FetchStatus status;
    QByteArray body;
    {
        PageLeaseScope scope(lease.get());
        body = run->fetcher.fetchOnce(address, w->referer, false, w->cookie, &status);
    }
    if (status.failed)
        return; // fetched again, with its retries, when the walk gets there
    w->prefetchedUrl = address;
    w->prefetched = std::move(body);
    w->prefetchLease = std::move(lease);
}

// One step of an engine's page walk. False when the engine is finished.
bool searchUrl(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w)
{
    RunEvents* events = run->events;
    if (w->abandon) {
        // The owner paused the engine: the walk ends once every entry queued so far is analysed.
        {
            std::unique_lock<std::mutex> lock(run->m());
            run->slotCv[size_t(w->slot)].wait(lock, [&] { return run->stopped() || w->ledger.entriesInFlight() <= 0; });
        }
        if (!run->stopped())
            run->call([events, run, w] { events->listPageFailed(run, w, QString()); });
        return false;
    }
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
    const auto position = [&w] {
        return WalkPosition{w->pager->addressIndex(), w->pager->currentPage(), w->pager->totalPages(),
                            w->pager->nextAddress()};
    };
    // The end of the walk, of an address pattern or a failed page waits until every entry queued
    // so far is analysed: the position they store is that of a complete walk.
    const auto drained = [&run, &w] {
        std::unique_lock<std::mutex> lock(run->m());
        run->slotCv[size_t(w->slot)].wait(lock, [&] { return run->stopped() || w->ledger.entriesInFlight() <= 0; });
        return !run->stopped();
    };
    if (step == ListPager::Step::Finished) {
        if (drained())
            run->call([events, run, w] { events->engineFinished(run, w); });
        return false;
    }
    if (step == ListPager::Step::NextPattern) {
        if (!drained())
            return false;
        const auto pos = position();
        w->lastPosition = pos;
        w->emptyRun = 0; // a new pattern is a new list
        run->call([events, run, w, pos] { events->pageDone(run, w, pos, 0, QString()); });
        return true;
    }

    quint64 page = 0;
    {
        std::lock_guard<std::mutex> lock(run->m());
        page = w->ledger.beginPage();
    }
    int linksFound = 0;
    int listStatus = 0;
    if (addressOk) {
        if (run->debug) {
            run->call([events, run, address, w] {
                events->log(run, QStringLiteral("列表页面：") + address);
                events->log(run, QStringLiteral("页面模板：") + w->tableTemplate);
            });
        }
        run->pauseRuleCheck();
        TableHooks hooks;
        hooks.found = [&linksFound] { ++linksFound; };
        hooks.fetch = [run, w, &listStatus](const QString& url, bool raw, bool referer) {
            if (!w->prefetchedUrl.isEmpty() && url == w->prefetchedUrl && raw == w->referer) {
                w->prefetchedUrl.clear();
                return std::exchange(w->prefetched, QByteArray());
            }
            bool failed = false;
            FetchStatus status;
            QByteArray body = run->fetcher.fetch(url, raw, referer, w->cookie, &failed, &status);
            if (failed && !w->pageFailed) {
                if (status.capped)
                    w->pageFailReason = CappedPageText(CurrentFetchConfig().maxBodyBytes);
                else if (status.certificate)
                    w->pageFailReason = FetchFailureText(status);
                w->pageFailStatus = FailedStatusKey(status);
            }
            w->pageFailed = w->pageFailed || failed;
            listStatus = status.httpStatus;
            return body;
        };
        hooks.joinUrl = &JoinUrl;
        hooks.expandPageNumber = &ExpandPageNumber;
        hooks.seen = run->seen.get();
        hooks.queue = [run, w, page](const QString& detail) {
            if (w->pageFailed || !allWebAddresses(detail))
                return;
            if (w->resumed && w->storedSources.contains(SplitStrPart(detail, QStringLiteral("^"), 0)))
                return;
            // Counted in the ledger before a detail worker can take it and count it analysed.
            run->queue.push({w, detail, page}, [&w] { w->ledger.entryQueued(); });
        };
        if (run->keywordRun && w->pager->currentPage() == 1 && !w->pagecs.isEmpty()) {
            hooks.detectPageCount = [w](const QString& page) {
                return w->pager->detectPageCount(w->pagecs, page) != PageCountResult::Failed;
            };
        }
        if (w->pager->followsNextLinks()) {
            // The next list page's address is cut before this page's links: an expression that
            // cannot be compiled ends the page as an analysis error.
            hooks.listPage = [w, address](const QString& page) {
                QString next;
                if (!CutNextListUrl(page, w->nextTemplate, address, &JoinUrl, &ExpandPageNumber, &next))
                    throw std::runtime_error("next-page template");
                w->pager->setNextAddress(next);
            };
        }
        hooks.stopRequested = [run] { return run->stopped(); };
        if (run->debug)
            hooks.debugLog = [run, events](const QString& line) {
                run->call([events, run, line] { events->log(run, line); });
            };
        bool analysed = false;
        try {
            PageLease lease(kRunPageWeight);
            PageLeaseScope scope(&lease);
            analysed = TableFX(address, w->tableTemplate, w->referer, w->encoding, hooks);
        } catch (...) {
        }
        // An error while the page was analysed (an expression that cannot be compiled or
        // evaluated) may have left its later links unqueued: like a page that could not be
        // fetched, it is counted and the engine stops before it.
        if (!analysed && !w->pageFailed && !run->stopped()) {
            run->fetcher.countFailed();
            w->pageFailed = true;
            w->pageFailReason = QStringLiteral("列表页面分析失败");
            w->pageFailStatus = QStringLiteral("analysis");
        }
    }
    w->prefetchedUrl.clear();
    w->prefetched.clear();
    w->prefetchLease.reset();
    if (std::exchange(w->pageFailed, false) && !run->stopped()) {
        // A page that could not be fetched is no empty page: the engine stops before it and
        // keeps its position, so the next run starts with that page again.
        if (drained())
            run->call([events, run, w, address] { events->listPageFailed(run, w, address); });
        w->pageFailReason.clear();
        w->pageFailStatus.clear();
        return false;
    }
    // A list page before the last one of the list that gave no company link (a 404 or 410 is no
    // such page: the list ended before its page count) is an empty list page. One followed by
    // pages with links again is reported; two in a row mean the site stopped giving the list
    // (a new layout, a session that ran out, a block page): the engine pauses before the first.
    if (addressOk && linksFound == 0 && listStatus != 404 && listStatus != 410
        && w->pager->currentPage() < w->pager->totalPages() && !run->stopped()) {
        if (w->emptyRun++ == 0) {
            w->beforeEmpty = w->lastPosition;
            w->firstEmpty = address;
        }
        if (w->emptyRun >= 2) {
            run->channel->post([events, run, w, first = w->firstEmpty, n = w->emptyRun] {
                events->listPageEmpty(run, w, first, n);
            });
            {
                std::lock_guard<std::mutex> lock(run->m());
                w->pauseAt = w->beforeEmpty;
            }
            w->pageFailReason = EmptyListPagesText();
            if (drained())
                run->call([events, run, w] { events->listPageFailed(run, w, w->firstEmpty); });
            w->pageFailReason.clear();
            return false;
        }
    } else if (linksFound > 0) {
        // Empty pages followed by pages with links again: holes in the list. Empty pages that
        // run to the end of the list are its end (its page count was set too high).
        if (w->emptyRun > 0) {
            run->channel->post([events, run, w, first = w->firstEmpty, n = w->emptyRun] {
                events->listPageEmpty(run, w, first, n);
            });
        }
        w->emptyRun = 0;
    }
    const auto pos = position();
    w->lastPosition = pos;
    run->call([events, run, w, pos, page, address] { events->pageDone(run, w, pos, page, address); });
    prefetchNextPage(run, w);
    return true;
}

} // namespace

// A list worker thread: serves the engines handed to its slot, one after another.
void ListWorkerLoop(std::shared_ptr<RunShared> run, int slot)
{
    LiveThread live(run->liveThreads);
    FetchCancelScope cancel(run->queue.stopFlag());
    while (true) {
        std::shared_ptr<ListWorkerState> w;
        {
            std::unique_lock<std::mutex> lock(run->m());
            run->slotCv[size_t(slot)].wait(lock, [&] {
                const auto& s = run->slotTable[size_t(slot)];
                return run->stopped() || (s && s->ledger.entriesInFlight() <= run->runAhead && !run->hold);
            });
            if (run->stopped())
                return;
            w = run->slotTable[size_t(slot)];
        }
        // When the engine is finished the owner frees the slot; the loop then waits for the next.
        try {
            searchUrl(run, w);
        } catch (...) {
            // A failing owner step ends this step only; the walk goes on with the next one.
        }
    }
}

} // namespace torvane
