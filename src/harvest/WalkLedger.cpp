/*
 * Counts unanalysed entries per list page and moves the completed position over finished pages
 * from the oldest on, stopping at the first unfinished one.
 */
#include "harvest/WalkLedger.h"

namespace torvane {

quint64 WalkLedger::beginPage()
{
    m_pages.push_back({++m_lastPage, 0, false, {}});
    return m_lastPage;
}

void WalkLedger::entryQueued()
{
    if (!m_pages.empty())
        ++m_pages.back().pending;
    ++m_entries;
}

bool WalkLedger::pageQueued(quint64 page, const WalkPosition& after)
{
    for (Page& p : m_pages) {
        if (p.number == page) {
            p.queued = true;
            p.after = after;
        }
    }
    return pass();
}

bool WalkLedger::entryAnalysed(quint64 page)
{
    for (Page& p : m_pages) {
        if (p.number == page && p.pending > 0) {
            --p.pending;
            --m_entries;
        }
    }
    return pass();
}

void WalkLedger::settle(const WalkPosition& pos)
{
    // m_lastPage is not reset, so a late entryAnalysed() for a dropped page matches no newer one.
    m_pages.clear();
    m_entries = 0;
    m_complete = pos;
}

bool WalkLedger::pass()
{
    const WalkPosition before = m_complete;
    // If page 2 finishes before page 1, it waits; finishing page 1 then passes both, leaving page
    // 2's position.
    while (!m_pages.empty() && m_pages.front().queued && m_pages.front().pending <= 0) {
        m_complete = m_pages.front().after;
        m_pages.pop_front();
    }
    return !(before == m_complete);
}

} // namespace torvane
