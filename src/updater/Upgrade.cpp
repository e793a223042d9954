#include "updater/Upgrade.h"

#include "base/ProfileFile.h"
#include "updater/Manifest.h"
#include "updater/Processes.h"
#include "updater/Signature.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace torvane::updater {

namespace {

double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

QString twoDecimals(double v)
{
    return QString::number(round2(v), 'f', 2);
}

bool cancelled(const UpgradeOptions& o)
{
    return o.download.cancel && o.download.cancel->load();
}

// Renames in one step, replacing the target (the target is never missing in between).
bool renameOver(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A complete copy of from under the name to, or nothing: written beside it, then renamed.
bool copyOver(const QString& from, const QString& to)
{
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(from, part))
        return false;
    if (!renameOver(part, to)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

// Something has the name (a link counts, whatever it points to).
bool nameTaken(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A regular file under this name only: not a link, and no second name that could lie outside the
// program directory.
bool plainFile(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

enum class Step { Done, Failed, Stopped };

const QString kNotVerified = QStringLiteral("下载的文件与升级清单不符，已删除，原有文件保持不变！");
const QString kManifestNotVerified = QStringLiteral("升级清单未通过签名校验，不能升级！");
const QString kManifestMalformed = QStringLiteral("升级清单格式错误，不能升级！");
const QString kNotNewer = QStringLiteral("服务器上的版本不比已安装的版本新，不予安装！");
const QString kWaitHarvest = QStringLiteral("命令行采集正在运行，等待采集结束后继续升级（点击停止可取消）");
const QString kClosing = QStringLiteral("已通知主程序退出，正在等待其保存数据（最多%1秒）");
const QString kKilled = QStringLiteral("主程序%1秒内未退出，已被强制结束！");

// The files of a release, in the order they are downloaded.
const QStringList& releaseFiles()
{
    static const QStringList names{Names::program(), Names::databaseDownload()};
    return names;
}

QString tmpOf(const UpgradeOptions& o, const QString& name)
{
    return o.programDir + name + QStringLiteral(".tmp");
}

// Downloads one file of the release into name + ".tmp" (resuming when the user wants) and checks
// it against its manifest entry. A file that does not match is deleted.
Step downloadVerified(const UpgradeOptions& o, UpgradeUi& ui, const ManifestFile& entry)
{
    const QString& name = entry.name;
    const QString tmp = tmpOf(o, name);
    const QString url = o.config.remoteFolder() + name;
    if (entry.size > o.config.maxDownloadBytes) {
        ui.message(DownloadErrorText(DownloadError::TooLarge));
        return Step::Failed;
    }
    // A part that is not a plain file of its own (a link, a second name of a file elsewhere, a
    // folder) was not left by a download: its name is freed and the file downloaded afresh.
    if (nameTaken(tmp) && !plainFile(tmp) && ::unlink(QFile::encodeName(tmp).constData()) != 0) {
        ui.message(DownloadErrorText(DownloadError::LocalFile));
        return Step::Failed;
    }
    // A part longer than the file cannot belong to it.
    if (QFileInfo::exists(tmp) && QFileInfo(tmp).size() > entry.size)
        QFile::remove(tmp);
    bool resume = false;
    if (QFileInfo::exists(tmp))
        resume = ui.ask(QStringLiteral("文件已存在，是否断点续传？"));
    const qint64 offset = resume ? QFileInfo(tmp).size() : 0;

    const ProgressFn progress = [&](qint64 total, qint64 done, qint64 elapsedMs, qint64 attempt) {
        const QString text = ProgressText(name, total, done, elapsedMs, attempt);
        if (text.isEmpty())
            return;
        ui.status(text);
        ui.progress(ProgressPosition(total, done));
    };
    // No more than the manifest's size is ever taken.
    DownloadOptions limited = o.download;
    limited.maxBytes = entry.size;
    const DownloadError err = DownloadFile(url, tmp, progress, offset, resume, limited);
    if (err == DownloadError::Cancelled)
        return Step::Stopped;
    if (err == DownloadError::TooLarge) {
        QFile::remove(tmp);
        ui.message(kNotVerified);
        return Step::Failed;
    }
    if (err != DownloadError::None) {
        ui.message(DownloadErrorText(err));
        return Step::Failed;
    }
    if (!FileMatches(tmp, entry)) {
        QFile::remove(tmp);
        ui.message(kNotVerified);
        return Step::Failed;
    }
    return Step::Done;
}

// The verified manifest of the newest release; nothing (after its message) when it cannot be
// fetched, is not signed with the configured key or is not a manifest of both release files.
std::optional<ReleaseManifest> fetchManifest(const UpgradeOptions& o, UpgradeUi& ui, bool* stopped)
{
    QByteArray text;
    if (!FetchSmall(o.config.remoteFolder() + Names::manifest(), &text, o.download)) {
        *stopped = cancelled(o);
        if (!*stopped)
            ui.message(DownloadErrorText(DownloadError::OpenUrl));
        return std::nullopt;
    }
    if (o.config.publicKey.isEmpty()) {
        ui.message(QStringLiteral("升级配置(torvup.conf)中没有签名公钥，无法校验下载的文件，不能升级！"));
        return std::nullopt;
    }
    QByteArray sigText;
    const bool gotSig = FetchSmall(o.config.remoteFolder() + Names::manifestSignature(), &sigText, o.download, 4096);
    if (cancelled(o)) {
        *stopped = true;
        return std::nullopt;
    }
    if (!gotSig || !VerifySignature(text, ParseSignature(sigText), o.config.publicKey)) {
        ui.message(kManifestNotVerified);
        return std::nullopt;
    }
    std::optional<ReleaseManifest> m = ReleaseManifest::parse(text);
    if (m)
        for (const QString& name : releaseFiles())
            if (!m->file(name))
                m.reset();
    if (!m)
        ui.message(kManifestMalformed);
    return m;
}

void removeParts(const UpgradeOptions& o)
{
    for (const QString& name : releaseFiles())
        QFile::remove(tmpOf(o, name));
}

bool installProgram(const UpgradeOptions& o)
{
    const QString tmp = o.programDir + Names::program() + QStringLiteral(".tmp");
    if (!plainFile(tmp))
        return false;
    QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                   | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return renameOver(tmp, o.programDir + Names::program());
}

// main.rar.tmp -> main.rar -> main.jdb. The old database is first kept as main.jdb.bak (with the
// write-ahead log it may still have, so the copy holds everything it held); the log and shared
// memory files of the old database are removed after the new one has taken its name, since they
// belong to the old file.
bool installDatabase(const UpgradeOptions& o)
{
    const QString dir = o.programDir;
    const QString download = dir + Names::databaseDownload();
    const QString db = dir + Names::database();
    const QString bak = db + QStringLiteral(".bak");
    if (!plainFile(download + QStringLiteral(".tmp")) || !renameOver(download + QStringLiteral(".tmp"), download))
        return false;
    if (QFileInfo::exists(db)) {
        if (!copyOver(db, bak))
            return false;
        QFile::remove(bak + QStringLiteral("-shm"));
        if (QFileInfo::exists(db + QStringLiteral("-wal"))) {
            if (!copyOver(db + QStringLiteral("-wal"), bak + QStringLiteral("-wal")))
                return false;
        } else {
            QFile::remove(bak + QStringLiteral("-wal"));
        }
    }
    if (!renameOver(download, db))
        return false;
    QFile::remove(db + QStringLiteral("-wal"));
    QFile::remove(db + QStringLiteral("-shm"));
    return true;
}

} // namespace

QString ProgressText(const QString& fileName, qint64 total, qint64 done, qint64 elapsedMs, qint64 attemptBytes)
{
    if (round2(double(total) / 1024.0) < 3)
        return QString();
    const qint64 ms = elapsedMs > 0 ? elapsedMs : 10;
    const double speed = round2(double(attemptBytes) * 1000.0 / 1024.0 / double(ms));
    QStringList lines;
    lines << QStringLiteral("正在下载:") + fileName
          << QStringLiteral("文件大小:") + twoDecimals(double(total) / 1024.0) + QStringLiteral("KB")
          << QStringLiteral("已下载:") + twoDecimals(double(done) / 1024.0) + QStringLiteral("KB")
          << QStringLiteral("所用时间:") + QString::number(ms / 1000) + QStringLiteral("秒")
          << QStringLiteral("下载速度:") + twoDecimals(speed) + QStringLiteral("KB/s");
    if (speed > 0) {
        const qint64 left = qint64(double(qMax<qint64>(total - done, 0)) / 1024.0 / speed);
        lines << QStringLiteral("剩余时间:%1时%2分%3秒").arg(left / 3600).arg((left / 60) % 60).arg(left % 60);
    }
    return lines.join(QStringLiteral("\r\n"));
}

int ProgressPosition(qint64 total, qint64 done)
{
    if (total <= 0)
        return -1;
    return int(qBound(qint64(0), done * 10000 / total, qint64(10000)));
}

QString InstalledVersion(const QString& programDir)
{
    const QString v = ReadProfileString(programDir + Names::versionFile(), Names::versionSection(), Names::versionSection());
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        return v.mid(1, v.size() - 2);
    return v;
}

qint64 InstalledRelease(const QString& programDir)
{
    bool ok = false;
    const qint64 r = ReadProfileString(programDir + Names::versionFile(), Names::versionSection(), Names::releaseKey())
                         .toLongLong(&ok);
    return ok && r > 0 ? r : 0;
}

bool WriteInstalled(const QString& programDir, const QString& version, qint64 release)
{
    // Reading trims a value, so blanks at its ends survive only inside quotes; a value that
    // looks quoted already gets a second pair, of which reading removes one.
    const bool quote = version != version.trimmed()
        || (version.size() >= 2 && version.startsWith(QLatin1Char('"')) && version.endsWith(QLatin1Char('"')));
    const QString file = programDir + Names::versionFile();
    // The version first: with it alone written, the release counts as installed and is not
    // offered again, where a release number alone would refuse the release's own manifest.
    return WriteProfileString(file, Names::versionSection(), Names::versionSection(),
                              quote ? QLatin1Char('"') + version + QLatin1Char('"') : version)
        && WriteProfileString(file, Names::versionSection(), Names::releaseKey(), QString::number(release));
}

bool VersionIsOlder(const QString& a, const QString& b)
{
    // The runs of ASCII digits, without leading zeros.
    const auto numbers = [](const QString& v) {
        const auto digit = [&v](qsizetype i) { return i < v.size() && v[i] >= u'0' && v[i] <= u'9'; };
        QList<QStringView> runs;
        for (qsizetype i = 0; i < v.size();) {
            if (!digit(i)) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (digit(j))
                ++j;
            while (j - i > 1 && v[i] == u'0')
                ++i;
            runs << QStringView(v).mid(i, j - i);
            i = j;
        }
        return runs;
    };
    const QList<QStringView> x = numbers(a), y = numbers(b);
    if (x.isEmpty() || y.isEmpty())
        return false;
    // Compared as decimal texts without leading zeros, so no run is too long for a number.
    const QStringView zero = u"0";
    for (qsizetype k = 0; k < qMax(x.size(), y.size()); ++k) {
        const QStringView p = k < x.size() ? x[k] : zero, q = k < y.size() ? y[k] : zero;
        if (p.size() != q.size())
            return p.size() < q.size();
        if (const int c = p.compare(q); c != 0)
            return c < 0;
    }
    return false;
}

UpgradeResult RunUpgrade(const UpgradeOptions& o, UpgradeUi& ui)
{
    bool stopped = false;
    const std::optional<ReleaseManifest> manifest = fetchManifest(o, ui, &stopped);
    if (!manifest)
        return stopped ? UpgradeResult::Stopped : UpgradeResult::Failed;
    // A directory whose ver.ini records no release (a fresh installation) holds the release the
    // updater was built with; its version is the one of ver.ini when there is one.
    const qint64 recordedRelease = InstalledRelease(o.programDir);
    const qint64 installedRelease = recordedRelease > 0 ? recordedRelease : o.builtRelease;
    QString installedVersion = InstalledVersion(o.programDir);
    if (installedVersion.isEmpty())
        installedVersion = o.builtVersion;
    // The versions compare byte for byte: an installed version is never downloaded again.
    if (manifest->version == installedVersion) {
        ui.message(QStringLiteral("已经是最新版本，无需升级！"));
        return UpgradeResult::UpToDate;
    }
    // An older release, even one signed by the maker, is never installed over a newer one. Without
    // a recorded release number the version texts tell it too.
    if (manifest->release <= installedRelease
        || (recordedRelease == 0 && VersionIsOlder(manifest->version, installedVersion))) {
        ui.message(kNotNewer);
        return UpgradeResult::Failed;
    }

    // Everything is downloaded and verified before any program is ended.
    for (const QString& name : releaseFiles()) {
        switch (downloadVerified(o, ui, *manifest->file(name))) {
        case Step::Stopped: return UpgradeResult::Stopped;
        case Step::Failed:
            // A release that served a wrong file is not trusted with the rest either; a part
            // left by a broken transfer stays for a later resume.
            if (!QFileInfo::exists(tmpOf(o, name)))
                removeParts(o);
            return UpgradeResult::Failed;
        case Step::Done: break;
        }
        if (name == Names::program())
            ui.status(QStringLiteral("请勿关闭，等待升级引擎库！"));
    }

    // A command-line harvest of this directory is left to finish; the lock then keeps new ones
    // from starting until the files are in place.
    HarvestLock lock(o.programDir);
    bool waitShown = false;
    while (!lock.tryLock()) {
        if (lock.unusable()) {
            ui.message(DownloadErrorText(DownloadError::LocalFile));
            return UpgradeResult::Failed;
        }
        if (!waitShown) {
            ui.status(kWaitHarvest);
            waitShown = true;
        }
        if (cancelled(o))
            return UpgradeResult::Stopped;
        QThread::msleep(qMax(o.lockPollMs, 1));
    }
    if (cancelled(o))
        return UpgradeResult::Stopped;

    const QString exe = o.programDir + Names::program();
    const QString seconds = QString::number((qMax(o.closeWaitMs, 0) + 999) / 1000);
    if (!ProcessesRunning(exe).isEmpty())
        ui.status(kClosing.arg(seconds));
    const EndOutcome ended = o.endProgram ? o.endProgram(exe)
                                          : EndProcessesRunning(exe, o.closeWaitMs, o.download.cancel);
    if (ended.stopped)
        return UpgradeResult::Stopped;
    const QString killed = ended.killed > 0 ? kKilled.arg(seconds) : QString();
    if (!killed.isEmpty())
        ui.status(killed);

    if (!installProgram(o) || !installDatabase(o)) {
        ui.message(DownloadErrorText(DownloadError::LocalFile));
        return UpgradeResult::Failed;
    }
    // The new release is recorded only once both files are in place, so a failed or stopped
    // upgrade is offered again.
    WriteInstalled(o.programDir, manifest->version, manifest->release);
    QString done = QStringLiteral("升级完毕，请关闭本窗口");
    if (!killed.isEmpty())
        done += QStringLiteral("\r\n") + killed;
    ui.status(done);
    return UpgradeResult::Installed;
}

} // namespace torvane::updater
