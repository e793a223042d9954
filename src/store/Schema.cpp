#include "store/Schema.h"

#include "store/KeptPages.h"
#include "store/Settings.h"
#include "store/TeamStore.h"
#include "store/Trash.h"

#include <functional>

namespace torvane {

namespace {

// Runs one step's changes in a write transaction: all of them or, on an error, none.
bool inTransaction(Database& db, QString* error, const std::function<bool()>& changes)
{
    if (!db.beginWrite()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    if (changes() && db.commit())
        return true;
    if (error)
        *error = db.lastError();
    db.rollback();
    return false;
}

// Adds each listed column that the table lacks, one statement per column; false on an error.
bool addMissingColumns(Database& db, const QString& table, const QStringList& columns, const QString& type,
                       QStringList* added = nullptr)
{
    for (const QString& c : columns) {
        if (db.columnExists(table, c))
            continue;
        if (!db.exec(QStringLiteral("alter table %1 add column %2 %3").arg(table, c, type)))
            return false;
        if (added)
            added->append(c);
    }
    return true;
}

QStringList numbered(const QString& prefix, int from, int to)
{
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << prefix + QString::number(i);
    return l;
}

bool insertExtraCaptions(Database& main, int from, int to, QString* error)
{
    // The rows are there when the first one is found by its column: its caption may have been
    // renamed since, and looking for the caption alone would add the rows again at every start.
    if (!main.select(QStringLiteral("select * from fieldcaption where tablename ='cominfo' and (fieldcaption =? or comname =?)"),
                     {QStringLiteral("附加") + QString::number(from), QStringLiteral("cs") + QString::number(from)})
             .isEmpty())
        return true;
    return inTransaction(main, error, [&] {
        for (int n = from; n <= to; ++n) {
            const QString num = QString::number(n);
            if (!main.exec(QStringLiteral("insert into fieldcaption(id, tablename, fieldname, fieldcaption,comname)values(?,?,?,?,?)"),
                           {n + 13, QStringLiteral("cominfo"), QStringLiteral("cs") + num,
                            QStringLiteral("附加") + num, QStringLiteral("cs") + num}))
                return false;
        }
        return true;
    });
}

bool raiseLevel(Database& company, const QString& level, QString* error)
{
    if (WriteSetting(company, QStringLiteral("SoftVer"), level))
        return true;
    if (error)
        *error = company.lastError();
    return false;
}

} // namespace

double SchemaLevel(const QString& softVer)
{
    bool ok = false;
    const double v = softVer.trimmed().toDouble(&ok);
    return ok ? v : 2.6;
}

bool RunUpgradeSteps(Database& main, Database& company, QString* error)
{
    const double v = SchemaLevel(ReadSetting(company, QStringLiteral("SoftVer"), QStringLiteral("3.4")));

    if (v < 3.5 && !(main.columnExists(QStringLiteral("engine"), QStringLiteral("updateDate"))
                     && main.columnExists(QStringLiteral("engine"), QStringLiteral("engineid")))) {
        const bool ok = inTransaction(main, error, [&] {
            QStringList added;
            if (!addMissingColumns(main, QStringLiteral("engine"), {QStringLiteral("updateDate"), QStringLiteral("engineid")},
                                   QStringLiteral("TEXT"), &added))
                return false;
            // Only the columns just added are filled.
            if (added.contains(QStringLiteral("updateDate"))
                && !main.exec(QStringLiteral("update engine set updateDate='2008-06-13 00:00:00'")))
                return false;
            return !added.contains(QStringLiteral("engineid")) || main.exec(QStringLiteral("update engine set engineid=id"));
        });
        if (!ok || !raiseLevel(company, QStringLiteral("3.5"), error))
            return false;
    }

    if (v < 3.6) {
        const bool ok = inTransaction(company, error, [&] {
            if (!company.tableExists(QStringLiteral("MsgMod"))
                && !company.exec(QStringLiteral(
                    "create table MsgMod(modCode INTEGER PRIMARY KEY AUTOINCREMENT, tag INTEGER, modName TEXT, "
                    "modText TEXT, modEdtName TEXT, remarks TEXT)")))
                return false;
            if (!company.tableExists(QStringLiteral("LinkLog"))
                && !company.exec(QStringLiteral(
                    "create table LinkLog(code INTEGER PRIMARY KEY AUTOINCREMENT, LDate TEXT, LType TEXT, "
                    "LCusName TEXT, LSJ TEXT, LDH TEXT, LQQ TEXT, LEMail TEXT, LWW TEXT, LMSN TEXT, LConect TEXT)")))
                return false;
            return WriteSetting(company, QStringLiteral("SoftVer"), QStringLiteral("3.6"));
        });
        if (!ok)
            return false;
    }

    if (v < 3.7 && !main.columnExists(QStringLiteral("engine"), QStringLiteral("PageNorefererbz"))) {
        const bool ok = inTransaction(main, error, [&] {
            return main.exec(QStringLiteral("alter table engine add column PageNorefererbz INTEGER DEFAULT 0"));
        });
        if (!ok || !raiseLevel(company, QStringLiteral("3.7"), error))
            return false;
    }
    return true;
}

void EnsureRecordIndexes(Database& company)
{
    company.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cominfo_engineid ON cominfo(engineid)"));
    company.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cominfo_favid ON cominfo(favid)"));
}

bool RunColumnChecks(Database& main, Database& company, QString* error)
{
    struct Check {
        Database& db;
        QString table;
        QStringList columns;
        QString type;
    };
    const Check checks[] = {
        {main, QStringLiteral("dqb"), {QStringLiteral("sortid")}, QStringLiteral("INTEGER")},
        {main, QStringLiteral("hyb"), {QStringLiteral("sortid")}, QStringLiteral("INTEGER")},
        {main, QStringLiteral("engine"), numbered(QStringLiteral("cs"), 1, 8), QStringLiteral("TEXT")},
        // The next-page template of a list walked by its links, and the list address its walk
        // goes on from.
        {main, QStringLiteral("engine"), {QStringLiteral("nexturl"), QStringLiteral("lasturl")}, QStringLiteral("TEXT")},
        {company, QStringLiteral("cominfo"), numbered(QStringLiteral("cs"), 1, 8), QStringLiteral("TEXT")},
    };
    for (const Check& c : checks) {
        // A write transaction only where a column is missing: an up-to-date file is only read, so
        // starting never waits for another program's write lock.
        bool missing = false;
        for (const QString& column : c.columns)
            missing = missing || !c.db.columnExists(c.table, column);
        if (missing && !inTransaction(c.db, error, [&] { return addMissingColumns(c.db, c.table, c.columns, c.type); }))
            return false;
    }
    if (!insertExtraCaptions(main, 1, 6, error) || !insertExtraCaptions(main, 7, 8, error))
        return false;
    // Export marks live in their own narrow table, so marking a million exported records writes
    // a few megabytes instead of rewriting every record. Marks kept in the record table's
    // LastExport column by earlier versions move over.
    if (!company.tableExists(QStringLiteral("ExportMark"))) {
        const bool ok = inTransaction(company, error, [&] {
            return company.exec(QStringLiteral("create table ExportMark (id INTEGER PRIMARY KEY, LastExport TEXT)"))
                && (!company.columnExists(QStringLiteral("cominfo"), QStringLiteral("LastExport"))
                    || company.exec(QStringLiteral("insert into ExportMark(id, LastExport) select id, LastExport "
                                                   "from cominfo where LastExport is not null")));
        });
        if (!ok)
            return false;
    }
    // Removed records go to the recycle bin; stores made before it get its table.
    if (!EnsureTrashTable(company, error))
        return false;
    // Pages a run could not get stay with their engine for its next run.
    if (!EnsureKeptPages(main, error))
        return false;
    EnsureRecordIndexes(company);
    return EnsureTeamTables(main, error);
}

bool UpdateSchema(Database& main, Database& company, QString* error)
{
    return RunUpgradeSteps(main, company, error) && RunColumnChecks(main, company, error);
}

} // namespace torvane
