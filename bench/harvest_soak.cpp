// A long headless harvest over a generated site on loopback: records per second and the
// process's resident memory as the run goes, to show that memory stays flat with AutoSave on.
// Run: build/bench/bench_harvest_soak [RECORDS]   (default 20000; 100000 for the full soak)
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "HarvestBench.h"
#include "harvest/MainThread.h"
#include "loopback/LoopbackHttp.h"
#include "store/Connections.h"
#include "store/Settings.h"
#include "version.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>
#include <vector>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <cstdio>

using namespace torvane;

namespace {

// Harvests a site that a server in this same process makes up from the request path, then fetches
// the same pages with bare threads for comparison. During the run main waits in the owner's event
// loop: rows entering the record model drive the progress lines, and the end of the run quits the
// loop. The resident memory printed includes the server's share. The program succeeds only if the
// stored records equal the links offered.
constexpr int kLinksPerPage = 20;

// Returns the current resident size in KB as Linux reports it, or 0 when the file can't be opened
// or has no such line.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // From "VmRSS:   51200 kB" the six-character label is cut off, the rest is trimmed, and the
    // first word gives 51200.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

class SoakOwner : public bench::WaitingOwner {
public:
    QElapsedTimer clock;
    // Counts rows that entered the record model, not rows stored in the database.
    int records = 0;
    int next = 0;
    int step = 10000;
    void recordAdded()
    {
        // With step and next both at 2000, lines appear at 2000, 4000, 6000 and so on. Left at 0,
        // next would print a line for the very first record.
        if (++records >= next) {
            std::printf("%8d records  %7.1f s  %8.0f records/s  RSS %ld KB\n", records, clock.elapsed() / 1000.0,
                        records * 1000.0 / qMax<qint64>(1, clock.elapsed()), residentKb());
            std::fflush(stdout);
            next += step;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    // Rounds up to whole list pages: 20,001 records need 1,001 pages, and the run then harvests
    // 20,020.
    const int pages = (total + kLinksPerPage - 1) / kLinksPerPage;

    torvane::test::LoopbackHttpServer server;
    if (!server.start())
        return 1;
    // Requests kept by the server would show up as growth in the memory measured here.
    server.setKeepRequests(false);
    const QByteArray filler = ToGbk(QString(40, QChar(0x4E1A)));
    server.setFallback([&](const torvane::test::HttpRequest& r) {
        const QByteArray path = r.path;
        if (path.startsWith("/list_")) {
            // List pages count from 1 and companies from 0: "/list_3.htm" gives page 3, which
            // links companies 40 to 59.
            const int page = path.mid(6).split('.').first().toInt();
            QByteArray body = "<html><body>";
            for (int i = 0; i < kLinksPerPage; ++i)
                body += "<a href=\"/c" + QByteArray::number((page - 1) * kLinksPerPage + i) + ".htm\">x</a>\n";
            return torvane::test::HttpResponse::text(body + "</body></html>");
        }
        // "/c57.htm" gives 57, which goes into both the name and the telephone, so no two
        // companies are alike.
        const QByteArray n = path.mid(2).split('.').first();
        return torvane::test::HttpResponse::text(ToGbk(QStringLiteral("<p>公司名称：某某有限公司")) + n
                                                 + ToGbk(QStringLiteral("</p><p>电话：0571-")) + n + "</p><p>"
                                                 + filler + "</p>");
    });

    bench::HarvestDirectory site(QStringLiteral("soak"), server.url(QStringLiteral("/list_(PAGENUM).htm")), pages);
    Connections& db = site.db;

    if (qEnvironmentVariableIsSet("SOAK_SMALL_CACHE")) {
        // A negative cache_size is in KiB, so each connection's page cache is held to about 2 MB.
        db.company.exec(QStringLiteral("PRAGMA cache_size = -2000"));
        db.main.exec(QStringLiteral("PRAGMA cache_size = -2000"));
    }
    Settings settings;
    settings.maxThread = 10;
    settings.maxSearch = 1;
    settings.autoSave = 2000;
    settings.autoGJTX = false;
    SoakOwner owner;
    // Ten lines for a large run, but never closer than 1,000 records: 100,000 gives a step of
    // 10,000, and 5,000 gives 1,000.
    owner.step = qMax(1000, total / 10);
    owner.next = owner.step;
    THarvestRun run(db.main, db.company, settings, owner);
    // The model reports an inclusive range, so first 0 and last 4 are five records. With the loop
    // as context object, the lambda runs in the loop's thread.
    QObject::connect(&run.recordModel(), &QAbstractItemModel::rowsInserted, &owner.loop,
                     [&owner](const QModelIndex&, int first, int last) {
                         for (int i = first; i <= last; ++i)
                             owner.recordAdded();
                     });
    std::printf("harvesting %d records from %d list pages, MaxThread 10, AutoSave 2000; RSS at start %ld KB\n",
                pages * kLinksPerPage, pages, residentKb());
    owner.clock.start();
    run.start({site.engine()}, {});
    owner.loop.exec();
    const double seconds = owner.clock.elapsed() / 1000.0;
    const int stored = db.company.scalar(QStringLiteral("select count(*) from cominfo")).toInt();
    std::printf("stored %d records in %.1f s: %.0f records/s, %lld pages fetched; RSS at end %ld KB\n", stored, seconds,
                stored / qMax(0.001, seconds), run.pagesFetched(), residentKb());

    // The floor: the same pages fetched by the same number of threads with nothing else to do.
    QStringList urls;
    for (int p = 1; p <= pages; ++p)
        urls << server.url(QStringLiteral("/list_%1.htm").arg(p));
    for (int c = 0; c < pages * kLinksPerPage; ++c)
        urls << server.url(QStringLiteral("/c%1.htm").arg(c));
    // Each thread takes the next unused index from this counter, so no page is fetched twice and a
    // slow page holds up only its own thread.
    std::atomic<int> next{0};
    QElapsedTimer floorClock;
    floorClock.start();
    std::vector<std::thread> fetchers;
    for (int t = 0; t < settings.maxThread; ++t)
        fetchers.emplace_back([&] {
            for (int i = next++; i < urls.size(); i = next++)
                GetHtml(urls.at(i));
        });
    // The threads use urls and next by reference, and the time is complete only when the last one
    // has finished.
    for (std::thread& t : fetchers)
        t.join();
    const double floorSeconds = floorClock.elapsed() / 1000.0;
    const double harvestRate = run.pagesFetched() / qMax(0.001, seconds);
    const double floorRate = urls.size() / qMax(0.001, floorSeconds);
    std::printf("floor: %lld pages by %d plain fetch threads in %.1f s: %.0f pages/s; the harvest's %.0f pages/s are "
                "%.2f of it\n",
                qint64(urls.size()), settings.maxThread.load(), floorSeconds, floorRate, harvestRate,
                harvestRate / qMax(1.0, floorRate));
    // The handler refers to filler, which is destroyed before the server because it was declared
    // after it, so the server has to stop first.
    server.stop();
    return stored == pages * kLinksPerPage ? 0 : 1;
}
