// The subsystems' statements on both stores: the encrypted files and a team store on a real
// PostgreSQL server of the test's own.
#include "support/PgServer.h"
#include "support/TestSupport.h"

#include "companies/Cleanup.h"
#include "companies/DataQuery.h"
#include "companies/Favourites.h"
#include "companies/ResultPage.h"
#include "export/Export.h"
#include "export/ExportRows.h"
#include "mail/MailTemplate.h"
#include "store/EngineClaims.h"
#include "store/HarvestStore.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "store/TeamStore.h"

#include <QFile>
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
        ASSERT_TRUE(StoreProgress(db.main, {EngineProgress{1, 2, 1, 3, 0}}).ok);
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
    // a stalls past its lease: b takes engine 1 over, and a learns it lost it.
    QThread::msleep(2100);
    EXPECT_EQ(b.claimNext(ids), 1);
    EXPECT_EQ(a.renew(), QList<int>{1});
    EXPECT_TRUE(a.held().isEmpty());
    b.releaseAll();
    EXPECT_TRUE(a.claim(1));
}

} // namespace
} // namespace torvane
