#pragma once
// The walk ledger of one engine: the list pages whose company entries are still being fetched
// and analysed, and the position up to which every list page is analysed. The list walk runs
// ahead of the detail workers; a save stores only the analysed position, so a run that is
// killed resumes before every record it has not stored. No threads and no I/O: the run guards
// a ledger with its own lock.

#include <QString>
#include <QtGlobal>

#include <deque>

namespace torvane {

// Where an engine's walk stands: its address pattern, the pages done and the pages in all.
struct WalkPosition {
    int pageIndex = 0;
    int donePages = 0;
    int pageCount = 0;
    // A list walked by next-page links: the address the walk goes on from (empty otherwise).
    QString nextAddress = {};
    friend bool operator==(const WalkPosition&, const WalkPosition&) = default;
};

class WalkLedger {
public:
    explicit WalkLedger(const WalkPosition& start = {}) : m_complete(start) {}

    // A new list page of the walk; returns its number (1, 2, ...).
    quint64 beginPage();
    // One company entry of the newest page was queued.
    void entryQueued();
    // Every link of the page is queued; after: the walk's position past it. True when the
    // analysed position moved.
    bool pageQueued(quint64 page, const WalkPosition& after);
    // One entry of the page is analysed. True when the analysed position moved.
    bool entryAnalysed(quint64 page);
    // The walk moved to its next address pattern or ended with every entry analysed: the
    // analysed position is pos, and no page is in flight any more.
    void settle(const WalkPosition& pos);

    // Up to where every list page is analysed.
    const WalkPosition& complete() const { return m_complete; }
    // Company entries queued and not yet analysed.
    int entriesInFlight() const { return m_entries; }
    // List pages begun whose entries are not all analysed (or not all queued yet).
    int pagesInFlight() const { return int(m_pages.size()); }

private:
    struct Page {
        quint64 number = 0;
        int pending = 0;     // its entries not yet analysed
        bool queued = false; // all its links are queued; `after` is the position past it
        WalkPosition after;
    };
    // Passes every page, oldest first, whose links are all queued and analysed.
    bool pass();

    std::deque<Page> m_pages; // oldest first
    WalkPosition m_complete;
    quint64 m_lastPage = 0;
    int m_entries = 0;
};

} // namespace torvane
