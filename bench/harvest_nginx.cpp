// A headless harvest of a site served by another web server (bench/harvest_keepalive.sh starts
// nginx on loopback): one engine over LIST_PAGES list pages of 20 company links each, MaxThread
// THREADS, one engine at a time. Prints one line: records, pages, seconds, records per second.
// Run: bench_harvest_nginx BASE_URL LIST_PAGES [THREADS [CA_FILE]]
//   BASE_URL like http://127.0.0.1:8080 or https://127.0.0.1:8443; CA_FILE checks its certificate.
#include "base/DownUrl.h"
#include "harvest/MainThread.h"
#include "store/Connections.h"
#include "store/Settings.h"
#include "version.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>

using namespace torvane;

namespace {

class BenchOwner : public HarvestOwner {
public:
    QEventLoop loop;
    void showStatus(const QString&, int) override {}
    void runStateChanged(bool) override {}
    void runStopped(bool) override { loop.quit(); }
};

} // namespace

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

    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/');
    const InstallConfig config = InstallConfig::load(path);
    CreateMissingDatabases(path, QStringLiteral(TORVANE_DATA_DIR), config);
    Connections db;
    db.open(path, config);
    FetchConfig fc = CurrentFetchConfig();
    fc.cookieJarFile = path + QStringLiteral("cookies.txt");
    if (argc > 4)
        fc.caFile = QString::fromLocal8Bit(argv[4]);
    SetFetchConfig(fc);
    db.main.exec(QStringLiteral("insert into engine(id,name,tableurl,tabletemplate,comname,comtel,pagecount,wcpage,zt,bz,bm) "
                                "values(1,'bench',?,?,?,?,?,0,0,0,0)"),
                 {base + QStringLiteral("/list_(PAGENUM).htm"), QStringLiteral("<a href=\"(.*?)\">||(ID)"),
                  QStringLiteral("公司名称：(.*?)<"), QStringLiteral("电话：(.*?)<"), pages});

    Settings settings;
    settings.maxThread = threads;
    settings.maxSearch = 1;
    settings.autoSave = 2000;
    settings.autoGJTX = false;
    BenchOwner owner;
    THarvestRun run(db.main, db.company, settings, owner);
    QElapsedTimer clock;
    clock.start();
    run.start({{*LoadEngine(db.main, 1, config.templateKey, false), true}}, {});
    owner.loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    const int stored = db.company.scalar(QStringLiteral("select count(*) from cominfo")).toInt();
    std::printf("%d records %lld pages %.3f s %.0f records/s (%lld failed)\n", stored, run.pagesFetched(), seconds,
                stored / qMax(0.001, seconds), run.pagesFailed());
    return stored > 0 ? 0 : 1;
}
