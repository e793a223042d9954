// The pure pieces of a harvest run: the walk ledger (up to which list page everything is
// analysed), the thread plan, and the records one company entry's fields give.
#include "harvest/FieldRecords.h"
#include "harvest/ThreadPlan.h"
#include "harvest/WalkLedger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace torvane;

namespace {

// One string holds all three parts of a position, so a mismatch shows the whole position: page
// index 0 with 2 of 5 pages done reads "0:2/5".
std::string text(const WalkPosition& p)
{
    return std::to_string(p.pageIndex) + ":" + std::to_string(p.donePages) + "/" + std::to_string(p.pageCount);
}

} // namespace

// Each case is a script of ledger steps; after every step the analysed position, whether it
// moved, and the entries in flight are checked.
TEST(WalkLedger, TheAnalysedPositionPassesOnlyPagesWhoseEntriesAndEveryEarlierPageAreDone)
{
    // A page runs through Begin, one Queue per entry, then Queued, which closes it. Analysed may
    // come before or after Queued, since entries can finish while the page's links are still being
    // queued.
    enum Op { Begin, Queue, Queued, Analysed, Settle };
    struct Step {
        Op op;
        // Queue and Settle carry 0 here because the loop does not read it for them.
        quint64 page;        // Queued, Analysed; Begin: the number expected
        WalkPosition pos;    // Queued: the position past the page; Settle: the position
        // Expected after every kind of step, so the steps that must leave the position alone are
        // checked too.
        const char* complete;
        // Stays false for Settle even where the position changes, as from 0:3/3 to 1:0/4, because
        // only the Queued and Analysed calls return a value to compare.
        bool moved;          // Queued, Analysed
        // Counts entries over all open pages together. An Analysed for a page the ledger does not
        // know must not lower it.
        int inFlight;
    };
    struct Case {
        const char* name;
        WalkPosition start;
        std::vector<Step> steps;
    };
    // A page is passed when it is closed, has no entry left and no earlier page is waiting. In the
    // slow first page case, page 3 is closed without entries and page 2's entry finishes first,
    // yet the position stays 0:0/3; the last entry of page 1 then releases all three pages at
    // once, giving 0:3/3. An entry count of zero is not enough: the failed page has none left but
    // was never closed, so 0:5/9 stays.
    const Case cases[] = {
        {"a page without entries passes once queued",
         {0, 2, 5},
         {{Begin, 1, {}, "0:2/5", false, 0}, {Queued, 1, {0, 3, 5}, "0:3/5", true, 0}}},
        {"a page waits for its last entry",
         {0, 0, 3},
         {{Begin, 1, {}, "0:0/3", false, 0},
          {Queue, 0, {}, "0:0/3", false, 1},
          {Queue, 0, {}, "0:0/3", false, 2},
          {Queued, 1, {0, 1, 3}, "0:0/3", false, 2},
          {Analysed, 1, {}, "0:0/3", false, 1},
          {Analysed, 1, {}, "0:1/3", true, 0}}},
        {"entries analysed before the page's links are all queued",
         {0, 0, 3},
         {{Begin, 1, {}, "0:0/3", false, 0},
          {Queue, 0, {}, "0:0/3", false, 1},
          {Analysed, 1, {}, "0:0/3", false, 0},
          {Queued, 1, {0, 1, 3}, "0:1/3", true, 0}}},
        {"a slow entry of the first page holds the later pages",
         {0, 0, 3},
         {{Begin, 1, {}, "0:0/3", false, 0},
          {Queue, 0, {}, "0:0/3", false, 1},
          {Queue, 0, {}, "0:0/3", false, 2},
          {Queued, 1, {0, 1, 3}, "0:0/3", false, 2},
          {Begin, 2, {}, "0:0/3", false, 2},
          {Queue, 0, {}, "0:0/3", false, 3},
          {Queued, 2, {0, 2, 3}, "0:0/3", false, 3},
          {Begin, 3, {}, "0:0/3", false, 3},
          {Queued, 3, {0, 3, 3}, "0:0/3", false, 3},
          {Analysed, 2, {}, "0:0/3", false, 2},
          {Analysed, 1, {}, "0:0/3", false, 1},
          {Analysed, 1, {}, "0:3/3", true, 0}}},
        {"a slow entry of the middle page lets the first pass",
         {0, 0, 3},
         {{Begin, 1, {}, "0:0/3", false, 0},
          {Queue, 0, {}, "0:0/3", false, 1},
          {Queued, 1, {0, 1, 3}, "0:0/3", false, 1},
          {Begin, 2, {}, "0:0/3", false, 1},
          {Queue, 0, {}, "0:0/3", false, 2},
          {Queued, 2, {0, 2, 3}, "0:0/3", false, 2},
          {Analysed, 1, {}, "0:1/3", true, 1},
          {Analysed, 2, {}, "0:2/3", true, 0}}},
        {"a failed page never queued holds the position before it",
         {0, 4, 9},
         {{Begin, 1, {}, "0:4/9", false, 0},
          {Queued, 1, {0, 5, 9}, "0:5/9", true, 0},
          {Begin, 2, {}, "0:5/9", false, 0},
          {Queue, 0, {}, "0:5/9", false, 1},
          {Analysed, 2, {}, "0:5/9", false, 0}}},
        {"an entry of an unknown page changes nothing",
         {0, 1, 3},
         {{Begin, 1, {}, "0:1/3", false, 0},
          {Queue, 0, {}, "0:1/3", false, 1},
          {Analysed, 7, {}, "0:1/3", false, 1},
          {Queued, 7, {0, 9, 9}, "0:1/3", false, 1}}},
        {"the next address pattern settles the position",
         {0, 3, 3},
         {{Begin, 1, {}, "0:3/3", false, 0},
          {Settle, 0, {1, 0, 4}, "1:0/4", false, 0},
          {Begin, 2, {}, "1:0/4", false, 0},
          {Queued, 2, {1, 1, 4}, "1:1/4", true, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ledger for each case, because page numbers start at 1 and run on through a settle:
        // the page begun after it is number 2.
        WalkLedger ledger(c.start);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            bool moved = false;
            switch (s.op) {
            case Begin:
                EXPECT_EQ(ledger.beginPage(), s.page);
                break;
            case Queue:
                ledger.entryQueued();
                break;
            case Queued:
                moved = ledger.pageQueued(s.page, s.pos);
                break;
            case Analysed:
                moved = ledger.entryAnalysed(s.page);
                break;
            case Settle:
                ledger.settle(s.pos);
                break;
            }
            // These checks do not stop the script, so one wrong step can make later ones fail as
            // well; the lowest step index in the trace is the one to look at.
            EXPECT_EQ(text(ledger.complete()), s.complete);
            EXPECT_EQ(moved, s.moved);
            EXPECT_EQ(ledger.entriesInFlight(), s.inFlight);
        }
    }
}

TEST(ThreadPlan, ListWorkersDetailThreadsAndRunAhead)
{
    struct Case {
        const char* name;
        // Filled by position: engines to walk, slots, detail threads, then the flags for a host
        // limit and the pause rule, and a last one that is false for raw requests or sub-pages.
        ThreadPlanInput in;
        // The smaller of engines and slots, with slots raised to at least one: 9 engines and 0
        // slots give 1. Without engines it is 0, though detail threads are still planned.
        int listWorkers;
        bool grouped;
        // The elements add up to the detail thread count, raised to at least one. Grouped, 12
        // splits into 5, 5 and 2; ungrouped, 3 becomes 1, 1 and 1.
        std::vector<int> detailThreads;
        // Twice the detail thread count, whether grouped or not: 12 gives 24, and 0 counts as one
        // and gives 2.
        int runAhead;
    };
    const Case cases[] = {
        {"nothing to walk", {0, 3, 4, false, false, true}, 0, true, {4}, 8},
        {"fewer engines than slots", {2, 5, 4, false, false, true}, 2, true, {4}, 8},
        {"more engines than slots", {9, 3, 4, false, false, true}, 3, true, {4}, 8},
        {"slots below one count as one", {9, 0, 4, false, false, true}, 1, true, {4}, 8},
        {"a whole group", {1, 1, 5, false, false, true}, 1, true, {5}, 10},
        {"groups of five and the rest", {1, 1, 12, false, false, true}, 1, true, {5, 5, 2}, 24},
        {"detail threads below one count as one", {1, 1, 0, false, false, true}, 1, true, {1}, 2},
        {"a host limit: one thread per fetch", {1, 1, 3, true, false, true}, 1, false, {1, 1, 1}, 6},
        {"the pause rule: one thread per fetch", {1, 1, 3, false, true, true}, 1, false, {1, 1, 1}, 6},
        {"raw requests or sub-pages: one thread per fetch", {1, 1, 2, false, false, false}, 1, false, {1, 1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThreadPlan plan = PlanThreads(c.in);
        EXPECT_EQ(plan.listWorkers, c.listWorkers);
        EXPECT_EQ(plan.grouped, c.grouped);
        EXPECT_EQ(plan.detailThreads, c.detailThreads);
        EXPECT_EQ(plan.runAhead, c.runAhead);
    }
}

TEST(FieldRecords, EachPieceOfTheNameMakesOneRecordFromItsSourceAndEngine)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Field, const char*>> fields;
        const char* address;
        // Order matters, both of the records and of the columns inside each.
        std::vector<QStringList> records; // columns() of each record
    };
    // Builds the 23 expected columns: 12 from head, then source, engine and an empty one, then 8
    // from extra. Short lists are padded, but a head longer than 12 is not cut and would shift
    // everything after it.
    const auto row = [](QStringList head, const QString& source, QStringList extra = {}) {
        while (head.size() < 12)
            head << QString();
        // The "7" is the engine number passed to RecordsFromFields below, as text because columns
        // are strings.
        head << source << QStringLiteral("7") << QString();
        while (extra.size() < 8)
            extra << QString();
        return head + extra;
    };
    // The name decides how many records come out, and other fields are matched to it by position.
    // With three names, "1^2" leaves the third telephone empty, and "^b" gives the first record
    // nothing and the second "b". The address is also split at "^", but its first piece serves as
    // the source.
    const Case cases[] = {
        {"no name, no record", {{FieldTel, "1"}}, "http://a/x", {}},
        {"one record with every field",
         {{FieldName, "甲公司"}, {FieldTel, "0571-1"}, {FieldFax, "f"}, {FieldAddress, "杭州"}, {FieldPostcode, "310000"},
          {FieldLxr, "王"}, {FieldZw, "经理"}, {FieldMobile, "139"}, {FieldJyfw, "茶"}, {FieldEmail, "a@b.c"},
          {FieldUrl, "http://w"}, {FieldJj, "简介"}, {FieldCs1, "x1"}, {FieldCs8, "x8"}},
         "http://a/c1.htm",
         {row({"甲公司", "0571-1", "f", "杭州", "310000", "王", "经理", "139", "茶", "a@b.c", "http://w", "简介"},
              "http://a/c1.htm", {"x1", "", "", "", "", "", "", "x8"})}},
        {"pieces by position, missing pieces empty",
         {{FieldName, "甲^乙^丙"}, {FieldTel, "1^2"}, {FieldCs2, "^b"}},
         "http://a/c5.htm",
         {row({"甲", "1"}, "http://a/c5.htm", {"", ""}), row({"乙", "2"}, "http://a/c5.htm", {"", "b"}),
          row({"丙"}, "http://a/c5.htm")}},
        {"the source is the entry's first address",
         {{FieldName, "甲"}},
         "http://a/c1.htm^http://a/c1_more.htm",
         {row({"甲"}, "http://a/c1.htm")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompanyFields fields;
        for (const auto& [f, v] : c.fields)
            fields[f] = QString::fromUtf8(v);
        std::vector<QStringList> got;
        for (const CompanyRecord& r : RecordsFromFields(fields, QString::fromUtf8(c.address), 7))
            got.push_back(r.columns());
        // Comparing the whole list also catches a surplus or missing record; the case without a
        // name expects an empty one.
        EXPECT_EQ(got, c.records);
    }
}
