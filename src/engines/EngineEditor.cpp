/*
 * Moves one engine between its table row and the editor's form, and checks the form before it is
 * stored. LoadTemplateFields supplies the template rows, and LoadEngineForm uses their field names
 * as keys of the form's template map. SaveEngineForm goes through the same map to write the
 * templates back, enciphering the company-name template that loading deciphered. It does not run
 * CheckEngineForm itself, so a caller has to do that first.
 */
#include "engines/EngineEditor.h"

#include "base/DES.h"
#include "base/Database.h"
#include "base/PublicSys.h"
#include "engines/Engine.h"

#include <QDateTime>
#include <QPair>
#include <QRegularExpression>

namespace torvane {

namespace {

// Loading, saving and checking all pick out the enciphered column through this test, so they agree
// on it however the field name is capitalised.
bool isCompanyNameColumn(const QString& column)
{
    return column.toUpper() == QLatin1String("COMNAME");
}

// Columns and values of one stored row, in writing order; a column written again replaces the
// earlier value, as a later assignment would.
class ColumnValues {
public:
    // The replaced entry is removed and the new one appended, so the column moves to the end:
    // "name" followed by "NAME" leaves one item, spelled "NAME". Without this the SQL statement
    // would list a column twice. As a column is held at most once, the search can stop at the
    // first match.
    void set(const QString& column, const QVariant& value)
    {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_items[i].first.compare(column, Qt::CaseInsensitive) == 0) {
                m_items.removeAt(i);
                break;
            }
        }
        m_items.append({column, value});
    }
    const QList<QPair<QString, QVariant>>& items() const { return m_items; }

private:
    QList<QPair<QString, QVariant>> m_items;
};


} // namespace

QList<TCom> LoadTemplateFields(Database& main)
{
    QList<TCom> out;
    Query q(main, QStringLiteral("select * from fieldcaption where tablename='cominfo' order by id"));
    while (q.next()) {
        TCom c;
        c.id = int(q.integer(QStringLiteral("id")));
        c.fieldname = q.text(QStringLiteral("fieldname"));
        c.caption = q.text(QStringLiteral("fieldcaption"));
        c.keyword = q.text(QStringLiteral("keyword"));
        out << c;
    }
    return out;
}

// Column names are pasted into the SQL text, where a bound parameter cannot stand, so a name must
// look like an identifier and exist in the table. "id" is refused because a template written there
// would replace the row's key.
bool IsEngineTemplateColumn(Database& main, const QString& column)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(column).hasMatch() || column.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
        return false;
    return main.columnExists(QStringLiteral("engine"), column);
}

std::optional<EngineForm> LoadEngineForm(Database& main, int engineId, const QList<TCom>& fields,
                                         const QString& templateKey)
{
    Query q(main, QStringLiteral("select * from engine where id=?"), {engineId});
    if (!q.isValid() || !q.next())
        return std::nullopt;
    EngineForm f;
    f.kind = int(q.integer(QStringLiteral("bz")));
    f.name = q.text(QStringLiteral("name"));
    f.note = q.text(QStringLiteral("note"));
    f.indexUrl = q.text(QStringLiteral("indexurl"));
    f.tableTemplate = q.text(QStringLiteral("tabletemplate"));
    f.nextUrl = q.text(QStringLiteral("nexturl"));
    f.cookie = q.text(QStringLiteral("cookie"));
    f.startPage = int(q.integer(QStringLiteral("wcpage")));
    f.referer = q.integer(QStringLiteral("refererbz")) != 0;
    f.pageNoReferer = q.integer(QStringLiteral("PageNorefererbz")) != 0;
    f.pageCount = int(q.integer(QStringLiteral("pagecount")));
    f.pageParams = q.text(QStringLiteral("pagecs"));
    const int bm = int(q.integer(QStringLiteral("bm")));
    // A stored number outside 0 to 3 has no entry in the drop-down, so 4, for example, is shown as
    // none chosen; saving the form then writes -1.
    f.encoding = bm >= 0 && bm <= 3 ? bm : -1;
    f.listUrl = q.text(QStringLiteral("tableurl"));
    // A field without a column in the table gets no map entry, so there is no template text for it
    // to show or to save.
    for (const TCom& c : fields) {
        if (q.columnIndex(c.fieldname) < 0)
            continue;
        const QString stored = q.text(c.fieldname);
        // The line-break tokens stay as stored here, unlike in EngineFromRow, so that saving
        // writes back the same text.
        f.templates.insert(c.fieldname, isCompanyNameColumn(c.fieldname) ? DesDecryptOrKeep(stored, templateKey) : stored);
    }
    return f;
}

// Collects every column value first, then builds one insert or update from the collection, so both
// cases share the same rules.
int SaveEngineForm(Database& main, const EngineForm& form, int engineId, const NewEngineTarget& target,
                   const QString& templateKey)
{
    const bool isNew = engineId <= 0;
    ColumnValues v;
    if (isNew) {
        // Every new engine is a group of its own.
        v.set(QStringLiteral("plid"), main.newId(QStringLiteral("engine"), QStringLiteral("plid")).toInt());
        // A negative target leaves the column out of the insert, so the database's own default
        // applies; 0 is a real value and is written.
        if (target.dq >= 0)
            v.set(QStringLiteral("dq"), target.dq);
        if (target.hy >= 0)
            v.set(QStringLiteral("hy"), target.hy);
    }
    // The trimmed address goes into both plurl and tableurl, which keeps the two columns equal
    // after each save.
    const QString listUrl = TrimControls(form.listUrl);
    v.set(QStringLiteral("plurl"), listUrl);
    v.set(QStringLiteral("indexurl"), TrimControls(form.indexUrl));
    v.set(QStringLiteral("name"), TrimControls(form.name));
    v.set(QStringLiteral("note"), form.note);
    v.set(QStringLiteral("tableurl"), listUrl);
    v.set(QStringLiteral("tabletemplate"), form.tableTemplate);
    v.set(QStringLiteral("nexturl"), form.nextUrl);
    // A walk by next-page links that starts over has no address to go on from.
    if (form.startPage == 0)
        v.set(QStringLiteral("lasturl"), QString());
    v.set(QStringLiteral("cookie"), form.cookie);
    v.set(QStringLiteral("wcpage"), form.startPage);
    v.set(QStringLiteral("bm"), form.encoding);
    v.set(QStringLiteral("refererbz"), form.referer ? 1 : 0);
    v.set(QStringLiteral("PageNorefererbz"), form.pageNoReferer ? 1 : 0);
    v.set(QStringLiteral("zt"), 0);
    // Position matters, because a later set() replaces an earlier one: a template row naming a
    // column set above overrides it, while pagecount, pagecs, bz and the other columns set below
    // win over a template.
    for (auto it = form.templates.cbegin(); it != form.templates.cend(); ++it) {
        if (!IsEngineTemplateColumn(main, it.key()))
            continue;
        QString text = it.value();
        if (isCompanyNameColumn(it.key())) {
            // Zero characters at the end would read as padding in the cipher, so they are dropped
            // before enciphering.
            while (text.endsWith(QChar(0)))
                text.chop(1);
            text = DesEncryptText(text, templateKey);
        }
        v.set(it.key(), text);
    }
    // Kind 0 stores the page count and clears the page parameters. Any other kind stores the
    // parameters; its page count is 1 on a new engine and is left untouched on an existing one, so
    // form.pageCount is ignored there.
    if (form.kind == 0) {
        v.set(QStringLiteral("pagecount"), form.pageCount);
        v.set(QStringLiteral("pagecs"), QString());
    } else {
        if (isNew)
            v.set(QStringLiteral("pagecount"), 1);
        v.set(QStringLiteral("pagecs"), form.pageParams);
    }
    v.set(QStringLiteral("bz"), form.kind);
    v.set(QStringLiteral("updateDate"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (isNew)
        v.set(QStringLiteral("zdy"), 1);

    QStringList columns;
    QVariantList values;
    // The two lists run in parallel: the value at a position belongs to the column at that
    // position, and the placeholders below rely on it.
    for (const auto& item : v.items()) {
        columns << item.first;
        values << item.second;
    }
    if (isNew) {
        const int id = main.newId(QStringLiteral("engine"), QStringLiteral("id")).toInt();
        if (id <= 0)
            return 0;
        // The id is named first in the insert, so its value goes to the front and one more mark is
        // needed: three columns give "?,?,?,?".
        values.prepend(id);
        const QString marks = QStringList(columns.size() + 1, QStringLiteral("?")).join(QLatin1Char(','));
        const bool ok = main.exec(QStringLiteral("insert into engine(id,%1) values(%2)")
                                      .arg(columns.join(QLatin1Char(',')), marks),
                                  values);
        return ok ? id : 0;
    }
    QStringList sets;
    for (const QString& c : columns)
        sets << c + QStringLiteral("=?");
    // The where clause holds the last placeholder, so the id has to follow all the column values.
    values << engineId;
    const bool ok = main.exec(QStringLiteral("update engine set %1 where id=?").arg(sets.join(QLatin1Char(','))), values);
    // An update that matches no row still succeeds as a statement; the count of changed rows is
    // what turns a vanished engine into 0.
    return ok && main.changes() == 1 ? engineId : 0;
}

EngineFormCheck CheckEngineForm(const EngineForm& form, bool openedAsCategory, const QString& pageCountText)
{
    if (TrimControls(form.name).isEmpty())
        return EngineFormCheck::NameEmpty;
    if (TrimControls(form.listUrl).isEmpty())
        return EngineFormCheck::ListUrlEmpty;
    QString comName;
    // The map's keys are case-sensitive, so a direct lookup could miss a differently capitalised
    // name. If no key matches, comName stays empty.
    for (auto it = form.templates.cbegin(); it != form.templates.cend(); ++it)
        if (isCompanyNameColumn(it.key()))
            comName = it.value();
    // The form already holds the company-name template in plain text, as the address check
    // requires.
    switch (CheckEngineAddresses(form.listUrl, form.tableTemplate, comName)) {
    case EngineAddressFault::ListAddress: return EngineFormCheck::ListUrlNotWeb;
    case EngineAddressFault::CompanyAddress: return EngineFormCheck::CompanyUrlNotWeb;
    case EngineAddressFault::None: break;
    }
    // With 5 pages, a start page of 4 passes and 5 is refused.
    if (openedAsCategory && form.startPage >= form.pageCount)
        return EngineFormCheck::StartPageTooLarge;
    // The text of the box is tested because the number in the form cannot show that nothing was
    // typed.
    if (form.kind == 0 && pageCountText.trimmed().isEmpty())
        return EngineFormCheck::PageCountEmpty;
    return EngineFormCheck::Ok;
}

QString EngineFormCheckMessage(EngineFormCheck check)
{
    // The two address faults borrow their wording from EngineAddressFaultText, so the editor and
    // the file import report them alike. Ok gives an empty text.
    switch (check) {
    case EngineFormCheck::NameEmpty: return QStringLiteral("引擎名称不能为空");
    case EngineFormCheck::ListUrlEmpty: return QStringLiteral("企业列表模板不能为空");
    case EngineFormCheck::ListUrlNotWeb: return EngineAddressFaultText(EngineAddressFault::ListAddress);
    case EngineFormCheck::CompanyUrlNotWeb: return EngineAddressFaultText(EngineAddressFault::CompanyAddress);
    case EngineFormCheck::StartPageTooLarge: return QStringLiteral("起始页面必须小于最大页面");
    case EngineFormCheck::PageCountEmpty: return QStringLiteral("页面数量不能为空");
    case EngineFormCheck::Ok: break;
    }
    return {};
}

} // namespace torvane
