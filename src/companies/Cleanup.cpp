#include "companies/Cleanup.h"

#include "store/CompanyRecord.h"

#include <QRegularExpression>

#include <memory>
#include <unordered_map>

namespace torvane {

QString CleanupCondition(Database& main, const CleanupScope& scope)
{
    switch (scope.range) {
    case CleanupScope::AllData:
        return QString();
    case CleanupScope::CurrentEngine:
        return QStringLiteral(" and engineid=") + QString::number(scope.engineId);
    case CleanupScope::CurrentCategory:
        break;
    }
    QString sql;
    QVariantList params;
    if (scope.tradeId > 0) {
        sql = QStringLiteral("select id from engine where hy=?");
        params = {scope.tradeId};
    }
    if (scope.regionId > 0) {
        sql = QStringLiteral("select id from engine where dq=?");
        params = {scope.regionId};
    }
    if (scope.tradeId == -1 && scope.regionId == -1)
        sql = QStringLiteral("select id from engine where bz=1");
    if (sql.isEmpty())
        return QString();
    QString c = QStringLiteral(" and engineid in (0");
    for (const QVariantList& row : main.select(sql, params))
        c += QLatin1Char(',') + QString::number(row.value(0).toLongLong());
    return c + QLatin1Char(')');
}

// --- Duplicate removal ------------------------------------------------------------------------

bool IsDedupColumn(const QString& column)
{
    // Every text column of a record; the column name goes into the statements, so only these
    // names are accepted.
    static const QStringList columns = [] {
        QStringList c = CompanyRecord::columnNames();
        c.removeAll(QStringLiteral("id"));
        c.removeAll(QStringLiteral("engineid"));
        return c;
    }();
    return columns.contains(column);
}

QList<DedupField> DedupFields(Database& main)
{
    QList<DedupField> fields;
    Query q(main, QStringLiteral("select fieldcaption, comname from fieldcaption order by id"));
    while (q.next()) {
        const QString column = q.text(1).trimmed();
        if (IsDedupColumn(column) && !q.text(0).isEmpty())
            fields.append({q.text(0), column});
    }
    return fields;
}

DedupResult RemoveDuplicates(Database& main, Database& company, const QString& column, const QString& condition,
                             const CleanupProgress& progress)
{
    DedupResult r;
    auto step = [&progress](const QString& label, qint64 value, qint64 maximum) {
        if (progress)
            progress(label, value, maximum);
    };
    if (!IsDedupColumn(column)) {
        r.error = QStringLiteral("'%1' is not a record column").arg(column);
        return r;
    }
    step(QStringLiteral("正在查询重复记录"), 0, 0);

    // One group per repeated value with its lowest id; then one statement deletes every record of
    // the scope whose id is above its group's lowest id.
    const QString groups = QStringLiteral("temp.torvane_dupgroups");
    auto failed = [&]() {
        r.error = company.lastError();
        company.rollback();
        company.exec(QStringLiteral("drop table if exists ") + groups);
        return r;
    };
    company.exec(QStringLiteral("drop table if exists ") + groups);
    if (!company.beginWrite()) {
        r.error = company.lastError();
        return r;
    }
    if (!company.exec(QStringLiteral("create table %1(v, minid integer)").arg(groups))
        || !company.exec(QStringLiteral("insert into %1(v, minid) select %2, min(id) from cominfo where 1=1 %3 "
                                        "and %2 is not null and %2<>'' group by %2 having count(id)>1")
                             .arg(groups, column, condition))
        || !company.exec(QStringLiteral("create index temp.torvane_dupgroups_v on torvane_dupgroups(v)")))
        return failed();
    r.groups = company.scalar(QStringLiteral("select count(*) from ") + groups).toLongLong();
    step(QStringLiteral("正在查询：%1/%1").arg(r.groups), r.groups, r.groups);
    if (!company.exec(QStringLiteral("delete from cominfo where 1=1 %1 and id>(select g.minid from %2 g where g.v=cominfo.%3)")
                          .arg(condition, groups, column)))
        return failed();
    r.removed = company.changes();
    if (!company.commit())
        return failed();
    company.exec(QStringLiteral("drop table if exists ") + groups);

    if (r.removed > 0) {
        // The engines' record counts, as they stand now.
        const QList<QVariantList> counts = company.select(
            QStringLiteral("select engineid, count(id) as countid from cominfo where 1=1 %1 group by engineid").arg(condition));
        main.beginWrite();
        for (const QVariantList& row : counts) {
            ++r.enginesCounted;
            step(QStringLiteral("正在统计名录数量：%1/%2").arg(r.enginesCounted).arg(counts.size()), r.enginesCounted,
                 counts.size());
            main.exec(QStringLiteral("update engine set resultcount=? where id=?"), {row.value(1), row.value(0)});
        }
        main.commit();
    }
    r.ok = true;
    return r;
}

// --- Formatting -------------------------------------------------------------------------------

const QStringList& TelLayouts()
{
    static const QStringList layouts = {
        QStringLiteral("01099996666"),      QStringLiteral("010-99996666"),     QStringLiteral("(010)99996666"),
        QStringLiteral("010 99996666"),     QStringLiteral("+86(010)99996666"), QStringLiteral("+86-010-99996666"),
        QStringLiteral("086(010)99996666"), QStringLiteral("086-010-99996666"), QStringLiteral("86-10-99996666"),
        QStringLiteral("86 10 99996666")};
    return layouts;
}

QString ReformatNumber(const QString& input, const QString& layout)
{
    if (input.isEmpty() || layout.isEmpty())
        return input;
    // First an area code with its trunk 0 anywhere in the text; then one without it (two digits
    // from 1 or 2, three from 3 to 9) directly before a 7- or 8-digit number that ends the text.
    static const QRegularExpression withTrunk(
        QStringLiteral("(\\S*\\s*\\S*)0([0-9]{2,3})[^0-9]*([0-9]{7,8})(\\S*\\s*\\S*)"));
    static const QRegularExpression withoutTrunk(
        QStringLiteral("(\\S*\\s*\\S*)([1-2][0-9]{1}|[3-9][0-9]{2})[^0-9]*([0-9]{7,8}$)(\\S*\\s*\\S*)"));
    QRegularExpressionMatch m = withTrunk.match(input);
    if (!m.hasMatch())
        m = withoutTrunk.match(input);
    if (!m.hasMatch())
        return input;
    QString out = layout;
    const qsizetype area = out.indexOf(QLatin1String("10"));
    if (area >= 0)
        out.replace(area, 2, m.captured(2));
    const qsizetype number = out.indexOf(QLatin1String("99996666"));
    if (number >= 0)
        out.replace(number, 8, m.captured(3));
    return out;
}

FormatResult FormatRecords(Database& company, const FormatOptions& options, const QString& condition,
                           const std::function<void(qint64, qint64)>& progress)
{
    FormatResult r;
    bool ok = false;
    const QList<QVariantList> count =
        company.select(QStringLiteral("select count(*) from cominfo where 1=1 ") + condition, {}, &ok);
    if (!ok) {
        r.error = company.lastError();
        return r;
    }
    r.total = count.value(0).value(0).toLongLong();
    if (progress)
        progress(0, r.total);

    // Read and written in batches in id order; each batch is one transaction.
    constexpr int kBatch = 5000;
    const QString read = QStringLiteral("select id,tel,fax,email,url from cominfo where id>? %1 order by id limit %2")
                             .arg(condition)
                             .arg(kBatch);
    qint64 lastId = -1;
    qint64 position = 0;
    struct Change {
        qint64 id;
        QString columns;
        QVariantList values;
    };
    std::unordered_map<QString, std::unique_ptr<Query>> updates;
    for (;;) {
        QList<Change> changes;
        int rows = 0;
        {
            Query q(company, read, {lastId});
            while (q.next()) {
                ++rows;
                lastId = q.integer(0);
                Change c{lastId, QString(), {}};
                auto check = [&c](const char* name, const QString& before, const QString& after) {
                    if (after != before) {
                        c.columns += QStringLiteral(",%1=?").arg(QLatin1String(name));
                        c.values << after;
                    }
                };
                const QString tel = q.text(1), fax = q.text(2), email = q.text(3), url = q.text(4);
                check("tel", tel, ReformatNumber(tel, options.telLayout));
                check("fax", fax, ReformatNumber(fax, options.faxLayout));
                if (options.lowerEmail)
                    check("email", email, email.toLower());
                if (options.lowerUrl)
                    check("url", url, url.toLower());
                if (!c.columns.isEmpty())
                    changes.append(c);
            }
            if (q.failed()) {
                r.error = company.lastError();
                return r;
            }
        }
        if (rows == 0)
            break;
        if (!changes.isEmpty()) {
            if (!company.beginWrite()) {
                r.error = company.lastError();
                return r;
            }
            for (Change& c : changes) {
                c.values << c.id;
                // One prepared statement per set of changed columns, kept for the whole run.
                std::unique_ptr<Query>& update = updates[c.columns];
                if (!update)
                    update = std::make_unique<Query>(
                        company, QStringLiteral("update cominfo set ") + c.columns.mid(1) + QStringLiteral(" where id=?"));
                update->reset();
                for (int i = 0; i < c.values.size(); ++i)
                    update->bind(i, c.values.at(i));
                if (!update->exec()) {
                    r.error = company.lastError();
                    company.rollback();
                    return r;
                }
            }
            if (!company.commit()) {
                r.error = company.lastError();
                company.rollback();
                return r;
            }
            r.written += changes.size();
        }
        position += rows;
        if (progress)
            progress(position, r.total);
    }
    r.ok = true;
    return r;
}

} // namespace torvane
