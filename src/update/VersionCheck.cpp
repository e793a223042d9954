/*
 * Finds out whether a newer program or newer engine data has been announced by comparing dates in
 * marker comments of a web page with dates kept in an ini file. CheckForNewVersion loads the
 * stored dates, stops early when the last check is too recent, then fetches the page, tests the
 * two markers in turn and stores the time of the check. Stored and announced dates pass through
 * the same loose parser, which gives nullopt for text that is no valid date.
 */
#include "update/VersionCheck.h"

#include "base/DownUrl.h"
#include "base/ProfileFile.h"
#include "base/TextUtil.h"
#include "harvest/Match.h"
#include "store/InstallConfig.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace torvane {

namespace {

const char kSection[] = "main";

QDateTime defaultDate()
{
    return QDateTime(QDate(2005, 1, 1), QTime(0, 0));
}

QDateTime readDate(const QString& file, const char* key)
{
    // A missing key yields this default text, and an unreadable value fails to parse and takes
    // defaultDate(); both give the same moment, so without a usable LastCheck a check is due at
    // once.
    const QString text = ReadProfileString(file, QLatin1String(kSection), QLatin1String(key),
                                           QStringLiteral("2005-1-1"));
    return ParseLooseDateTime(text).value_or(defaultDate());
}

// "http://" + host unless the host names its scheme itself.
QString siteAddress(const QString& host, const QString& path)
{
    QString h = host.trimmed();
    // The paths appended here start with a slash, so the host must not end with one.
    while (h.endsWith(QLatin1Char('/')))
        h.chop(1);
    if (!h.contains(QLatin1String("://")))
        h.prepend(QStringLiteral("http://"));
    return h + path;
}

// Group 1 of the first match of pattern, cleaned; nullopt when there is no match or it is no date.
std::optional<QDateTime> markerDate(const QString& page, const QString& pattern)
{
    const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(page);
    if (!m.hasMatch())
        return std::nullopt;
    return ParseLooseDateTime(CleanMatch(m.captured(1)));
}

} // namespace

UpdateBook UpdateBook::load(const QString& programDir)
{
    const QString file = programDir + fileName();
    UpdateBook b;
    b.lastUpdate = readDate(file, "LastUpdate");
    b.lastDataUpdate = readDate(file, "LastDataUpdate");
    b.lastCheck = readDate(file, "LastCheck");
    return b;
}

std::optional<QDateTime> ParseLooseDateTime(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?:(?:\\s+|T)(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern lets 2026-2-30 through; QDate refuses it.
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    // Group 4 is empty for a date alone, which then means midnight. Seconds are optional too, but
    // 24:00 is refused.
    if (m.capturedLength(4) > 0) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0);
        if (!time.isValid())
            return std::nullopt;
    }
    return QDateTime(date, time);
}

QString NewVersionNoticeText()
{
    return QStringLiteral("    系统检测到最新版本，您可以点击[帮助]-[在线升级]菜单升级到最新版本！");
}

QString VersionPageAddress(const InstallConfig& config)
{
    return siteAddress(config.versionHost, QStringLiteral("/yz///getver.asp?soft=torvane"));
}

QString NewFeaturesAddress(const InstallConfig& config)
{
    return siteAddress(config.featuresHost, QStringLiteral("/torvane/newver.txt"));
}

VersionCheckResult CheckForNewVersion(const VersionCheckOptions& options)
{
    VersionCheckResult result;
    const QString file = options.programDir + UpdateBook::fileName();
    const UpdateBook book = UpdateBook::load(options.programDir);
    const QDateTime now = options.now.isValid() ? options.now : QDateTime::currentDateTime();

    // Fewer than 13 whole hours since the last check (either way round): no network access.
    const qint64 wholeHours = qAbs(book.lastCheck.secsTo(now)) / 3600;
    // The division drops the remainder: 12 h 59 min is 46740 s and gives 12, so no check; 46800 s
    // gives 13 and goes on. Because of qAbs, a LastCheck a day ahead of the clock also lets the
    // check run.
    if (wholeHours <= 12)
        return result;
    result.checked = true;

    const QByteArray body = options.fetch ? options.fetch(options.versionUrl) : GetHtml(options.versionUrl);
    const QString page = DecodePage(body, false);
    // The program marker first; a failure there ends the comparison, as does one in the data
    // marker, but what was found before it still counts.
    if (const auto program = markerDate(page, QStringLiteral("<!--date(\\S+)Main -->"))) {
        // Strictly later: a page that repeats the installed date announces nothing.
        result.newProgram = *program > book.lastUpdate;
        if (const auto data = markerDate(page, QStringLiteral("<!--SJStart(\\S+\\s*\\S*)SjEnd -->")))
            result.newData = *data > book.lastDataUpdate;
    }

    // Written even when no marker was found, so the next download waits its 13 hours in that case
    // too.
    WriteProfileString(file, QLatin1String(kSection), QStringLiteral("LastCheck"),
                       now.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return result;
}

QString EngineUpdateScript(const QString& programDir)
{
    const QString script = programDir + QStringLiteral("Engupdate.sh");
    return QFileInfo(script).isFile() ? script : QString();
}

} // namespace torvane
