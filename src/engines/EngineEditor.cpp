#include "engines/EngineEditor.h"

#include "engines/Engine.h"
#include "harvest/DES.h"
#include "harvest/DownUrl.h"
#include "harvest/Match.h"
#include "harvest/TextUtil.h"
#include "harvest/UrlExpand.h"
#include "store/Database.h"
#include "store/PublicSys.h"

#include <QDateTime>
#include <QPair>
#include <QRegularExpression>

#include <exception>

namespace torvane {

namespace {

const QString kSpMarker = QStringLiteral("(:SP:)");

bool isCompanyNameColumn(const QString& column)
{
    return column.toUpper() == QLatin1String("COMNAME");
}

// Columns and values of one stored row, in writing order; a column written again replaces the
// earlier value, as a later assignment would.
class ColumnValues {
public:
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

// The capture piece that stands for a value in a generated template.
QString capturePiece(const QString& value)
{
    QString piece = QStringLiteral("(\\S+");
    if (value.contains(QChar(u' ')) || value.contains(QStringLiteral("\r\n")))
        piece += QStringLiteral("\\s*\\S*");
    return piece + QChar(u')');
}

// True when the GBK bytes just before `index` (at most `bytes` of them) hold a ">".
bool gtInBytesBefore(const QString& text, qsizetype index, int bytes)
{
    int counted = 0;
    for (qsizetype i = index - 1; i >= 0 && counted < bytes; --i) {
        if (text.at(i) == u'>')
            return true;
        counted += GbkLength(text.mid(i, 1));
    }
    return false;
}

// One pass over the keywords; *restart receives the text to generate from again when the found
// value lies inside a drop-down list.
QString generateOnce(const QString& page, const QStringList& keywords, QString* restart, bool* again)
{
    *again = false;
    for (const QString& keyword : keywords) {
        if (keyword.isEmpty())
            continue;
        const qsizetype idx = page.indexOf(keyword);
        if (idx < 0)
            continue;
        const int p = GbkLength(page.left(idx)) + 1; // byte position counted from 1
        if (p > 10 && !gtInBytesBefore(page, idx, 8))
            continue;
        const QString t = page.mid(idx);
        const qsizetype q = t.indexOf(QChar(u'<'));
        if (q >= keyword.size()) {
            QString inlineValue = t.mid(keyword.size(), q - keyword.size());
            inlineValue.remove(QChar(u':'));
            inlineValue.remove(QStringLiteral("："));
            inlineValue.remove(QChar(u' '));
            inlineValue.remove(QStringLiteral("&nbsp;"));
            if (GbkLength(inlineValue) >= 2) {
                QString candidate = t.left(q + 1);
                candidate.replace(inlineValue, capturePiece(inlineValue));
                if (!candidate.contains(QStringLiteral("</option>")))
                    return candidate;
            }
        }
        // Walk the text nodes after the label to the first one with some content.
        qsizetype gt = t.indexOf(QChar(u'>'));
        int examined = 0;
        while (gt >= 0) {
            const qsizetype lt = t.indexOf(QChar(u'<'), gt + 1);
            if (lt < 0)
                break;
            const QString value = TrimControls(t.mid(gt + 1, lt - gt - 1));
            ++examined;
            if (GbkLength(value) >= 3) {
                QString candidate = t.left(lt + 1) + GbkLeft(t.mid(lt + 1), 3 * examined);
                candidate.replace(value, capturePiece(value));
                candidate.replace(QChar(u'?'), QStringLiteral("\\?"));
                if (candidate.contains(QStringLiteral("</option>"))) {
                    *restart = t.mid(gt + 1);
                    *again = true;
                    return {};
                }
                return GbkLeft(candidate, 500);
            }
            gt = t.indexOf(QChar(u'>'), lt);
        }
    }
    return {};
}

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
    f.cookie = q.text(QStringLiteral("cookie"));
    f.startPage = int(q.integer(QStringLiteral("wcpage")));
    f.referer = q.integer(QStringLiteral("refererbz")) != 0;
    f.pageNoReferer = q.integer(QStringLiteral("PageNorefererbz")) != 0;
    f.pageCount = int(q.integer(QStringLiteral("pagecount")));
    f.pageParams = q.text(QStringLiteral("pagecs"));
    const int bm = int(q.integer(QStringLiteral("bm")));
    f.encoding = bm >= 0 && bm <= 3 ? bm : -1;
    f.listUrl = q.text(QStringLiteral("tableurl"));
    for (const TCom& c : fields) {
        if (q.columnIndex(c.fieldname) < 0)
            continue;
        const QString stored = q.text(c.fieldname);
        f.templates.insert(c.fieldname, isCompanyNameColumn(c.fieldname) ? DesDecryptOrKeep(stored, templateKey) : stored);
    }
    return f;
}

int SaveEngineForm(Database& main, const EngineForm& form, int engineId, const NewEngineTarget& target,
                   const QString& templateKey)
{
    const bool isNew = engineId <= 0;
    ColumnValues v;
    if (isNew) {
        // Every new engine is a group of its own.
        v.set(QStringLiteral("plid"), main.newId(QStringLiteral("engine"), QStringLiteral("plid")).toInt());
        if (target.dq >= 0)
            v.set(QStringLiteral("dq"), target.dq);
        if (target.hy >= 0)
            v.set(QStringLiteral("hy"), target.hy);
    }
    const QString listUrl = TrimControls(form.listUrl);
    v.set(QStringLiteral("plurl"), listUrl);
    v.set(QStringLiteral("indexurl"), TrimControls(form.indexUrl));
    v.set(QStringLiteral("name"), TrimControls(form.name));
    v.set(QStringLiteral("note"), form.note);
    v.set(QStringLiteral("tableurl"), listUrl);
    v.set(QStringLiteral("tabletemplate"), form.tableTemplate);
    v.set(QStringLiteral("cookie"), form.cookie);
    v.set(QStringLiteral("wcpage"), form.startPage);
    v.set(QStringLiteral("bm"), form.encoding);
    v.set(QStringLiteral("refererbz"), form.referer ? 1 : 0);
    v.set(QStringLiteral("PageNorefererbz"), form.pageNoReferer ? 1 : 0);
    v.set(QStringLiteral("zt"), 0);
    for (auto it = form.templates.cbegin(); it != form.templates.cend(); ++it) {
        if (!IsEngineTemplateColumn(main, it.key()))
            continue;
        QString text = it.value();
        if (isCompanyNameColumn(it.key())) {
            while (text.endsWith(QChar(0)))
                text.chop(1);
            text = DesEncryptText(text, templateKey);
        }
        v.set(it.key(), text);
    }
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
    for (const auto& item : v.items()) {
        columns << item.first;
        values << item.second;
    }
    if (isNew) {
        const int id = main.newId(QStringLiteral("engine"), QStringLiteral("id")).toInt();
        if (id <= 0)
            return 0;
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
    values << engineId;
    const bool ok = main.exec(QStringLiteral("update engine set %1 where id=?").arg(sets.join(QLatin1Char(','))), values);
    return ok && main.changes() == 1 ? engineId : 0;
}

EngineFormCheck CheckEngineForm(const EngineForm& form, bool openedAsCategory, const QString& pageCountText)
{
    if (TrimControls(form.name).isEmpty())
        return EngineFormCheck::NameEmpty;
    if (TrimControls(form.listUrl).isEmpty())
        return EngineFormCheck::ListUrlEmpty;
    if (openedAsCategory && form.startPage >= form.pageCount)
        return EngineFormCheck::StartPageTooLarge;
    if (form.kind == 0 && pageCountText.trimmed().isEmpty())
        return EngineFormCheck::PageCountEmpty;
    return EngineFormCheck::Ok;
}

QString EngineFormCheckMessage(EngineFormCheck check)
{
    switch (check) {
    case EngineFormCheck::NameEmpty: return QStringLiteral("引擎名称不能为空");
    case EngineFormCheck::ListUrlEmpty: return QStringLiteral("企业列表模板不能为空");
    case EngineFormCheck::StartPageTooLarge: return QStringLiteral("起始页面必须小于最大页面");
    case EngineFormCheck::PageCountEmpty: return QStringLiteral("页面数量不能为空");
    case EngineFormCheck::Ok: break;
    }
    return {};
}

QString TestMatch(const QString& page, const QString& templ)
{
    if (page.isEmpty() || templ.isEmpty())
        return {};
    for (const QString& alternative : SplitStr(templ, QStringLiteral("||"))) {
        QString result;
        const qsizetype sp = alternative.indexOf(kSpMarker);
        if (sp >= 0) {
            const QString start = alternative.left(sp);
            const QString end = alternative.mid(sp + kSpMarker.size());
            if (!start.isEmpty() && !end.isEmpty()) {
                const qsizetype a = page.indexOf(start);
                if (a >= 0) {
                    const qsizetype from = a + start.size();
                    const qsizetype b = page.indexOf(end, from);
                    if (b >= 0)
                        result = page.mid(from, b - from);
                }
            }
        } else {
            const QRegularExpression re = RegexCache::get(alternative);
            if (re.isValid()) {
                auto it = re.globalMatch(page);
                while (it.hasNext())
                    result += QChar(u'^') + it.next().captured(1);
                if (result.startsWith(QChar(u'^')))
                    result.remove(0, 1);
            }
        }
        if (!result.isEmpty())
            return result;
    }
    return {};
}

QString TestMatchResult(const QString& page, const QString& storedTemplate)
{
    return CleanValue(TestMatch(page, UnescapeTemplate(storedTemplate)), 8000);
}

std::optional<int> DetectMaxPage(const QString& page, const QString& maxpagecs)
{
    for (const QString& pattern : SplitStr(maxpagecs, QStringLiteral(","))) {
        const QRegularExpression re = RegexCache::get(pattern);
        if (!re.isValid())
            continue;
        const QRegularExpressionMatch m = re.match(page);
        if (m.hasMatch())
            return DigitsToInt(m.captured(1));
    }
    return std::nullopt;
}

QString GenerateTemplate(const QString& page, const QString& keywords)
{
    const QStringList words = SplitStr(keywords, QStringLiteral(","));
    QString text = page;
    // A value inside a drop-down list starts the search again after it; the text shrinks each
    // time, so this ends.
    for (;;) {
        QString restart;
        bool again = false;
        const QString result = generateOnce(text, words, &restart, &again);
        if (!again || restart.size() >= text.size())
            return result;
        text = restart;
    }
}

AutoSetupResult RunAutoSetup(const AutoSetupInput& input, const PageFetch& fetch)
{
    AutoSetupResult r;
    r.templates = input.templates;
    if (!input.indexUrl.isEmpty() && fetch(input.indexUrl, false).isEmpty()) {
        r.stopped = true;
        return r;
    }
    // The first list page of the first address.
    QString listAddress;
    try {
        listAddress = ExpandPageNumber(SplitStrPart(input.listUrl, QStringLiteral("^"), 0), 1);
    } catch (const std::exception&) {
        listAddress.clear();
    }
    const QString listPage = listAddress.isEmpty() ? QString() : fetch(listAddress, false);
    if (input.pageCountEmpty)
        r.pageCount = DetectMaxPage(listPage, input.maxpagecs);

    QString sample = listPage;
    r.sampleUrl = listAddress;
    const qsizetype bar = input.tableTemplate.indexOf(QStringLiteral("||"));
    const QString pattern = bar >= 0 ? input.tableTemplate.left(bar) : input.tableTemplate;
    const QString format = bar >= 0 ? input.tableTemplate.mid(bar + 2) : QString();
    if (!listPage.isEmpty()) {
        const QRegularExpression re = RegexCache::get(pattern);
        const QRegularExpressionMatch m = re.isValid() ? re.match(listPage) : QRegularExpressionMatch();
        if (m.hasMatch()) {
            QString link;
            if (bar >= 0) {
                link = format;
                link.replace(QStringLiteral("(ID)"), CleanMatch(m.captured(1)));
            } else {
                link = CleanMatch(m.captured(0));
            }
            r.sampleUrl = JoinUrl(listAddress, link);
            sample = fetch(r.sampleUrl, true);
        }
    }
    if (sample.isEmpty())
        return r;
    for (qsizetype i = 0; i < input.fields.size() && i < r.templates.size(); ++i) {
        if (TrimControls(r.templates.at(i)).isEmpty())
            r.templates[i] = GenerateTemplate(sample, input.fields.at(i).keyword);
    }
    r.generated = true;
    return r;
}

} // namespace torvane
