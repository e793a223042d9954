// torvane-cli as a user runs it: exit codes, output, and a headless harvest in its own program
// directory (a copy of the program beside freshly seeded databases).
#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"
#include "store/Connections.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/CliRunner.h"
#include "support/ParkingSite.h"
#include "support/TestSupport.h"
#include "version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <stdlib.h>
#include <unistd.h>

using namespace torvane;
using namespace torvane::test;

namespace {

using Result = RunResult;

Result run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    return RunProgram(program, args, input);
}

const QString kCli = BuiltCli();

} // namespace

TEST(Cli, VerbsPrintTheirResultAndUsageErrorsExitWithTwo)
{
    struct Case {
        QStringList args;
        QByteArray input;
        int code;
        QString out;
    };
    const Case cases[] = {
        {{"--version"}, {}, 0, "torvane-cli " TORVANE_VERSION "\n"},
        {{"eval", "2*(3+4)"}, {}, 0, "14\n"},
        {{"expand", "http://x/l_(PAGENUM).htm?o=<(PAGENUM)*10>", "--page", "3"}, {}, 0, "http://x/l_3.htm?o=30\n"},
        {{"joinurl", "http://a.example/x/y.htm", "../z.htm"}, {}, 0, "http://a.example/z.htm\n"},
        {{"clean", "<B>Hi</B>&nbsp;there"}, {}, 0, "hi there\n"},
        {{"match", "电话：(.*?)<"}, ToGbk("<p>电话：0571-1<p>电话：0571-2<"), 0, "0571-1^0571-2\n"},
        {{"match", "(:SP:)"}, ToGbk("x"), 0, "\n"},
        {{}, {}, 2, ""},
        {{"bogus"}, {}, 2, ""},
        {{"eval"}, {}, 2, ""},
        {{"harvest", "--category", "7:1"}, {}, 2, ""},
        {{"records"}, {}, 2, ""},
        {{"import-engines", "none.cpt", "--category", "9:9"}, {}, 2, ""},
        // One parser for every verb: "--name=value", "--" before positional values that look like
        // options, unknown options and missing values.
        {{"expand", "http://x/l_(PAGENUM).htm", "--page=4"}, {}, 0, "http://x/l_4.htm\n"},
        {{"joinurl", "--", "http://a.example/x/", "--y.htm"}, {}, 0, "http://a.example/x/--y.htm\n"},
        {{"fetch", "--bogus", "http://127.0.0.1:1/"}, {}, 2, ""},
        {{"records", "--engine"}, {}, 2, ""},
        {{"import-engines", "x.cpt", "--category", "0:1", "--engine", "3"}, {}, 2, ""},
        {{"fetch", "--raw=1", "http://127.0.0.1:1/"}, {}, 2, ""},
    };
    for (const Case& c : cases) {
        const Result r = run(kCli, c.args, c.input);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        if (c.code == 0)
            EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
        else
            EXPECT_FALSE(r.err.isEmpty()) << c.args.join(' ').toStdString();
    }
    const Result enc = run(kCli, {"cipher", "--encrypt", "公司名称：(.*?)<"});
    ASSERT_EQ(enc.code, 0);
    EXPECT_EQ(run(kCli, {"cipher", "--decrypt", enc.out.trimmed()}).out, "公司名称：(.*?)<\n");
}

// A program directory of its own: the CLI copied beside seeded databases and one engine that
// harvests a loopback site of 30 companies on 3 list pages.
struct CliHarvest : ::testing::Test {
    TempProgramDir dir;
    LoopbackHttpServer server;
    QString cli;
    std::atomic<int> delayMs{0};

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.setFallback([this](const HttpRequest& r) {
            const QString path = QString::fromLatin1(r.path);
            if (path.startsWith("/list_")) {
                const int page = path.mid(6).section('.', 0, 0).toInt();
                QByteArray body;
                for (int i = 1; i <= 10; ++i)
                    body += "<a href=\"/c" + QByteArray::number((page - 1) * 10 + i) + ".htm\">x</a>";
                return HttpResponse::text(body);
            }
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            return HttpResponse::text(ToGbk("<b>公司名称：" + path.mid(1).section('.', 0, 0) + "号公司</b>"));
        });
        cli = CopyCliInto(dir);
        ASSERT_FALSE(cli.isEmpty());
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,pagecount,wcpage,zt,bm) "
                                 "values(77,'site',5,0,0,?,'<a href=\"(.*?)\">||(ID)','公司名称：(.*?)<',3,0,0,0)",
                                 {server.url("/list_(PAGENUM).htm")}));
        WriteSetting(db.company, "MaxThread", "3");
    }
    int stored()
    {
        Connections db;
        EXPECT_TRUE(dir.open(db));
        return db.company.scalar("select count(*) from cominfo where engineid=77").toInt();
    }
};

TEST_F(CliHarvest, HarvestsPrintsTheSummaryAndListsTheRecords)
{
    const Result r = run(cli, {"harvest", "--category", "0:5"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("saved 30 records, fetched 33 pages")) << r.out.toStdString();
    EXPECT_EQ(stored(), 30);

    const Result records = run(cli, {"records", "--engine", "77"});
    ASSERT_EQ(records.code, 0);
    const QStringList lines = records.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 30);
    // Records come in the order the detail pages were analysed; find company 1 by its source.
    QStringList first;
    for (const QString& line : lines)
        if (line.split('\t').value(12) == server.url("/c1.htm"))
            first = line.split('\t');
    ASSERT_EQ(first.size(), 23);
    EXPECT_EQ(first[0], "c1号公司");
    EXPECT_EQ(first[13], "77");

    // Finished engines are not harvested again.
    const Result again = run(cli, {"harvest", "--engine", "77"});
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.out.startsWith("saved 0 records")) << again.out.toStdString();
    EXPECT_EQ(stored(), 30);
}

// The progress display in each mode: a terminal gets one line rewritten in place, a pipe the
// status line (here once, at the end: the run is shorter than its period), --verbose a line per
// change of an engine row, --quiet nothing but the summary.
TEST_F(CliHarvest, ProgressFollowsTheOutputAndTheChosenMode)
{
    const QRegularExpression status(QStringLiteral("engines 1 done, 0 running of 1 \\| pages 33 \\| records 30 \\([0-9.]+/s\\) \\| failed 0 \\| 0:00:[0-9]{2}"));
    struct Case {
        const char* name;
        QStringList flags;
        bool terminal;
        std::function<void(const QString& err)> check;
    };
    const Case cases[] = {
        {"pipe", {}, false, [&](const QString& err) {
             const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
             ASSERT_EQ(lines.size(), 1) << err.toStdString();
             EXPECT_TRUE(status.match(lines[0]).hasMatch()) << err.toStdString();
         }},
        {"verbose", {"--verbose"}, false, [&](const QString& err) {
             EXPECT_FALSE(err.contains("engines 1 done"));
             EXPECT_GE(err.count(QStringLiteral("[77] site: ")), 30) << err.toStdString();
             EXPECT_TRUE(err.contains(", records 30\n")) << err.toStdString();
         }},
        {"quiet", {"--quiet"}, false, [&](const QString& err) { EXPECT_EQ(err, ""); }},
        {"terminal", {}, true, [&](const QString& err) {
             // Every update starts by going back to the line's start and clearing it; one line end.
             EXPECT_GE(err.count(QStringLiteral("\r\x1b[K")), 1) << err.toStdString();
             EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
             EXPECT_TRUE(status.match(err.section(QStringLiteral("\r\x1b[K"), -1)).hasMatch()) << err.toStdString();
             EXPECT_FALSE(err.contains("[77]"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(cli, {"reset-engines", "--category", "0:5"}).code, 0);
        const QStringList args = QStringList{"harvest", "--engine", "77"} + c.flags;
        // On a terminal, standard error is read as the terminal would show it.
        const Result r = c.terminal ? RunProgramOnTerminal(cli, args) : run(cli, args);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.out.startsWith("saved 30 records")) << r.out.toStdString();
        c.check(r.err);
    }
}

// SIGINT (Ctrl-C), SIGTERM (a service stop, the updater) and SIGHUP (a closed terminal or
// session) stop the run like the stop command: every record analysed before the signal is stored,
// the engine resumes later, and both files are closed properly (no write-ahead log left behind).
struct CliHarvestSignal : CliHarvest, ::testing::WithParamInterface<int> {};

TEST_P(CliHarvestSignal, EndsTheRunLikeTheStopCommandAndStoresEveryAnalysedRecord)
{
    const int signalNumber = GetParam();
    ParkingSite site(server, 5); // MaxThread is 3: three company pages park
    QProcess p;
    p.start(cli, {"harvest", "--engine", "77", "--verbose"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(site.waitParked(3));
    ::kill(pid_t(p.processId()), signalNumber);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith("saved 5 records")) << out.toStdString();
    ExpectFilesClosed(dir);
    Connections db;
    ASSERT_TRUE(dir.open(db));
    ExpectFilesWhole(db);
    EXPECT_EQ(db.company.scalar("select count(distinct notefrom) from cominfo where engineid=77").toInt(), 5);
    EXPECT_EQ(stored(), 5);
    // Paused on its first list page, whose records are not all analysed: it resumes there.
    EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=77").first(), (QVariantList{2, 0}));
}

INSTANTIATE_TEST_SUITE_P(EndSignals, CliHarvestSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// A harvest whose output nobody reads any more (`| head -1`) ends like a stopped run: what it
// analysed is saved, it exits normally (not killed by SIGPIPE), and a second run stores the rest
// with nothing lost or stored twice. With standard output and error closed it runs to its end,
// and nothing it prints lands in a file it opened.
TEST_F(CliHarvest, AClosedOutputNeverCostsARecord)
{
    delayMs = 150;
    // --verbose writes a line per analysed page: the first one ends head, a later one meets the
    // closed pipe while the run goes on.
    const Result piped = RunProgram("bash", {"-c", "\"$0\" harvest --engine 77 --verbose 2>&1 | head -1 >/dev/null; "
                                                   "echo \"${PIPESTATUS[0]}\"", cli});
    EXPECT_EQ(piped.out.trimmed(), "0") << piped.err.toStdString();
    const int first = stored();
    EXPECT_LT(first, 30); // stopped before its end
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ExpectFilesWhole(db);
        EXPECT_EQ(db.main.scalar("select zt from engine where id=77").toInt(), 2); // paused, resumes
    }
    ExpectFilesClosed(dir);
    delayMs = 0;
    const Result rest = run(cli, {"harvest", "--engine", "77"});
    EXPECT_EQ(rest.code, 0) << rest.err.toStdString();
    EXPECT_TRUE(rest.out.startsWith(QString("saved %1 records").arg(30 - first))) << rest.out.toStdString();
    Connections db;
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(db.company.scalar("select count(distinct notefrom) from cominfo where engineid=77").toInt(), 30);
    EXPECT_EQ(stored(), 30);

    ASSERT_EQ(run(cli, {"reset-engines", "--category", "0:5"}).code, 0);
    const Result closed = RunProgram("bash", {"-c", "\"$0\" harvest --engine 77 --verbose >&- 2>&-; echo \"$?\"", cli});
    EXPECT_EQ(closed.out.trimmed(), "0") << closed.err.toStdString();
    EXPECT_EQ(stored(), 30);
    EXPECT_EQ(QFileInfo(dir.file("harvest.lock")).size(), 0);
}

// A harvest holds harvest.lock of its directory (shared) for the whole run, so the updater waits
// for it; while the updater holds it, a harvest waits before it opens anything.
TEST_F(CliHarvest, HarvestHoldsTheDirectoryLockTheUpdaterWaitsFor)
{
    const int fd = ::open(QFile::encodeName(dir.file("harvest.lock")).constData(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The updater installs: the harvest waits.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    delayMs = 100;
    QProcess p;
    p.start(cli, {"harvest", "--engine", "77"});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_FALSE(p.waitForFinished(1500));
    EXPECT_EQ(server.requestCount(), 0);
    // Done installing: the harvest runs, holding the lock so the updater cannot take it.
    ASSERT_EQ(::flock(fd, LOCK_UN), 0);
    while (server.requestCount() == 0 && p.state() == QProcess::Running)
        p.waitForFinished(50);
    ASSERT_EQ(p.state(), QProcess::Running);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardError().contains("updater"));
    EXPECT_EQ(stored(), 30);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(CliHarvest, KilledRunsResumeAndStoreEveryRecordExactlyOnce)
{
    // Eight list pages of ten companies, flushed every four records, killed at random moments.
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.main.exec("update engine set pagecount=8 where id=77"));
        WriteSetting(db.company, "AutoSave", "4");
    }
    delayMs = 15;
    std::srand(12345);
    for (int round = 0; round < 6; ++round) {
        QProcess p;
        p.start(cli, {"harvest", "--engine", "77"});
        ASSERT_TRUE(p.waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + std::rand() % 350));
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(10000));
        // Both files stay sound whatever the process was doing.
        Connections db;
        ASSERT_TRUE(dir.open(db));
        SCOPED_TRACE(round);
        ExpectFilesWhole(db);
    }
    const Result last = run(cli, {"harvest", "--engine", "77"});
    ASSERT_EQ(last.code, 0) << last.err.toStdString();
    Connections db;
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where engineid=77").toInt(), 80);
    EXPECT_EQ(db.company.scalar("select count(distinct notefrom) from cominfo where engineid=77").toInt(), 80);
    EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=77").first(), (QVariantList{3, 8}));
}

TEST_F(CliHarvest, ASaveThatCannotStoreTheRecordsFailsTheCommand)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    // Another program keeps the company file locked past every retry (the files are up to date,
    // so starting needs no write).
    Connections other;
    ASSERT_TRUE(dir.open(other));
    ASSERT_TRUE(UpdateSchema(other.main, other.company));
    ASSERT_TRUE(other.company.beginWrite());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TORVANE_BUSY_TIMEOUT_MS", "200");
    p.setProcessEnvironment(env);
    p.start(cli, {"harvest", "--engine", "77"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("not stored"));
    other.company.rollback();
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(other.main.scalar("select wcpage from engine where id=77").toInt(), 0);
}

// Nothing reads a local file or speaks another protocol: fetch refuses the address or the
// redirect, import-engines refuses an engine file naming one, harvest does not walk such an
// engine; and engines go only into categories that exist.
TEST_F(CliHarvest, AddressesOfOtherSchemesAndMissingCategoriesAreRefused)
{
    const QString secret = dir.file("secret.conf");
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<a href=\"/c1.htm\">x</a>key=SECRET-MARKER\n");
    }
    server.route("/to-file", [secret](const HttpRequest&) { return HttpResponse::redirect(("file://" + secret).toUtf8()); });
    const QString port = QString::number(server.port());
    for (const QStringList& args : QList<QStringList>{{"fetch", "file://" + secret},
                                                      {"fetch", "--raw", "file://" + secret},
                                                      {"fetch", "file:///etc/passwd"},
                                                      {"fetch", "gopher://127.0.0.1:" + port + "/1x"},
                                                      {"fetch", server.url("/to-file")}}) {
        const Result r = run(cli, args);
        EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
        EXPECT_FALSE(r.out.contains("SECRET-MARKER")) << args.join(' ').toStdString();
        EXPECT_FALSE(r.out.contains("root:")) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    EXPECT_EQ(server.requestCount(), 1); // the redirect only

    const auto engines = [this] {
        Connections db;
        EXPECT_TRUE(dir.open(db));
        return db.main.scalar("select count(*) from engine").toInt();
    };
    const int before = engines();
    const QString good = dir.file("good.cpt"), bad = dir.file("bad.cpt");
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("good^<a href=\"(.*?)\">||(ID)^http://a.example/l_(PAGENUM).htm\r\n");
        QFile g(bad);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("good^<a href=\"(.*?)\">||(ID)^http://a.example/l_(PAGENUM).htm\r\n"
                "bad^<a href=\"(.*?)\">||http://attacker.example/(ID)^file:///home/u/.pgpass?(PAGENUM)\r\n");
    }
    const Result noCategory = run(cli, {"import-engines", good, "--category", "0:99999"});
    EXPECT_EQ(noCategory.code, 1);
    EXPECT_TRUE(noCategory.err.contains("no category 0:99999")) << noCategory.err.toStdString();
    const Result refused = run(cli, {"import-engines", bad, "--category", "0:1"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("engine bad is refused: 引擎的列表网址只能是 http 或 https 网址")) << refused.err.toStdString();
    EXPECT_EQ(engines(), before);
    const Result imported = run(cli, {"import-engines", good, "--category", "0:1"});
    EXPECT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_EQ(engines(), before + 1);

    // An engine stored before (or by another program) is not walked.
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,pagecount,wcpage,zt,bm) "
                                 "values(78,'local',5,0,0,?,'<a href=\"(.*?)\">||(ID)','key=(.*?)<',1,0,0,0)",
                                 {"file://" + secret + "?(PAGENUM)"}));
    }
    const Result harvest = run(cli, {"harvest", "--engine", "78", "--engine", "77", "--quiet"});
    EXPECT_EQ(harvest.code, 1);
    EXPECT_TRUE(harvest.out.contains("engine 78 local not harvested: 引擎的列表网址只能是 http 或 https 网址")) << harvest.out.toStdString();
    EXPECT_EQ(stored(), 30);
    Connections db;
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where engineid=78").toInt(), 0);
    EXPECT_EQ(db.main.scalar("select zt from engine where id=78").toInt(), 0);
    // A worker leaves it alone once (it would otherwise take it again and again).
    const Result worker = run(cli, {"harvest", "--worker", "--exit-when-idle", "--engine", "78", "--quiet"});
    EXPECT_EQ(worker.code, 1);
    EXPECT_EQ(worker.err.count("engine 78 local not harvested"), 1) << worker.err.toStdString();
}

TEST(Cli, EveryVerbAnswersHelpWithItsUsage)
{
    const Result all = run(kCli, {"--help"});
    ASSERT_EQ(all.code, 0);
    const QStringList verbs = {"eval", "expand", "joinurl", "fetch", "clean", "match", "links", "company",
                               "cipher", "export-engines", "import-engines", "reset-engines", "harvest", "records"};
    for (const QString& verb : verbs) {
        EXPECT_TRUE(all.out.contains("\n  " + verb + " ")) << verb.toStdString();
        // Help wins over missing or wrong arguments, and needs no database.
        for (const QStringList& args : {QStringList{verb, "--help"}, QStringList{verb, "--bogus", "-h"}}) {
            const Result r = run(kCli, args);
            EXPECT_EQ(r.code, 0) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
            EXPECT_TRUE(r.out.startsWith("Usage: torvane-cli " + verb + " ")) << r.out.toStdString();
        }
    }
    // A usage error points to the help of its verb.
    const Result bad = run(kCli, {"records"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains("torvane-cli records --help")) << bad.err.toStdString();
}

TEST(CliStartup, InstalledDirectoryIsSeededOnlyWhenBothDatabasesAreMissing)
{
    SKIP_IN_TEAM_STORE_RUN("the files of a program directory");
    // An installed layout: DIR/bin holds the program and its databases, DIR/share/torvane/data
    // the seed scripts. One file without the other must never be made anew: the start fails,
    // names the missing file and leaves the directory as it was.
    struct Case {
        const char* name;
        QStringList remove;
        int code;
        QString message;
    };
    const Case cases[] = {
        {"company database missing", {"cominfo.jdb"}, 1, "cominfo.jdb is missing"},
        {"main database missing", {"main.jdb"}, 1, "main.jdb is missing"},
        {"first start", {"main.jdb", "cominfo.jdb", "torvane.conf"}, 0, ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir prefix;
        const QString bin = prefix.path() + "/bin/";
        const QString seeds = prefix.path() + "/share/torvane/data/";
        ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(seeds));
        for (const QString& name : QDir(DataDir()).entryList({"*.sql"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(DataDir() + "/" + name, seeds + name)) << name.toStdString();
        const QString cli = bin + "torvane-cli";
        ASSERT_TRUE(QFile::copy(kCli, cli));
        QFile::setPermissions(cli, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_EQ(run(cli, {"records", "--engine", "1"}).code, 0) << "the first start seeds both";
        // A record in the files shows whether a later start still works on them.
        {
            Connections db;
            ASSERT_TRUE(db.open(bin, InstallConfig::load(bin, false, false)));
            ASSERT_TRUE(db.company.exec("insert into cominfo(name,engineid) values('留存公司',1)"));
        }
        for (const QString& name : c.remove)
            ASSERT_TRUE(QFile::remove(bin + name)) << name.toStdString();
        const QStringList before = QDir(bin).entryList({"*.jdb*", "*.conf"}, QDir::Files | QDir::Hidden, QDir::Name);

        const Result r = run(cli, {"records", "--engine", "1"});
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err.toStdString();
        if (c.code != 0) {
            EXPECT_TRUE(r.err.contains(c.message)) << c.name << "\n" << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QDir::cleanPath(bin))) << c.name << "\n" << r.err.toStdString();
            EXPECT_EQ(QDir(bin).entryList({"*.jdb*", "*.conf"}, QDir::Files | QDir::Hidden, QDir::Name), before) << c.name;
        } else {
            // Both files are there again, with the shipped content only.
            EXPECT_TRUE(QFileInfo::exists(bin + "main.jdb") && QFileInfo::exists(bin + "cominfo.jdb")) << c.name;
            EXPECT_FALSE(r.out.contains("留存公司")) << c.name;
        }
    }
}

TEST(CliStartup, StartsLikeTheDesktopProgram)
{
    SKIP_IN_TEAM_STORE_RUN("the files of a program directory");
    // Each case spoils or marks a copy of the program directory, runs a verb that needs the
    // databases and checks the exit code, the message and what the start left behind.
    struct Case {
        const char* name;
        std::function<void(TempProgramDir&)> prepare;
        int code;
        QString message; // a part of what standard error shows; empty: it shows nothing
        bool confWritten;
    };
    const Case cases[] = {
        {"pending conversion", [](TempProgramDir& d) {
             QFile marker(d.file("olddata.jdb"));
             ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
             QFile::remove(d.file("torvane.conf"));
         }, 1, "dataupdate.sh", false},
        {"missing database", [](TempProgramDir& d) {
             QFile::remove(d.file("main.jdb"));
             QFile::remove(d.file("torvane.conf"));
         }, 1, "cannot open the databases", false},
        {"older schema", [](TempProgramDir& d) {
             QFile::remove(d.file("torvane.conf"));
             Connections db;
             ASSERT_TRUE(d.open(db));
             ASSERT_TRUE(db.company.exec("drop index if exists idx_cominfo_engineid"));
         }, 0, "", true},
    };
    for (const Case& c : cases) {
        TempProgramDir dir;
        const QString cli = CopyCliInto(dir);
        ASSERT_FALSE(cli.isEmpty());
        c.prepare(dir);
        const Result r = run(cli, {"records", "--engine", "1"});
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err.toStdString();
        if (c.message.isEmpty())
            EXPECT_EQ(r.err, "") << c.name;
        else
            EXPECT_TRUE(r.err.contains(c.message)) << c.name << "\n" << r.err.toStdString();
        EXPECT_EQ(QFile::exists(dir.file("torvane.conf")), c.confWritten) << c.name;
        if (c.code == 0) {
            // Every verb brings the schema up to date, not only the harvest.
            Connections db;
            ASSERT_TRUE(dir.open(db));
            EXPECT_EQ(db.company.scalar("select count(*) from sqlite_master where name='idx_cominfo_engineid'").toInt(), 1)
                << c.name;
        }
    }
}
