// The updater against a loopback release site: the signed manifest, version compare, resumed
// downloads, servers that serve the wrong files, the running program of the directory and a
// harvest holding its lock, and the replacement of the installed files.
#include "ReleaseSite.h"

#include "updater/Download.h"
#include "updater/Processes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace torvane;
using namespace torvane::test;
using namespace torvane::updater;

namespace {

// The tests compare these texts exactly with what the upgrade shows, so a changed wording in the
// updater has to be changed here too. They also tell apart failures that share one result: a bad
// signature, a malformed manifest and an old release all end as Failed or are told apart only by
// message.
const QString kNotVerified = QStringLiteral("下载的文件与升级清单不符，已删除，原有文件保持不变！");
const QString kManifestNotVerified = QStringLiteral("升级清单未通过签名校验，不能升级！");
const QString kManifestMalformed = QStringLiteral("升级清单格式错误，不能升级！");
const QString kNotNewer = QStringLiteral("服务器上的版本不比已安装的版本新，不予安装！");
const QString kUpToDate = QStringLiteral("已经是最新版本，无需升级！");
const QString kWaitHarvest = QStringLiteral("命令行采集正在运行，等待采集结束后继续升级（点击停止可取消）");
const QString kStalled = QStringLiteral("下载长时间没有进展，已中断，再次升级时可断点续传！");

// Records what the upgrade shows; safe to read from another thread while it runs.
struct RecordingUi : UpgradeUi {
    // Takes the lock because the harvest test polls showed() from its own thread while RunUpgrade
    // adds statuses in another.
    void status(const QString& text) override
    {
        std::lock_guard<std::mutex> l(m);
        statuses << text;
    }
    // Positions, messages and questions are kept without the lock: tests read them only after
    // RunUpgrade has returned or its thread has been joined.
    void progress(int position) override { positions << position; }
    void message(const QString& text) override { messages << text; }
    // Answers are used up in order, and an empty list means yes. A test that needs a refusal must
    // therefore queue false; one that expects no question checks that questions stayed empty.
    bool ask(const QString& text) override
    {
        questions << text;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    bool showed(const QString& text)
    {
        std::lock_guard<std::mutex> l(m);
        return statuses.contains(text);
    }
    std::mutex m;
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

// The versions compare byte for byte, blanks included; a version once installed is never
// downloaded again, whatever blanks or quotes it holds.
TEST(Upgrade, AnInstalledVersionIsNeverDownloadedAgain)
{
    // The flag same tells whether the two strings are equal byte for byte. "2.0 " against "2.0" is
    // a different version and installs, although only a blank separates them; the same holds for
    // quotes and for the wide space U+3000.
    struct Case {
        QString installed;
        QString remote;
        bool same;
    } cases[] = {
        {"1.0", "1.0", true},
        {"2.0 ", "2.0 ", true},
        {"2.0 ", "2.0", false},
        {"2.0", "2.0 ", false},
        {" 2.0", "2.0", false},
        {"\"2.0\"", "\"2.0\"", true},
        {"\"2.0\"", "2.0", false},
        {"2.0\u3000", "2.0\u3000", true},
        {"2.0\u3000", "2.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(("[" + c.installed + "] [" + c.remote + "]").toStdString());
        ReleaseSite site;
        // The site builds and signs its manifest anew for each request, so setting the version now
        // is enough to publish it with a valid signature.
        site.version = c.remote;
        InstalledDir dir(site);
        // Replaces the version 1.0 that InstalledDir recorded. The installed release stays 1 while
        // the site offers 2, so in the equal cases it is the version alone that makes the result
        // UpToDate, in spite of the higher number.
        ASSERT_TRUE(WriteInstalled(dir.path(), c.installed, 1));
        // The version must come back from ver.ini with its blanks and quotes intact; if reading
        // trimmed them, the cases below would compare other strings than the table says.
        ASSERT_EQ(InstalledVersion(dir.path()), c.installed);
        QStringList ended;
        // The snapshot holds digests and modification times, so even a file rewritten with the
        // same bytes would show up as a change.
        const QStringList before = dir.snapshot();
        RecordingUi ui;
        const UpgradeResult r = RunUpgrade(dir.options(&ended), ui);
        if (c.same) {
            EXPECT_EQ(r, UpgradeResult::UpToDate);
            EXPECT_EQ(ui.messages, QStringList{kUpToDate});
            EXPECT_EQ(dir.snapshot(), before);
            EXPECT_TRUE(ended.isEmpty());
            EXPECT_TRUE(site.requestsFor("/web_search/torvane").isEmpty());
            continue;
        }
        EXPECT_EQ(r, UpgradeResult::Installed) << ui.messages.join('\n').toStdString();
        EXPECT_EQ(InstalledVersion(dir.path()), c.remote);
        EXPECT_EQ(InstalledRelease(dir.path()), 2);
        // The next check finds it installed.
        RecordingUi again;
        EXPECT_EQ(RunUpgrade(dir.options(&ended), again), UpgradeResult::UpToDate);
        EXPECT_EQ(again.messages, QStringList{kUpToDate});
        // The site counts the requests of both runs, so a total of one proves that the second run
        // fetched neither file again.
        EXPECT_EQ(site.requestsFor("/web_search/torvane").size(), 1);
        EXPECT_EQ(site.requestsFor("/web_search/main.rar").size(), 1);
    }
}

TEST(Upgrade, InstallsBothVerifiedFilesAndKeepsTheOldDatabase)
{
    ReleaseSite site;
    InstalledDir dir(site);
    // These are the names SQLite gives to the companions of a database. They belong to the old
    // main.jdb and must not remain beside the new one: the log moves along with the backup, and
    // the shared memory file disappears.
    writeFile(dir.file("main.jdb-wal"), "log of the old database");
    writeFile(dir.file("main.jdb-shm"), "shared memory");
    QStringList ended;
    UpgradeOptions o = dir.options(&ended);
    // The program is ended only once both files have come and verified, and before either is
    // put in place.
    o.endProgram = [&](const QString& exe) {
        ended << exe;
        // The database is fetched after the program, so its request being the last one means that
        // both downloads are over when the program is ended.
        EXPECT_EQ(site.server.requests().last().path, "/web_search/main.rar");
        EXPECT_EQ(readAll(dir.file("torvane")), dir.oldProgram);
        // Up to this point the new database lies complete under its .tmp name, and the old program
        // is still in place. A failure before the program is ended therefore leaves the
        // installation as it was.
        EXPECT_EQ(readAll(dir.file("main.rar.tmp")), site.files["main.rar"]);
        return EndOutcome{1, 0, false};
    };
    RecordingUi ui;
    EXPECT_EQ(RunUpgrade(o, ui), UpgradeResult::Installed);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(ended, QStringList{dir.file("torvane")});

    EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
    // Neither the old file written by InstalledDir nor a newly created download is executable by
    // default, so the upgrade has to set the permission itself; otherwise the new program could
    // not be started.
    EXPECT_TRUE(QFileInfo(dir.file("torvane")).isExecutable());
    EXPECT_EQ(readAll(dir.file("main.jdb")), site.files["main.rar"]);
    EXPECT_EQ(readAll(dir.file("main.jdb.bak")), dir.oldDatabase);
    // The log is renamed to match main.jdb.bak, so the kept database can still be opened together
    // with its latest changes.
    EXPECT_EQ(readAll(dir.file("main.jdb.bak-wal")), "log of the old database");
    EXPECT_FALSE(QFileInfo::exists(dir.file("main.jdb-wal")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("main.jdb-shm")));
    for (const char* gone : {"torvane.tmp", "main.rar.tmp", "main.rar"})
        EXPECT_FALSE(QFileInfo::exists(dir.file(gone))) << gone;
    EXPECT_EQ(installedVersion(dir), "2.0");
    EXPECT_EQ(InstalledRelease(dir.path()), 2);

    EXPECT_TRUE(ui.statuses.contains("请勿关闭，等待升级引擎库！"));
    EXPECT_EQ(ui.statuses.last(), "升级完毕，请关闭本窗口");
    // The program has 50 * 1024 bytes, shown as 50.00KB. The texts after the downloaded amount
    // depend on timing, so only the beginning is compared.
    EXPECT_TRUE(ui.statuses.first().startsWith("正在下载:torvane\r\n文件大小:50.00KB\r\n已下载:"));
    // Positions run from 0 to 10000, so the last one reported must be the full bar.
    EXPECT_EQ(ui.positions.last(), 10000);
    // The manifest and its signature came first, once each.
    ASSERT_GE(site.server.requests().size(), 4);
    EXPECT_EQ(site.server.requests()[0].path, "/web_search/release.txt");
    EXPECT_EQ(site.server.requests()[1].path, "/web_search/release.txt.sig");
    EXPECT_EQ(site.requestsFor("/web_search/release.txt").size(), 1);
}

TEST(Upgrade, PartialDownloadIsResumedOrStartedOver)
{
    // An empty expectedRange means that the request carried no Range header. In the last case the
    // updater asks for the rest but is sent the whole file, which must replace the 1000 bytes on
    // disk: appending would give 52200 bytes instead of 51200.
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
        // With this off the site ignores Range and answers 200 with the whole content in place of
        // 206 with the remainder.
        site.honourRange = c.serverHonoursRange;
        InstalledDir dir(site);
        // The first 1000 bytes are right when resuming; starting over must drop whatever is there.
        writeFile(dir.file("torvane.tmp"), c.answer ? site.files["torvane"].left(1000) : QByteArray(1000, 'z'));
        QStringList ended;
        RecordingUi ui;
        // One queued answer is enough, since only torvane.tmp exists beforehand; main.rar has no
        // part to ask about.
        ui.answers = {c.answer};
        EXPECT_EQ(RunUpgrade(dir.options(&ended), ui), UpgradeResult::Installed);
        EXPECT_EQ(ui.questions, QStringList{"文件已存在，是否断点续传？"});
        const QList<HttpRequest> gets = site.requestsFor("/web_search/torvane");
        // One request must do in each case. The updater has to cope with an ignored Range from the
        // answer it already has, without asking a second time.
        ASSERT_EQ(gets.size(), 1);
        EXPECT_EQ(gets[0].header("Range"), c.expectedRange);
        EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
        EXPECT_EQ(installedVersion(dir), "2.0");
    }
}

namespace {

// A running main program of the directory: a copy of a system program under the program's name,
// so the updater finds it through /proc as it finds the real one.
struct StandIn {
    QProcess process;
    StandIn(const InstalledDir& dir, const QString& system, const QStringList& args)
    {
        // QFile::copy does not overwrite, so the file written by InstalledDir has to go first.
        QFile::remove(dir.file("torvane"));
        EXPECT_TRUE(QFile::copy(system, dir.file("torvane")));
        process.start(dir.file("torvane"), args);
        // Waits until the process exists, so that it can be found when the upgrade looks for it.
        EXPECT_TRUE(process.waitForStarted());
    }
    ~StandIn()
    {
        // Ends a process that the upgrade left running, which is what most failure cases expect,
        // so that it does not outlive its test.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // No event loop runs here, so state() by itself could still say Running for a process that has
    // ended. The wait of up to 50 ms lets QProcess notice the end; a live process simply lets it
    // time out.
    bool running() { return process.state() == QProcess::Running && !process.waitForFinished(50); }
};

} // namespace

// Whatever the site serves, only a complete release that matches its signed manifest is
// installed; in every other case the running program goes on and no file of the directory changes.
TEST(Upgrade, OnlyAReleaseMatchingItsSignedManifestInstalls)
{
    struct Case {
        const char* name;
        std::function<void(ReleaseSite&)> spoil;
        QString message;        // empty: the release installs
        // The number recorded as installed, always along with version 1.0. With 3 recorded, the
        // site's release 2 is refused although its version 1.5 is higher than 1.0: where a number
        // is recorded, a lower one is not made up for by the version.
        qint64 installedRelease;
        // The parts a broken transfer leaves for a later resume, in name order: the file and the
        // number of its first bytes its part holds (-1: all of them).
        QList<std::pair<QByteArray, qsizetype>> partsKept;
    } cases[] = {
        {"files swapped", [](ReleaseSite& s) { std::swap(s.files["torvane"], s.files["main.rar"]); }, kNotVerified, 1, {}},
        {"program served in place of the database", [](ReleaseSite& s) { s.files["main.rar"] = s.files["torvane"]; },
         kNotVerified, 1, {}},
        {"signed release with the installed number", [](ReleaseSite& s) {
             // Equal release numbers with different versions are no new release either: 1 against
             // the installed 1 is refused, not treated as up to date.
             s.release = 1;
             s.version = "0.9";
         }, kNotNewer, 1, {}},
        {"older signed release", [](ReleaseSite& s) { s.version = "1.5"; }, kNotNewer, 3, {}},
        {"truncated database", [](ReleaseSite& s) { s.files["main.rar"].chop(100); }, kNotVerified, 1, {}},
        {"transfer cut short", [](ReleaseSite& s) {
             // The handler keeps its own copy of the content. It announces all 51200 bytes but
             // ends after 20000, and these remain as torvane.tmp for a resume.
             s.overrides["/web_search/torvane"] = [content = s.files["torvane"]](const HttpRequest&) {
                 HttpResponse r = HttpResponse::text(content, 200, "application/octet-stream");
                 r.mode = HttpResponse::Mode::CutShort;
                 r.sendBytes = 20000;
                 return r;
             };
         }, "读文件出错!", 1, {{"torvane", 20000}}},
        {"transfer stalls", [](ReleaseSite& s) {
             // The database stops coming after 8000 of its 20480 bytes. The program was fetched
             // before it, so its part is already complete and is kept as well, which is why this
             // case lists two parts.
             s.overrides["/web_search/main.rar"] = [content = s.files["main.rar"]](const HttpRequest&) {
                 HttpResponse r = HttpResponse::text(content, 200, "application/octet-stream");
                 r.mode = HttpResponse::Mode::Stall;
                 r.sendBytes = 8000;
                 return r;
             };
         }, kStalled, 1, {{"main.rar", 8000}, {"torvane", -1}}},
        {"program larger than signed", [](ReleaseSite& s) { s.files["torvane"].append(QByteArray(1000, 'x')); },
         kNotVerified, 1, {}},
        {"database of the signed size, other bytes", [](ReleaseSite& s) { s.files["main.rar"][7] ^= 1; },
         kNotVerified, 1, {}},
        {"manifest signed with another key", [](ReleaseSite& s) {
             // A second site brings its own key pair. Its signature fits the text but not the
             // public key written to torvup.conf, so a well-formed signature is not enough.
             ReleaseSite other;
             s.signatureOverride = other.signatureFile(s.manifest());
         }, kManifestNotVerified, 1, {}},
        {"manifest changed after signing", [](ReleaseSite& s) {
             // The order matters: the signature is taken over release 2, and only then does the
             // number become 9. Signed after the change, the manifest would be valid and the
             // release would install.
             s.signatureOverride = s.signatureFile(s.manifest());
             s.release = 9;
             s.manifestOverride = s.manifest();
         }, kManifestNotVerified, 1, {}},
        {"manifest without signature", [](ReleaseSite& s) {
             // Only the signature is refused; manifest and files are served as usual, so the
             // missing signature alone must stop the upgrade.
             s.overrides["/web_search/release.txt.sig"] = [](const HttpRequest&) { return HttpResponse::text("no", 404); };
         }, kManifestNotVerified, 1, {}},
        {"signed manifest without the database", [](ReleaseSite& s) { s.signedFiles.erase("main.rar"); },
         kManifestMalformed, 1, {}},
        {"good release", [](ReleaseSite&) {}, "", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseSite site;
        // Spoiling happens after the constructor has published both files. A change to files
        // leaves signedFiles alone, so the site serves something the manifest does not describe. A
        // change to release, version or signedFiles goes into the manifest and is signed with it,
        // so those cases test the contents of a properly signed manifest.
        c.spoil(site);
        InstalledDir dir(site);
        ASSERT_TRUE(WriteInstalled(dir.path(), "1.0", c.installedRelease));
        StandIn program(dir, "/bin/sleep", {"60"});
        // Read after StandIn has put its copy of the system program under this name. Both this and
        // the snapshot would otherwise describe the file it replaced.
        const QByteArray oldProgram = readAll(dir.file("torvane"));
        const QStringList before = dir.snapshot();
        RecordingUi ui;
        UpgradeOptions o = dir.realOptions();
        o.download.lowSpeedTimeMs = 2000; // how long the stalling transfer waits
        const UpgradeResult r = RunUpgrade(o, ui);
        if (c.message.isEmpty()) {
            EXPECT_EQ(r, UpgradeResult::Installed) << ui.messages.join('\n').toStdString();
            EXPECT_TRUE(ui.messages.isEmpty());
            EXPECT_TRUE(program.process.waitForFinished(5000));
            // Compared with what was signed, not with what was served, since the signature decides
            // what may be installed.
            EXPECT_EQ(readAll(dir.file("torvane")), site.signedFiles["torvane"]);
            EXPECT_EQ(readAll(dir.file("main.jdb")), site.signedFiles["main.rar"]);
            EXPECT_EQ(InstalledVersion(dir.path()), "2.0");
            EXPECT_EQ(InstalledRelease(dir.path()), 2);
            continue;
        }
        EXPECT_EQ(r, UpgradeResult::Failed);
        EXPECT_EQ(ui.messages, QStringList{c.message});
        // The downloads are checked before anything is ended, so a rejected release must leave the
        // user's program running.
        EXPECT_TRUE(program.running());
        // The directory is compared in two steps: first the .tmp parts against the list of the
        // case, then everything else against the earlier snapshot. Each entry starts with the file
        // name and a blank, so the first section is the name.
        QStringList after = dir.snapshot();
        QStringList parts, expectedParts;
        for (const QString& f : after)
            if (f.section(' ', 0, 0).endsWith(".tmp"))
                parts << f.section(' ', 0, 0);
        for (const auto& [name, bytes] : c.partsKept) {
            expectedParts << QString(name + ".tmp");
            // The cases that keep parts override only the transfer and leave files as published,
            // so each part must be an exact beginning of the right file. Other bytes there would
            // spoil a later resume.
            EXPECT_EQ(readAll(dir.file(name + ".tmp")), bytes < 0 ? site.files[name] : site.files[name].left(bytes)) << name.constData();
        }
        // Both lists are in name order, so an unexpected part fails as well as an absent one. With
        // an empty list no .tmp file may remain: a file that failed verification must not be
        // offered for resuming.
        EXPECT_EQ(parts, expectedParts);
        after.removeIf([](const QString& f) { return f.section(' ', 0, 0).endsWith(".tmp"); });
        EXPECT_EQ(after, before);
        EXPECT_EQ(readAll(dir.file("torvane")), oldProgram);
        EXPECT_EQ(readAll(dir.file("main.jdb")), dir.oldDatabase);
    }
}

// The program is asked to close and given its time; only one that stays is killed, and the
// status says so.
TEST(Upgrade, TheRunningProgramIsAskedToCloseBeforeItIsKilled)
{
    // The shell in the second case ignores SIGTERM through its empty trap and loops without end,
    // so only a forced kill stops it. sleep has no such trap and ends at the first request.
    struct Case {
        const char* name;
        QString system;
        QStringList args;
        bool killed;
    } cases[] = {
        {"closes when asked", "/bin/sleep", {"60"}, false},
        {"ignores the request", "/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseSite site;
        InstalledDir dir(site);
        StandIn program(dir, c.system, c.args);
        if (c.killed) { // the shell says when it has set its trap
            // Without this wait SIGTERM could arrive before the trap is set; the shell would then
            // close when asked, and the case would test the wrong path.
            ASSERT_TRUE(program.process.waitForReadyRead(10000));
            ASSERT_EQ(program.process.readLine(), "ready\n");
        }
        UpgradeOptions o = dir.realOptions();
        // The wait of 1500 ms appears as 2 seconds in both status texts below.
        o.closeWaitMs = 1500;
        RecordingUi ui;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(RunUpgrade(o, ui), UpgradeResult::Installed) << ui.messages.join('\n').toStdString();
        EXPECT_TRUE(program.process.waitForFinished(5000));
        EXPECT_TRUE(ui.statuses.contains("已通知主程序退出，正在等待其保存数据（最多2秒）"));
        const QString killed = "主程序2秒内未退出，已被强制结束！";
        EXPECT_EQ(ui.statuses.contains(killed), c.killed);
        // The note about the forced end is repeated in the final status, so the user still sees it
        // after later texts have replaced the first one.
        EXPECT_EQ(ui.statuses.last(), c.killed ? "升级完毕，请关闭本窗口\r\n" + killed : "升级完毕，请关闭本窗口");
        if (c.killed) {
            // The kill may come only after the full wait, so the run cannot be shorter than
            // closeWaitMs.
            EXPECT_GE(clock.elapsed(), 1500);
        }
        EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
    }
}

// A command-line harvest of the directory holds its lock: the upgrade downloads and verifies, then
// waits (ending nothing) until the harvest is over, or until the user stops.
TEST(Upgrade, WaitsForAHarvestOfTheDirectory)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while waiting" : "harvest ends");
        ReleaseSite site;
        InstalledDir dir(site);
        StandIn program(dir, "/bin/sleep", {"60"});
        // flock locks belong to the open file description. The updater opens the file for itself
        // and so conflicts with this lock although both are held in one process; that is why no
        // separate harvest process is needed.
        const int harvest = ::open(QFile::encodeName(dir.file("harvest.lock")).constData(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(harvest, 0);
        // A shared lock holds off only those who ask for an exclusive one, so several harvests
        // could hold it together while the upgrade has to wait for the last of them.
        ASSERT_EQ(::flock(harvest, LOCK_SH), 0);
        std::atomic<bool> cancel{false};
        UpgradeOptions o = dir.realOptions();
        o.download.cancel = &cancel;
        RecordingUi ui;
        // Starts as Failed, which neither branch expects, so a result that was not written cannot
        // pass.
        UpgradeResult result = UpgradeResult::Failed;
        // RunUpgrade blocks while it waits for the lock, and the lock is released by the test, so
        // the two need separate threads.
        std::thread upgrade([&] { result = RunUpgrade(o, ui); });
        QElapsedTimer t;
        t.start();
        while (!ui.showed(kWaitHarvest) && t.elapsed() < 15000)
            QThread::msleep(20);
        // This must not be an ASSERT: returning here would destroy a thread that has not been
        // joined, which terminates the whole test program. The test carries on to the unlock or
        // the cancel and joins in either case.
        EXPECT_TRUE(ui.showed(kWaitHarvest));
        // The lock is polled every 20 ms, so 200 ms cover several attempts. The program must
        // survive all of them, not just the moment at which the status appears.
        QThread::msleep(200);
        EXPECT_TRUE(program.running());
        // The program has been downloaded completely by now, so a long harvest delays only the
        // replacement and not the transfer.
        EXPECT_EQ(readAll(dir.file("torvane.tmp")), site.files["torvane"]);
        if (stop)
            cancel = true;
        else
            ::flock(harvest, LOCK_UN);
        // The join comes before the result is read, since the other thread writes it.
        upgrade.join();
        ::close(harvest);
        if (stop) {
            // Stopping while waiting counts as neither failure nor success: the lock is still held
            // here, the program goes on and the recorded version stays 1.0.
            EXPECT_EQ(result, UpgradeResult::Stopped);
            EXPECT_TRUE(program.running());
            EXPECT_EQ(InstalledVersion(dir.path()), "1.0");
        } else {
            EXPECT_EQ(result, UpgradeResult::Installed);
            EXPECT_TRUE(program.process.waitForFinished(5000));
            EXPECT_EQ(readAll(dir.file("main.jdb")), site.files["main.rar"]);
        }
    }
}

// What the publisher's tool writes is what the updater installs; its verify finds a file that
// no longer matches.
TEST(Manifest, TheSigningToolMakesAManifestTheUpdaterInstalls)
{
    ReleaseSite site;
    InstalledDir dir(site);
    // The publisher's directory is kept apart from the installation, so what the tool writes
    // reaches the updater only through the site.
    QTemporaryDir pub;
    for (const char* name : {"torvane", "main.rar"})
        writeFile(pub.filePath(name), site.files[name]);
    // Runs the tool inside the publisher's directory, so plain file names resolve there, and
    // returns its exit code. Closing the write channel gives the tool an end of input when it
    // reads the key from "-".
    const auto tool = [&](const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.setWorkingDirectory(pub.path());
        p.start(TORVANE_SIGN_TOOL, args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return p.exitCode();
    };
    // The secret key from standard input; a version with a blank at its end.
    ASSERT_EQ(tool({"manifest", "-", "--release", "5", "--version", "3.0 ", "torvane", "main.rar"},
                   site.secretKey.toHex() + "\n"),
              0);
    const QByteArray text = readAll(pub.filePath("release.txt"));
    const auto m = ReleaseManifest::parse(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->release, 5);
    EXPECT_EQ(m->version, "3.0 ");
    // Both texts of the tool replace those of the site. With the manifest alone, answer() would
    // sign it itself, and the tool's signature would go untested. The files match because the tool
    // hashed the same contents that the site serves.
    site.manifestOverride = text;
    site.signatureOverride = readAll(pub.filePath("release.txt.sig"));
    QStringList ended;
    RecordingUi ui;
    EXPECT_EQ(RunUpgrade(dir.options(&ended), ui), UpgradeResult::Installed) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(InstalledVersion(dir.path()), "3.0 ");
    EXPECT_EQ(InstalledRelease(dir.path()), 5);

    const QString pk = QString::fromLatin1(site.publicKey.toHex());
    // Exit code 0 means that signature and files agree, 1 that one of them does not. Another key
    // fails first with untouched files, then the right key fails on the changed main.rar.
    EXPECT_EQ(tool({"verify", pk}), 0);
    ReleaseSite other;
    EXPECT_EQ(tool({"verify", QString::fromLatin1(other.publicKey.toHex())}), 1);
    writeFile(pub.filePath("main.rar"), "changed");
    EXPECT_EQ(tool({"verify", pk, "release.txt"}), 1);
    // Usage errors: no release number, a release of 0, a version with a line break.
    const QString sk = QString::fromLatin1(site.secretKey.toHex());
    // Code 2 keeps a wrong call apart from the 1 of a failed verification, so a script can tell
    // them from each other.
    EXPECT_EQ(tool({"manifest", sk, "--version", "3.0", "torvane"}), 2);
    EXPECT_EQ(tool({"manifest", sk, "--release", "0", "--version", "3.0", "torvane"}), 2);
    // The manifest is read line by line, so a line break in the version would end its line early.
    EXPECT_EQ(tool({"manifest", sk, "--release", "6", "--version", "3.0\n", "torvane"}), 2);
}

TEST(Manifest, ReadsOnlyWellFormedManifests)
{
    // 32 bytes is the length of a SHA-256 digest. The fill byte has a letter in its hex form, 5a,
    // and needs one: with digits only, the upper-case entry in the table below would be identical
    // to the good text.
    const QByteArray hash(32, '\x5a');
    const QByteArray hex = hash.toHex();
    // The good text covers the lenient side of the format: a version with a blank inside and at
    // its end, a file of size 0 and a name with a blank. Version and name therefore run to the end
    // of their lines.
    const QByteArray good = "torvane-release 1\nrelease 7\nversion 2.0 beta \nfile 53248 " + hex
        + " torvane\nfile 0 " + hex + " main db.rar\n";
    const auto m = ReleaseManifest::parse(good);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->release, 7);
    EXPECT_EQ(m->version, "2.0 beta ");
    ASSERT_EQ(m->files.size(), 2);
    EXPECT_EQ(m->files[0], (ManifestFile{"torvane", 53248, hash}));
    EXPECT_EQ(m->files[1].name, "main db.rar");
    // Formatting must give back the parsed bytes exactly, the blank before the line end included,
    // since a signature covers bytes and not meanings.
    EXPECT_EQ(m->format(), good);

    // Each entry differs from the good text in one place, so a rejection can be traced to that
    // change. The copies are needed because replace() works in place. The short hash has 62
    // digits, 31 bytes; the sign in +7 is refused although number conversions commonly accept it.
    struct Case {
        const char* name;
        QByteArray text;
    } bad[] = {
        {"no final line end", good.chopped(1)},
        {"other header", QByteArray(good).replace("torvane-release 1", "torvane-release 2")},
        {"release zero", QByteArray(good).replace("release 7", "release 0")},
        {"release with sign", QByteArray(good).replace("release 7", "release +7")},
        {"release not a number", QByteArray(good).replace("release 7", "release 7a")},
        {"empty version", QByteArray(good).replace("version 2.0 beta ", "version ")},
        {"carriage return", QByteArray(good).replace("beta \n", "beta \r\n")},
        {"name with directory", QByteArray(good).replace(" torvane\n", " ../torvane\n")},
        {"name dot dot", QByteArray(good).replace(" torvane\n", " ..\n")},
        {"name twice", QByteArray(good).replace(" main db.rar\n", " torvane\n")},
        {"short hash", QByteArray(good).replace(hex + " torvane", hex.left(62) + " torvane")},
        {"upper-case hash", QByteArray(good).replace(hex + " torvane", hex.toUpper() + " torvane")},
        {"negative size", QByteArray(good).replace("file 53248", "file -53248")},
        {"other line", good + "exec rm -rf /\n"},
        {"invalid UTF-8", QByteArray(good).replace("2.0 beta", "2.0 \xff")},
    };
    for (const Case& c : bad)
        EXPECT_FALSE(ReleaseManifest::parse(c.text)) << c.name;
}

TEST(Upgrade, ServerWithoutContentLengthShowsNoProgressAndCompletes)
{
    ReleaseSite site;
    // answer() calls this handler with the site's lock held. Reading files here is therefore fine,
    // but a call to publish() would wait for that lock forever.
    site.overrides["/web_search/torvane"] = [&site](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(site.files["torvane"], 200, "application/octet-stream");
        // Without an announced length the end of the connection marks the end of the file, and
        // only the size and digest in the manifest can tell whether it is complete.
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
    // The database does announce its length, so progress starts with its 20 * 1024 bytes, right
    // after the notice that the engine is being upgraded.
    EXPECT_TRUE(ui.statuses[1].startsWith("正在下载:main.rar\r\n文件大小:20.00KB"));
}

TEST(Upgrade, ServerStoppingMidDownloadKeepsThePartForALaterResume)
{
    ReleaseSite site;
    site.overrides["/web_search/torvane"] = [&site](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(site.files["torvane"], 200, "application/octet-stream");
        r.mode = HttpResponse::Mode::CutShort;
        // 20000 of the 51200 announced bytes are sent.
        r.sendBytes = 20000;
        return r;
    };
    InstalledDir dir(site);
    QStringList ended;
    RecordingUi ui;
    EXPECT_EQ(RunUpgrade(dir.options(&ended), ui), UpgradeResult::Failed);
    EXPECT_EQ(ui.messages, QStringList{"读文件出错!"});
    // What arrived before the break is kept byte for byte, since the later resume continues right
    // behind it.
    EXPECT_EQ(readAll(dir.file("torvane.tmp")), site.files["torvane"].left(20000));
    EXPECT_EQ(readAll(dir.file("torvane")), dir.oldProgram);
    EXPECT_EQ(readAll(dir.file("main.jdb")), dir.oldDatabase);
    EXPECT_EQ(installedVersion(dir), "1.0"); // so the next attempt is offered again

    // From here on the site serves the program normally again and honours Range.
    site.overrides.clear();
    RecordingUi again;
    again.answers = {true};
    EXPECT_EQ(RunUpgrade(dir.options(&ended), again), UpgradeResult::Installed);
    // The list also holds the request of the failed run, so the last one is looked at. Offsets
    // count from 0: with bytes 0 to 19999 on disk, the next one needed is 20000.
    EXPECT_EQ(site.requestsFor("/web_search/torvane").last().header("Range"), "bytes=20000-");
    // The resumed file was put together from two transfers and still has to match the digest of
    // the whole.
    EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
}

TEST(Upgrade, RefusesToStartWithoutManifestOrKey)
{
    struct Case {
        const char* name;
        bool serverUp;
        bool withKey;
        QString message;
    } cases[] = {
        {"manifest unreachable", false, true, "不能打开该URL!"},
        {"no public key", true, false, "升级配置(torvup.conf)中没有签名公钥，无法校验下载的文件，不能升级！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseSite site;
        // The directory has to be created while the server is up, because torvup.conf takes its
        // port from it. Stopping the server afterwards leaves an address at which nobody answers.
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
        // The refusal comes before anything is written, so not even an empty .tmp file may appear.
        EXPECT_EQ(dir.snapshot(), before);
    }
}

TEST(Upgrade, StopDuringADownloadEndsItAndKeepsThePart)
{
    // Stopped once the program's request has reached the site, however late that is.
    std::atomic<bool> asked{false};
    // The flag is declared before the site and so outlives the server, whose handler refers to it.
    ReleaseSite site;
    site.overrides["/web_search/torvane"] = [&asked](const HttpRequest&) {
        asked = true;
        // The download hangs without a single byte of content, so RunUpgrade returns only through
        // the cancel or a timeout.
        return HttpResponse::of(HttpResponse::Mode::NeverAnswer);
    };
    InstalledDir dir(site);
    QStringList ended;
    std::atomic<bool> cancel{false};
    UpgradeOptions o = dir.options(&ended);
    o.download.cancel = &cancel;
    // RunUpgrade occupies the test's own thread, so the stop comes from another. If the request
    // does not arrive within 60 seconds, it cancels all the same and the test ends instead of
    // hanging.
    std::thread stopper([&] {
        QElapsedTimer t;
        t.start();
        while (!asked && t.elapsed() < 60000)
            QThread::msleep(10);
        cancel = true;
    });
    RecordingUi ui;
    // Stopped, not Failed, shows that the cancel ended the transfer before the timeout did. A stop
    // the user asked for brings up no message either.
    EXPECT_EQ(RunUpgrade(o, ui), UpgradeResult::Stopped);
    stopper.join();
    EXPECT_TRUE(ui.messages.isEmpty());
    // The part exists although no content has come, so the file is created before the answer is
    // there.
    EXPECT_TRUE(QFileInfo::exists(dir.file("torvane.tmp")));
    EXPECT_EQ(readAll(dir.file("torvane")), dir.oldProgram);
    EXPECT_TRUE(ended.isEmpty());
}

TEST(Upgrade, ProgressTexts)
{
    // The third case, traced: 50 KB in 2 seconds is 25.00KB/s, and the other 50 KB need 2 more
    // seconds. In the last case 1048575 KB remain at 1 KB/s, which is 291 * 3600 + 16 * 60 + 15
    // seconds. With no time elapsed the speed is 0.00 and the line for the remaining time is left
    // out, as nothing can be divided by it.
    struct Case {
        qint64 total, done, elapsed, attempt;
        const char* text;
        // Ten-thousandths of the total, rounded down: 1024 of 10240000 bytes give 1, and 1 KB of 1
        // GB gives 0. The value -1 stands for an unknown total, which must not be mistaken for a
        // download at its start.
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
    // Both programs have the same file name and differ only in their directory, so a search by
    // name alone would find and end the wrong one as well.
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
    EXPECT_EQ(EndProcessesRunning(exe).found, 1);
    // Waiting also reaps the ended child, so it has left the process table when the list is asked
    // for again below.
    EXPECT_TRUE(a.waitForFinished(5000));
    EXPECT_EQ(b.state(), QProcess::Running);
    EXPECT_TRUE(ProcessesRunning(exe).isEmpty());
    // The second program was meant to survive and would otherwise sleep on for its 30 seconds.
    b.kill();
    b.waitForFinished();
}

// A directory whose ver.ini records no release (a fresh installation; no ver.ini at all) holds the
// release the updater was built with, here release 1, version 1.0.0: a release signed by the maker
// that is not newer is refused there, by its number or, with no number recorded, by its version;
// a newer one installs and is recorded.
TEST(Upgrade, AFreshInstallationTakesNoOlderRelease)
{
    const char* const versionOnly = "[版本]\r\n版本=3.0\r\n";
    // Without a recorded number the versions decide, compared part by part as numbers: 2.99 is
    // older than 3.0 because 2 is less than 3, and 2.9 is older than 2.10 because 9 is less than
    // 10. A higher release number does not help an older version, as release 2 with version 0.9
    // shows.
    struct Case {
        const char* name;
        const char* verIni; // nullptr: no ver.ini
        qint64 release;     // of the manifest
        QString version;
        UpgradeResult result;
    } cases[] = {
        {"release 1, version 1.5 over 3.0", versionOnly, 1, "1.5", UpgradeResult::Failed},
        {"release 2, version 1.5 over 3.0", versionOnly, 2, "1.5", UpgradeResult::Failed},
        {"release 2, version 2.99 over 3.0", versionOnly, 2, "2.99", UpgradeResult::Failed},
        {"release 2, version 3.1 over 3.0", versionOnly, 2, "3.1", UpgradeResult::Installed},
        {"2.9 is older than 2.10", "[版本]\n版本=2.10\n", 2, "2.9", UpgradeResult::Failed},
        {"10.0 is newer than 9.5", "[版本]\n版本=9.5\n", 2, "10.0", UpgradeResult::Installed},
        {"no ver.ini, the build's own release", nullptr, 1, "0.9", UpgradeResult::Failed},
        {"no ver.ini, the build's own version", nullptr, 1, "1.0.0", UpgradeResult::UpToDate},
        {"no ver.ini, a higher number with an older version", nullptr, 2, "0.9", UpgradeResult::Failed},
        {"no ver.ini, newer", nullptr, 2, "1.1", UpgradeResult::Installed},
        {"empty ver.ini, newer", "", 2, "1.1", UpgradeResult::Installed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseSite site;
        site.release = c.release;
        site.version = c.version;
        InstalledDir dir(site);
        // InstalledDir has recorded release 1, which would decide every case by its number, so
        // that record is removed first.
        QFile::remove(dir.file("ver.ini"));
        // The pointer is tested, not the text: an empty string still creates an empty ver.ini,
        // while nullptr leaves the directory without one.
        if (c.verIni)
            writeFile(dir.file("ver.ini"), c.verIni);
        // 0 stands for no recorded release, whether ver.ini is absent, empty or holds only a
        // version.
        ASSERT_EQ(InstalledRelease(dir.path()), 0);
        const QStringList before = dir.snapshot();
        QStringList ended;
        UpgradeOptions o = dir.options(&ended);
        // Fixed values take the place of those of the actual build, so the expected results do not
        // shift when the updater gets a new version.
        o.builtRelease = 1;
        o.builtVersion = "1.0.0";
        RecordingUi ui;
        EXPECT_EQ(RunUpgrade(o, ui), c.result) << ui.messages.join('\n').toStdString();
        if (c.result == UpgradeResult::Installed) {
            EXPECT_TRUE(ui.messages.isEmpty());
            EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
            EXPECT_EQ(InstalledVersion(dir.path()), c.version);
            // After the first upgrade the directory has a number of its own, so later upgrades no
            // longer depend on the built-in release.
            EXPECT_EQ(InstalledRelease(dir.path()), c.release);
            continue;
        }
        EXPECT_EQ(ui.messages, QStringList{c.result == UpgradeResult::Failed ? kNotNewer : kUpToDate});
        // The manifest alone is enough to refuse, so the program is not even requested.
        EXPECT_TRUE(site.requestsFor("/web_search/torvane").isEmpty());
        EXPECT_TRUE(ended.isEmpty());
        EXPECT_EQ(dir.snapshot(), before);
    }
}

TEST(Upgrade, VersionOrder)
{
    // The order is strict, so equal versions are not older in either direction, and absent parts
    // count as 0: "3" is older than "3.0.1" but "3.0.0" is not older than "3". Letters around
    // numbers are passed over, and a text without numbers is never older. The long numbers exceed
    // 64 bits, and the 21-digit one is greater than the 20-digit one although its first digit is
    // smaller.
    struct Case {
        const char* a;
        const char* b;
        bool older;
    } cases[] = {
        {"1.5", "3.0", true},     {"3.0", "1.5", false},   {"2.9", "2.10", true},
        {"2.10", "2.9", false},   {"3.0", "3.0", false},   {"3", "3.0.1", true},
        {"3.0.0", "3", false},    {"v2 beta", "2.1", true}, {"2.01", "2.1", false},
        {"beta", "2.0", false},   {"2.0", "beta", false},  {"99999999999999999999.1", "99999999999999999999.2", true},
        {"100000000000000000000", "99999999999999999999", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionIsOlder(c.a, c.b), c.older) << c.a << " / " << c.b;
}

namespace {

// True for a dangling link too, where QFileInfo::exists() says false because it follows the link.
bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

// Regular file with no second name.
bool plainFile(const QString& path)
{
    // lstat looks at the name itself, so a symbolic link fails the test for a regular file even if
    // its target is one. A hard link is a regular file, and only its link count above 1 gives it
    // away.
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// A folder outside the program directory whose files must come through an upgrade unchanged.
struct Outside {
    QTemporaryDir tmp;
    Outside()
    {
        writeFile(file("program"), "outside program");
        writeFile(file("database"), "outside database");
    }
    QString file(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }
    // The System filter also lists broken links and special files. Names are part of each entry,
    // so a file newly created through a dangling link would be noticed just like changed content.
    QStringList contents() const
    {
        QStringList out;
        for (const QFileInfo& fi : QDir(tmp.path()).entryInfoList(QDir::Files | QDir::System, QDir::Name))
            out << fi.fileName() + '=' + QString::fromUtf8(readAll(fi.filePath()));
        return out;
    }
};

} // namespace

// Links planted in the program directory at the names of the downloads and of the installed
// files, pointing outside it: the upgrade writes nothing there, offers no resume of a part that is
// not its own, and installs plain files of the directory.
TEST(Upgrade, LinksInTheProgramDirectoryAreReplacedNeverWrittenThrough)
{
    struct Case {
        const char* name;
        // Runs on a finished installation. An ASSERT that fails inside it leaves only this
        // function, not the test that called it.
        std::function<void(const InstalledDir&, const Outside&)> plant;
    } cases[] = {
        {"download parts link outside", [](const InstalledDir& d, const Outside& o) {
             ASSERT_TRUE(QFile::link(o.file("program"), d.file("torvane.tmp")));
             ASSERT_TRUE(QFile::link(o.file("database"), d.file("main.rar.tmp")));
         }},
        {"download parts link to files not yet there", [](const InstalledDir& d, const Outside& o) {
             // The targets do not exist. Opening such a name for writing would create the file
             // outside the directory, and a plain check for existence would not show that the name
             // is taken.
             ASSERT_TRUE(QFile::link(o.file("new-program"), d.file("torvane.tmp")));
             ASSERT_TRUE(QFile::link(o.file("new-database"), d.file("main.rar.tmp")));
         }},
        {"download parts are second names of outside files", [](const InstalledDir& d, const Outside& o) {
             // A second name shares its content with the outside file and is no symbolic link, so
             // refusing links at opening would not help: truncating or appending here would change
             // the outside file directly.
             ASSERT_EQ(::link(QFile::encodeName(o.file("program")).constData(),
                              QFile::encodeName(d.file("torvane.tmp")).constData()), 0);
             ASSERT_EQ(::link(QFile::encodeName(o.file("database")).constData(),
                              QFile::encodeName(d.file("main.rar.tmp")).constData()), 0);
         }},
        {"installed names and the intermediate name link outside", [](const InstalledDir& d, const Outside& o) {
             // The installed files have to go first, since a link cannot be created over an
             // existing name.
             QFile::remove(d.file("torvane"));
             QFile::remove(d.file("main.jdb"));
             ASSERT_TRUE(QFile::link(o.file("program"), d.file("torvane")));
             ASSERT_TRUE(QFile::link(o.file("database"), d.file("main.jdb")));
             ASSERT_TRUE(QFile::link(o.file("rar"), d.file("main.rar")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseSite site;
        InstalledDir dir(site);
        Outside outside;
        c.plant(dir, outside);
        const QStringList before = outside.contents();
        QStringList ended;
        RecordingUi ui;
        EXPECT_EQ(RunUpgrade(dir.options(&ended), ui), UpgradeResult::Installed) << ui.messages.join('\n').toStdString();
        // A part that is a link or a second name does not count as an earlier download, so the
        // user is not asked about resuming it.
        EXPECT_TRUE(ui.questions.isEmpty());
        EXPECT_EQ(outside.contents(), before);
        for (const char* name : {"torvane", "main.jdb"}) {
            // A rename over the name replaces the link itself, while writing into it would change
            // its target. The installed names must therefore end up as files of their own, with a
            // single name each.
            EXPECT_TRUE(plainFile(dir.file(name))) << name;
            EXPECT_FALSE(isLink(dir.file(name))) << name;
        }
        EXPECT_EQ(readAll(dir.file("torvane")), site.files["torvane"]);
        EXPECT_EQ(readAll(dir.file("main.jdb")), site.files["main.rar"]);
        EXPECT_TRUE(QFileInfo(dir.file("torvane")).isExecutable());
        // exists() is false for a dangling link, so the link test is needed to show that the name
        // itself is gone.
        for (const char* gone : {"torvane.tmp", "main.rar.tmp", "main.rar"})
            EXPECT_FALSE(isLink(dir.file(gone)) || QFileInfo::exists(dir.file(gone))) << gone;
    }
}

// The download itself never opens its file through a link: a resume into a link or a second
// name is refused, a fresh download replaces the name with a file of its own.
TEST(Download, NeverWritesThroughALink)
{
    ReleaseSite site;
    const QString url = site.server.url("/web_search/main.rar");
    // The two ways differ on purpose: a resume has to build on the existing content and so can
    // only refuse, while a fresh download needs nothing of it and can put a new file in its place.
    struct Case {
        const char* name;
        bool hardLink;
        bool resume;
        DownloadError error;
    } cases[] = {
        {"resume into a symbolic link", false, true, DownloadError::LocalFile},
        {"resume into a second name", true, true, DownloadError::LocalFile},
        {"fresh download over a symbolic link", false, false, DownloadError::None},
        {"fresh download over a second name", true, false, DownloadError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Outside outside;
        const QString target = dir.filePath("main.rar.tmp");
        if (c.hardLink)
            ASSERT_EQ(::link(QFile::encodeName(outside.file("database")).constData(), QFile::encodeName(target).constData()), 0);
        else
            ASSERT_TRUE(QFile::link(outside.file("database"), target));
        const QStringList before = outside.contents();
        // The length of the outside file, 16 bytes, is the offset that a resume would use if it
        // took the link for its own part. The fresh cases get the same offset and still have to
        // deliver the whole file.
        const qint64 offset = QFileInfo(outside.file("database")).size();
        EXPECT_EQ(DownloadFile(url, target, {}, offset, c.resume), c.error);
        // Holds for the refused cases as well: the error must come before anything is appended or
        // cut off.
        EXPECT_EQ(outside.contents(), before);
        if (c.error == DownloadError::None) {
            EXPECT_TRUE(plainFile(target));
            EXPECT_EQ(readAll(target), site.files["main.rar"]);
        }
    }
}
