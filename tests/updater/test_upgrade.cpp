// The updater against a loopback release site: version compare, resumed downloads, signature
// checks, servers that misbehave, and the replacement of the installed files.
#include "ReleaseSite.h"

#include "updater/Download.h"
#include "updater/Processes.h"

#include <QProcess>
#include <QThread>

#include <thread>

using namespace torvane;
using namespace torvane::test;
using namespace torvane::updater;

namespace {

const QString kNotVerified = QStringLiteral("下载的文件未通过签名校验，已删除，原有文件保持不变！");

struct RecordingUi : UpgradeUi {
    void status(const QString& text) override { statuses << text; }
    void progress(int position) override { positions << position; }
    void message(const QString& text) override { messages << text; }
    bool ask(const QString& text) override
    {
        questions << text;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    QStringList statuses;
    QList<int> positions;
    QStringList messages;
    QStringList questions;
    QList<bool> answers;
};

QString installedVersion(const InstalledDir& dir)
{
    return InstalledVersion(dir.path());
}

} // namespace

TEST(Upgrade, SameVersionTouchesNothing)
{
    for (const QByteArray& remote : {QByteArray("1.0"), QByteArray("1.0\r\n"), QByteArray("1.0\n")}) {
        SCOPED_TRACE(remote.toStdString());
        ReleaseSite site;
        site.version = remote;
        InstalledDir dir(site);
        QStringList ended;
        const UpgradeOptions o = dir.options(&ended);
        const QStringList before = dir.snapshot();
        RecordingUi ui;
        EXPECT_EQ(RunUpgrade(o, ui), UpgradeResult::UpToDate);
        EXPECT_EQ(ui.messages, QStringList{"已经是最新版本，无需升级！"});
        EXPECT_EQ(dir.snapshot(), before);
        EXPECT_TRUE(ended.isEmpty());
        EXPECT_EQ(site.server.requestCount(), 1);
    }
}

TEST(Upgrade, InstallsBothVerifiedFilesAndKeepsTheOldDatabase)
{
    ReleaseSite site;
    InstalledDir dir(site);
    writeFile(dir.file("main.jdb-wal"), "log of the old database");
    writeFile(dir.file("main.jdb-shm"), "shared memory");
    QStringList ended;
    RecordingUi ui;
    EXPECT_EQ(RunUpgrade(dir.options(&ended), ui), UpgradeResult::Installed);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(ended, QStringList{dir.file("torvane")});

    EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
    EXPECT_TRUE(QFileInfo(dir.file("torvane")).isExecutable());
    EXPECT_EQ(readAll(dir.file("main.jdb")), site.files["main.rar"]);
    EXPECT_EQ(readAll(dir.file("main.jdb.bak")), dir.oldDatabase);
    EXPECT_EQ(readAll(dir.file("main.jdb.bak-wal")), "log of the old database");
    EXPECT_FALSE(QFileInfo::exists(dir.file("main.jdb-wal")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("main.jdb-shm")));
    for (const char* gone : {"torvane.tmp", "main.rar.tmp", "main.rar"})
        EXPECT_FALSE(QFileInfo::exists(dir.file(gone))) << gone;
    EXPECT_EQ(installedVersion(dir), "2.0");

    EXPECT_TRUE(ui.statuses.contains("请勿关闭，等待升级引擎库！"));
    EXPECT_EQ(ui.statuses.last(), "升级完毕，请关闭本窗口");
    EXPECT_TRUE(ui.statuses.first().startsWith("正在下载:torvane\r\n文件大小:50.00KB\r\n已下载:"));
    EXPECT_EQ(ui.positions.last(), 10000);
    // Every download asked for its signature, and the first request was the version.
    EXPECT_EQ(site.server.requests().first().path, "/web_search/ver.txt");
    EXPECT_EQ(site.requestsFor("/web_search/torvane.sig").size(), 1);
    EXPECT_EQ(site.requestsFor("/web_search/main.rar.sig").size(), 1);
}

TEST(Upgrade, PartialDownloadIsResumedOrStartedOver)
{
    struct Case {
        const char* name;
        bool answer;
        bool serverHonoursRange;
        QByteArray expectedRange;
    } cases[] = {
        {"resume", true, true, "bytes=1000-"},
        {"start over", false, true, ""},
        {"server sends the whole file", true, false, "bytes=1000-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseSite site;
        site.honourRange = c.serverHonoursRange;
        InstalledDir dir(site);
        // The first 1000 bytes are right when resuming; starting over must drop whatever is there.
        writeFile(dir.file("torvane.tmp"), c.answer ? site.files["torvane"].left(1000) : QByteArray(1000, 'z'));
        QStringList ended;
        RecordingUi ui;
        ui.answers = {c.answer};
        EXPECT_EQ(RunUpgrade(dir.options(&ended), ui), UpgradeResult::Installed);
        EXPECT_EQ(ui.questions, QStringList{"文件已存在，是否断点续传？"});
        const QList<HttpRequest> gets = site.requestsFor("/web_search/torvane");
        ASSERT_EQ(gets.size(), 1);
        EXPECT_EQ(gets[0].header("Range"), c.expectedRange);
        EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
        EXPECT_EQ(installedVersion(dir), "2.0");
    }
}

TEST(Upgrade, UnverifiedDownloadsAreDeletedAndNothingIsReplaced)
{
    struct Case {
        const char* name;
        std::function<void(ReleaseSite&)> spoil;
        bool programInstalled; // the program verified, only the database failed
    } cases[] = {
        {"tampered program", [](ReleaseSite& s) { s.files["torvane"][100] = char(s.files["torvane"][100] ^ 1); }, false},
        {"unsigned program", [](ReleaseSite& s) { s.sigs["torvane"].clear(); }, false},
        {"signature not hexadecimal", [](ReleaseSite& s) { s.sigs["torvane"] = QByteArray(128, 'g'); }, false},
        {"signed with another key", [](ReleaseSite& s) {
             ReleaseSite other;
             s.sigs["torvane"] = other.sign(s.files["torvane"]);
         }, false},
        {"tampered database", [](ReleaseSite& s) { s.files["main.rar"].append('x'); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseSite site;
        c.spoil(site);
        InstalledDir dir(site);
        QStringList ended;
        RecordingUi ui;
        EXPECT_EQ(RunUpgrade(dir.options(&ended), ui), UpgradeResult::Failed);
        EXPECT_EQ(ui.messages, QStringList{kNotVerified});
        EXPECT_EQ(readAll(dir.file("torvane")), c.programInstalled ? site.files["torvane"] : dir.oldProgram);
        EXPECT_EQ(readAll(dir.file("main.jdb")), dir.oldDatabase);
        EXPECT_EQ(installedVersion(dir), "1.0");
        for (const char* gone : {"torvane.tmp", "main.rar.tmp", "main.rar", "main.jdb.bak"})
            EXPECT_FALSE(QFileInfo::exists(dir.file(gone))) << gone;
    }
}

TEST(Upgrade, ServerWithoutContentLengthShowsNoProgressAndCompletes)
{
    ReleaseSite site;
    site.overrides["/web_search/torvane"] = [&site](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(site.files["torvane"], 200, "application/octet-stream");
        r.mode = HttpResponse::Mode::NoLength;
        return r;
    };
    InstalledDir dir(site);
    QStringList ended;
    RecordingUi ui;
    EXPECT_EQ(RunUpgrade(dir.options(&ended), ui), UpgradeResult::Installed);
    EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
    // Nothing was shown while the program came (its size was unknown); the database had one.
    EXPECT_EQ(ui.statuses.first(), "请勿关闭，等待升级引擎库！");
    EXPECT_TRUE(ui.statuses[1].startsWith("正在下载:main.rar\r\n文件大小:20.00KB"));
}

TEST(Upgrade, ServerStoppingMidDownloadKeepsThePartForALaterResume)
{
    ReleaseSite site;
    site.overrides["/web_search/torvane"] = [&site](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(site.files["torvane"], 200, "application/octet-stream");
        r.mode = HttpResponse::Mode::CutShort;
        r.sendBytes = 20000;
        return r;
    };
    InstalledDir dir(site);
    QStringList ended;
    RecordingUi ui;
    EXPECT_EQ(RunUpgrade(dir.options(&ended), ui), UpgradeResult::Failed);
    EXPECT_EQ(ui.messages, QStringList{"读文件出错!"});
    EXPECT_EQ(readAll(dir.file("torvane.tmp")), site.files["torvane"].left(20000));
    EXPECT_EQ(readAll(dir.file("torvane")), dir.oldProgram);
    EXPECT_EQ(readAll(dir.file("main.jdb")), dir.oldDatabase);
    EXPECT_EQ(installedVersion(dir), "1.0"); // so the next attempt is offered again

    site.overrides.clear();
    RecordingUi again;
    again.answers = {true};
    EXPECT_EQ(RunUpgrade(dir.options(&ended), again), UpgradeResult::Installed);
    EXPECT_EQ(site.requestsFor("/web_search/torvane").last().header("Range"), "bytes=20000-");
    EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
}

TEST(Upgrade, RefusesToStartWithoutVersionFileOrKey)
{
    struct Case {
        const char* name;
        bool serverUp;
        bool withKey;
        QString message;
    } cases[] = {
        {"version file unreachable", false, true, "不能打开该URL!"},
        {"no public key", true, false, "升级配置(torvup.conf)中没有签名公钥，无法校验下载的文件，不能升级！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseSite site;
        InstalledDir dir(site, c.withKey);
        if (!c.serverUp)
            site.server.stop();
        QStringList ended;
        const UpgradeOptions o = dir.options(&ended);
        const QStringList before = dir.snapshot();
        RecordingUi ui;
        EXPECT_EQ(RunUpgrade(o, ui), UpgradeResult::Failed);
        EXPECT_EQ(ui.messages, QStringList{c.message});
        EXPECT_TRUE(ended.isEmpty());
        EXPECT_EQ(dir.snapshot(), before);
    }
}

TEST(Upgrade, StopDuringADownloadEndsItAndKeepsThePart)
{
    ReleaseSite site;
    site.overrides["/web_search/torvane"] = [](const HttpRequest&) {
        return HttpResponse::of(HttpResponse::Mode::NeverAnswer);
    };
    InstalledDir dir(site);
    QStringList ended;
    std::atomic<bool> cancel{false};
    UpgradeOptions o = dir.options(&ended);
    o.download.cancel = &cancel;
    std::thread stopper([&] {
        QThread::msleep(300);
        cancel = true;
    });
    RecordingUi ui;
    EXPECT_EQ(RunUpgrade(o, ui), UpgradeResult::Stopped);
    stopper.join();
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.file("torvane.tmp")));
    EXPECT_EQ(readAll(dir.file("torvane")), dir.oldProgram);
    EXPECT_EQ(ended.size(), 1);
}

TEST(Upgrade, ProgressTexts)
{
    struct Case {
        qint64 total, done, elapsed, attempt;
        const char* text;
        int position;
    } cases[] = {
        {0, 5000, 100, 5000, "", -1},          // no length announced
        {3061, 3061, 100, 3061, "", 10000},    // 2.99 KB: nothing shown
        {102400, 51200, 2000, 51200,
         "正在下载:torvane\r\n文件大小:100.00KB\r\n已下载:50.00KB\r\n所用时间:2秒\r\n下载速度:25.00KB/s\r\n剩余时间:0时0分2秒", 5000},
        {10240000, 1024, 0, 0,
         "正在下载:torvane\r\n文件大小:10000.00KB\r\n已下载:1.00KB\r\n所用时间:0秒\r\n下载速度:0.00KB/s", 1},
        {1024LL * 1024 * 1024, 1024, 1000, 1024,
         "正在下载:torvane\r\n文件大小:1048576.00KB\r\n已下载:1.00KB\r\n所用时间:1秒\r\n下载速度:1.00KB/s\r\n剩余时间:291时16分15秒", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProgressText("torvane", c.total, c.done, c.elapsed, c.attempt), QString::fromUtf8(c.text));
        EXPECT_EQ(ProgressPosition(c.total, c.done), c.position);
    }
}

TEST(Processes, OnlyTheProgramOfThisDirectoryIsEnded)
{
    QTemporaryDir mine, other;
    const QString exe = mine.path() + "/torvane";
    const QString otherExe = other.path() + "/torvane";
    ASSERT_TRUE(QFile::copy("/bin/sleep", exe));
    ASSERT_TRUE(QFile::copy("/bin/sleep", otherExe));
    QProcess a, b;
    a.start(exe, {"30"});
    b.start(otherExe, {"30"});
    ASSERT_TRUE(a.waitForStarted());
    ASSERT_TRUE(b.waitForStarted());
    EXPECT_EQ(ProcessesRunning(exe), QList<pid_t>{pid_t(a.processId())});
    EXPECT_EQ(EndProcessesRunning(exe), 1);
    EXPECT_TRUE(a.waitForFinished(5000));
    EXPECT_EQ(b.state(), QProcess::Running);
    EXPECT_TRUE(ProcessesRunning(exe).isEmpty());
    b.kill();
    b.waitForFinished();
}
