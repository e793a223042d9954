#include "harvest/EngineWizard.h"

#include "base/Database.h"
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "engines/HTMLPars.h"
#include "harvest/ExprValue.h"
#include "harvest/Match.h"
#include "harvest/UrlExpand.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace torvane {

namespace {

const QString kDigitsGroup = QStringLiteral("(\\d+)");
// Bounds on the work of the field templates over a page: value searches that fail for one field,
// and company-name candidates tried for one field in the repair.
constexpr int kMaxValueTries = 64;
constexpr int kMaxRepairCandidates = 100;
const QString kAnyGroup = QStringLiteral("(\\S+)");

QStringList splitKeywords(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool containsAny(const QString& text, const QStringList& words)
{
    for (const QString& w : words)
        if (!w.isEmpty() && text.contains(w))
            return true;
    return false;
}

void replaceFirst(QString& text, const QString& what, const QString& with)
{
    const qsizetype i = text.indexOf(what);
    if (i >= 0)
        text.replace(i, what.size(), with);
}

bool isDigits(const QString& s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool isLineBreakOnly(const QString& s)
{
    return s == QLatin1String("\r\n") || s == QLatin1String("\n") || s == QLatin1String("\r");
}

// The last characters of a text that hold at most maxBytes GBK bytes.
QString gbkRight(QStringView text, int maxBytes)
{
    qsizetype i = text.size();
    int bytes = 0;
    while (i > 0) {
        const int b = GbkLength(text.mid(i - 1, 1).toString());
        if (bytes + b > maxBytes)
            break;
        bytes += b;
        --i;
    }
    return text.mid(i).toString();
}

// A text with every character folded the way a comparison without case folds it, one character
// for one: two texts compare equal without case when their folded forms are equal.
QString foldCase(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text.at(i + 1)));
            for (QChar part : QChar::fromUcs4(folded))
                out += part;
            ++i;
        } else {
            out += c.toCaseFolded();
        }
    }
    return out;
}

// The first characters of text after offset at that hold at most maxBytes GBK bytes, without
// copying the rest of the text (a character is at least one byte).
QString gbkLeftAt(const QString& text, qsizetype at, int maxBytes)
{
    return GbkLeft(text.mid(at, maxBytes + 1), maxBytes);
}

// Page text put into a template as plain text: every character that means something in an
// expression is escaped, so a "?", "+", "|" or "." of the page matches only itself.
QString escapeText(const QString& text)
{
    static const QString special = QStringLiteral("\\.^$|?*+()[]{}");
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Group 1 of every match of an expression; nothing when it has no group.
QStringList groupOneAll(const QString& pattern, const QString& text)
{
    const QRegularExpression re = RegexCache::compile(pattern);
    QStringList parts;
    if (!re.isValid() || re.captureCount() < 1)
        return parts;
    ForEachMatch(text, re, QRegularExpression::NoMatchOption, [&](const QRegularExpressionMatch& m) {
        parts << m.captured(1);
        return true;
    });
    return parts;
}

// Group 1 of every match of an expression, joined with "^".
QString groupOneJoined(const QString& pattern, const QString& text)
{
    return groupOneAll(pattern, text).join(QLatin1Char('^'));
}

// The text after the last "/" of an address, cut before any "?".
QString lastSegment(const QString& s)
{
    QString seg = s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype q = seg.indexOf(QLatin1Char('?'));
    if (q >= 0)
        seg.truncate(q);
    return seg;
}

// The address of a script link: the first single-quoted string holding "." or "?".
QString scriptAddress(const QString& value)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype open = value.indexOf(QLatin1Char('\''), from);
        if (open < 0)
            return QStringLiteral("#");
        const qsizetype close = value.indexOf(QLatin1Char('\''), open + 1);
        if (close < 0)
            return QStringLiteral("#");
        const QString s = value.mid(open + 1, close - open - 1);
        if (s.contains(QLatin1Char('.')) || s.contains(QLatin1Char('?')))
            return s;
        from = close + 1;
    }
}

QString cleanNode(QString x)
{
    x.remove(QLatin1Char(' '));
    x.remove(QLatin1Char('\r'));
    x.remove(QLatin1Char('\n'));
    return x.trimmed();
}

// The label/value split of a node at its first colon: the length of the label (colon included),
// or 0 when the colon is the first byte or less than 3 bytes follow it.
qsizetype colonSplit(const QString& node)
{
    qsizetype idx = node.indexOf(QLatin1Char(':'));
    int bytePos = 0;
    if (idx >= 0) {
        bytePos = GbkLength(node.left(idx)) + 1;
    } else {
        idx = node.indexOf(QChar(0xFF1A));
        if (idx < 0)
            return 0;
        bytePos = GbkLength(node.left(idx)) + 2;
    }
    if (bytePos < 2 || GbkLength(node.mid(idx + 1).trimmed()) < 3)
        return 0;
    return idx + 1;
}

QStringList urlTokens(const QString& s)
{
    static const QString separators = QStringLiteral("&./=?_");
    QStringList tokens;
    QString current;
    for (QChar c : s) {
        if (separators.contains(c)) {
            tokens << current << QString(c);
            current.clear();
        } else {
            current += c;
        }
    }
    tokens << current;
    return tokens;
}

void say(const WizardHooks& hooks, const QString& line)
{
    if (hooks.log)
        hooks.log(line);
}

void progressTo(const WizardHooks& hooks, int percent)
{
    if (hooks.progress)
        hooks.progress(percent);
}

bool stopped(const WizardHooks& hooks)
{
    return hooks.cancelled && hooks.cancelled();
}

} // namespace

// ---------------------------------------------------------------- keywords

QStringList WizardKeywords::forField(const QString& fieldname) const
{
    if (fieldname.compare(QLatin1String("comname"), Qt::CaseInsensitive) == 0)
        return comname;
    if (fieldname.compare(QLatin1String("comlxr"), Qt::CaseInsensitive) == 0)
        return comlxr;
    if (fieldname.compare(QLatin1String("comzw"), Qt::CaseInsensitive) == 0)
        return comzw;
    return {};
}

WizardKeywords LoadWizardKeywords(Database& main)
{
    auto read = [&main](const char* table, const char* field) {
        return splitKeywords(main.scalar(QStringLiteral("select keyword from fieldcaption where tablename=? and fieldname=?"),
                                         {QString::fromLatin1(table), QString::fromLatin1(field)})
                                 .toString());
    };
    WizardKeywords k;
    k.comname = read("comkey", "comname");
    k.comlxr = read("comkey", "comlxr");
    k.comzw = read("comkey", "comzw");
    k.urlkey = read("urlkey", "urlkey");
    return k;
}

QString NextPagePrompt()
{
    return QStringLiteral("请输入网站分类页面\"下一页\"的网址：");
}

QString NextPageEmptyMessage()
{
    return QStringLiteral("网址不能为空，请重新输入");
}

// ---------------------------------------------------------------- links and patterns

WizardLinks ExtractLinks(const QString& page, const QStringList& urlkey, const WizardLog& debugLog)
{
    THTMLParser parser;
    parser.setText(page);
    parser.parse();
    WizardLinks out;
    QString currentTag, previousTag, currentLink;
    for (const THTMLItem& item : parser.items()) {
        if (item.kind == THTMLItem::Tag) {
            const QString name = item.name.toLower();
            if (!urlkey.contains(name, Qt::CaseInsensitive))
                currentTag = name;
            if (currentTag == QLatin1String("a") && !item.params.isEmpty()) {
                for (const THTMLParam& p : item.params) {
                    if (p.name.trimmed().toLower() == QLatin1String("href"))
                        currentLink = IsOtherSchemeLink(p.value) ? QString() : p.value; // no script or mail links
                    else if (p.name == QLatin1String("onClick") && currentLink == QLatin1String("#"))
                        currentLink = scriptAddress(p.value);
                    if (!currentLink.isEmpty())
                        out.all << currentLink;
                }
            }
        } else if (item.kind == THTMLItem::Text) {
            const QString t = item.text.trimmed();
            if (debugLog)
                debugLog(t + QLatin1Char(',') + currentLink + QLatin1Char(',') + currentTag);
            // A short link text continued after an inline tag ("1<b>2</b>") stays one text.
            if (previousTag == QLatin1String("a") && currentTag.contains(QLatin1Char('/')) && !out.texts.isEmpty()
                && GbkLength(out.texts.last()) <= 5)
                out.texts.last() += t;
            previousTag = currentTag;
            if (currentTag == QLatin1String("a") && !currentLink.isEmpty() && !t.isEmpty()) {
                out.texts << t;
                out.addresses << currentLink;
                currentTag.clear();
                currentLink.clear();
            }
        }
    }
    return out;
}

QString UrlPairPattern(const QString& a, const QString& b)
{
    if (a == b)
        return {};
    const QStringList ta = urlTokens(a);
    const QStringList tb = urlTokens(b);
    if (ta.size() != tb.size())
        return {};
    QString out;
    int differing = 0;
    for (qsizetype i = 0; i < ta.size(); ++i) {
        if (ta.at(i) == tb.at(i)) {
            out += ta.at(i);
            continue;
        }
        if (++differing > 2)
            return {};
        out += isDigits(ta.at(i)) && isDigits(tb.at(i)) ? kDigitsGroup : kAnyGroup;
    }
    return out;
}

QString DetailPattern(const WizardLinks& links, const QStringList& companyWords, QString* firstAddress)
{
    QString previous;
    bool havePrevious = false;
    for (qsizetype i = 0; i < links.texts.size() && i < links.addresses.size(); ++i) {
        const QString& text = links.texts.at(i);
        if (!containsAny(text, companyWords) || GbkLength(text) <= 5)
            continue;
        const QString& address = links.addresses.at(i);
        if (!havePrevious) {
            previous = address;
            havePrevious = true;
            continue;
        }
        const QString p = UrlPairPattern(previous, address);
        if (!p.isEmpty()) {
            if (firstAddress)
                *firstAddress = previous;
            return p.trimmed();
        }
        previous = address;
    }
    return {};
}

QString CommonPrefixPiece(const QString& x, const QString& y)
{
    if (x.isEmpty())
        return {};
    for (qsizetype n = 1; n <= x.size(); ++n) {
        if (!y.contains(x.left(n)))
            return x.left(n - 1) + kDigitsGroup;
    }
    return kDigitsGroup;
}

QString PageLinkTemplate(const QString& s, const QString& link)
{
    QString l = link;
    if (l.startsWith(QLatin1Char('?')))
        l = lastSegment(s) + l;
    const QString joined = JoinUrl(s, l);
    QString p = UrlPairPattern(s, joined);
    if (p.isEmpty())
        return {};
    replaceFirst(p, QStringLiteral("?"), QStringLiteral("\\?"));
    if (p.contains(kAnyGroup)) {
        const QRegularExpression re = RegexCache::compile(p);
        if (!re.isValid())
            return {};
        const QString x = CleanMatch(re.match(s).captured(1));
        const QString y = CleanMatch(re.match(joined).captured(1));
        replaceFirst(p, kAnyGroup, CommonPrefixPiece(x, y));
    }
    const QStringList fromS = groupOneAll(p, s);
    const QStringList fromLink = groupOneAll(p, joined);
    if (fromS.size() != fromLink.size())
        return joined;
    QString expression;
    for (qsizetype i = 0; i < fromS.size(); ++i) {
        if (fromS.at(i) == fromLink.at(i))
            continue;
        bool okC = false, okN = false;
        const qint64 c = fromS.at(i).toLongLong(&okC);
        const qint64 n = fromLink.at(i).toLongLong(&okN);
        if (!okC || !okN)
            return {};
        if (c == n)
            continue;
        const qint64 d = n - c;
        const qint64 r = c % d;
        expression = d == 1 ? QStringLiteral("(PAGENUM)") : QStringLiteral("<(PAGENUM)*%1").arg(d);
        if (r != 0)
            expression += QStringLiteral("+%1").arg(r);
        if (expression.startsWith(QLatin1Char('<')))
            expression += QLatin1Char('>');
    }
    if (expression.isEmpty())
        return joined;
    replaceFirst(p, kDigitsGroup, expression);
    replaceFirst(p, QStringLiteral("\\?"), QStringLiteral("?"));
    return p;
}

QString ListTemplateFromLinks(const QString& s, const WizardLinks& links)
{
    static const QStringList nextWords = {QStringLiteral("下页"), QStringLiteral("2"), QStringLiteral("3"),
                                          QStringLiteral("下一页")};
    for (qsizetype i = 0; i < links.texts.size() && i < links.addresses.size(); ++i) {
        if (!containsAny(links.texts.at(i), nextWords))
            continue;
        const QString t = PageLinkTemplate(s, links.addresses.at(i));
        if (!t.isEmpty())
            return t;
    }
    const QString segment = lastSegment(s);
    for (const QString& link : links.all) {
        if (!link.startsWith(segment) || link == segment || link == s)
            continue;
        const QString t = PageLinkTemplate(s, link);
        if (!t.isEmpty())
            return t;
    }
    return {};
}

// ---------------------------------------------------------------- text nodes and captures

QStringList TextNodes(const QString& page, const WizardLog& debugLog)
{
    THTMLParser parser;
    parser.setText(page);
    parser.parse();
    QStringList out;
    for (const THTMLItem& item : parser.items()) {
        if (item.kind != THTMLItem::Text)
            continue;
        // A line break alone is the space between two tags, whatever the page's line ends.
        if (isLineBreakOnly(item.text) || item.text.contains(QLatin1String("function")))
            continue;
        if (debugLog)
            debugLog(item.text);
        out << item.text;
    }
    return out;
}

int SpaceCount(const QString& text)
{
    int n = 0;
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char(' ') && text.at(i - 1) != QLatin1Char(' '))
            ++n;
    return n;
}

QString CapturePiece(int spaces)
{
    switch (spaces) {
    case 0: return QStringLiteral("(\\S+)");
    case 1: return QStringLiteral("(\\S+\\s*\\S*)");
    case 2: return QStringLiteral("(\\S+\\s*\\S*\\s*\\S*)");
    default: return QStringLiteral("(:SP:)");
    }
}

// ---------------------------------------------------------------- the run

TEngineWizard::TEngineWizard(const QList<TCom>& fields, const WizardKeywords& keywords)
    : m_rows(fields), m_keywords(keywords)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_fields << QString();
}

QString TEngineWizard::fetch(const QString& address, bool raw) const
{
    // Addresses taken from pages are followed over http and https only.
    if (!IsWebAddress(address))
        return {};
    return DecodePage(raw ? GetHtmlRaw(address, false) : GetHtml(address), false);
}

TEngineWizard::Outcome TEngineWizard::run(const QString& address, const WizardOptions& options,
                                          const WizardHooks& hooks)
{
    auto log = [&hooks](const QString& line) { say(hooks, line); };
    auto progress = [&hooks](int percent) { progressTo(hooks, percent); };
    auto cancelled = [&hooks] { return stopped(hooks); };

    m_options = options;
    m_address = address.trimmed();
    if (!m_address.contains(QLatin1String("://")))
        m_address.prepend(QStringLiteral("http://"));
    m_links = {};
    m_listTemplate.clear();
    m_detailPattern.clear();
    m_firstCompany.clear();
    m_secondCompany.clear();

    log(QStringLiteral("正在下载页面..."));
    progress(0);
    QString page;
    if (options.referer) {
        page = fetch(m_address, true);
    } else {
        page = fetch(m_address, false);
        if (page.isEmpty() && !cancelled()) {
            log(QStringLiteral("inet方式下载页面失败，尝试socket方式下载..."));
            page = fetch(m_address, true);
        }
    }
    if (cancelled())
        return Outcome::Cancelled;
    if (page.isEmpty()) {
        log(QStringLiteral("下载页面失败，请检查您输入的网址或网络连接"));
        return Outcome::Failed;
    }
    log(QStringLiteral("下载页面完成!"));
    log(QStringLiteral("正在分析分类页面,请稍候...!"));
    progress(10);
    m_links = ExtractLinks(page, m_keywords.urlkey, options.debug ? WizardLog(log) : WizardLog());
    log(QStringLiteral("分析页面分析完成!"));
    if (cancelled())
        return Outcome::Cancelled;

    log(QStringLiteral("正在分析企业页面模板,请稍候..."));
    progress(20);
    m_detailPattern = DetailPattern(m_links, m_keywords.comname, &m_firstCompany);
    replaceFirst(m_detailPattern, QStringLiteral("?"), QStringLiteral("\\?"));
    if (m_detailPattern.isEmpty()) {
        log(QStringLiteral("企业页面模板分析失败!"));
        return Outcome::Failed;
    }
    log(QStringLiteral("企业页面模板分析成功:") + m_detailPattern);

    log(QStringLiteral("正在分析企业列表模板,请稍候..."));
    progress(30);
    m_listTemplate = ListTemplateFromLinks(m_address, m_links);
    if (m_listTemplate.isEmpty())
        return Outcome::NeedNextPage;
    return finish(hooks);
}

TEngineWizard::Outcome TEngineWizard::resume(const QString& nextPageAddress, const WizardHooks& hooks)
{
    m_listTemplate = nextPageAddress.trimmed().isEmpty() ? QString() : PageLinkTemplate(m_address, nextPageAddress.trimmed());
    return finish(hooks);
}

TEngineWizard::Outcome TEngineWizard::finish(const WizardHooks& hooks)
{
    auto log = [&hooks](const QString& line) { say(hooks, line); };
    auto cancelled = [&hooks] { return stopped(hooks); };
    if (m_listTemplate.isEmpty()) {
        log(QStringLiteral("企业列表模板分析失败!"));
        return Outcome::Failed;
    }
    log(QStringLiteral("企业列表模板分析成功:") + m_listTemplate);

    log(QStringLiteral("正在验证企业列表模板及企业页面模板,请稍候..."));
    progressTo(hooks, 40);
    const bool verified = verify(hooks);
    if (cancelled())
        return Outcome::Cancelled;
    if (!verified) {
        log(QStringLiteral("企业列表模板及企业页面模板验证失败"));
        return Outcome::Failed;
    }
    log(QStringLiteral("企业列表模板及企业页面模板验证成功!"));

    log(QStringLiteral("正在分析企业信息采集模板..."));
    progressTo(hooks, 60);
    const QString pageA = fetch(JoinUrl(m_address, m_firstCompany), m_options.referer);
    const QString pageB = fetch(JoinUrl(m_address, m_secondCompany), m_options.referer);
    if (cancelled())
        return Outcome::Cancelled;
    deriveFieldTemplates(pageA, pageB, hooks);
    if (cancelled())
        return Outcome::Cancelled;
    progressTo(hooks, 100);
    return Outcome::Done;
}

bool TEngineWizard::verify(const WizardHooks& hooks)
{
    QString first, third;
    try {
        first = ExpandPageNumber(m_listTemplate, 1);
        third = ExpandPageNumber(m_listTemplate, 3);
    } catch (const ExprError&) {
        return false;
    }
    if (first.isEmpty() || third.isEmpty())
        return false;
    const QString page1 = fetch(first, false);
    if (stopped(hooks))
        return false;
    const QString page3 = fetch(third, false);
    if (page1.isEmpty() || page3.isEmpty() || page1 == page3)
        return false;
    const QRegularExpression re = RegexCache::get(m_detailPattern);
    if (!re.isValid())
        return false;
    int count1 = 0;
    ForEachMatch(page1, re, QRegularExpression::NoMatchOption, [&](const QRegularExpressionMatch&) {
        ++count1;
        return true;
    });
    int count3 = 0;
    QString last;
    ForEachMatch(page3, re, QRegularExpression::NoMatchOption, [&](const QRegularExpressionMatch& m) {
        ++count3;
        last = m.captured(0);
        return true;
    });
    if (count1 <= 3 || count3 <= 3)
        return false;
    m_secondCompany = last;
    return true;
}

int TEngineWizard::labelField(const QString& node) const
{
    QString s = CleanMatch(node);
    s.remove(QLatin1Char(' '));
    s.remove(QChar(0x3000));
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        for (const QString& word : splitKeywords(m_rows.at(i).keyword))
            if (s.contains(word))
                return int(i);
    }
    return -1;
}

void TEngineWizard::deriveFieldTemplates(const QString& pageA, const QString& pageB, const WizardHooks& hooks)
{
    auto log = [&hooks](const QString& line) { say(hooks, line); };
    auto cancelled = [&hooks] { return stopped(hooks); };
    const WizardLog debugLog = m_options.debug ? WizardLog(log) : WizardLog();
    const QStringList na = TextNodes(pageA, debugLog);
    const QStringList nb = TextNodes(pageB, debugLog);
    QHash<QString, qsizetype> firstInB, labelInA;
    QList<int> failedTries(m_fields.size(), 0);

    qsizetype k = 0;
    while (k < na.size()) {
        if (cancelled())
            return;
        progressTo(hooks, 60 + int(30 * k / na.size()));
        const int f = labelField(na.at(k));
        if (f < 0) {
            ++k;
            continue;
        }
        if (!m_fields.at(f).isEmpty()) {
            ++k;
            continue;
        }
        const qsizetype c = colonSplit(na.at(k));
        const QString label = c > 0 ? na.at(k).left(c) : na.at(k);
        QString value = c > 0 ? na.at(k).mid(c) : na.value(k + 1);
        // A label met again (every row of a long page carries one) is looked up once.
        auto seen = firstInB.constFind(label);
        if (seen == firstInB.constEnd()) {
            qsizetype found = -1;
            for (qsizetype j = 0; j < nb.size(); ++j) {
                if (nb.at(j).startsWith(label)) {
                    found = j;
                    break;
                }
            }
            seen = firstInB.insert(label, found);
        }
        const qsizetype m = seen.value();
        if (m <= 0) {
            ++k;
            continue;
        }
        qsizetype ia = c > 0 ? k : k + 1;
        qsizetype ib = c > 0 ? m : m + 1;
        auto bothEmpty = [&] { return cleanNode(na.value(ia)).isEmpty() && cleanNode(nb.value(ib)).isEmpty(); };
        if (c == 0 && bothEmpty()) {
            ++ia;
            ++ib;
            value = na.value(ia);
        }
        if (bothEmpty()) {
            ++ia;
            ++ib;
            value = na.value(ia);
        }
        if (ia >= na.size())
            break;
        if (na.at(ia) == nb.value(ib)) {
            // The same text on both pages: not a value of the company.
            k = ia + 1;
            continue;
        }
        auto at = labelInA.constFind(label);
        if (at == labelInA.constEnd())
            at = labelInA.insert(label, pageA.indexOf(label));
        const qsizetype p = at.value();
        // Each search for a value reads the page: a page whose values are never found after their
        // labels gives up on that field after a bounded number of tries.
        const qsizetype q = p < 0 || value.isEmpty() || failedTries[f] >= kMaxValueTries
                                ? -1
                                : pageA.indexOf(value, p + label.size());
        if (q < 0) {
            ++failedTries[f];
            k = ia == k ? k + 1 : ia;
            continue;
        }
        const QString templ = escapeText(pageA.mid(p, q - p)) + CapturePiece(SpaceCount(value))
                              + escapeText(gbkLeftAt(pageA, q + value.size(), 4));
        m_fields[f] = templ;
        log(QStringLiteral("模板%1匹配成功!").arg(f));
        k = ia + 1;
    }
    log(QStringLiteral("模板匹配完成!"));
    repair(na, nb, pageA, pageB, hooks);
}

void TEngineWizard::repair(const QStringList& na, const QStringList& nb, const QString& pageA, const QString& pageB,
                           const WizardHooks& hooks)
{
    auto log = [&hooks](const QString& line) { say(hooks, line); };
    // Page B's nodes compared without case, and what each template gave on page B: a long page
    // repeats both, and each costs a pass over a whole page.
    QSet<QString> foldedB;
    for (const QString& node : nb)
        foldedB.insert(foldCase(node));
    QHash<QString, bool> singleMatch;
    for (int index = 0; index < 3 && index < m_fields.size(); ++index) {
        if (!m_fields.at(index).isEmpty())
            continue;
        const QStringList words = m_keywords.forField(m_rows.at(index).fieldname);
        log(QStringLiteral("正在修补匹配模板%1!").arg(index));
        bool found = false;
        int candidates = 0;
        for (qsizetype j = 2; j < na.size() && !found && candidates < kMaxRepairCandidates; ++j) {
            if (stopped(hooks))
                return;
            const QString& node = na.at(j);
            const QString trimmed = node.trimmed();
            if (!containsAny(node, words) || GbkLength(trimmed) <= 5)
                continue;
            if (foldedB.contains(foldCase(node)))
                continue;
            const int spaces = SpaceCount(trimmed);
            if (spaces >= 2)
                continue;
            // Every candidate reads page A for its occurrences: a page of endless candidates
            // gives up on the field after a bounded number.
            ++candidates;
            for (qsizetype at = pageA.indexOf(node); at >= 0 && !node.isEmpty(); at = pageA.indexOf(node, at + 1)) {
                const QString templ = escapeText(gbkRight(QStringView(pageA).left(at), 6)) + CapturePiece(spaces)
                                      + escapeText(gbkLeftAt(pageA, at + node.size(), 6));
                auto known = singleMatch.constFind(templ);
                if (known == singleMatch.constEnd()) {
                    const QString matches = groupOneJoined(templ, pageB);
                    known = singleMatch.insert(templ, !matches.isEmpty() && !matches.contains(QLatin1Char('^')));
                }
                if (known.value()) {
                    m_fields[index] = templ;
                    log(QStringLiteral("模板%1匹配成功!").arg(index));
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            log(QStringLiteral("模板%1匹配失败!").arg(index));
    }
}

} // namespace torvane
