// A headless harvest of a site served by another web server (bench/harvest_keepalive.sh starts
// nginx on loopback): one engine over LIST_PAGES list pages of 20 company links each, MaxThread
// THREADS, one engine at a time. Prints one line: records, pages, seconds, records per second.
// Run: bench_harvest_nginx BASE_URL LIST_PAGES [THREADS [CA_FILE]]
//   BASE_URL like http://127.0.0.1:8080 or https://127.0.0.1:8443; CA_FILE checks its certificate.
#include "HarvestBench.h"

#include "store/Connections.h"
#include "store/Settings.h"
#include "version.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace torvane;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BASE_URL LIST_PAGES [THREADS [CA_FILE]]\n", argv[0]);
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const int pages = QString::fromLocal8Bit(argv[2]).toInt();
    const int threads = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 10;

    bench::HarvestDirectory site(QStringLiteral("bench"), base + QStringLiteral("/list_(PAGENUM).htm"), pages,
                                 argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString());
    Connections& db = site.db;

    Settings settings;
    settings.maxThread = threads;
    settings.maxSearch = 1;
    settings.autoSave = 2000;
    settings.autoGJTX = false;
    bench::WaitingOwner owner;
    THarvestRun run(db.main, db.company, settings, owner);
    QElapsedTimer clock;
    clock.start();
    run.start({site.engine()}, {});
    owner.loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    const int stored = db.company.scalar(QStringLiteral("select count(*) from cominfo")).toInt();
    std::printf("%d records %lld pages %.3f s %.0f records/s (%lld failed)\n", stored, run.pagesFetched(), seconds,
                stored / qMax(0.001, seconds), run.pagesFailed());
    return stored > 0 ? 0 : 1;
}
