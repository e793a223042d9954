// Filling the category engine list of the main window with a large category (5,000 engines).
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_engine_list_ui
#include "app/Application.h"
#include "app/MainFrm.h"
#include "store/Connections.h"
#include "store/Settings.h"
#include "version.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

using namespace torvane;

// Measures how long the real main window takes to show a large category when the selection in its
// tree changes. The temporary program directory is prepared first, through a connection whose
// scope ends before the window opens the same path. All generated engines belong to category 1, so
// each timed pass selects the small category and then returns to the large one.
static void BM_FillCategoryList(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/');
    const InstallConfig config = InstallConfig::load(path);
    {
        // The window's online check stays on this machine.
        QSettings ini(path + InstallConfig::fileName(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Online/CheckAddress1"), QString());
        ini.setValue(QStringLiteral("Online/CheckAddress2"), QString());
    }
    CreateMissingDatabases(path, QStringLiteral(TORVANE_DATA_DIR), config);
    {
        Connections db;
        db.open(path, config);
        db.main.exec(QStringLiteral("delete from hyb"));
        db.main.exec(QStringLiteral("insert into hyb(id,name,parentid) values(1,'大类',0),(2,'小类',0)"));
        // One transaction around all the inserts avoids a commit for each engine.
        db.main.begin();
        for (int i = 1; i <= int(state.range(0)); ++i)
            db.main.exec(QStringLiteral("insert into engine(id,name,hy,dq,bz,sort,comname,comtel,tableurl) "
                                        "values(?,?,1,0,0,0,'','电话：(.*?)<','http://x/list_{p}.htm')"),
                         {i, QStringLiteral("引擎%1").arg(i)});
        db.main.commit();
    }
    Settings settings;
    TfrmMain w(path, &settings);
    w.startup();
    QTreeWidgetItem* big = w.trvSort()->findItems(QStringLiteral("大类"), Qt::MatchExactly | Qt::MatchRecursive).first();
    QTreeWidgetItem* small = w.trvSort()->findItems(QStringLiteral("小类"), Qt::MatchExactly | Qt::MatchRecursive).first();
    for (auto _ : state) {
        // Qt reports no change when the current item is selected again, so the selection has to
        // leave the big category before it can be timed again.
        w.trvSort()->setCurrentItem(small);
        w.trvSort()->setCurrentItem(big);
        benchmark::DoNotOptimize(w.lsvYX()->topLevelItemCount());
    }
    state.counters["engines"] = double(w.lsvYX()->topLevelItemCount());
}
BENCHMARK(BM_FillCategoryList)->Arg(5000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so the variable
    // must be set before that. A value from the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
