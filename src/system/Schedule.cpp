/*
 * Compares the clock with the configured week days and start minute and asks for a run when they
 * match. The timer ticks about 60 times within that minute; the mark set by the first match keeps
 * the others quiet.
 */
#include "system/Schedule.h"

#include "store/Settings.h"

#include <QTimeZone>
#include <QTimer>

namespace torvane {

bool ScheduleDue(const QString& zone, const QTime& start, const QDateTime& now)
{
    // On a Wednesday this looks for "3,", which "1,3,5," contains.
    const QString day = QString::number(now.date().dayOfWeek()) + QLatin1Char(',');
    if (!zone.contains(day))
        return false;
    const QTime t = now.time();
    return t.hour() * 60 + t.minute() == start.hour() * 60 + start.minute();
}

QDateTime NextScheduledRun(const QString& zone, const QTime& start, const QDateTime& now)
{
    const QTime minute(start.hour(), start.minute());
    const QTime nowMinute(now.time().hour(), now.time().minute());
    // Eight days, not seven: if today is the sole enabled day and its minute has passed, the
    // answer is i = 7.
    for (int i = 0; i <= 7; ++i) {
        const QDate d = now.date().addDays(i);
        if (!zone.contains(QString::number(d.dayOfWeek()) + QLatin1Char(',')))
            continue;
        if (i == 0 && minute < nowMinute)
            continue;
        return QDateTime(d, minute, now.timeZone());
    }
    return {};
}

TScheduler::TScheduler(Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_timer(new QTimer(this)),
      m_clock([] { return QDateTime::currentDateTime(); }), m_running([] { return false; })
{
    setObjectName(QStringLiteral("scheduler"));
    m_timer->setObjectName(QStringLiteral("timTask"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TScheduler::tick);
}

void TScheduler::applySettings()
{
    if (m_settings.teskAuto)
        m_timer->start();
    else
        m_timer->stop();
}

void TScheduler::tick()
{
    if (m_marked || m_running())
        return;
    if (!ScheduleDue(m_settings.teskAutoZone.get(), m_settings.teskStartTime.get(), m_clock()))
        return;
    // Set before the signal, so a tick that arrives while a slot is still working cannot ask
    // twice.
    m_marked = true;
    Q_EMIT startRequested();
}

} // namespace torvane
