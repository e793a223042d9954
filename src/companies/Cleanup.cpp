#include "companies/Cleanup.h"

#include "engines/Categories.h"
#include "store/CompanyRecord.h"
#include "store/Trash.h"

#include <QRegularExpression>

#include <memory>
#include <unordered_map>

namespace torvane {

QList<int> CleanupEngines(Database& main, const CleanupScope& scope, bool* all)
{
    *all = false;
    switch (scope.range) {
    case CleanupScope::AllData:
        *all = true;
        return {};
    case CleanupScope::CurrentEngine:
        return {scope.engineId};
    case CleanupScope::CurrentCategory:
        break;
    }
    int kind = 0;
    int id = 0;
    if (!SelectedCategory(scope.tradeId, scope.regionId, &kind, &id)) {
        *all = true;
        return {};
    }
    const QList<int> ids = CategoryEngines(main, kind, id);
    return ids;
}

QString CleanupCondition(Database& main, const CleanupScope& scope)
{
    bool all = false;
    const QList<int> ids = CleanupEngines(main, scope, &all);
    if (all)
        return QString();
    if (scope.range == CleanupScope::CurrentEngine)
        return QStringLiteral(" and engineid=") + QString::number(scope.engineId);
    QString c = QStringLiteral(" and engineid in (0");
    for (int id : ids)
        c += QLatin1Char(',') + QString::number(id);
    return c + QLatin1Char(')');
}

QList<EngineHold> HeldEnginesInCleanup(Database& main, const CleanupScope& scope, bool* ok)
{
    bool all = false;
    QList<int> ids = CleanupEngines(main, scope, &all);
    ids.removeAll(0); // records under engine id 0 belong to no engine a harvest could claim
    if (!all && ids.isEmpty()) {
        *ok = true;
        return {};
    }
    return HeldEngines(main, ids, ok);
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

namespace {

const QString kGroups = QStringLiteral("torvane_dupgroups");

// Fills the temporary table of the groups of a column's repeated values in a scope: the value,
// the group's lowest id, and whether a record of the group is filed in a favourites category. A
// value of blanks only (spaces, full-width spaces, tabs, line breaks) is no value, like an empty
// one. False on a database error.
bool makeGroups(Database& company, const QString& column, const QString& condition)
{
    const QString blanks = QStringLiteral(" \t\n\r") + QChar(0x3000);
    company.exec(QStringLiteral("drop table if exists ") + kGroups);
    return company.exec(QStringLiteral("create temp table %1(v text, minid bigint, filed integer)").arg(kGroups))
        && company.exec(QStringLiteral("insert into %1(v, minid, filed) select %2, min(id), "
                                       "max(case when coalesce(favid,0) in (select id from fav) then 1 else 0 end) "
                                       "from cominfo where 1=1 %3 and %2 is not null and %4(%2, ?)<>'' "
                                       "group by %2 having count(id)>1")
                            .arg(kGroups, column, condition, company.trimFunction()),
                        {blanks})
        && company.exec(QStringLiteral("create index torvane_dupgroups_v on torvane_dupgroups(v)"));
}

// The records a removal takes (a condition on cominfo): the records of the scope in a group that
// are not filed in favourites, except the group's lowest id when no record of it is filed.
QString duplicateCondition(const QString& column, const QString& condition)
{
    return QStringLiteral("1=1 %1 and coalesce(favid,0) not in (select id from fav) and exists (select 1 from %2 g "
                          "where g.v=cominfo.%3 and (g.filed=1 or cominfo.id>g.minid))")
        .arg(condition, kGroups, column);
}

} // namespace

DedupResult CountDuplicates(Database& company, const QString& column, const QString& condition)
{
    DedupResult r;
    if (!IsDedupColumn(column)) {
        r.error = QStringLiteral("'%1' is not a record column").arg(column);
        return r;
    }
    if (makeGroups(company, column, condition)) {
        const QVariant groups = company.scalar(QStringLiteral("select count(*) from ") + kGroups);
        const QVariant removed =
            company.scalar(QStringLiteral("select count(*) from cominfo where ") + duplicateCondition(column, condition));
        r.ok = groups.isValid() && removed.isValid();
        r.groups = groups.toLongLong();
        r.removed = removed.toLongLong();
    }
    if (!r.ok)
        r.error = company.lastError();
    company.exec(QStringLiteral("drop table if exists ") + kGroups);
    return r;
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

    // The deletion and the engines' new counts are one piece. The engine table's write lock is
    // taken first, so nothing is deleted when the counts cannot be stored. On a team store both
    // tables share one connection and this is one transaction. The files are two databases: the
    // counts commit first and the records right after; should the records' commit fail, the
    // counts are put back. (Ended between the two commits, the counts are below the records left;
    // the same removal run again deletes the same records and stores the counts.)
    const QString& groups = kGroups;
    const bool oneTransaction = main.sharesConnectionWith(company);
    auto failed = [&](const QString& error) {
        r.ok = false;
        r.removed = 0;
        r.error = error;
        company.rollback();
        main.rollback();
        company.exec(QStringLiteral("drop table if exists ") + groups);
        return r;
    };
    company.exec(QStringLiteral("drop table if exists ") + groups);
    if (!main.beginWrite()) {
        r.error = main.lastError();
        return r;
    }
    if (!company.beginWrite())
        return failed(company.lastError());
    // One group per repeated value; then the records the removal takes move to the recycle bin.
    if (!makeGroups(company, column, condition))
        return failed(company.lastError());
    r.groups = company.scalar(QStringLiteral("select count(*) from ") + groups).toLongLong();
    step(QStringLiteral("正在查询：%1/%1").arg(r.groups), r.groups, r.groups);
    // Every engine that has records in the scope gets its count again afterwards, also one whose
    // records all go.
    bool ok = false;
    const QList<QVariantList> engines = company.select(
        QStringLiteral("select distinct engineid from cominfo where 1=1 %1 order by engineid").arg(condition), {}, &ok);
    if (!ok)
        return failed(company.lastError());
    if (!MoveToTrash(company, duplicateCondition(column, condition), {}, TrashCause::Dedup, &r.removed))
        return failed(company.lastError());

    // The counts as they were, to put back should the records' commit fail after theirs.
    QList<QVariantList> before;
    if (r.removed > 0) {
        for (const QVariantList& row : engines) {
            ++r.enginesCounted;
            step(QStringLiteral("正在统计名录数量：%1/%2").arg(r.enginesCounted).arg(engines.size()), r.enginesCounted,
                 engines.size());
            const QList<QVariantList> count = company.select(
                QStringLiteral("select count(id) from cominfo where engineid=?"), {row.value(0)}, &ok);
            if (!ok)
                return failed(company.lastError());
            const QList<QVariantList> old =
                main.select(QStringLiteral("select resultcount, id from engine where id=?"), {row.value(0)}, &ok);
            if (!ok)
                return failed(main.lastError());
            before << old;
            if (!main.exec(QStringLiteral("update engine set resultcount=? where id=?"),
                           {count.value(0).value(0), row.value(0)}))
                return failed(main.lastError());
        }
    }
    if (oneTransaction) {
        if (!company.commit() || !main.commit())
            return failed(main.lastError().isEmpty() ? company.lastError() : main.lastError());
    } else {
        if (!main.commit())
            return failed(main.lastError());
        if (!company.commit()) {
            const QString error = company.lastError();
            company.rollback();
            company.exec(QStringLiteral("drop table if exists ") + groups);
            bool putBack = main.beginWrite();
            for (const QVariantList& row : before)
                putBack = putBack && main.exec(QStringLiteral("update engine set resultcount=? where id=?"), row);
            putBack = putBack && main.commit();
            if (!putBack)
                main.rollback();
            r.countsStored = putBack;
            r.removed = 0;
            r.error = putBack ? error
                              : error + QStringLiteral("; the engines' record counts could not be put back: ")
                                    + main.lastError();
            return r;
        }
    }
    company.exec(QStringLiteral("drop table if exists ") + groups);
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

namespace {

// The text with full-width forms (digits, brackets, plus, hash, letters), the other dashes and the
// other blanks replaced by their plain ASCII forms, one character for one, so positions in it are
// positions in the text as written.
QString plainForms(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFF01 + 0x21));
        else if (u == 0x3000 || u == 0x00A0 || u == u'\t')
            c = QLatin1Char(' ');
        else if ((u >= 0x2010 && u <= 0x2015) || u == 0x2212 || u == 0xFE63)
            c = QLatin1Char('-');
    }
    return out;
}

bool hasDigit(QStringView text)
{
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

} // namespace

QString ReformatNumber(const QString& input, const QString& layout)
{
    if (input.isEmpty() || layout.isEmpty())
        return input;
    // One number of a value, read on the plain forms:
    //  - a mobile number or a 400/800 service number: kept as written, the layout has no place
    //    for them;
    //  - a fixed-line number: an optional country code 86, the area code with its trunk 0 (in
    //    brackets, before a separator, or run together with the number, then two digits after
    //    1 and 2 and three after 3 to 9), then the 7- or 8-digit subscriber number. After a
    //    country code, or before a written separator, the area code may lack its trunk 0;
    //  - either may be followed by an extension (转, 分机, ext, x, #, or "-" after a full number).
    static const QRegularExpression number(QStringLiteral(
        "(?<![0-9])(?:"
        "(?<keep>(?:(?:\\+|00)?86[ -]*)?1[3-9][0-9](?:[ -]?[0-9]{4}){2}|[48]00[ -]?[0-9]{3}[ -]?[0-9]{4})"
        "|(?:(?:\\+|00|0)?86[ -]*)?(?:\\( *0?(?<a1>[0-9]{2,3}) *\\) *-?|0(?<a2>[0-9]{2,3})[ -]+"
        "|0(?<a3>[12][0-9]|[3-9][0-9]{2}))(?<n1>[0-9]{7,8})"
        "|(?:\\+|00|0)?86[ -]*(?:(?<a4>[0-9]{2,3})[ -]+|(?<a5>[12][0-9]|[3-9][0-9]{2}))(?<n2>[0-9]{7,8})"
        "|(?<a6>[12][0-9]|[3-9][0-9]{2})[ -]+(?<n3>[0-9]{7,8})"
        ")(?![0-9])"
        "(?<ext> *(?:转|分机|[Ee][Xx][Tt][.:]?|[xX#]|-) *[0-9]{1,6}(?![0-9]))?"));
    const QString plain = plainForms(input);
    QString out;
    qsizetype end = 0;      // end of the last number read
    bool formatted = false; // a number was rewritten into the layout
    QRegularExpressionMatchIterator it = number.globalMatch(plain);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringView gap = QStringView(plain).mid(end, m.capturedStart() - end);
        // Digits outside every number: the value is not one the layout can read.
        if (hasDigit(gap))
            return input;
        // Text before the first number (a "Tel:" label) is not kept; between numbers it is the
        // separator the value had.
        if (end > 0)
            out += input.mid(end, m.capturedStart() - end);
        const qsizetype numberEnd = m.capturedStart(QStringLiteral("ext")) >= 0 ? m.capturedStart(QStringLiteral("ext"))
                                                                               : m.capturedEnd();
        if (m.capturedLength(QStringLiteral("keep")) > 0) {
            out += input.mid(m.capturedStart(), numberEnd - m.capturedStart());
        } else {
            QString area, subscriber;
            for (const char* a : {"a1", "a2", "a3", "a4", "a5", "a6"})
                if (m.capturedLength(QString::fromLatin1(a)) > 0)
                    area = m.captured(QString::fromLatin1(a));
            for (const char* n : {"n1", "n2", "n3"})
                if (m.capturedLength(QString::fromLatin1(n)) > 0)
                    subscriber = m.captured(QString::fromLatin1(n));
            QString f = layout;
            const qsizetype a = f.indexOf(QLatin1String("10"));
            if (a >= 0)
                f.replace(a, 2, area);
            const qsizetype n = f.indexOf(QLatin1String("99996666"));
            if (n >= 0)
                f.replace(n, 8, subscriber);
            out += f;
            formatted = true;
        }
        // The extension as it was written.
        out += input.mid(numberEnd, m.capturedEnd() - numberEnd);
        end = m.capturedEnd();
    }
    // Text after the last number is not kept, unless it holds digits the layout cannot place.
    if (!formatted || hasDigit(QStringView(plain).mid(end)))
        return input;
    return out;
}

FormatResult FormatRecords(Database& company, const FormatOptions& options, const QString& condition,
                           const std::function<void(qint64, qint64)>& progress)
{
    FormatResult r;
    // One transaction for the whole run, the count included, so a failure (or a process ended
    // on the way) leaves every record as it was.
    std::unordered_map<QString, std::unique_ptr<Query>> updates;
    const auto failed = [&](const QString& error) {
        updates.clear();
        company.rollback();
        r.error = error;
        r.written = r.changedValues = r.keptValues = 0;
        return r;
    };
    if (!company.beginWrite()) {
        r.error = company.lastError();
        return r;
    }
    bool ok = false;
    const QList<QVariantList> count =
        company.select(QStringLiteral("select count(*) from cominfo where 1=1 ") + condition, {}, &ok);
    if (!ok)
        return failed(company.lastError());
    r.total = count.value(0).value(0).toLongLong();
    if (progress)
        progress(0, r.total);

    // The records are read in batches in id order.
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
    for (;;) {
        QList<Change> changes;
        int rows = 0;
        qint64 changedValues = 0, keptValues = 0;
        QString readError;
        {
            Query q(company, read, {lastId});
            while (q.next()) {
                ++rows;
                lastId = q.integer(0);
                Change c{lastId, QString(), {}};
                auto check = [&c, &changedValues, &keptValues](const char* name, const QString& before,
                                                               const QString& after) {
                    if (after != before) {
                        c.columns += QStringLiteral(",%1=?").arg(QLatin1String(name));
                        c.values << after;
                        ++changedValues;
                    } else if (!before.trimmed().isEmpty()) {
                        ++keptValues;
                    }
                };
                const QString tel = q.text(1), fax = q.text(2), email = q.text(3), url = q.text(4);
                if (!options.telLayout.isEmpty())
                    check("tel", tel, ReformatNumber(tel, options.telLayout));
                if (!options.faxLayout.isEmpty())
                    check("fax", fax, ReformatNumber(fax, options.faxLayout));
                if (options.lowerEmail)
                    check("email", email, email.toLower());
                if (options.lowerUrl)
                    check("url", url, url.toLower());
                if (!c.columns.isEmpty())
                    changes.append(c);
            }
            if (q.failed())
                readError = company.lastError().isEmpty() ? QStringLiteral("the records cannot be read") : company.lastError();
        }
        if (!readError.isEmpty())
            return failed(readError);
        if (rows == 0)
            break;
        if (!changes.isEmpty()) {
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
                if (!update->exec())
                    return failed(company.lastError());
            }
            r.written += changes.size();
        }
        r.changedValues += changedValues;
        r.keptValues += keptValues;
        position += rows;
        if (progress)
            progress(position, r.total);
    }
    updates.clear();
    if (!company.commit())
        return failed(company.lastError());
    r.ok = true;
    return r;
}

} // namespace torvane
