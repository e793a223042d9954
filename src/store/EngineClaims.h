#pragma once
// Claims on engines: a harvest takes an engine only through a claim row, so two harvests (a
// desktop and workers on other machines, or two programs on one machine) never walk one engine
// at the same time. A claim is a lease: its holder renews it while it works and frees it at the
// end; a holder that died loses it when the lease runs out, and another harvest resumes the
// engine at its saved position. Times come from the database's clock, so the machines' clocks
// need not agree.

#include "base/Database.h"

#include <QList>
#include <QString>

namespace torvane {

// The table of the claims (made when missing; idempotent).
bool EnsureClaimTable(Database& main);

// This machine as a claim holder names it: the kernel's boot id and the process-id namespace,
// so a process id in a holder can be looked up here only when both match (two containers of one
// host share the boot id but not the namespace; cloned machines share the host name and machine
// id but not the boot id). Empty when /proc does not tell.
QString ThisMachineId();

// A holder text taken apart: "name:pid:random:boot-MACHINEID". Holders written before the
// machine id was part of them ("name:pid:random") have an empty machine.
struct ClaimHolder {
    QString name;
    qint64 pid = 0;
    QString machine;
};
ClaimHolder ParseClaimHolder(const QString& holder);
// A holder whose process is known to be gone: its machine id is this machine's (machine) and no
// process of that id runs here. A holder of another machine, or one without a machine id, is
// never taken for dead; its claim runs out with its lease.
bool ClaimHolderIsDead(const QString& holder, const QString& machine);
// The holder as a person reads it: "name (pid N)".
QString ClaimHolderText(const QString& holder);

// A valid claim of an engine: another program is walking it.
struct EngineHold {
    int engineId = 0;
    QString holder;
};
// The valid claims on the engines (on every engine when ids is empty) whose holders are not
// known to be dead; none when the table does not exist. Run inside the caller's write
// transaction it sees what no harvest can change before the commit. *ok false on an error.
QList<EngineHold> HeldEngines(Database& main, const QList<int>& ids, bool* ok);
// "该引擎正在被其他程序搜索，请先停止搜索" with the engines and their holders.
QString HeldEnginesMessage(const QList<EngineHold>& holds);

class EngineClaims {
public:
    EngineClaims(Database& main, int leaseSeconds);

    // A name for this holder: host (or TORVANE_WORKER_NAME, for machines that share a host name),
    // process, a random part and this machine's id (ThisMachineId).
    QString holder() const { return m_holder; }
    void setLeaseSeconds(int seconds);

    // Takes the engine for this holder (or renews a claim it holds). False when another holder's
    // claim on it is still valid, or on a database error (*error set, empty otherwise).
    bool claim(int engineId, QString* error = nullptr);
    // Takes the first unfinished engine among the candidates (all engines when empty), leaving out
    // those of skip, that no valid claim holds; 0 when there is none (or on an error).
    int claimNext(const QList<int>& candidates, QString* error = nullptr, const QList<int>& skip = {});
    // Renews every claim this holder has; the engines whose claim another holder took over (after
    // it ran out) are returned and no longer held.
    QList<int> renew(QString* error = nullptr);
    // The engines whose claim this holder has in the database now (a claim that ran out and was
    // taken over is not among them); *ok false on a database error.
    QList<int> heldInStore(bool* ok);
    void release(int engineId);
    void releaseAll();
    QList<int> held() const { return m_held; }

private:
    bool ensureTable();
    void dropDeadLocalClaims();
    // The claim's statements inside the caller's transaction; *taken when this holder has it.
    bool claimInTransaction(int engineId, bool* taken);
    Database& m_main;
    int m_lease;
    QString m_machine;
    QString m_holder;
    QList<int> m_held;
    bool m_tableReady = false;
};

} // namespace torvane
