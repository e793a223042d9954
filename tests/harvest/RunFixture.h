#pragma once
// The harvest-run test fixture: an owner that records what the run tells it, a small directory
// site on loopback (sections of three list pages of four companies, with misbehaviour on
// demand), and a program directory with engines over that site.

#include "base/DownUrl.h"
#include "engines/EngineList.h"
#include "harvest/MainThread.h"
#include "base/TextUtil.h"
#include "store/Settings.h"
#include "loopback/LoopbackHttp.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace torvane::test {

// Records what the run tells its owner and runs the event loop until the run stops.
class TestOwner : public HarvestOwner {
public:
    QStringList events;          // "row:status" for every state text change
    QList<QStringList> shown;    // result rows as shown
    int cleared = 0;
    int stopped = 0;
    bool natural = false;
    int closeSysCalls = 0;
    QList<TEngine> rows;
    std::function<void()> onRecord;

    // Follows the run's models as a window would.
    void watch(THarvestRun& run)
    {
        RunEngineModel* engines = &run.engineModel();
        QObject::connect(engines, &RunEngineModel::rowChanged, engines,
                         [this, engines](int row) { engineRowChanged(row, engines->engine(row), engines->statusText(row)); });
        RunRecordModel* records = &run.recordModel();
        QObject::connect(records, &QAbstractItemModel::rowsInserted, records,
                         [this, records](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 recordAdded(records->record(row));
                         });
        QObject::connect(records, &QAbstractItemModel::modelReset, records, [this] { ++cleared; });
    }

    void engineRowChanged(int row, const TEngine& e, const QString& status)
    {
        if (row >= rows.size())
            rows.resize(row + 1);
        rows[row] = e;
        const QString ev = QStringLiteral("%1:%2").arg(row).arg(status);
        if (events.isEmpty() || events.last() != ev)
            events << ev;
    }
    void recordAdded(const CompanyRecord& record)
    {
        shown << record.columns();
        if (onRecord)
            onRecord();
    }
    void showStatus(const QString&, int) override {}
    void runStateChanged(bool) override {}
    void runStopped(bool n) override
    {
        ++stopped;
        natural = n;
    }
    void closeSys(int, int) override { ++closeSysCalls; }

    // Runs the event loop until the run has stopped (or the time is up).
    bool waitStopped(int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (stopped == 0 && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return stopped > 0;
    }
};

inline QByteArray gbk(const QString& s)
{
    return ToGbk(s);
}

// A site with sections e1, e2, e3: three list pages of four companies each. Page 2 repeats the
// last link of page 1 and page 3 the first of page 2; company 5 of each section holds two
// companies on one page.
struct Site {
    LoopbackHttpServer server;
    std::atomic<int> detailDelayMs{0};
    // When each request arrived (ms of a steady clock) and the most requests served at once.
    std::mutex timesMutex;
    std::vector<qint64> arrivals;
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    // The answer of a page during a site outage (set while no run is active; a late request
    // of the last run may still be served, so it is read and set under the lock).
    std::function<std::optional<HttpResponse>(const QString& path)> outage;
    void setOutage(std::function<std::optional<HttpResponse>(const QString& path)> f)
    {
        std::lock_guard<std::mutex> lock(timesMutex);
        outage = std::move(f);
    }
    // The server's threads use the members below it: they end before those go.
    ~Site() { server.stop(); }
    Site()
    {
        EXPECT_TRUE(server.start());
        server.setFallback([this](const HttpRequest& r) {
            {
                std::lock_guard<std::mutex> lock(timesMutex);
                arrivals.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch()).count());
            }
            const int now = ++inFlight;
            for (int most = mostInFlight; now > most && !mostInFlight.compare_exchange_weak(most, now);) {
            }
            struct Leave {
                std::atomic<int>& n;
                ~Leave() { --n; }
            } leave{inFlight};
            const QString path = QString::fromLatin1(r.path);
            std::function<std::optional<HttpResponse>(const QString& path)> down;
            {
                std::lock_guard<std::mutex> lock(timesMutex);
                down = outage;
            }
            if (down)
                if (const std::optional<HttpResponse> answer = down(path))
                    return *answer;
            const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (parts.size() == 2 && parts[1].startsWith(QLatin1String("list_"))) {
                const int page = parts[1].mid(5).section(QLatin1Char('.'), 0, 0).toInt();
                QString body = QStringLiteral("<html><body>");
                const int first = (page - 1) * 4 + 1;
                for (int i = first; i < first + 4; ++i)
                    body += QStringLiteral("<a href=\"/%1/c%2.htm\">公司%2</a>\n").arg(parts[0]).arg(i);
                if (page == 2)
                    body += QStringLiteral("<a href=\"/%1/c4.htm\">again</a>\n").arg(parts[0]);
                if (page == 3)
                    body += QStringLiteral("<a href=\"/%1/c5.htm\">again</a>\n").arg(parts[0]);
                body += QStringLiteral("</body></html>");
                return HttpResponse::text(gbk(body));
            }
            if (parts.size() == 2 && parts[1].startsWith(QLatin1Char('c'))) {
                if (detailDelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(detailDelayMs.load()));
                const int n = parts[1].mid(1).section(QLatin1Char('.'), 0, 0).toInt();
                QString body = QStringLiteral("<div>公司名称：%1公司%2</div><div>电话：0571-%2</div>").arg(parts[0]).arg(n);
                if (n == 5)
                    body += QStringLiteral("<div>公司名称：%1分公司%2</div><div>电话：0571-9%2</div>").arg(parts[0]).arg(n);
                return HttpResponse::text(gbk(body));
            }
            return HttpResponse::text("not found", 404);
        });
    }
};

struct RunFixture : ::testing::Test {
    Site site;
    TempProgramDir dir;
    Connections db;
    Settings settings;
    TestOwner owner;

    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        FetchConfig fc = CurrentFetchConfig();
        fc.cookieJarFile = dir.file("cookies.txt");
        SetFetchConfig(fc);
        settings.maxThread = 4;
        settings.maxSearch = 2;
        settings.autoSave = 0;
        settings.autoGJTX = true;
    }
    void addEngine(int id, const QString& section, int pageCount = 3, int donePages = 0, int bz = 0)
    {
        ASSERT_TRUE(db.main.exec(
            "insert into engine(id,name,tableurl,tabletemplate,comname,comtel,pagecount,wcpage,zt,bz,bm,hy) "
            "values(?,?,?,?,?,?,?,?,0,?,0,1)",
            {id, section, site.server.url("/" + section + "/list_(PAGENUM).htm"), "<a href=\"(.*?)\">||(ID)",
             "公司名称：(.*?)<", "电话：(.*?)<", pageCount, donePages, bz}));
    }
    QList<RunEngine> rows(const QList<int>& ids, bool keyword = false)
    {
        QList<RunEngine> out;
        for (int id : ids)
            out.append({*LoadEngine(db.main, id, dir.config().templateKey, keyword), true});
        return out;
    }
    QStringList storedNames(int engineId)
    {
        QStringList names;
        for (const auto& r : db.company.select("select name from cominfo where engineid=? order by name", {engineId}))
            names << r.at(0).toString();
        return names;
    }
    // Runs engine 1 of section e1 again to its end: every company of it is stored exactly once.
    void resumeToTheEnd()
    {
        TestOwner second;
        THarvestRun run(db.main, db.company, settings, second);
        second.watch(run);
        ASSERT_TRUE(run.start(rows({1}), {}));
        ASSERT_TRUE(second.waitStopped());
        QStringList names = storedNames(1);
        EXPECT_EQ(names.size(), 13);
        EXPECT_EQ(names.removeDuplicates(), 0);
        EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=1").first(), (QVariantList{3, 3}));
    }
    int requestsFor(const QString& path)
    {
        int n = 0;
        for (const HttpRequest& r : site.server.requests())
            n += QString::fromLatin1(r.path) == path;
        return n;
    }
};

} // namespace torvane::test
