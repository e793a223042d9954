// Runs that lose pages say so: a site that bans the harvester, a list that stops giving company
// links, company pages whose name template stopped matching. Each keeps its engine resumable,
// and a healthy run afterwards stores every company exactly once.
#include "harvest/ListWalker.h"
#include "harvest/RunFixture.h"
#include "store/KeptPages.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// The answer of the site while it misbehaves, by page (nullopt: the healthy page).
using Misbehaviour = std::function<std::optional<HttpResponse>(const QString& section, bool list, int number)>;

HttpResponse noLinks()
{
    return HttpResponse::text(gbk(QStringLiteral("<html><body>访问已超时，请重新登录</body></html>")));
}

struct LossFixture : RunFixture {
    void misbehave(const QString& section, Misbehaviour m)
    {
        site.setOutage([section, m](const QString& path) -> std::optional<HttpResponse> {
            const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (parts.size() != 2 || parts[0] != section)
                return std::nullopt;
            const bool list = parts[1].startsWith(QLatin1String("list_"));
            const int number = parts[1].mid(list ? 5 : 1).section(QLatin1Char('.'), 0, 0).toInt();
            return m(section, list, number);
        });
    }
    // Runs the engines to the run's end and returns its report.
    RunReport harvest(const QList<int>& ids, QList<FailedListPage>* failed = nullptr)
    {
        TestOwner o;
        THarvestRun run(db.main, db.company, settings, o);
        o.watch(run);
        EXPECT_TRUE(run.start(rows(ids), {}));
        EXPECT_TRUE(o.waitStopped(30000));
        if (failed)
            *failed = run.failedListPages();
        return run.report();
    }
    QVariantList progress(int id)
    {
        return db.main.select("select zt, wcpage, failurl, failwhy from engine where id=?", {id}).value(0);
    }
};

TEST_F(LossFixture, ARunThatLostPagesSaysSoKeepsItsEngineResumableAndLosesNoCompany)
{
    settings.fetchRetries = 1;
    const FetchConfig saved = CurrentFetchConfig();
    FetchConfig fc = saved;
    fc.retryPauseMs = 10;
    SetFetchConfig(fc);
    struct Case {
        const char* name;
        int pageCount;
        Misbehaviour site;
        int state;            // zt after the first run
        int donePages;        // wcpage after the first run
        bool failUrl;         // the engine names the page it paused on
        QString problem;      // the report's problem text (empty: none); a prefix
        QMap<QString, int> failed; // failed pages by status
        int kept;             // company pages kept for the next run
        int empty;            // empty list pages reported
        bool flagged;
        bool clean;
        int companies;        // every company of the list, stored once after the healthy run
    };
    const Case cases[] = {
        {"company pages banned (403)", 3,
         [](const QString&, bool list, int n) {
             return !list && n >= 6 && n <= 8 ? std::optional(HttpResponse::text("forbidden", 403)) : std::nullopt;
         },
         2, 3, false, QStringLiteral("3 个企业页面下载失败"), {{"403", 3}}, 3, 0, false, false, 13},
        {"list page banned (403)", 3,
         [](const QString&, bool list, int n) {
             return list && n >= 2 ? std::optional(HttpResponse::text("forbidden", 403)) : std::nullopt;
         },
         2, 1, true, QStringLiteral("列表页面下载失败（403）"), {{"403", 1}}, 0, 0, false, false, 13},
        {"login required (401)", 3,
         [](const QString&, bool list, int n) {
             return n >= 2 || !list ? std::optional(HttpResponse::text("login", 401)) : std::nullopt;
         },
         2, 1, true, QStringLiteral("列表页面下载失败（401）"), {{"401", 5}}, 4, 0, false, false, 13},
        {"list stops giving links at page 3 of 10", 10,
         [](const QString&, bool list, int n) { return list && n >= 3 ? std::optional(noLinks()) : std::nullopt; },
         2, 2, true, EmptyListPagesText(), {}, 0, 2, false, false, 41},
        {"one empty page inside the list", 5,
         [](const QString&, bool list, int n) { return list && n == 3 ? std::optional(noLinks()) : std::nullopt; },
         3, 5, false, QString(), {}, 0, 1, false, false, 21},
        {"list ends before its page count", 6,
         [](const QString&, bool list, int n) {
             return list && n >= 5 ? std::optional(n == 5 ? noLinks() : HttpResponse::text("gone", 404)) : std::nullopt;
         },
         3, 6, false, QString(), {}, 0, 0, false, true, 17},
        {"company pages lost their name", 3,
         [](const QString& section, bool list, int n) {
             return list ? std::nullopt
                         : std::optional(HttpResponse::text(gbk(QStringLiteral("<div>%1 %2</div><div>电话：1</div>").arg(section).arg(n))));
         },
         2, 0, true, NameTemplateText(), {}, 0, 0, true, false, 13},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int engine = ++id;
        const QString section = QStringLiteral("s%1").arg(engine);
        addEngine(engine, section, c.pageCount);
        misbehave(section, c.site);

        QList<FailedListPage> failed;
        const RunReport first = harvest({engine}, &failed);
        const QVariantList p = progress(engine);
        EXPECT_EQ(p.value(0).toInt(), c.state);
        EXPECT_EQ(p.value(1).toInt(), c.donePages);
        EXPECT_EQ(!p.value(2).toString().isEmpty(), c.failUrl) << p.value(2).toString().toStdString();
        ASSERT_EQ(first.engines.size(), 1);
        const EngineReport& r = first.engines.first();
        EXPECT_EQ(r.clean(), c.clean);
        EXPECT_EQ(first.clean(), c.clean);
        EXPECT_EQ(r.end, c.state == 3 ? EngineEnd::Finished : EngineEnd::Paused);
        EXPECT_TRUE(r.problem.startsWith(c.problem)) << r.problem.toStdString();
        EXPECT_EQ(c.problem.isEmpty(), r.problem.isEmpty()) << r.problem.toStdString();
        EXPECT_EQ(p.value(3).toString(), r.problem);
        EXPECT_EQ(r.failedByStatus, c.failed);
        EXPECT_EQ(r.keptPages, c.kept);
        EXPECT_EQ(LoadKeptPages(db.main, engine).size(), c.kept);
        EXPECT_EQ(r.emptyListPages, c.empty);
        EXPECT_EQ(r.nameTemplateFlagged, c.flagged);
        // A paused engine is named with its page in the console's list.
        EXPECT_EQ(failed.size(), c.failUrl ? 1 : 0);

        // The site is healthy again: the next run gets everything that was lost, nothing twice.
        site.setOutage(nullptr);
        if (c.state == 3)
            continue; // finished (nothing was lost, or the empty page's companies are gone)
        const RunReport second = harvest({engine});
        EXPECT_TRUE(second.clean()) << RunReportProblemLines(second).join('\n').toStdString();
        EXPECT_EQ(second.engines.value(0).retriedPages, c.kept);
        QStringList names = storedNames(engine);
        EXPECT_EQ(names.size(), c.companies);
        EXPECT_EQ(names.removeDuplicates(), 0);
        EXPECT_EQ(progress(engine), (QVariantList{3, c.pageCount, QString(), QString()}));
        EXPECT_TRUE(LoadKeptPages(db.main, engine).isEmpty());
    }
    SetFetchConfig(saved);
}

// A list page that always fails stops its engine at every run until the user skips it: the walk
// then goes on after it, and the next run's report names the page that was skipped.
TEST_F(LossFixture, AFailedListPageCanBeSkippedAndTheSkipIsReported)
{
    settings.fetchRetries = 0;
    addEngine(1, "e1", 5);
    misbehave("e1", [](const QString&, bool list, int n) {
        return list && n == 2 ? std::optional(HttpResponse::text("broken", 500)) : std::nullopt;
    });
    EXPECT_FALSE(SkipFailedPage(db.main, 1).ok); // it did not stop anywhere yet
    harvest({1});
    EXPECT_EQ(progress(1).mid(0, 2), (QVariantList{2, 1}));
    harvest({1}); // stops there again
    EXPECT_EQ(progress(1).mid(0, 2), (QVariantList{2, 1}));

    const SkipOutcome skip = SkipFailedPage(db.main, 1);
    ASSERT_TRUE(skip.ok) << skip.error.toStdString();
    EXPECT_TRUE(skip.skipped.endsWith("/e1/list_2.htm")) << skip.skipped.toStdString();
    EXPECT_EQ(skip.reason, QStringLiteral("列表页面下载失败（500）"));
    EXPECT_EQ(progress(1), (QVariantList{2, 2, QString(), QString()}));
    EXPECT_FALSE(SkipFailedPage(db.main, 1).ok); // once

    const RunReport after = harvest({1});
    ASSERT_EQ(after.engines.size(), 1);
    EXPECT_EQ(after.engines[0].skippedPages, QStringList{skip.skipped});
    EXPECT_FALSE(after.clean()); // a page was given up: never a silent success
    EXPECT_EQ(after.engines[0].end, EngineEnd::Finished);
    EXPECT_EQ(progress(1).mid(0, 2), (QVariantList{3, 5}));
    // Reported once: the kept note is gone.
    EXPECT_TRUE(LoadKeptPages(db.main, 1).isEmpty());
    QStringList names = storedNames(1);
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_FALSE(names.contains(QStringLiteral("e1公司6"))); // only on the skipped page
    EXPECT_TRUE(names.contains(QStringLiteral("e1公司9")));
}

// The report counts what the run did and, per field, how many stored records have it.
TEST_F(LossFixture, TheReportCountsPagesRecordsAndFields)
{
    addEngine(1, "e1");
    const RunReport r = harvest({1});
    ASSERT_EQ(r.engines.size(), 1);
    const EngineReport& e = r.engines[0];
    EXPECT_TRUE(r.clean());
    EXPECT_EQ(e.listPages, 3);
    EXPECT_EQ(e.companyPages, 12);
    EXPECT_EQ(e.records, 13);
    EXPECT_EQ(r.savedRecords, 13);
    EXPECT_EQ(e.fieldCounts[0], 13); // name
    EXPECT_EQ(e.fieldCounts[1], 13); // telephone
    EXPECT_EQ(e.fieldCounts[3], 0);  // e-mail: the engine has no template for it
    const QJsonObject json = RunReportJson(r);
    EXPECT_TRUE(json.value("clean").toBool());
    EXPECT_EQ(json.value("totals").toObject().value("records").toInt(), 13);
    EXPECT_DOUBLE_EQ(json.value("engines").toArray().at(0).toObject().value("fieldShare").toObject().value("tel").toDouble(), 1.0);
}

} // namespace
