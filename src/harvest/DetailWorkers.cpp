#include "harvest/DetailWorkers.h"

#include "base/DownUrl.h"
#include "base/PageBudget.h"
#include "base/TextUtil.h"
#include "engines/Engine.h"
#include "harvest/Match.h"
#include "harvest/PageCharset.h"
#include "harvest/RunShared.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <utility>

namespace torvane {

using namespace std::chrono_literals;

namespace {

// Cuts a company's fields out of its pages (source: its first address); sub-pages it links to
// are fetched on this thread.
CompanyFields analyseCompany(const std::shared_ptr<RunShared>& run, const ListWorkerState& w, const QString& source,
                             const QByteArray& text)
{
    CompanyFields fields;
    DetailHooks hooks;
    hooks.fetch = [&run, &w](const QString& url, bool, bool) {
        // Sub-page links come from the page: web addresses only.
        return IsWebAddress(url) ? run->fetcher.fetch(url, false, false, w.cookie) : QByteArray();
    };
    hooks.joinUrl = &JoinUrl;
    if (!GetCompany(source, text, *w.templates, hooks, &fields))
        fields = CompanyFields();
    return fields;
}

CompanyFields companyFX(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                        const QueueEntry& entry, EntryOutcome* outcome)
{
    RunEvents* events = run->events;
    const QStringList addresses = SplitStr(entry.address, QStringLiteral("^"));
    const bool raw = w->referer && !w->pageNoReferer;
    QByteArray text;
    for (int i = 0; i < addresses.size(); ++i) {
        if (run->stopped())
            return {};
        if (i > 0)
            std::this_thread::sleep_for(10ms);
        FetchStatus status;
        bool failed = false;
        text += run->fetcher.fetch(addresses.at(i), raw, true, w->cookie, &failed, &status);
        if (failed && !outcome->failed)
            *outcome = {true, FailedStatusKey(status)};
        if (status.capped)
            run->channel->post([events, run, url = addresses.at(i)] { events->pageCut(run, url); });
        if (run->debug) {
            const QString line = QStringLiteral("匹配的页面：") + addresses.at(i);
            const QString page = DecodeSitePage(text, w->encoding, true);
            run->call([events, run, line, page] {
                events->log(run, line);
                events->log(run, QString(65, QLatin1Char('*')));
                events->log(run, page);
            });
        }
    }
    return analyseCompany(run, *w, addresses.value(0), text);
}

// Hands an entry's fields to the owner. The records are handed over without waiting: a worker
// goes on fetching while the owner saves. The entry counts as analysed only once its records are
// in the owner's buffer. With the pause rule the worker waits for the count, which its next step
// checks.
void handOver(const std::shared_ptr<RunShared>& run, const QueueEntry& entry, CompanyFields fields,
              const EntryOutcome& outcome)
{
    RunEvents* events = run->events;
    auto hand = [events, run, entry, outcome, fields = std::move(fields)] {
        events->companyAnalysed(run, entry.worker, entry, outcome, fields);
    };
    if (run->pauseRule) {
        try {
            run->call(hand);
        } catch (...) {
            // The owner's step failed; the entry still counted as analysed there.
        }
    } else {
        run->channel->post(std::move(hand));
    }
}

// Fetches and analyses one entry on this thread, page after page.
void workEntry(const std::shared_ptr<RunShared>& run, const QueueEntry& entry)
{
    CompanyFields fields;
    EntryOutcome outcome;
    try {
        // The entry's pages hold the budget until its fields are cut out of them.
        PageLease lease(kRunPageWeight);
        PageLeaseScope scope(&lease);
        fields = companyFX(run, entry.worker, entry, &outcome);
    } catch (...) {
        // An error loses this entry only; it still counts as analysed.
        fields = CompanyFields();
    }
    handOver(run, entry, std::move(fields), outcome);
}

} // namespace

void DetailWorkerLoop(std::shared_ptr<RunShared> run)
{
    LiveThread live(run->liveThreads);
    FetchCancelScope cancel(run->queue.stopFlag());
    while (true) {
        run->pauseRuleCheck();
        QueueEntry entry;
        if (!run->queue.take(&entry))
            return;
        workEntry(run, entry);
    }
}

// The detail pages of an engine are fetched by libcurl, and analysed without further fetches.
bool PlainDetailPages(const TEngine& e)
{
    return !(e.Referer && !e.PageNoReferer) && !EngineTemplates::fetchesSubPages(e);
}

// A detail worker that keeps up to `fetches` entries' pages in flight at once (FetchGroup): a
// thread of a fast site wakes once for several pages instead of once for each, which leaves the
// processor to the analysis. An entry of several addresses fetches them one after another, as
// companyFX does, and with the debug log on each page is logged as it arrives, so a slow page
// never holds the thread's other entries. Only pages the page budget has no room for are worked
// as DetailWorkerLoop does, alone (their lease may wait for room), once the thread's other
// fetches ended: the budget is full then, and the pages in flight are what frees it.
void DetailGroupLoop(std::shared_ptr<RunShared> run, int fetches)
{
    using Clock = std::chrono::steady_clock;
    LiveThread live(run->liveThreads);
    FetchCancelScope cancel(run->queue.stopFlag());
    FetchGroup group(run->queue.stopFlag());
    run->queue.joinGroup(&group);
    struct Leave {
        RunQueue& queue;
        FetchGroup* group;
        ~Leave() { queue.leaveGroup(group); }
    } leave{run->queue, &group};
    struct Slot {
        QueueEntry entry;
        QStringList addresses; // of the entry, fetched in turn
        int index = 0;         // the address being fetched
        QByteArray text;       // the pages fetched so far, one after another
        std::unique_ptr<PageLease> lease;
        int attempt = 0;
        Clock::time_point due{};
        bool fetching = false;
        EntryOutcome outcome; // the first of its pages that failed
    };
    std::map<quint64, Slot> active;
    std::deque<QueueEntry> alone; // worked one by one once nothing else is in flight
    quint64 nextTag = 0;
    while (!run->stopped()) {
        if (alone.empty()) {
            if (active.empty() && !run->queue.waitForEntry())
                return;
            if (run->stopped())
                return;
            for (QueueEntry& entry : run->queue.takeUpTo(fetches - int(active.size()))) {
                Slot slot;
                slot.addresses = SplitStr(entry.address, QStringLiteral("^"));
                slot.entry = std::move(entry);
                slot.lease = std::make_unique<PageLease>(kRunPageWeight, false);
                active.emplace(nextTag++, std::move(slot));
            }
        }
        if (!alone.empty() && active.empty()) {
            workEntry(run, alone.front());
            alone.pop_front();
            continue;
        }

        // Start what is due: a host busy or paused is asked again shortly.
        const auto now = Clock::now();
        auto next = now + 100ms;
        for (auto& [tag, slot] : active) {
            if (slot.fetching)
                continue;
            if (slot.due <= now) {
                if (group.start(tag, slot.addresses.at(slot.index), slot.lease.get())) {
                    slot.fetching = true;
                    run->fetcher.started();
                    continue;
                }
                slot.due = now + 20ms;
            }
            next = std::min(next, slot.due);
        }
        const int waitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count());
        // Slots are free: an entry queued while the group waits ends the wait.
        if (int(active.size()) < fetches && alone.empty() && !run->queue.armWait(&group))
            continue;
        QList<FetchGroup::Ended> ended = group.wait(std::max(waitMs, 0));
        run->queue.disarmWait(&group);
        for (FetchGroup::Ended& e : ended) {
            const auto it = active.find(e.tag);
            if (it == active.end())
                continue;
            Slot& slot = it->second;
            slot.fetching = false;
            if (e.status.deferred && !run->stopped()) {
                // Its host was paused before the request went out: started again after the pause.
                slot.due = Clock::now() + 20ms;
                run->fetcher.takenBack();
                continue;
            }
            if (e.status.refused && !run->stopped()) {
                // No room in the budget without waiting: the entry waits for it alone.
                alone.push_back(std::move(slot.entry));
                active.erase(it);
                continue;
            }
            if (run->fetcher.worthRetry(e.status, slot.attempt)) {
                slot.due = Clock::now() + run->fetcher.retryPause(slot.attempt);
                ++slot.attempt;
                continue;
            }
            if (run->fetcher.countFailure(e.status) && !slot.outcome.failed)
                slot.outcome = {true, FailedStatusKey(e.status)};
            if (e.status.capped)
                run->channel->post([events = run->events, run, url = slot.addresses.at(slot.index)] { events->pageCut(run, url); });
            slot.text += e.body;
            if (run->debug && !run->stopped()) {
                const QString line = QStringLiteral("匹配的页面：") + slot.addresses.at(slot.index);
                const QString page = DecodeSitePage(slot.text, slot.entry.worker->encoding, true);
                try {
                    run->call([events = run->events, run, line, page] {
                        events->log(run, line);
                        events->log(run, QString(65, QLatin1Char('*')));
                        events->log(run, page);
                    });
                } catch (...) {
                    // A failing log step loses the log lines only.
                }
            }
            if (++slot.index < slot.addresses.size() && !run->stopped()) {
                slot.attempt = 0;
                slot.due = Clock::now() + 10ms; // the next address of the company, after a short pause
                continue;
            }
            if (!run->stopped()) {
                CompanyFields fields;
                try {
                    fields = analyseCompany(run, *slot.entry.worker, slot.addresses.value(0), slot.text);
                } catch (...) {
                    fields = CompanyFields();
                }
                handOver(run, slot.entry, std::move(fields), slot.outcome);
            }
            active.erase(it);
        }
    }
}

} // namespace torvane
