#include "updater/Upgrade.h"

#include "base/ProfileFile.h"
#include "updater/Processes.h"
#include "updater/Signature.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <cstdio>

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

enum class Step { Done, Failed, Stopped };

const QString kNotVerified = QStringLiteral("下载的文件未通过签名校验，已删除，原有文件保持不变！");

// Downloads one remote file into name + ".tmp" (resuming when the user wants) and checks it
// against its signature. A file that does not verify is deleted.
Step downloadVerified(const UpgradeOptions& o, UpgradeUi& ui, const QString& name)
{
    const QString tmp = o.programDir + name + QStringLiteral(".tmp");
    const QString url = o.config.remoteFolder() + name;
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
    const DownloadError err = DownloadFile(url, tmp, progress, offset, resume, o.download);
    if (err == DownloadError::Cancelled)
        return Step::Stopped;
    if (err == DownloadError::TooLarge)
        QFile::remove(tmp);
    if (err != DownloadError::None) {
        ui.message(DownloadErrorText(err));
        return Step::Failed;
    }

    QByteArray sigText;
    const bool gotSig = FetchSmall(url + QStringLiteral(".sig"), &sigText, o.download, 4096);
    if (cancelled(o))
        return Step::Stopped;
    const QByteArray signature = gotSig ? ParseSignature(sigText) : QByteArray();
    if (signature.isEmpty() || !VerifyFileSignature(tmp, signature, o.config.publicKey)) {
        QFile::remove(tmp);
        ui.message(kNotVerified);
        return Step::Failed;
    }
    return Step::Done;
}

bool installProgram(const UpgradeOptions& o)
{
    const QString tmp = o.programDir + Names::program() + QStringLiteral(".tmp");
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
    if (!renameOver(download + QStringLiteral(".tmp"), download))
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
    return ReadProfileString(programDir + Names::versionFile(), Names::versionSection(), Names::versionSection());
}

UpgradeResult RunUpgrade(const UpgradeOptions& o, UpgradeUi& ui)
{
    // The maker's version text. A version file that cannot be read stops here: without it
    // nothing says an update exists, and the running program must not be ended for nothing.
    QByteArray body;
    if (!FetchSmall(o.config.remoteFolder() + Names::remoteVersion(), &body, o.download)) {
        if (cancelled(o))
            return UpgradeResult::Stopped;
        ui.message(DownloadErrorText(DownloadError::OpenUrl));
        return UpgradeResult::Failed;
    }
    // A profile value is one line: the line breaks that end the file are not part of the version.
    QString remote = QString::fromUtf8(body);
    while (!remote.isEmpty() && (remote.endsWith(QLatin1Char('\n')) || remote.endsWith(QLatin1Char('\r'))))
        remote.chop(1);
    if (remote == InstalledVersion(o.programDir)) {
        ui.message(QStringLiteral("已经是最新版本，无需升级！"));
        return UpgradeResult::UpToDate;
    }
    if (o.config.publicKey.isEmpty()) {
        ui.message(QStringLiteral("升级配置(torvup.conf)中没有签名公钥，无法校验下载的文件，不能升级！"));
        return UpgradeResult::Failed;
    }

    const QString exe = o.programDir + Names::program();
    if (o.endProgram)
        o.endProgram(exe);
    else
        EndProcessesRunning(exe);

    switch (downloadVerified(o, ui, Names::program())) {
    case Step::Stopped: return UpgradeResult::Stopped;
    case Step::Failed: return UpgradeResult::Failed;
    case Step::Done: break;
    }
    if (!installProgram(o)) {
        ui.message(DownloadErrorText(DownloadError::LocalFile));
        return UpgradeResult::Failed;
    }
    ui.status(QStringLiteral("请勿关闭，等待升级引擎库！"));

    switch (downloadVerified(o, ui, Names::databaseDownload())) {
    case Step::Stopped: return UpgradeResult::Stopped;
    case Step::Failed: return UpgradeResult::Failed;
    case Step::Done: break;
    }
    if (!installDatabase(o)) {
        ui.message(DownloadErrorText(DownloadError::LocalFile));
        return UpgradeResult::Failed;
    }
    // The new version is recorded only once both files are in place, so a failed or stopped
    // upgrade is offered again.
    WriteProfileString(o.programDir + Names::versionFile(), Names::versionSection(), Names::versionSection(), remote);
    ui.status(QStringLiteral("升级完毕，请关闭本窗口"));
    return UpgradeResult::Installed;
}

} // namespace torvane::updater
