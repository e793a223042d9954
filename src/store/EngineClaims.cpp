#include "store/EngineClaims.h"

#include <QFile>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <csignal>
#include <unistd.h>

namespace torvane {

namespace {

constexpr int kFinished = 3; // the engine state of a finished engine
const QLatin1String kMachineMark("boot-");

QString idList(const QList<int>& ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

} // namespace

QString ThisMachineId()
{
    static const QString id = [] {
        QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!boot.open(QIODevice::ReadOnly))
            return QString();
        const QString bootId = QString::fromLatin1(boot.readAll()).trimmed();
        // "pid:[4026531836]": the namespace's inode, the same for every process that sees the
        // same process ids.
        const QString ns = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/pid"));
        QString nsNumber;
        for (const QChar c : ns)
            if (c.isDigit())
                nsNumber += c;
        if (bootId.isEmpty() || nsNumber.isEmpty() || bootId.contains(QLatin1Char(':')))
            return QString();
        return bootId + QLatin1Char('.') + nsNumber;
    }();
    return id;
}

ClaimHolder ParseClaimHolder(const QString& holder)
{
    ClaimHolder h;
    const QString last = holder.section(QLatin1Char(':'), -1);
    const bool marked = last.startsWith(kMachineMark);
    const int pidField = marked ? -3 : -2;
    h.machine = marked ? last.mid(kMachineMark.size()) : QString();
    h.name = holder.section(QLatin1Char(':'), 0, pidField - 1);
    bool isNumber = false;
    h.pid = holder.section(QLatin1Char(':'), pidField, pidField).toLongLong(&isNumber);
    if (!isNumber)
        h.pid = 0;
    return h;
}

bool ClaimHolderIsDead(const QString& holder, const QString& machine)
{
    const ClaimHolder h = ParseClaimHolder(holder);
    if (machine.isEmpty() || h.machine != machine || h.pid <= 0 || h.pid > INT_MAX)
        return false;
    return ::kill(pid_t(h.pid), 0) != 0 && errno == ESRCH;
}

QString ClaimHolderText(const QString& holder)
{
    const ClaimHolder h = ParseClaimHolder(holder);
    if (h.name.isEmpty() && h.pid <= 0)
        return holder;
    return QStringLiteral("%1（进程 %2）").arg(h.name).arg(h.pid);
}

QList<EngineHold> HeldEngines(Database& main, const QList<int>& ids, bool* ok)
{
    QList<EngineHold> holds;
    *ok = true;
    if (!main.tableExists(QStringLiteral("engineclaim")))
        return holds;
    const QString scope = ids.isEmpty() ? QString() : QStringLiteral(" and engineid in (%1)").arg(idList(ids));
    // On a team store a claim is written while its engine row is locked: locking the rows here
    // makes a claim that is being written finish first, and keeps new ones out until the caller's
    // transaction ends.
    if (main.isPostgres() && !ids.isEmpty()
        && !main.exec(QStringLiteral("select id from engine where id in (%1) for update").arg(idList(ids)))) {
        *ok = false;
        return holds;
    }
    const QList<QVariantList> rows = main.select(
        QStringLiteral("select engineid, holder from engineclaim where expires>=%1%2 order by engineid").arg(main.nowSeconds(), scope), {},
        ok);
    const QString machine = ThisMachineId();
    for (const QVariantList& row : rows) {
        const QString holder = row.value(1).toString();
        if (!ClaimHolderIsDead(holder, machine))
            holds.append({row.value(0).toInt(), holder});
    }
    return holds;
}

QString HeldEnginesMessage(const QList<EngineHold>& holds)
{
    QStringList parts;
    for (const EngineHold& h : holds)
        parts << QStringLiteral("引擎 %1 由 %2 搜索").arg(h.engineId).arg(ClaimHolderText(h.holder));
    return QStringLiteral("该引擎正在被其他程序搜索，请先停止搜索：") + parts.join(QStringLiteral("；"));
}

EngineClaims::EngineClaims(Database& main, int leaseSeconds)
    : m_main(main),
      m_lease(qMax(1, leaseSeconds)),
      m_machine(ThisMachineId()),
      m_holder(QStringLiteral("%1:%2:%3")
                   .arg(qEnvironmentVariableIsSet("TORVANE_WORKER_NAME") ? qEnvironmentVariable("TORVANE_WORKER_NAME")
                                                                         : QSysInfo::machineHostName())
                   .arg(::getpid())
                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)))
{
    // Without a machine id the holder keeps the older form: no program takes it for dead, and
    // this one takes no other holder for dead either.
    if (!m_machine.isEmpty())
        m_holder += QLatin1Char(':') + kMachineMark + m_machine;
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
    // process is gone, so they are freed at once instead of after the lease. Only holders that
    // carry this machine's id are looked up: a host name alone does not tell this machine from
    // a container or a clone that has the same name.
    if (m_machine.isEmpty())
        return;
    bool ok = false;
    const QList<QVariantList> rows = m_main.select(QStringLiteral("select engineid, holder from engineclaim where holder like ?"),
                                                   {QStringLiteral("%:") + kMachineMark + m_machine}, &ok);
    for (const QVariantList& row : rows) {
        const QString holder = row.value(1).toString();
        if (holder == m_holder || !ClaimHolderIsDead(holder, m_machine))
            continue;
        m_main.exec(QStringLiteral("delete from engineclaim where engineid=? and holder=?"), {row.value(0), holder});
    }
}

bool EngineClaims::claimInTransaction(int engineId, bool* taken)
{
    const QString now = m_main.nowSeconds();
    // On a team store the engine row stays locked until the claim commits, so a reset of the
    // engine (which locks the row first) either sees the claim or finishes before it.
    if (m_main.isPostgres() && !m_main.exec(QStringLiteral("select id from engine where id=? for update"), {engineId}))
        return false;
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
    if (error)
        error->clear();
    bool taken = false;
    const bool ready = ensureTable();
    if (ready)
        dropDeadLocalClaims();
    if (!ready || !m_main.beginWrite() || !claimInTransaction(engineId, &taken) || !m_main.commit()) {
        if (error)
            *error = m_main.lastError().isEmpty() ? QStringLiteral("database error") : m_main.lastError();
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
