// The subsystems' statements on both stores: the encrypted files and a team store on a real
// PostgreSQL server of the test's own.
#include "support/PgServer.h"
#include "support/TestSupport.h"

#include "companies/Cleanup.h"
#include "companies/DataQuery.h"
#include "companies/Favourites.h"
#include "companies/ResultPage.h"
#include "export/Export.h"
#include "engines/EngineList.h"
#include "export/ExportRows.h"
#include "mail/MailTemplate.h"
#include "store/EngineClaims.h"
#include "store/HarvestStore.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "store/TeamStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace torvane {
namespace {

enum class Store { Files, Team };

class BothStores : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override
    {
        if (GetParam() == Store::Files) {
            dir = std::make_unique<test::TempProgramDir>();
            ASSERT_TRUE(dir->open(db));
        } else {
            const test::TeamStoreDb t = test::MakeTeamStore();
            if (!t.ok && t.url.isEmpty() && !test::PgServer::instance())
                GTEST_SKIP() << t.error.toStdString();
            ASSERT_TRUE(t.ok) << t.error.toStdString();
            url = t.url;
            ASSERT_TRUE(db.openStore(url)) << db.error.toStdString();
        }
        QString error;
        ASSERT_TRUE(UpdateSchema(db.main, db.company, &error)) << error.toStdString();
    }

    static CompanyRecord record(const QString& name, const QString& source, int engine = 1)
    {
        CompanyRecord r;
        r.name = name;
        r.tel = QStringLiteral("010-12345678");
        r.source = source;
        r.engineId = QString::number(engine);
        return r;
    }

    qint64 count(const QString& sql) { return db.company.scalar(sql).toLongLong(); }
    void addEngines(const QList<int>& ids)
    {
        for (int id : ids)
            ASSERT_TRUE(db.main.exec(QStringLiteral("insert into engine(id, name, zt) values(?, ?, 0)"), {id, QStringLiteral("e")}))
                << db.main.lastError().toStdString();
    }

    std::unique_ptr<test::TempProgramDir> dir;
    Connections db;
    QString url;
};

INSTANTIATE_TEST_SUITE_P(Stores, BothStores, ::testing::Values(Store::Files, Store::Team),
                         [](const auto& info) { return info.param == Store::Files ? "Files" : "Team"; });

TEST_P(BothStores, StatementHelpersReadTheSameOnBoth)
{
    Database& c = db.company;
    // Numbered and plain parameters, a question mark inside a quoted text, a null, a number.
    ASSERT_TRUE(c.exec(QStringLiteral("insert into XTCS(CSMC, ZFCS) values(?, ?)"), {QStringLiteral("a?b"), QVariant()}));
    EXPECT_EQ(c.changes(), 1);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from XTCS where CSMC=?1 and ZFCS is null and '?'=?2"),
                       {QStringLiteral("a?b"), QStringLiteral("?")})
                  .toLongLong(),
              1);
    Query q(c, QStringLiteral("select 41+1 as answer, 'x''y' as quoted"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.integer(QStringLiteral("ANSWER")), 42);
    EXPECT_EQ(q.text(1), QStringLiteral("x'y"));
    EXPECT_TRUE(c.tableExists(QStringLiteral("cominfo")));
    EXPECT_TRUE(c.columnExists(QStringLiteral("cominfo"), QStringLiteral("cs8")));
    EXPECT_FALSE(c.columnExists(QStringLiteral("cominfo"), QStringLiteral("nosuch")));
    EXPECT_FALSE(c.tableExists(QStringLiteral("nosuch")));
    // A failed statement outside a transaction leaves the connection usable.
    EXPECT_FALSE(c.exec(QStringLiteral("select nosuch from cominfo")));
    EXPECT_FALSE(c.lastError().isEmpty());
    EXPECT_EQ(db.main.newId(QStringLiteral("hyb"), QStringLiteral("id")).toInt(),
              db.main.scalar(QStringLiteral("select max(id) from hyb")).toInt() + 1);
}

TEST_P(BothStores, RecordsAndProgressRollBackTogetherInATeamStore)
{
    // A save that fails after the records were written stores neither part where both live in
    // one database; the files store the records first, on their own.
    ASSERT_NO_FATAL_FAILURE(addEngines({1}));
    const QList<CompanyRecord> records = {record(QStringLiteral("甲公司"), QStringLiteral("http://s/1"))};
    const bool together = db.main.sharesConnectionWith(db.company);
    EXPECT_EQ(together, db.isTeamStore());
    if (together) {
        ASSERT_TRUE(db.main.beginWrite());
    }
    ASSERT_TRUE(StoreRecords(db.company, records).ok);
    if (together) {
        ASSERT_TRUE(StoreProgress(db.main, {[] { EngineProgress p; p.id = 1; p.state = 2; p.resultCount = 1; p.donePages = 3; return p; }()}).ok);
        db.main.rollback();
    }
    if (db.isTeamStore()) {
        EXPECT_EQ(count(QStringLiteral("select count(*) from cominfo")), 0);
        EXPECT_EQ(db.main.scalar(QStringLiteral("select wcpage from engine where id=1")).toInt(), 0);
    } else {
        EXPECT_EQ(count(QStringLiteral("select count(*) from cominfo")), 1);
    }
}

TEST_P(BothStores, ATeamStoreKeepsACompanyOfOneEnginePageOnce)
{
    const QList<CompanyRecord> page = {record(QStringLiteral("甲公司"), QStringLiteral("http://s/list1")),
                                       record(QStringLiteral("乙公司"), QStringLiteral("http://s/list1")),
                                       record(QStringLiteral("甲公司"), QStringLiteral("http://s/list1"), 2)};
    EXPECT_EQ(StoreRecords(db.company, page).written, 3);
    const StoreResult again = StoreRecords(db.company, page);
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    // The files keep what they are given; the team store refuses the repeats, so workers that
    // stored one page twice (a lost commit answer, a lease that ran out) leave one copy.
    EXPECT_EQ(again.written, db.isTeamStore() ? 0 : 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from cominfo")), db.isTeamStore() ? 3 : 6);
}

TEST_P(BothStores, QueryPagingFavouritesAndCleanUp)
{
    QList<CompanyRecord> rs;
    for (int i = 0; i < 25; ++i)
        rs << record(QStringLiteral("Acme %1 公司").arg(i % 20), QStringLiteral("http://s/%1").arg(i));
    ASSERT_TRUE(StoreRecords(db.company, rs).ok);

    // The data query matches Latin letters of any case on both stores.
    QueryForm form;
    form.ticked.append({QStringLiteral("name"), QStringLiteral("acme 1")});
    const ResultPage found = LoadResultPageData(db.company, {0, BuildQueryCondition(form, db.company.likeOperator(), db.company.likeEscape()), 0}, 1, 100);
    ASSERT_TRUE(found.ok);
    EXPECT_EQ(found.total, 11 + 1); // "Acme 1 公司", "Acme 10".."Acme 19", and the repeat of "Acme 1"
    const ResultPage second = LoadResultPageData(db.company, {1, QString(), 0}, 2, 10);
    EXPECT_EQ(second.total, 25);
    ASSERT_EQ(second.rows.size(), 10);

    const int fav = InsertFavCategory(db.company, QStringLiteral("重点"), 0);
    ASSERT_GT(fav, 0);
    ASSERT_TRUE(FileRecords(db.company, fav, {1, 2, 3}));
    EXPECT_EQ(FavRecordCount(db.company, fav), 3);

    const DedupResult d = RemoveDuplicates(db.main, db.company, QStringLiteral("name"), QStringLiteral(" and engineid=1"));
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(d.removed, 5);
    EXPECT_EQ(count(QStringLiteral("select count(*) from cominfo")), 20);

    FormatOptions f;
    f.telLayout = QStringLiteral("(010)99996666");
    const FormatResult fr = FormatRecords(db.company, f, QStringLiteral(" and engineid=1"));
    ASSERT_TRUE(fr.ok) << fr.error.toStdString();
    EXPECT_EQ(fr.written, 20);
    EXPECT_EQ(db.company.scalar(QStringLiteral("select tel from cominfo where id=1")).toString(), QStringLiteral("(010)12345678"));
}

TEST_P(BothStores, ExportsMarksMailTemplateAndSettings)
{
    ASSERT_TRUE(StoreRecords(db.company, {record(QStringLiteral("甲"), QStringLiteral("http://s/1")),
                                          record(QStringLiteral("乙"), QStringLiteral("http://s/2"))})
                    .ok);
    QTemporaryDir out;
    for (const QString& name : {QStringLiteral("r.csv"), QStringLiteral("r.db")}) {
        const ExportResult r = ExportRecords(db.company, out.filePath(name), QStringLiteral("id,name,tel"),
                                             QStringLiteral("1=1 and id not in (select id from ExportMark)"));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_TRUE(r.markError.isEmpty()) << r.markError.toStdString();
        // Marked once: the second export of the newest data finds nothing.
        EXPECT_EQ(r.records, name == QLatin1String("r.csv") ? 2 : 0);
    }
    QFile csv(out.filePath(QStringLiteral("r.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(csv.readAll()).contains(QStringLiteral("乙")));
    // Marking again replaces the time of the marked records.
    ASSERT_TRUE(MarkExported(db.company, {1, 2}, QDateTime(QDate(2030, 1, 2), QTime(3, 4))));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ExportMark where LastExport='2030-01-02 03:04:00'")), 2);

    ASSERT_TRUE(SaveMailTemplate(db.company, {QStringLiteral("标题"), QStringLiteral("正文")}));
    EXPECT_EQ(LoadMailTemplate(db.company).body, QStringLiteral("正文"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from mailmb")), 1);

    ASSERT_TRUE(WriteSetting(db.company, QStringLiteral("SiteDelayMs"), QStringLiteral("250")));
    EXPECT_EQ(ReadSetting(db.company, QStringLiteral("SiteDelayMs"), QString()), QStringLiteral("250"));
}

TEST_P(BothStores, ClaimsKeepAnEngineToOneHarvestUntilTheLeaseRunsOut)
{
    ASSERT_NO_FATAL_FAILURE(addEngines({1, 2, 3}));
    EngineClaims a(db.main, 1), b(db.main, 60);
    ASSERT_TRUE(a.claim(1));
    EXPECT_FALSE(b.claim(1));
    // The next free engine goes to the second holder; a finished engine is never handed out.
    ASSERT_TRUE(db.main.exec(QStringLiteral("update engine set zt=3 where id=2")));
    const QList<int> ids = {1, 2, 3};
    EXPECT_EQ(b.claimNext(ids), 3);
    EXPECT_EQ(b.claimNext(ids), 0);
    // a stalls past its lease (its time is run out in the store): b takes engine 1 over, and a
    // learns it lost it.
    ASSERT_TRUE(db.main.exec(QStringLiteral("update engineclaim set expires=expires-3600 where engineid=1")));
    EXPECT_EQ(b.claimNext(ids), 1);
    EXPECT_EQ(a.renew(), QList<int>{1});
    EXPECT_TRUE(a.held().isEmpty());
    b.releaseAll();
    EXPECT_TRUE(a.claim(1));
}

// The process id of a program that ran and is gone.
qint64 GonePid()
{
    QProcess p;
    p.start(QStringLiteral("true"), {});
    EXPECT_TRUE(p.waitForStarted());
    const qint64 pid = p.processId();
    EXPECT_TRUE(p.waitForFinished());
    return pid;
}

// Holders of claims as they were written by this program, other programs of this machine,
// containers and clones of it, and older releases.
struct HolderCase {
    const char* what;
    QString holder;
    bool dead; // its claim is freed at once
};

QList<HolderCase> HolderCases()
{
    const QString here = ThisMachineId();
    const QString bootId = here.section(QLatin1Char('.'), 0, 0);
    const QString gone = QString::number(GonePid());
    const QString live = QString::number(QCoreApplication::applicationPid());
    return {
        {"this machine, process gone", "host:" + gone + ":1a2b3c4d:boot-" + here, true},
        {"a worker name with colons, process gone", "rack:7:" + gone + ":1a2b3c4d:boot-" + here, true},
        {"this machine, process running", "host:" + live + ":1a2b3c4d:boot-" + here, false},
        {"a container of this machine (other process ids)", "host:" + gone + ":1a2b3c4d:boot-" + bootId + ".1", false},
        {"a clone with the same host name", "host:" + gone + ":1a2b3c4d:boot-0f0e0d0c-0000-4000-8000-000000000000." +
                                                 here.section(QLatin1Char('.'), 1), false},
        {"an older release's holder without a machine id", "host:" + gone + ":1a2b3c4d", false},
        {"not a holder at all", "whatever", false},
    };
}

TEST(ClaimHolders, OnlyAHolderOfThisMachineWhoseProcessIsGoneIsDead)
{
    ASSERT_FALSE(ThisMachineId().isEmpty());
    for (const HolderCase& c : HolderCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClaimHolderIsDead(c.holder, ThisMachineId()), c.dead) << c.holder.toStdString();
        // A program that cannot tell its own machine takes nobody for dead.
        EXPECT_FALSE(ClaimHolderIsDead(c.holder, QString()));
    }
    Database unopened;
    EngineClaims mine(unopened, 60);
    EXPECT_TRUE(mine.holder().endsWith(":boot-" + ThisMachineId())) << mine.holder().toStdString();
    EXPECT_EQ(ParseClaimHolder(mine.holder()).pid, QCoreApplication::applicationPid());
    EXPECT_EQ(ClaimHolderText("rack:7:42:1a2b3c4d:boot-x"), QStringLiteral("rack:7（进程 42）"));
}

TEST_P(BothStores, AClaimIsFreedEarlyOnlyWhenItsHolderIsKnownToBeGone)
{
    const QList<HolderCase> cases = HolderCases();
    QList<int> ids;
    for (int i = 0; i < cases.size(); ++i)
        ids << 10 + i;
    ASSERT_NO_FATAL_FAILURE(addEngines(ids));
    ASSERT_TRUE(EnsureClaimTable(db.main));
    for (int i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(db.main.exec(QStringLiteral("insert into engineclaim(engineid, holder, expires) values(?, ?, %1+600)").arg(db.main.nowSeconds()),
                                 {ids[i], cases[i].holder}));
    // An older release's holder whose lease ran out is free like any other.
    ASSERT_TRUE(db.main.exec(QStringLiteral("insert into engine(id, name, zt) values(30, 'e', 0)")));
    ASSERT_TRUE(db.main.exec(QStringLiteral("insert into engineclaim(engineid, holder, expires) values(30, 'host:1:1a2b3c4d', %1-1)").arg(db.main.nowSeconds())));

    EngineClaims claims(db.main, 60);
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        QString error;
        EXPECT_EQ(claims.claim(ids[i], &error), cases[i].dead);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    EXPECT_TRUE(claims.claim(30));
    // What a reset or a clean-up is told: the live holders, never this program's own dead ones.
    bool ok = false;
    QList<int> heldIds;
    for (const EngineHold& h : HeldEngines(db.main, ids, &ok))
        if (!claims.held().contains(h.engineId))
            heldIds << h.engineId;
    EXPECT_TRUE(ok);
    QList<int> expected;
    for (int i = 0; i < cases.size(); ++i)
        if (!cases[i].dead)
            expected << ids[i];
    EXPECT_EQ(heldIds, expected);
}

TEST_P(BothStores, AResetOrCleanUpLeavesAnEngineAHarvestHolds)
{
    ASSERT_NO_FATAL_FAILURE(addEngines({1, 2}));
    ASSERT_TRUE(db.main.exec(QStringLiteral("update engine set zt=2, wcpage=1, resultcount=2, hy=5")));
    ASSERT_TRUE(StoreRecords(db.company, {record(QStringLiteral("甲"), QStringLiteral("http://a/1"), 1),
                                          record(QStringLiteral("乙"), QStringLiteral("http://a/2"), 1),
                                          record(QStringLiteral("丙"), QStringLiteral("http://b/1"), 2)})
                    .ok);
    EngineClaims harvest(db.main, 60);
    ASSERT_TRUE(harvest.claim(1));

    struct Case {
        const char* what;
        EngineReset reset;
    };
    EngineReset clearOne;
    clearOne.recordEngines = clearOne.progressEngines = {1};
    bool read = false;
    const EngineReset category = CategoryReset(db.main, 0, 5, false, &read);
    ASSERT_TRUE(read);
    for (const Case& c : {Case{"clear the engine's data", clearOne}, Case{"reset its category", category}}) {
        SCOPED_TRACE(c.what);
        QString error;
        QList<EngineHold> held;
        EXPECT_FALSE(ResetEngines(db.main, db.company, c.reset, &error, &held));
        ASSERT_EQ(held.size(), 1);
        EXPECT_EQ(held.first().engineId, 1);
        EXPECT_EQ(held.first().holder, harvest.holder());
        EXPECT_TRUE(error.startsWith(QStringLiteral("该引擎正在被其他程序搜索，请先停止搜索：引擎 1 由 "))) << error.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from cominfo")), 3);
        EXPECT_EQ(db.main.select(QStringLiteral("select zt, wcpage, resultcount from engine where id=1")).value(0),
                  (QVariantList{2, 1, 2}));
        // The claim is the harvest's still, and the engine rows are free again.
        bool ok = false;
        EXPECT_EQ(harvest.heldInStore(&ok), QList<int>{1});
    }
    // A clean-up whose records take in the engine is refused too; one of another engine is not.
    CleanupScope engine2;
    engine2.range = CleanupScope::CurrentEngine;
    engine2.engineId = 2;
    for (const auto& [scope, refused] : {std::pair{CleanupScope{}, true}, std::pair{engine2, false}}) {
        bool ok = false;
        EXPECT_EQ(!HeldEnginesInCleanup(db.main, scope, &ok).isEmpty(), refused);
        EXPECT_TRUE(ok);
    }

    // A claim whose lease ran out does not stop the reset, which takes it away: the harvest that
    // had it learns that it lost the engine.
    ASSERT_TRUE(db.main.exec(QStringLiteral("update engineclaim set expires=%1-1").arg(db.main.nowSeconds())));
    QString error;
    EXPECT_TRUE(ResetEngines(db.main, db.company, clearOne, &error)) << error.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from cominfo")), 1);
    EXPECT_EQ(db.main.scalar(QStringLiteral("select count(*) from engineclaim")).toInt(), 0);
    EXPECT_EQ(harvest.renew(), QList<int>{1});
}

} // namespace
} // namespace torvane
