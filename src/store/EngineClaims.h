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

class EngineClaims {
public:
    EngineClaims(Database& main, int leaseSeconds);

    // A name for this holder: host (or TORVANE_WORKER_NAME, for machines that share a host name),
    // process and a random part.
    QString holder() const { return m_holder; }
    void setLeaseSeconds(int seconds);

    // Takes the engine for this holder (or renews a claim it holds). False when another holder's
    // claim on it is still valid, or on a database error (*error set).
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
    QString m_holder;
    QList<int> m_held;
    bool m_tableReady = false;
};

} // namespace torvane
