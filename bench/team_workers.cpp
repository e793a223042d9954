// Harvest workers on one team store: 1, 2 and 4 torvane-cli worker processes against one
// PostgreSQL server and a loopback directory site of 40 engines x 250 companies whose pages
// answer after 50 ms; then the same harvest by one torvane-cli on the two embedded files. Reports
// each run's time, records per second, the speed-up over one worker, and the records stored twice
// or not at all.
//
//   bench_team_workers [ENGINES COMPANIES DELAY_MS]
#include "BenchMain.h"
#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"
#include "pgserver/PgServer.h"
#include "store/Settings.h"
#include "store/TeamStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace torvane;

namespace {

struct Site {
    int engines = 40;
    int companies = 250; // per engine, ten on each list page
    int delayMs = 50;
};

// Engines 100.. of trade category 5 over the site, in a database of either store.
bool addEngines(Connections& db, const Site& site, const test::LoopbackHttpServer& server)
{
    for (int i = 0; i < site.engines; ++i) {
        const int id = 100 + i;
        if (!db.main.exec(QStringLiteral("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,pagecount,wcpage,zt,bm) "
                                         "values(?,?,5,0,0,?,'<a href=\"(.*?)\">||(ID)','公司名称：(.*?)<',?,0,0,0)"),
                          {id, QStringLiteral("site%1").arg(id), server.url(QStringLiteral("/e%1/list_(PAGENUM).htm").arg(id)),
                           (site.companies + 9) / 10}))
            return false;
    }
    // Ten detail workers per process, and the default saving every 200 records.
    return WriteSetting(db.company, QStringLiteral("MaxThread"), QStringLiteral("10"));
}

struct Outcome {
    double seconds = 0;
    qint64 stored = 0;
    qint64 distinct = 0;
    bool ok = true;
};

// Runs the commands in parallel from the program directory and counts what they stored.
Outcome runAll(const QString& cli, const QList<QStringList>& commands, Connections& db)
{
    Outcome o;
    QElapsedTimer t;
    t.start();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& args : commands) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(cli, args);
        processes.push_back(std::move(p));
    }
    for (auto& p : processes) {
        p->waitForFinished(-1);
        o.ok = o.ok && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }
    o.seconds = t.elapsed() / 1000.0;
    o.stored = db.company.scalar(QStringLiteral("select count(*) from cominfo")).toLongLong();
    o.distinct = db.company.scalar(QStringLiteral("select count(*) from (select distinct engineid, notefrom, name from cominfo) d"))
                     .toLongLong();
    return o;
}

void report(const char* what, const Outcome& o, qint64 expected, double base)
{
    std::printf("%-22s %8.1f s %9.0f records/s %6.2fx  duplicates %lld  lost %lld%s\n", what, o.seconds, o.distinct / o.seconds,
                base > 0 ? base / o.seconds : 1.0, static_cast<long long>(o.stored - o.distinct),
                static_cast<long long>(expected - o.distinct), o.ok ? "" : "  (a process failed)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Site site;
    if (argc == 4) {
        site.engines = std::atoi(argv[1]);
        site.companies = std::atoi(argv[2]);
        site.delayMs = std::atoi(argv[3]);
    }
    const qint64 expected = qint64(site.engines) * site.companies;
    const QString builtCli = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/torvane-cli");

    QString why;
    test::PgServer* pg = test::PgServer::instance(&why);
    if (!pg) {
        std::fprintf(stderr, "bench_team_workers: %s\n", qPrintable(why));
        return 1;
    }
    test::LoopbackHttpServer server;
    server.setKeepAlive(true);
    server.setKeepRequests(false);
    if (!server.start())
        return 1;
    server.setFallback([&site](const test::HttpRequest& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(site.delayMs));
        const QString path = QString::fromLatin1(r.path);
        const QString engine = path.section(QLatin1Char('/'), 1, 1);
        const QString leaf = path.section(QLatin1Char('/'), 2, 2);
        if (leaf.startsWith(QLatin1String("list_"))) {
            const int page = leaf.mid(5).section(QLatin1Char('.'), 0, 0).toInt();
            QByteArray body;
            for (int i = (page - 1) * 10 + 1; i <= qMin(page * 10, site.companies); ++i)
                body += "<a href=\"/" + engine.toLatin1() + "/c" + QByteArray::number(i) + ".htm\">x</a>";
            return test::HttpResponse::text(body);
        }
        return test::HttpResponse::text(ToGbk(QStringLiteral("<b>公司名称：") + engine + QLatin1Char('-')
                                              + leaf.section(QLatin1Char('.'), 0, 0) + QStringLiteral("号公司</b>")));
    });
    std::printf("%d engines x %d companies, pages answer after %d ms, 10 detail threads per process\n", site.engines,
                site.companies, site.delayMs);

    double base = 0;
    for (const int workers : {1, 2, 4}) {
        // A new store for each run, and a program directory whose torvane.conf points at it.
        const QString url = pg->createDatabase();
        QTemporaryDir dir;
        const QString cli = dir.path() + QStringLiteral("/torvane-cli");
        QFile::copy(builtCli, cli);
        {
            QSettings ini(dir.path() + QStringLiteral("/torvane.conf"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Store/Url"), url);
        }
        Connections db;
        QString error;
        if (!db.openStore(url, false) || !InitTeamStore(db, QStringLiteral(TORVANE_DATA_DIR), true, &error)
            || !addEngines(db, site, server)) {
            std::fprintf(stderr, "bench_team_workers: cannot prepare the store: %s %s\n", qPrintable(db.error), qPrintable(error));
            return 1;
        }
        QList<QStringList> commands;
        for (int i = 0; i < workers; ++i)
            commands << QStringList{QStringLiteral("harvest"), QStringLiteral("--worker"), QStringLiteral("--category"),
                                    QStringLiteral("0:5"), QStringLiteral("--exit-when-idle"), QStringLiteral("--quiet")};
        const Outcome o = runAll(cli, commands, db);
        if (workers == 1)
            base = o.seconds;
        report(qPrintable(QStringLiteral("team store, %1 worker%2").arg(workers).arg(workers > 1 ? "s" : "")), o, expected, base);
    }

    // The same harvest on the embedded files: one program, its engines one after the other
    // (MaxSearch 1, like one worker), and with five engines at once.
    for (const int engines : {1, 5}) {
        QTemporaryDir dir;
        const QString cli = dir.path() + QStringLiteral("/torvane-cli");
        QFile::copy(builtCli, cli);
        Connections db;
        bench::CreateProgramDatabases(dir.path() + QLatin1Char('/'), db);
        if (!addEngines(db, site, server) || !WriteSetting(db.company, QStringLiteral("MaxSearch"), QString::number(engines)))
            return 1;
        const Outcome o = runAll(cli, {{QStringLiteral("harvest"), QStringLiteral("--category"), QStringLiteral("0:5"), QStringLiteral("--quiet")}}, db);
        report(qPrintable(QStringLiteral("files, %1 engine%2 at once").arg(engines).arg(engines > 1 ? "s" : "")), o, expected, base);
    }
    return 0;
}
