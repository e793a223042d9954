#include "store/Schema.h"

#include "store/Settings.h"

namespace torvane {

namespace {

// Adds each listed column that the table lacks, one statement per column.
QStringList addMissingColumns(Database& db, const QString& table, const QStringList& columns,
                              const QString& type)
{
    QStringList added;
    for (const QString& c : columns) {
        if (db.columnExists(table, c))
            continue;
        if (db.exec(QStringLiteral("alter table %1 add column %2 %3").arg(table, c, type)))
            added << c;
    }
    return added;
}

QStringList numbered(const QString& prefix, int from, int to)
{
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << prefix + QString::number(i);
    return l;
}

void insertExtraCaptions(Database& main, int from, int to)
{
    if (!main.select(QStringLiteral("select * from fieldcaption where tablename ='cominfo' and fieldcaption =?"),
                     {QStringLiteral("附加") + QString::number(from)})
             .isEmpty())
        return;
    main.begin();
    bool ok = true;
    for (int n = from; n <= to; ++n) {
        const QString num = QString::number(n);
        ok = ok && main.exec(QStringLiteral("insert into fieldcaption(id, tablename, fieldname, fieldcaption,comname)values(?,?,?,?,?)"),
                             {n + 13, QStringLiteral("cominfo"), QStringLiteral("cs") + num,
                              QStringLiteral("附加") + num, QStringLiteral("cs") + num});
    }
    ok ? main.commit() : main.rollback();
}

} // namespace

double SchemaLevel(const QString& softVer)
{
    bool ok = false;
    const double v = softVer.trimmed().toDouble(&ok);
    return ok ? v : 2.6;
}

void RunUpgradeSteps(Database& main, Database& company)
{
    const double v = SchemaLevel(ReadSetting(company, QStringLiteral("SoftVer"), QStringLiteral("3.4")));

    if (v < 3.5 && !(main.columnExists(QStringLiteral("engine"), QStringLiteral("updateDate"))
                     && main.columnExists(QStringLiteral("engine"), QStringLiteral("engineid")))) {
        const QStringList added = addMissingColumns(main, QStringLiteral("engine"),
                                                    {QStringLiteral("updateDate"), QStringLiteral("engineid")},
                                                    QStringLiteral("TEXT"));
        // Only the columns just added are filled, so dates of a half-done earlier run survive.
        if (added.contains(QStringLiteral("updateDate")))
            main.exec(QStringLiteral("update engine set updateDate='2008-06-13 00:00:00'"));
        if (added.contains(QStringLiteral("engineid")))
            main.exec(QStringLiteral("update engine set engineid=id"));
        WriteSetting(company, QStringLiteral("SoftVer"), QStringLiteral("3.5"));
    }

    if (v < 3.6) {
        if (!company.tableExists(QStringLiteral("MsgMod")))
            company.exec(QStringLiteral(
                "create table MsgMod(modCode INTEGER PRIMARY KEY AUTOINCREMENT, tag INTEGER, modName TEXT, "
                "modText TEXT, modEdtName TEXT, remarks TEXT)"));
        if (!company.tableExists(QStringLiteral("LinkLog")))
            company.exec(QStringLiteral(
                "create table LinkLog(code INTEGER PRIMARY KEY AUTOINCREMENT, LDate TEXT, LType TEXT, "
                "LCusName TEXT, LSJ TEXT, LDH TEXT, LQQ TEXT, LEMail TEXT, LWW TEXT, LMSN TEXT, LConect TEXT)"));
        WriteSetting(company, QStringLiteral("SoftVer"), QStringLiteral("3.6"));
    }

    if (v < 3.7 && !main.columnExists(QStringLiteral("engine"), QStringLiteral("PageNorefererbz"))) {
        if (main.exec(QStringLiteral("alter table engine add column PageNorefererbz INTEGER DEFAULT 0")))
            WriteSetting(company, QStringLiteral("SoftVer"), QStringLiteral("3.7"));
    }
}

void EnsureRecordIndexes(Database& company)
{
    company.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cominfo_engineid ON cominfo(engineid)"));
    company.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cominfo_favid ON cominfo(favid)"));
}

void RunColumnChecks(Database& main, Database& company)
{
    addMissingColumns(main, QStringLiteral("dqb"), {QStringLiteral("sortid")}, QStringLiteral("INTEGER"));
    addMissingColumns(main, QStringLiteral("hyb"), {QStringLiteral("sortid")}, QStringLiteral("INTEGER"));
    addMissingColumns(main, QStringLiteral("engine"), numbered(QStringLiteral("cs"), 1, 8), QStringLiteral("TEXT"));
    addMissingColumns(company, QStringLiteral("cominfo"), numbered(QStringLiteral("cs"), 1, 8), QStringLiteral("TEXT"));

    insertExtraCaptions(main, 1, 6);
    insertExtraCaptions(main, 7, 8);

    EnsureRecordIndexes(company);
}

void UpdateSchema(Database& main, Database& company)
{
    RunUpgradeSteps(main, company);
    RunColumnChecks(main, company);
}

} // namespace torvane
