// The run report of `torvane-cli harvest`: the JSON file --report writes, the summary lines of the
// engines that lost something, the exit code that follows them, and --skip-failed-page going on
// after a list page that keeps failing.
#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"
#include "store/Connections.h"
#include "store/Settings.h"
#include "support/CliRunner.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>

using namespace torvane;
using namespace torvane::test;

namespace {

// A site of 3 list pages with 10 companies each; one list page can be made to answer 500.
struct ReportSite : ::testing::Test {
    TempProgramDir dir;
    LoopbackHttpServer server;
    QString cli;
    std::atomic<int> failingPage{0};

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.setFallback([this](const HttpRequest& r) {
            const QString path = QString::fromLatin1(r.path);
            if (path.startsWith("/list_")) {
                const int page = path.mid(6).section('.', 0, 0).toInt();
                if (page == failingPage)
                    return HttpResponse::text("busy", 500);
                QByteArray body;
                for (int i = 1; i <= 10; ++i)
                    body += "<a href=\"/c" + QByteArray::number((page - 1) * 10 + i) + ".htm\">x</a>";
                return HttpResponse::text(body);
            }
            return HttpResponse::text(ToGbk("<b>公司名称：" + path.mid(1).section('.', 0, 0) + "号公司</b><i>电话：0571-1</i>"));
        });
        cli = CopyCliInto(dir);
        ASSERT_FALSE(cli.isEmpty());
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,comtel,pagecount,wcpage,zt,bm) "
                                 "values(77,'site',5,0,0,?,'<a href=\"(.*?)\">||(ID)','公司名称：(.*?)<','电话：(.*?)<',3,0,0,0)",
                                 {server.url("/list_(PAGENUM).htm")}));
        WriteSetting(db.company, "MaxThread", "3");
        WriteSetting(db.company, "FetchRetries", "0");
    }
    int stored()
    {
        Connections db;
        EXPECT_TRUE(dir.open(db));
        return db.company.scalar("select count(*) from cominfo where engineid=77").toInt();
    }
    QVariantList engineRow()
    {
        Connections db;
        EXPECT_TRUE(dir.open(db));
        return db.main.select("select zt, wcpage, coalesce(failurl,''), coalesce(failwhy,'') from engine where id=77").value(0);
    }
    QJsonObject readReport(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return doc.object();
    }
};

// Every key README documents, for an engine and for the totals.
const QStringList kEngineKeys = {"id", "name", "end", "problem", "problemAddress", "clean", "listPages", "companyPages",
                                 "records", "failedPages", "failedByStatus", "emptyListPages", "pagesWithoutName",
                                 "nameTemplateFlagged", "retriedPages", "keptPages", "skippedPages", "fieldShare"};
const QStringList kTotalKeys = {"engines", "records", "savedRecords", "pagesFetched", "pagesFailed", "failedPages",
                                "emptyListPages", "pagesWithoutName", "keptPages", "skippedPages", "seconds", "saveFailed"};
const QStringList kFieldKeys = {"name", "tel", "mobile", "email", "address", "contact"};

} // namespace

// A run that ends at the site's last page is clean and exits 0; one whose second list page
// answers 500 pauses the engine there, says so on a summary line and in the report, and exits 1.
TEST_F(ReportSite, TheReportFileAndTheSummaryLinesTellWhatEachEngineLost)
{
    struct Case {
        const char* name;
        int failingPage;
        int code;
        bool clean;
        const char* end;
        int records;
        int listPages;
        QJsonObject failedByStatus;
        QString problemAddress;
        bool worker = false;
    };
    const Case cases[] = {
        {"ends at its last page", 0, 0, true, "finished", 30, 3, {}, {}},
        {"list page 2 answers 500", 2, 1, false, "paused", 10, 1, {{"500", 1}}, server.url("/list_2.htm")},
        // A worker takes a paused engine once: it does not knock on the failing page again and
        // again, and ends when nothing else is left.
        {"a worker and a list page that answers 500", 2, 1, false, "paused", 10, 1, {{"500", 1}},
         server.url("/list_2.htm"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunProgram(cli, {"reset-engines", "--category", "0:5"}).code, 0);
        failingPage = c.failingPage;
        const QString file = dir.file("report.json");
        QFile::remove(file);
        QStringList args{"harvest", "--engine", "77", "--quiet", "--report", file};
        if (c.worker)
            args << "--worker" << "--exit-when-idle";
        const RunResult r = RunProgram(cli, args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(file + ".part"));

        const QJsonObject report = readReport(file);
        EXPECT_EQ(report.value("clean").toBool(), c.clean);
        const QJsonArray engines = report.value("engines").toArray();
        ASSERT_EQ(engines.size(), 1);
        const QJsonObject e = engines.first().toObject();
        for (const QString& key : kEngineKeys)
            EXPECT_TRUE(e.contains(key)) << key.toStdString();
        const QJsonObject totals = report.value("totals").toObject();
        for (const QString& key : kTotalKeys)
            EXPECT_TRUE(totals.contains(key)) << key.toStdString();
        EXPECT_EQ(e.value("id").toInt(), 77);
        EXPECT_EQ(e.value("name").toString(), "site");
        EXPECT_EQ(e.value("end").toString(), c.end);
        EXPECT_EQ(e.value("clean").toBool(), c.clean);
        EXPECT_EQ(e.value("records").toInt(), c.records);
        EXPECT_EQ(e.value("listPages").toInt(), c.listPages);
        EXPECT_EQ(e.value("companyPages").toInt(), c.records);
        EXPECT_EQ(e.value("failedByStatus").toObject(), c.failedByStatus);
        EXPECT_EQ(e.value("problemAddress").toString(), c.problemAddress);
        // Every record has a name and a telephone, none the other fields.
        const QJsonObject share = e.value("fieldShare").toObject();
        for (const QString& field : kFieldKeys)
            EXPECT_EQ(share.value(field).toDouble(), field == "name" || field == "tel" ? 1.0 : 0.0) << field.toStdString();
        EXPECT_EQ(totals.value("savedRecords").toInt(), c.records);
        EXPECT_EQ(stored(), c.records);

        // The summary line, then one line per engine that lost something.
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().startsWith(c.worker ? QStringLiteral("worker: 1 engines, saved %1 records").arg(c.records)
                                                      : QStringLiteral("saved %1 records").arg(c.records)))
            << r.out.toStdString();
        const QStringList problems = lines.filter(QRegularExpression("^engine 77 site: "));
        if (c.clean) {
            EXPECT_TRUE(problems.isEmpty()) << r.out.toStdString();
        } else {
            ASSERT_EQ(problems.size(), 1) << r.out.toStdString();
            EXPECT_TRUE(problems.first().startsWith("engine 77 site: 已暂停")) << r.out.toStdString();
            EXPECT_TRUE(problems.first().contains(c.problemAddress)) << r.out.toStdString();
            EXPECT_TRUE(problems.first().contains("500 x1")) << r.out.toStdString();
        }
    }
}

// A report file that cannot be written is a failure: a missing folder is found before anything
// is harvested; a folder under the file's name only when the report is renamed over it, after
// the records are stored.
TEST_F(ReportSite, AReportThatCannotBeWrittenFailsTheCommand)
{
    struct Case {
        const char* name;
        QString file;
        QString message;
        int stored;
    };
    ASSERT_TRUE(QDir(dir.path()).mkpath("taken.json"));
    const Case cases[] = {
        {"missing folder", dir.file("no-such-folder/report.json"), "the run report cannot be written", 0},
        {"a folder under its name", dir.file("taken.json"), "the run report was not written", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunProgram(cli, {"reset-engines", "--category", "0:5"}).code, 0);
        const RunResult r = RunProgram(cli, {"harvest", "--engine", "77", "--quiet", "--report", c.file});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_EQ(stored(), c.stored);
        EXPECT_FALSE(QFile::exists(c.file + ".part"));
    }
    EXPECT_TRUE(QFileInfo(dir.file("taken.json")).isDir());
}

// An engine paused on a list page that keeps failing goes on after it with --skip-failed-page:
// the skip is printed, the run reports the skipped address (and exits 1 for it), and the engine
// finishes with the companies of the other pages. An engine without such a page is left alone.
TEST_F(ReportSite, SkipFailedPageGoesOnAfterThePageThatKeepsFailing)
{
    struct Case {
        const char* name;
        int failingPage; // 0: the engine never paused
        QString skippedLine;
        int code;
        int stored;
        QStringList skipped;
    };
    const Case cases[] = {
        {"paused on list page 2", 2,
         QStringLiteral("engine 77 site: skipped failed page %1 (").arg(server.url("/list_2.htm")), 1, 20,
         {server.url("/list_2.htm")}},
        {"never paused", 0, {}, 0, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunProgram(cli, {"reset-engines", "--category", "0:5"}).code, 0);
        failingPage = c.failingPage;
        if (c.failingPage != 0) {
            const RunResult first = RunProgram(cli, {"harvest", "--engine", "77", "--quiet"});
            ASSERT_EQ(first.code, 1);
            const QVariantList row = engineRow();
            ASSERT_EQ(row.value(2).toString(), server.url("/list_2.htm")) << row.value(3).toString().toStdString();
            EXPECT_FALSE(row.value(3).toString().isEmpty());
        }
        const QString file = dir.file("skip.json");
        const RunResult r = RunProgram(cli, {"harvest", "--category", "0:5", "--skip-failed-page", "--quiet", "--report", file});
        EXPECT_EQ(r.code, c.code) << r.out.toStdString() << r.err.toStdString();
        const QStringList skipLines = r.out.split('\n').filter("skipped failed page");
        if (c.skippedLine.isEmpty()) {
            EXPECT_TRUE(skipLines.isEmpty()) << r.out.toStdString();
        } else {
            ASSERT_EQ(skipLines.size(), 1) << r.out.toStdString();
            EXPECT_TRUE(skipLines.first().startsWith(c.skippedLine)) << r.out.toStdString();
            EXPECT_TRUE(skipLines.first().endsWith(")")) << r.out.toStdString();
        }
        EXPECT_EQ(stored(), c.stored);
        const QVariantList row = engineRow();
        EXPECT_EQ(row.value(0).toInt(), 3); // finished
        EXPECT_EQ(row.value(1).toInt(), 3);
        EXPECT_EQ(row.value(2).toString(), "");
        const QJsonObject e = readReport(file).value("engines").toArray().first().toObject();
        QStringList skipped;
        for (const QJsonValue& v : e.value("skippedPages").toArray())
            skipped << v.toString();
        EXPECT_EQ(skipped, c.skipped);
        // Nothing is left to skip or to harvest: the next run is a clean, empty one.
        const RunResult again = RunProgram(cli, {"harvest", "--engine", "77", "--skip-failed-page", "--quiet"});
        EXPECT_EQ(again.code, 0) << again.out.toStdString() << again.err.toStdString();
        EXPECT_FALSE(again.out.contains("skipped failed page")) << again.out.toStdString();
        EXPECT_EQ(stored(), c.stored);
    }
}
