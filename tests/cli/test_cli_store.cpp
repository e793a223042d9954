// torvane-cli on a team store: store init and copy, workers that share one engine library, and
// the faults a team meets (a worker killed mid-page, the server restarted, a refused login).
#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"
#include "store/Connections.h"
#include "store/EngineClaims.h"
#include "store/HarvestStore.h"
#include "store/Settings.h"
#include "store/Trash.h"
#include "support/CliRunner.h"
#include "support/PgServer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace torvane;
using namespace torvane::test;

namespace {

// A program directory whose torvane.conf points at a new team store, and a loopback directory
// site: engine E walks /eE/list_N.htm (pages 1..3), each listing ten companies /eE/cK.htm.
struct TeamCli : ::testing::Test {
    TempProgramDir dir;
    LoopbackHttpServer server;
    QString cli;
    QString url;
    std::atomic<int> delayMs{0};
    std::atomic<int> parkAfter{-1}; // company pages served before the rest wait forever
    std::atomic<int> served{0};

    // The server of the test's store: the test run's, or (for tests that restart it or need
    // its login rules) one of the test program's own.
    virtual PgServer* pg(QString* why) { return PgServer::instance(why); }

    void SetUp() override
    {
        QString why;
        if (!pg(&why))
            GTEST_SKIP() << why.toStdString();
        const TeamStoreDb store = MakeTeamStore(true, pg(&why));
        ASSERT_TRUE(store.ok) << store.error.toStdString();
        url = store.url;
        setStoreUrl(url);
        ASSERT_TRUE(server.start());
        server.setFallback([this](const HttpRequest& r) {
            const QString path = QString::fromLatin1(r.path);
            const QString engine = path.section('/', 1, 1);
            const QString leaf = path.section('/', 2, 2);
            if (leaf.startsWith("list_")) {
                const int page = leaf.mid(5).section('.', 0, 0).toInt();
                QByteArray body;
                for (int i = 1; i <= 10; ++i)
                    body += "<a href=\"/" + engine.toLatin1() + "/c" + QByteArray::number((page - 1) * 10 + i) + ".htm\">x</a>";
                return HttpResponse::text(body);
            }
            const int n = served.fetch_add(1);
            if (parkAfter >= 0 && n >= parkAfter)
                return HttpResponse::of(HttpResponse::Mode::NeverAnswer);
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            return HttpResponse::text(ToGbk("<b>公司名称：" + engine + "-" + leaf.section('.', 0, 0) + "号公司</b>"));
        });
        cli = CopyCliInto(dir);
        ASSERT_FALSE(cli.isEmpty());
    }

    void setStoreUrl(const QString& u)
    {
        QSettings ini(dir.file("torvane.conf"), QSettings::IniFormat);
        ini.setValue("Store/Url", u);
        ini.sync();
    }

    void open(Connections& db)
    {
        EXPECT_TRUE(db.openStore(url)) << db.error.toStdString();
    }

    // Engines 100.. of trade category 5, each with three list pages.
    void addEngines(int count, int pages = 3)
    {
        Connections db;
        open(db);
        for (int i = 0; i < count; ++i) {
            const int id = 100 + i;
            ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,pagecount,wcpage,zt,bm) "
                                     "values(?,?,5,0,0,?,'<a href=\"(.*?)\">||(ID)','公司名称：(.*?)<',?,0,0,0)",
                                     {id, QString("site%1").arg(id), server.url(QString("/e%1/list_(PAGENUM).htm").arg(id)), pages}))
                << db.main.lastError().toStdString();
        }
        WriteSetting(db.company, "MaxThread", "3");
    }

    qint64 scalar(const QString& sql)
    {
        Connections db;
        open(db);
        return db.company.scalar(sql).toLongLong();
    }

    QProcess* startWorker(const QStringList& extra = {}, const QString& machine = {})
    {
        auto* p = new QProcess;
        if (!machine.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TORVANE_WORKER_NAME", machine);
            p->setProcessEnvironment(env);
        }
        p->start(cli, QStringList{"harvest", "--worker", "--category", "0:5", "--exit-when-idle", "--quiet"} + extra);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
};

TEST_F(TeamCli, StoreInitCopyToAndCopyBackKeepEveryRowAndId)
{
    SKIP_IN_TEAM_STORE_RUN("copies a directory's files");
    // store init refuses a store that has tables.
    RunResult r = RunProgram(cli, {"store", "init"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("has tables already")) << r.err.toStdString();

    // A program directory's files with records, copied into an empty database.
    TempProgramDir files;
    const QString filesCli = CopyCliInto(files);
    {
        Connections db;
        ASSERT_TRUE(files.open(db));
        QList<CompanyRecord> records;
        for (int i = 0; i < 40; ++i) {
            CompanyRecord c;
            c.name = QString("公司%1").arg(i);
            c.source = QString("http://s/%1").arg(i / 2); // two companies on each page
            c.engineId = "1";
            records << c;
        }
        ASSERT_TRUE(StoreRecords(db.company, records).ok);
        ASSERT_TRUE(db.company.exec("delete from cominfo where id in (3, 7)")); // ids with gaps
        ASSERT_TRUE(db.company.exec("update cominfo set favid=2 where id=5"));
        // The highest record is in the recycle bin: it goes along and keeps its id free.
        ASSERT_TRUE(db.company.beginWrite());
        ASSERT_TRUE(MoveToTrash(db.company, "id=40", {}, TrashCause::Clear));
        ASSERT_TRUE(db.company.commit());
    }
    const QString empty = PgServer::instance()->createDatabase();
    r = RunProgram(filesCli, {"store", "copy", "--to", empty});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("cominfo 37")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Trash 1")) << r.out.toStdString();
    // Nothing is written to a store that holds rows.
    r = RunProgram(filesCli, {"store", "copy", "--to", empty});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("not empty")) << r.err.toStdString();
    // A password never stands on a command line.
    r = RunProgram(filesCli, {"store", "copy", "--to", empty + "?password=secret"});
    EXPECT_EQ(r.code, 2);
    EXPECT_FALSE(r.err.contains("secret"));

    // Back into a directory without files: the same rows under the same ids, and new records
    // continue after the highest id.
    TempProgramDir back(false);
    const QString backCli = CopyProgramInto(back, BuiltCli());
    r = RunProgram(backCli, {"store", "copy", "--from", empty});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    Connections a, b;
    ASSERT_TRUE(files.open(a));
    ASSERT_TRUE(back.open(b));
    const QString records = "select id, name, notefrom, favid from cominfo order by id";
    EXPECT_EQ(a.company.select(records), b.company.select(records));
    EXPECT_EQ(a.main.select("select * from hyb order by id"), b.main.select("select * from hyb order by id"));
    const QString bin = "select id, name, cause, removedat from Trash order by id";
    EXPECT_EQ(a.company.select(bin), b.company.select(bin));
    EXPECT_EQ(b.company.select(bin).size(), 1);
    ASSERT_TRUE(StoreRecords(b.company, {CompanyRecord{}}).ok);
    EXPECT_EQ(b.company.scalar("select max(id) from cominfo").toInt(), 41);
    // Into a directory that has its files, nothing is copied.
    r = RunProgram(filesCli, {"store", "copy", "--from", empty});
    EXPECT_EQ(r.code, 1);
    Connections store;
    ASSERT_TRUE(store.openStore(empty));
    ASSERT_TRUE(StoreRecords(store.company, {CompanyRecord{}}).ok);
    EXPECT_EQ(store.company.scalar("select max(id) from cominfo").toInt(), 41);
}

// No message shows a store address's password: not libpq's own (which quotes the address, or the
// piece it could not read) in the torvane.conf case, and an address from the environment or a
// command line is refused with a password in any form, whether libpq can read it or not.
TEST_F(TeamCli, AConnectionStringWithSeveralHostsIsTakenAsWritten)
{
    // libpq's fail-over form, typed into torvane.conf by hand: a comma between the hosts, a
    // comment above it. The first host answers nothing, the second is the store.
    const QUrl store(url);
    const QString failover = QString("postgresql://%1@127.0.0.1:1,%2:%3%4?target_session_attrs=read-write&connect_timeout=5")
                                 .arg(store.userName(), store.host())
                                 .arg(store.port())
                                 .arg(store.path());
    {
        QFile f(dir.file("torvane.conf"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        text.remove(QRegularExpression("\\[Store\\][^\\[]*"));
        text += "\n; team store, two hosts\n[Store]\nUrl=" + failover + "\n";
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    {
        Connections db;
        open(db);
        ASSERT_TRUE(db.company.exec("insert into cominfo(name,engineid) values('两台主机公司',7)"));
    }
    const RunResult r = RunProgram(cli, {"records", "--engine", "7"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("两台主机公司")) << r.out.toStdString() << r.err.toStdString();
    // The start wrote nothing over the user's lines.
    QFile f(dir.file("torvane.conf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("; team store, two hosts\n[Store]\nUrl=" + failover + "\n"));
}

TEST(StoreAddress, NoMessageShowsItsPasswordAndEveryFormIsRefusedOutsideTheFile)
{
    TempProgramDir dir;
    const QString cli = CopyCliInto(dir);
    ASSERT_FALSE(cli.isEmpty());
    for (const AddressWithPassword& a : AddressesWithPasswords()) {
        SCOPED_TRACE(a.what);
        const auto expectHidden = [&](const RunResult& r) {
            EXPECT_FALSE(r.err.isEmpty());
            EXPECT_FALSE(r.err.contains(a.secret) || r.out.contains(a.secret)) << r.err.toStdString();
        };
        {
            QSettings ini(dir.file("torvane.conf"), QSettings::IniFormat);
            ini.setValue("Store/Url", a.url);
        }
        RunResult r = RunProgram(cli, {"records", "--engine", "1"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("cannot connect to the team store")) << r.err.toStdString();
        expectHidden(r);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TORVANE_STORE_URL", a.url);
        r = RunProgram(cli, {"records", "--engine", "1"}, {}, env);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("must not hold a password")) << r.err.toStdString();
        expectHidden(r);

        r = RunProgram(cli, {"store", "copy", "--to", a.url});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains("must not hold a password")) << r.err.toStdString();
        expectHidden(r);
    }
}

// store copy --to writes nothing into a database that holds rows, not even the tables it lacks;
// a copy that fails on the way leaves the empty database without tables.
TEST(StoreCopy, ATargetWithRowsOrAFailedCopyIsLeftAsItWas)
{
    SKIP_IN_TEAM_STORE_RUN("copies a directory's files");
    QString why;
    PgServer* pg = PgServer::instance(&why);
    if (!pg)
        GTEST_SKIP() << why.toStdString();
    TempProgramDir files;
    const QString cli = CopyCliInto(files);
    ASSERT_FALSE(cli.isEmpty());
    const auto tables = [](const QString& url) {
        Connections db;
        EXPECT_TRUE(db.openStore(url, false));
        QStringList names;
        for (const QVariantList& row : db.main.select("select table_name from information_schema.tables "
                                                      "where table_schema=current_schema() order by 1"))
            names << row.value(0).toString();
        return names;
    };

    // A database with one table of the store that holds a row.
    const QString used = pg->createDatabase();
    {
        Connections db;
        ASSERT_TRUE(db.openStore(used, false));
        ASSERT_TRUE(db.main.exec("create table mailmb(title text, body text)"));
        ASSERT_TRUE(db.main.exec("insert into mailmb values('t','b')"));
    }
    RunResult r = RunProgram(cli, {"store", "copy", "--to", used});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("not empty")) << r.err.toStdString();
    EXPECT_EQ(tables(used), QStringList{"mailmb"});

    // A record whose engine is no number stops the copy after the tables were made.
    {
        Connections db;
        ASSERT_TRUE(files.open(db));
        ASSERT_TRUE(db.company.exec("insert into cominfo(name,engineid) values('甲','abc')"));
    }
    const QString empty = pg->createDatabase();
    r = RunProgram(cli, {"store", "copy", "--to", empty});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("not a number")) << r.err.toStdString();
    EXPECT_EQ(tables(empty), QStringList{});
}

struct TeamCliOwnServer : TeamCli {
    PgServer* pg(QString* why) override { return PgServer::own(why); }
};

TEST_F(TeamCliOwnServer, ARefusedLoginOrAnUnreachableServerIsAClearMessage)
{
    const int port = PgServer::own()->port();
    struct Case {
        const char* name;
        QString url;
        const char* message;
    };
    const Case cases[] = {
        {"wrong password", QString("postgresql://secure:wrong-one@127.0.0.1:%1/postgres").arg(port), "password authentication failed"},
        {"no server", "postgresql://postgres@127.0.0.1:1/postgres?connect_timeout=3", "cannot connect to the team store"},
        {"no tables", PgServer::own()->createDatabase(), "store init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStoreUrl(c.url);
        const RunResult r = RunProgram(cli, {"harvest", "--worker", "--exit-when-idle"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("wrong-one")) << r.err.toStdString();
    }
    // The environment may name the store, but not with a password.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TORVANE_STORE_URL", url + "?password=secret");
    const RunResult r = RunProgram(cli, {"records", "--engine", "1"}, {}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("must not hold a password")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("secret"));
}

TEST_F(TeamCli, TwoWorkersOnOneCategoryStoreEveryCompanyOnce)
{
    addEngines(6);
    delayMs = 5;
    std::unique_ptr<QProcess> a(startWorker()), b(startWorker());
    ASSERT_TRUE(a->waitForFinished(120000));
    ASSERT_TRUE(b->waitForFinished(120000));
    EXPECT_EQ(a->exitCode(), 0) << a->readAllStandardError().toStdString();
    EXPECT_EQ(b->exitCode(), 0) << b->readAllStandardError().toStdString();
    const QString outA = QString::fromUtf8(a->readAllStandardOutput()), outB = QString::fromUtf8(b->readAllStandardOutput());
    // Both took part, and between them every company is stored once.
    EXPECT_FALSE(outA.startsWith("worker: 0 engines")) << outA.toStdString();
    EXPECT_FALSE(outB.startsWith("worker: 0 engines")) << outB.toStdString();
    EXPECT_EQ(scalar("select count(*) from cominfo"), 180);
    EXPECT_EQ(scalar("select count(distinct name) from cominfo"), 180);
    Connections db;
        open(db);
    EXPECT_EQ(db.main.scalar("select count(*) from engine where hy=5 and zt=3").toInt(), 6);
    EXPECT_EQ(db.main.scalar("select sum(resultcount) from engine where hy=5").toInt(), 180);
    EXPECT_EQ(db.main.scalar("select count(*) from engineclaim").toInt(), 0);

    // A harvest of an engine another program holds leaves it alone.
    ASSERT_TRUE(db.main.exec("update engine set zt=0, wcpage=0, resultcount=0 where id=100"));
    EngineClaims other(db.main, 60);
    ASSERT_TRUE(other.claim(100));
    const int before = served;
    const RunResult r = RunProgram(cli, {"harvest", "--engine", "100"});
    EXPECT_TRUE(r.out.startsWith("saved 0 records")) << r.out.toStdString();
    EXPECT_EQ(served.load(), before);
    EXPECT_EQ(scalar("select count(*) from cominfo"), 180);
}

TEST_F(TeamCli, AKilledWorkersEngineIsResumedByAnotherAfterItsLease)
{
    addEngines(1, 2);
    {
        Connections db;
        open(db);
        ASSERT_TRUE(WriteSetting(db.company, "LeaseSeconds", "600"));
        ASSERT_TRUE(WriteSetting(db.company, "AutoSave", "1")); // a save every 100 records: none here
    }
    parkAfter = 5;
    // The worker that dies runs on another machine: its claim holds until its lease runs out.
    std::unique_ptr<QProcess> a(startWorker({}, "machine-a"));
    QElapsedTimer t;
    t.start();
    while (served < 8 && t.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_GE(served.load(), 8);
    ::kill(pid_t(a->processId()), SIGKILL);
    a->waitForFinished();
    {
        // Its holder names the machine it ran on: another one than this, whose processes cannot
        // be looked up here.
        Connections db;
        open(db);
        ASSERT_TRUE(db.main.exec("update engineclaim set holder=replace(holder, ?, ?)",
                                 {ThisMachineId(), QString("0f0e0d0c-0000-4000-8000-000000000000.1")}));
        ASSERT_EQ(db.main.scalar("select count(*) from engineclaim where holder like 'machine-a:%:boot-0f0e0d0c-%'").toInt(), 1);
    }
    // Nothing of it was saved; its claim stands until the lease runs out.
    EXPECT_EQ(scalar("select count(*) from cominfo"), 0);
    std::unique_ptr<QProcess> early(startWorker());
    ASSERT_TRUE(early->waitForFinished(30000));
    EXPECT_TRUE(early->readAllStandardOutput().startsWith("worker: 0 engines"));

    // Its lease runs out (its time is run out in the store).
    {
        Connections db;
        open(db);
        ASSERT_TRUE(db.main.exec("update engineclaim set expires=expires-3600 where holder like 'machine-a:%'"));
    }
    parkAfter = -1;
    std::unique_ptr<QProcess> b(startWorker());
    ASSERT_TRUE(b->waitForFinished(60000));
    EXPECT_EQ(b->exitCode(), 0) << b->readAllStandardError().toStdString();
    EXPECT_EQ(scalar("select count(*) from cominfo"), 20);
    EXPECT_EQ(scalar("select count(distinct name) from cominfo"), 20);
}

TEST_F(TeamCliOwnServer, ARunGoesOnAndLosesNothingWhenTheServerRestarts)
{
    addEngines(3, 10);
    {
        Connections db;
        open(db);
        ASSERT_TRUE(WriteSetting(db.company, "AutoSave", "1")); // a save every 100 records
    }
    delayMs = 20;
    std::unique_ptr<QProcess> w(startWorker({"--verbose"}));
    // Restarted once the first records are stored.
    QElapsedTimer t;
    t.start();
    while (scalar("select count(*) from cominfo") == 0 && t.elapsed() < 60000)
        QThread::msleep(100);
    ASSERT_GT(scalar("select count(*) from cominfo"), 0);
    ASSERT_TRUE(PgServer::own()->restart());
    ASSERT_TRUE(w->waitForFinished(120000));
    const QString err = QString::fromUtf8(w->readAllStandardError());
    EXPECT_EQ(w->exitCode(), 0) << err.toStdString();
    if (qEnvironmentVariableIsSet("TORVANE_TEST_SHOW"))
        std::fprintf(stderr, "%s\n", qPrintable(err));
    EXPECT_EQ(scalar("select count(*) from cominfo"), 300);
    EXPECT_EQ(scalar("select count(distinct name) from cominfo"), 300);
    Connections db;
        open(db);
    EXPECT_EQ(db.main.scalar("select count(*) from engine where hy=5 and zt=3").toInt(), 3);
}

// The server stops for a few seconds while a run of six engines walks them one at a time: the
// engines not started yet are taken once it is back, none is left as another program's, and the
// status says that the database cannot be reached.
TEST_F(TeamCliOwnServer, ARunWaitsForTheDatabaseAndSkipsNoEngineWhileTheServerIsDown)
{
    addEngines(6, 2);
    {
        Connections db;
        open(db);
        ASSERT_TRUE(WriteSetting(db.company, "MaxSearch", "1"));
    }
    delayMs = 150;
    QProcess harvest;
    harvest.start(cli, {"harvest", "--category", "0:5", "--verbose"});
    // Stopped once the first engine is under way.
    QElapsedTimer t;
    t.start();
    while (served < 3 && t.elapsed() < 60000)
        QThread::msleep(20);
    ASSERT_GE(served.load(), 3);
    ASSERT_TRUE(PgServer::own()->restart(4));
    ASSERT_TRUE(harvest.waitForFinished(180000));
    const QString err = QString::fromUtf8(harvest.readAllStandardError());
    const QString out = QString::fromUtf8(harvest.readAllStandardOutput());
    EXPECT_EQ(harvest.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_FALSE(err.contains("其他程序正在搜索")) << err.toStdString();
    EXPECT_TRUE(err.contains("无法连接数据库，正在重试")) << err.toStdString();
    EXPECT_EQ(scalar("select count(*) from cominfo"), 120);
    EXPECT_EQ(scalar("select count(distinct name) from cominfo"), 120);
    Connections db;
    open(db);
    EXPECT_EQ(db.main.scalar("select count(*) from engine where hy=5 and zt=3").toInt(), 6);
    EXPECT_EQ(db.main.scalar("select sum(resultcount) from engine where hy=5").toInt(), 120);
}

} // namespace
