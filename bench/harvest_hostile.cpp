// A harvest of hostile pages: one list page links 40 company pages of 50 MB each. The process's
// peak resident memory is what counts: the pages in flight are held to the page budget, so the
// peak stays near the budget whatever the number of detail threads.
// Run: build/bench/bench_harvest_hostile            (10 and 32 threads, with and without budget)
//      build/bench/bench_harvest_hostile THREADS BUDGET_MB   (one harvest; 0 MB: no budget)
// The site is served by a child process, so its own copy of the page is not counted.
#include "base/DownUrl.h"
#include "base/PageBudget.h"
#include "base/TextUtil.h"
#include "HarvestBench.h"
#include "harvest/MainThread.h"
#include "loopback/LoopbackHttp.h"
#include "store/Connections.h"
#include "store/Settings.h"
#include "version.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace torvane;

namespace {

constexpr int kCompanies = 40;
constexpr qsizetype kPageBytes = 50 * 1024 * 1024;

long statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

// Serves the site until killed; writes its port to the pipe first.
[[noreturn]] void serveSite(int portPipe)
{
    torvane::test::LoopbackHttpServer server;
    if (!server.start())
        _exit(1);
    server.setKeepRequests(false);
    QByteArray list = "<html><body>";
    for (int i = 0; i < kCompanies; ++i)
        list += "<a href=\"/c" + QByteArray::number(i) + ".htm\">x</a>\n";
    list += "</body></html>";
    // The name at the top, then markup filler, the telephone only past the fetch's size cap: every
    // page is read to the cap and searched to its end.
    QByteArray page = ToGbk(QStringLiteral("<p>公司名称：某某有限公司</p>"));
    const QByteArray filler = "<div class=\"row\"><span>product</span><i>item</i></div>\n";
    page.reserve(kPageBytes + 64);
    while (page.size() < kPageBytes)
        page += filler;
    page += ToGbk(QStringLiteral("<p>电话：0571-1</p>"));
    server.route("/list_1.htm", [list](const torvane::test::HttpRequest&) { return torvane::test::HttpResponse::text(list); });
    server.setFallback([page](const torvane::test::HttpRequest&) { return torvane::test::HttpResponse::text(page); });
    const quint16 port = server.port();
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        _exit(1);
    ::close(portPipe);
    while (true)
        ::pause();
}

int harvestOnce(int threads, qint64 budgetMb)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        serveSite(fds[1]);
    }
    ::close(fds[1]);
    quint16 port = 0;
    const bool served = ::read(fds[0], &port, sizeof port) == sizeof port;
    ::close(fds[0]);
    const auto endSite = [child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    };
    if (!served) {
        endSite();
        return 1;
    }

    SetPageBudget(budgetMb * 1024 * 1024);
    bench::HarvestDirectory site(QStringLiteral("hostile"), QStringLiteral("http://127.0.0.1:%1/list_(PAGENUM).htm").arg(port), 1);
    Connections& db = site.db;
    Settings settings;
    settings.maxThread = threads;
    settings.maxSearch = 1;
    settings.autoSave = 0;
    settings.autoGJTX = false;
    bench::WaitingOwner owner;
    THarvestRun run(db.main, db.company, settings, owner);
    const long startKb = statusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    run.start({site.engine()}, {});
    owner.loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    endSite();
    const int stored = db.company.scalar(QStringLiteral("select count(*) from cominfo")).toInt();
    std::printf("%2d threads, budget %4lld MB: peak RSS %5ld MB (%ld MB at start), budget peak %lld MB, "
                "%d records, %.1f s\n",
                threads, budgetMb, statusKb("VmHWM:") / 1024, startKb / 1024, PageBudgetPeak() / (1024 * 1024), stored,
                seconds);
    std::fflush(stdout);
    return stored == kCompanies ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        QCoreApplication app(argc, argv);
        return harvestOnce(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toLongLong());
    }
    QCoreApplication app(argc, argv);
    std::printf("%d company pages of %lld MB (each fetch keeps at most %lld MB)\n", kCompanies,
                qint64(kPageBytes) / (1024 * 1024), CurrentFetchConfig().maxBodyBytes / (1024 * 1024));
    std::fflush(stdout);
    // Each harvest in a process of its own: the peak is that harvest's.
    int failures = 0;
    for (const int threads : {10, 32}) {
        for (const qint64 budget : {qint64(0), kDefaultPageBudgetBytes / (1024 * 1024)}) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(QCoreApplication::applicationFilePath(), {QString::number(threads), QString::number(budget)});
            p.waitForFinished(-1);
            failures += p.exitCode() != 0;
        }
    }
    return failures == 0 ? 0 : 1;
}
