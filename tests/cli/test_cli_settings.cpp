// torvane-cli settings, schedule and the scheduled harvest, in a program directory of their own.
#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"
#include "store/Connections.h"
#include "store/Settings.h"
#include "support/CliRunner.h"
#include "support/HttpsSite.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct CliSettings : CliProgramTest {
    QTemporaryDir xdg;

    // Runs with a configuration folder of the test's own; the environment names no file of
    // trusted certificates unless given.
    Result run(const QStringList& args, const QList<QPair<QString, QString>>& vars = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", xdg.path());
        env.remove("CURL_CA_BUNDLE");
        env.remove("SSL_CERT_FILE");
        for (const auto& [name, value] : vars)
            env.insert(name, value);
        return RunProgram(cli, args, {}, env);
    }
    // The "stored<TAB>working" part of a key's line of `settings`.
    QString listed(const QString& key)
    {
        const Result r = run({"settings"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        for (const QString& line : r.out.split('\n'))
            if (line.section('\t', 0, 0) == key)
                return line.section('\t', 1);
        return "(missing)";
    }
};

} // namespace

TEST_F(CliSettings, SetChecksByTheDialogsRulesAndSettingsReadsItBack)
{
    EXPECT_EQ(listed("MaxThread"), "(not stored)\t10");
    EXPECT_EQ(listed("AutoSave"), "(not stored)\t200");

    struct Refusal {
        QStringList args;
        const char* message;
    };
    const Refusal refused[] = {
        {{"MaxThread", "0"}, "搜索时的最大线程数必须大于0"},
        {{"MaxThread", "33"}, "搜索时最大线程必须在1到32之间"},
        {{"MaxPerPage", "x"}, "搜索结果分页必须是数字"},
        {{"Pory", "1"}, "代理服务器地址不能为空"},
        {{"lastKey", "x"}, "lastKey cannot be set"},
        {{"OnlineCheckUrls", "intranet.lan"}, "网络检测地址只能是以逗号或空格分隔的 http:// 或 https:// 网址"},
    };
    for (const Refusal& r : refused) {
        const Result res = run(QStringList{"settings", "set"} + r.args);
        EXPECT_EQ(res.code, 2) << r.args.join(' ').toStdString();
        EXPECT_TRUE(res.err.contains(QString::fromUtf8(r.message))) << res.err.toStdString();
    }
    EXPECT_EQ(listed("MaxThread"), "(not stored)\t10");

    const Result set = run({"settings", "set", "MaxThread", "20"});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_EQ(set.out, "MaxThread\t20\n");
    EXPECT_EQ(listed("MaxThread"), "20\t20");
    ASSERT_EQ(run({"settings", "set", "AutoSave", "6"}).code, 0);
    EXPECT_EQ(listed("AutoSave"), "6\t1000");
    ASSERT_EQ(run({"settings", "set", "TeskAutoZone", "1,3,5"}).code, 0);
    EXPECT_EQ(listed("TeskAutoZone"), ",1,3,5,\t,1,3,5,");

    // The proxy as the dialog sets it: address and port first, then the switch.
    EXPECT_EQ(run({"settings", "set", "PoryAddress", "proxy.lan"}).code, 0);
    EXPECT_EQ(run({"settings", "set", "PoryPort", "3128"}).code, 0);
    EXPECT_EQ(run({"settings", "set", "Pory", "1"}).code, 0);
    EXPECT_EQ(run({"settings", "set", "PoryPort", ""}).code, 2);
    EXPECT_EQ(listed("Pory"), "1\t1");

    // The online check's addresses: the test directory's torvane.conf names none (no checks)
    // until the setting is stored.
    EXPECT_EQ(listed("OnlineCheckUrls"), "(not stored)\t");
    ASSERT_EQ(run({"settings", "set", "OnlineCheckUrls", "http://intranet.lan/,https://10.0.0.1/"}).code, 0);
    EXPECT_EQ(listed("OnlineCheckUrls"), "http://intranet.lan/ https://10.0.0.1/\thttp://intranet.lan/ https://10.0.0.1/");

    // The log-on start entry follows AutoStart.
    ASSERT_EQ(run({"settings", "set", "AutoStart", "1"}).code, 0);
    EXPECT_TRUE(QFile::exists(xdg.filePath("autostart/torvane.desktop")));
    EXPECT_EQ(listed("AutoStart"), "1\t1");
    ASSERT_EQ(run({"settings", "set", "AutoStart", "0"}).code, 0);
    EXPECT_FALSE(QFile::exists(xdg.filePath("autostart/torvane.desktop")));
}

TEST_F(CliSettings, WritersWaitForAnotherProgramsWriteLock)
{
    struct Case {
        QStringList args;
        const char* key;
        const char* stored;
    };
    const Case cases[] = {
        {{"settings", "set", "MaxThread", "7"}, "MaxThread", "7"},
        {{"settings", "set", "MaxThread", "8"}, "MaxThread", "8"}, // the row exists now: an update
        {{"mail-account", "set", "--host", "smtp.x.cn", "--user", "me@x.cn"}, "yhSMailUser", "me@x.cn"},
    };
    for (const Case& c : cases) {
        // Another program holds the write lock of cominfo.jdb for a second, then commits.
        std::promise<bool> locked;
        std::thread holder([&] {
            Connections other;
            const bool ok = dir.open(other) && other.company.beginWrite();
            locked.set_value(ok);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            other.company.commit();
        });
        const bool ok = locked.get_future().get();
        const Result r = ok ? run(c.args) : Result{};
        holder.join();
        ASSERT_TRUE(ok);
        EXPECT_EQ(r.code, 0) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        Connections db;
        ASSERT_TRUE(dir.open(db));
        EXPECT_EQ(db.company.scalar("select ZFCS from XTCS where CSMC=?", {c.key}).toString(), c.stored);
    }
}

TEST_F(CliSettings, ScheduleShowsTheNextRunAndHarvestRunsTheScheduledEngines)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    server.setFallback([](const HttpRequest& r) {
        const QString path = QString::fromLatin1(r.path);
        if (path.startsWith("/list"))
            return HttpResponse::text("<a href=\"/c1.htm\">x</a><a href=\"/c2.htm\">y</a>");
        return HttpResponse::text(ToGbk("<b>公司名称：" + path.mid(1, 2) + "号公司</b>"));
    });
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        for (int id : {77, 78})
            ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,pagecount,wcpage,zt,bm) "
                                     "values(?,?,5,0,0,?,'<a href=\"(.*?)\">||(ID)','公司名称：(.*?)<',1,0,0,0)",
                                     {id, QStringLiteral("site%1").arg(id), server.url(QStringLiteral("/list%1_(PAGENUM).htm").arg(id))}));
    }
    const Result empty = run({"harvest", "--scheduled"});
    EXPECT_EQ(empty.code, 1);
    EXPECT_TRUE(empty.err.contains("no engines")) << empty.err.toStdString();

    ASSERT_EQ(run({"settings", "set", "TeskEngineId", "77"}).code, 0);
    ASSERT_EQ(run({"settings", "set", "TeskAutoZone", "1,3"}).code, 0);
    ASSERT_EQ(run({"settings", "set", "TeskStartTime", "5:00"}).code, 0);
    // 2026-12-14 is a Monday: after 05:00 the next run is on Wednesday.
    const Result schedule = run({"schedule", "--from", "2026-12-14T05:01:00"});
    ASSERT_EQ(schedule.code, 0) << schedule.err.toStdString();
    EXPECT_EQ(schedule.out, "scheduled runs: off (TeskAuto=0)\nnext run: 2026-12-16 05:00 (Wednesday)\nengines: 77 site77\n");
    EXPECT_EQ(run({"schedule", "--from", "yesterday"}).code, 2);

    const Result harvest = run({"harvest", "--scheduled"});
    ASSERT_EQ(harvest.code, 0) << harvest.err.toStdString();
    EXPECT_TRUE(harvest.out.startsWith("saved 2 records")) << harvest.out.toStdString();
    Connections db;
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where engineid=77").toInt(), 2);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where engineid=78").toInt(), 0);
}

// The trusted certificates: a site with a self-made certificate is refused by `fetch` with the
// certificate named, until its certificate is trusted through CaFile or CURL_CA_BUNDLE; a CaFile
// that is no readable PEM file is not stored, and one that goes missing later refuses the site
// instead of trusting it.
TEST_F(CliSettings, CaFileAndTheEnvironmentDecideWhichCertificatesAreTrusted)
{
    LoopbackHttpsSite site;
    ASSERT_TRUE(site.start()) << site.error().toStdString();
    site.put("/page.htm", "<p>secure page</p>");
    const QString page = site.url("/page.htm");
    const QString cert = dir.file("site.pem");
    ASSERT_TRUE(QFile::copy(site.certificateFile(), cert));
    const QString notPem = dir.file("notes.txt");
    {
        QFile f(notPem);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no certificate here\n");
    }
    const QList<QPair<QString, QString>> bundle = {{"CURL_CA_BUNDLE", cert}};
    struct Step {
        const char* what;
        QStringList args;
        QList<QPair<QString, QString>> env;
        int code;
        const char* out; // part of standard output
        const char* err; // part of standard error
    };
    const Step steps[] = {
        {"nothing trusted", {"fetch", page}, {}, 1, "", "服务器证书验证失败："},
        {"trusted through CURL_CA_BUNDLE", {"fetch", page}, bundle, 0, "secure page", ""},
        {"a missing file is not stored", {"settings", "set", "CaFile", cert + ".gone"}, {}, 2, "",
         "可信证书文件不存在或无法读取"},
        {"a file without certificates is not stored", {"settings", "set", "CaFile", notPem}, {}, 2, "",
         "可信证书文件不是 PEM 格式的证书"},
        {"stored", {"settings", "set", "CaFile", cert}, {}, 0, "CaFile", ""},
        {"trusted through CaFile", {"fetch", page}, {}, 0, "secure page", ""},
        {"cleared", {"settings", "set", "CaFile", ""}, {}, 0, "CaFile", ""},
        {"nothing trusted again", {"fetch", page}, {}, 1, "", "服务器证书验证失败："},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const Result r = run(s.args, s.env);
        EXPECT_EQ(r.code, s.code) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(s.out))) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(s.err))) << r.err.toStdString();
        if (s.code != 0) {
            EXPECT_FALSE(r.out.contains("secure page"));
        }
    }

    // A stored file that is gone later: the site is refused, and the message says why.
    ASSERT_EQ(run({"settings", "set", "CaFile", cert}).code, 0);
    ASSERT_TRUE(QFile::remove(cert));
    const Result gone = run({"fetch", page}, bundle);
    EXPECT_EQ(gone.code, 1);
    EXPECT_FALSE(gone.out.contains("secure page"));
    EXPECT_TRUE(gone.err.contains("服务器证书验证失败：可信证书文件不存在或无法读取")) << gone.err.toStdString();
}
