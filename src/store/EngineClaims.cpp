#include "store/EngineClaims.h"

#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace torvane {

namespace {

constexpr int kFinished = 3; // the engine state of a finished engine

} // namespace

EngineClaims::EngineClaims(Database& main, int leaseSeconds)
    : m_main(main),
      m_lease(qMax(1, leaseSeconds)),
      m_holder(QStringLiteral("%1:%2:%3")
                   .arg(qEnvironmentVariableIsSet("TORVANE_WORKER_NAME") ? qEnvironmentVariable("TORVANE_WORKER_NAME")
                                                                         : QSysInfo::machineHostName())
                   .arg(::getpid())
                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)))
{
}

void EngineClaims::setLeaseSeconds(int seconds)
{
    m_lease = qMax(1, seconds);
}

bool EnsureClaimTable(Database& main)
{
    return main.exec(QStringLiteral("create table if not exists engineclaim(engineid INTEGER PRIMARY KEY, holder TEXT, expires BIGINT)"));
}

bool EngineClaims::ensureTable()
{
    if (!m_tableReady)
        m_tableReady = EnsureClaimTable(m_main);
    return m_tableReady;
}

void EngineClaims::dropDeadLocalClaims()
{
    // A program of this machine that was killed (or lost its power) left its claims behind: its
    // process is gone, so they are freed at once instead of after the lease.
    const QString host = m_holder.section(QLatin1Char(':'), 0, -3);
    bool ok = false;
    const QList<QVariantList> rows = m_main.select(QStringLiteral("select engineid, holder from engineclaim where holder like ?"),
                                                   {host + QStringLiteral(":%")}, &ok);
    for (const QVariantList& row : rows) {
        const QString holder = row.value(1).toString();
        bool isNumber = false;
        const qint64 pid = holder.section(QLatin1Char(':'), -2, -2).toLongLong(&isNumber);
        if (holder == m_holder || holder.section(QLatin1Char(':'), 0, -3) != host || !isNumber || pid <= 0)
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        m_main.exec(QStringLiteral("delete from engineclaim where engineid=? and holder=?"), {row.value(0), holder});
    }
}

bool EngineClaims::claimInTransaction(int engineId, bool* taken)
{
    const QString now = m_main.nowSeconds();
    // A claim that ran out is nobody's; a free engine is taken; this holder's own is renewed.
    if (!m_main.exec(QStringLiteral("delete from engineclaim where engineid=? and expires<%1").arg(now), {engineId})
        || !m_main.exec(m_main.insertOrIgnore(QStringLiteral("engineclaim(engineid, holder, expires) values(?, ?, %1+?)").arg(now)),
                        {engineId, m_holder, m_lease})
        || !m_main.exec(QStringLiteral("update engineclaim set expires=%1+? where engineid=? and holder=?").arg(now),
                        {m_lease, engineId, m_holder}))
        return false;
    bool ok = false;
    const QList<QVariantList> rows = m_main.select(QStringLiteral("select holder from engineclaim where engineid=?"), {engineId}, &ok);
    *taken = ok && !rows.isEmpty() && rows.first().value(0).toString() == m_holder;
    return ok;
}

bool EngineClaims::claim(int engineId, QString* error)
{
    bool taken = false;
    const bool ready = ensureTable();
    if (ready)
        dropDeadLocalClaims();
    if (!ready || !m_main.beginWrite() || !claimInTransaction(engineId, &taken) || !m_main.commit()) {
        if (error)
            *error = m_main.lastError();
        m_main.rollback();
        return false;
    }
    if (taken && !m_held.contains(engineId))
        m_held << engineId;
    return taken;
}

int EngineClaims::claimNext(const QList<int>& candidates, QString* error, const QList<int>& skip)
{
    if (!ensureTable()) {
        if (error)
            *error = m_main.lastError();
        return 0;
    }
    dropDeadLocalClaims();
    QStringList ids;
    for (int id : candidates)
        ids << QString::number(id);
    QString scope = candidates.isEmpty() ? QString() : QStringLiteral(" and e.id in (%1)").arg(ids.join(QLatin1Char(',')));
    QStringList skipped;
    for (int id : skip)
        skipped << QString::number(id);
    if (!skipped.isEmpty())
        scope += QStringLiteral(" and e.id not in (%1)").arg(skipped.join(QLatin1Char(',')));
    for (;;) {
        // The engine row stays locked until the claim is written: a second claimer skips it and
        // takes the next engine instead of waiting.
        if (!m_main.beginWrite()) {
            if (error)
                *error = m_main.lastError();
            return 0;
        }
        bool ok = false;
        const QList<QVariantList> rows = m_main.select(
            QStringLiteral("select e.id from engine e where coalesce(e.zt,0)<>%1%2 and not exists (select 1 from engineclaim c "
                           "where c.engineid=e.id and c.expires>=%3) order by e.id limit 1%4")
                .arg(kFinished)
                .arg(scope, m_main.nowSeconds(), m_main.lockRowsSkipLocked()),
            {}, &ok);
        if (!ok || rows.isEmpty()) {
            if (!ok && error)
                *error = m_main.lastError();
            m_main.rollback();
            return 0;
        }
        const int id = rows.first().value(0).toInt();
        bool taken = false;
        if (!claimInTransaction(id, &taken) || !m_main.commit()) {
            if (error)
                *error = m_main.lastError();
            m_main.rollback();
            return 0;
        }
        if (taken) {
            if (!m_held.contains(id))
                m_held << id;
            return id;
        }
        // Another holder took it between the look and the claim: look again.
    }
}

QList<int> EngineClaims::renew(QString* error)
{
    QList<int> lost;
    for (int id : QList<int>(m_held)) {
        if (!m_main.beginWrite()) {
            if (error)
                *error = m_main.lastError();
            return lost;
        }
        const bool ok = m_main.exec(QStringLiteral("update engineclaim set expires=%1+? where engineid=? and holder=?").arg(m_main.nowSeconds()),
                                    {m_lease, id, m_holder});
        const int changed = m_main.changes();
        if (!ok || !m_main.commit()) {
            if (error)
                *error = m_main.lastError();
            m_main.rollback();
            continue; // the database is away; the claim is renewed when it is back
        }
        if (changed == 0) {
            lost << id;
            m_held.removeAll(id);
        }
    }
    return lost;
}

QList<int> EngineClaims::heldInStore(bool* ok)
{
    QList<int> ids;
    *ok = ensureTable();
    if (!*ok)
        return ids;
    for (const QVariantList& row : m_main.select(QStringLiteral("select engineid from engineclaim where holder=?"), {m_holder}, ok))
        ids << row.value(0).toInt();
    return ids;
}

void EngineClaims::release(int engineId)
{
    m_main.exec(QStringLiteral("delete from engineclaim where engineid=? and holder=?"), {engineId, m_holder});
    m_held.removeAll(engineId);
}

void EngineClaims::releaseAll()
{
    for (int id : QList<int>(m_held))
        release(id);
}

} // namespace torvane
