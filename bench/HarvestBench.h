#pragma once
// What the harvest benchmarks share: a fresh program directory with one engine over a generated
// site, and an owner that only waits for the run to end.

#include "BenchMain.h"
#include "base/DownUrl.h"
#include "harvest/MainThread.h"

#include <QEventLoop>

namespace torvane::bench {

// A fresh program directory with its own cookie jar and engine 1 over the list pages of
// listUrl ("(PAGENUM)" in it): company links "<a href=...>", then "公司名称：" and "电话：" on each
// company page. caFile, when given, is the certificate file the fetches trust.
struct HarvestDirectory : ProgramDirectory {
    HarvestDirectory(const QString& name, const QString& listUrl, int pages, const QString& caFile = QString())
    {
        FetchConfig fc = CurrentFetchConfig();
        fc.cookieJarFile = dir.path() + QStringLiteral("/cookies.txt");
        if (!caFile.isEmpty())
            fc.caFile = caFile;
        SetFetchConfig(fc);
        db.main.exec(QStringLiteral("insert into engine(id,name,tableurl,tabletemplate,comname,comtel,pagecount,wcpage,zt,bz,bm) "
                                    "values(1,?,?,?,?,?,?,0,0,0,0)"),
                     {name, listUrl, QStringLiteral("<a href=\"(.*?)\">||(ID)"), QStringLiteral("公司名称：(.*?)<"),
                      QStringLiteral("电话：(.*?)<"), pages});
    }
    // The engine as a run takes it.
    RunEngine engine() { return {*LoadEngine(db.main, 1, config.templateKey, false), true}; }
};

// Shows nothing; loop ends when the run stops.
class WaitingOwner : public HarvestOwner {
public:
    QEventLoop loop;
    void showStatus(const QString&, int) override {}
    void runStateChanged(bool) override {}
    void runStopped(bool) override { loop.quit(); }
};

} // namespace torvane::bench
