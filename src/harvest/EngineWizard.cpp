#include "harvest/EngineWizard.h"

#include "base/Database.h"
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "engines/HTMLPars.h"
#include "harvest/ExprValue.h"
#include "harvest/Match.h"
#include "harvest/UrlExpand.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <optional>

namespace torvane {

namespace {

const QString kDigitsGroup = QStringLiteral("(\\d+)");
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

// The text after the last "/" of an address, cut before any "?".
QString lastSegment(const QString& s)
{
    QString seg = s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype q = seg.indexOf(QLatin1Char('?'));
    if (q >= 0)
        seg.truncate(q);
    return seg;
}

// The address of a script link: the first quoted string holding "." or "?".
QString scriptAddress(const QString& value)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype single = value.indexOf(QLatin1Char('\''), from);
        const qsizetype dbl = value.indexOf(QLatin1Char('"'), from);
        const qsizetype open = single < 0 ? dbl : dbl < 0 ? single : std::min(single, dbl);
        if (open < 0)
            return QStringLiteral("#");
        const qsizetype close = value.indexOf(value.at(open), open + 1);
        if (close < 0)
            return QStringLiteral("#");
        const QString s = value.mid(open + 1, close - open - 1);
        if (s.contains(QLatin1Char('.')) || s.contains(QLatin1Char('?')))
            return s;
        from = close + 1;
    }
}

// A javascript: link; its address is the first quoted string of the script that looks like one.
bool isScriptLink(const QString& link)
{
    return link.trimmed().startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive);
}

// A link with a scheme other than http and https (mailto:, javascript:, file:, ...).
bool hasForeignScheme(const QString& link)
{
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QString scheme = link.left(colon);
    for (QChar c : scheme)
        if (!c.isLetterOrNumber() && c != QLatin1Char('+') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
           && scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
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

void stepTo(const WizardHooks& hooks, WizardStep step, int number = 0, int count = 0)
{
    if (hooks.step)
        hooks.step(step, number, count);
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
    bool scriptOnly = false;
    for (const THTMLItem& item : parser.items()) {
        if (item.kind == THTMLItem::Tag) {
            const QString name = item.name.toLower();
            if (!urlkey.contains(name, Qt::CaseInsensitive))
                currentTag = name;
            if (currentTag == QLatin1String("a") && !item.params.isEmpty()) {
                for (const THTMLParam& p : item.params) {
                    const QString param = p.name.trimmed().toLower();
                    if (param == QLatin1String("href")) {
                        // A script without an address leads nowhere unless an onclick names one.
                        const bool script = isScriptLink(p.value);
                        currentLink = script ? scriptAddress(p.value) : p.value.trimmed();
                        scriptOnly = script && currentLink == QLatin1String("#");
                    } else if (param == QLatin1String("onclick") && currentLink == QLatin1String("#")) {
                        currentLink = scriptAddress(p.value);
                        scriptOnly = scriptOnly && currentLink == QLatin1String("#");
                    }
                    if (!currentLink.isEmpty() && !scriptOnly && !hasForeignScheme(currentLink))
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
                // Links of other schemes (mail, scripts, local files) never lead to a company.
                if (!scriptOnly && !hasForeignScheme(currentLink)) {
                    out.texts << t;
                    out.addresses << currentLink;
                }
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
    // Company links: texts holding a company word, longer than 5 bytes.
    QStringList companies;
    for (qsizetype i = 0; i < links.texts.size() && i < links.addresses.size(); ++i) {
        const QString& text = links.texts.at(i);
        if (containsAny(text, companyWords) && GbkLength(text) > 5)
            companies << links.addresses.at(i);
    }
    // Every two neighbouring company links propose a pattern; the one that covers the most
    // company links wins (fewer free pieces first on a tie), so that a site's logo or a single
    // odd link beside the list is not taken for the pattern of the company pages.
    QStringList candidates;
    for (qsizetype i = 0; i + 1 < companies.size(); ++i) {
        const QString p = UrlPairPattern(companies.at(i), companies.at(i + 1));
        if (!p.isEmpty() && !candidates.contains(p))
            candidates << p;
        if (candidates.size() >= 32)
            break;
    }
    QString best;
    qsizetype bestCount = 0, bestFree = 0;
    for (const QString& p : candidates) {
        QString anchored = p;
        anchored.replace(QLatin1Char('?'), QStringLiteral("\\?"));
        const QRegularExpression re(QLatin1Char('^') + anchored + QLatin1Char('$'));
        if (!re.isValid())
            continue;
        QSet<QString> covered;
        QString first;
        for (const QString& address : companies) {
            if (covered.contains(address) || !re.match(address).hasMatch())
                continue;
            if (covered.isEmpty())
                first = address;
            covered.insert(address);
        }
        const qsizetype count = covered.size();
        const qsizetype free = p.count(kAnyGroup);
        if (count > bestCount || (count == bestCount && free < bestFree)) {
            best = p;
            bestCount = count;
            bestFree = free;
            if (firstAddress)
                *firstAddress = first;
        }
    }
    return best.trimmed();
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

namespace {

// A link as the page wrote it, with "&amp;" read as "&" (query strings written for HTML).
QString decodedLink(QString link)
{
    link.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return link.trimmed();
}

} // namespace

QString PagedListTemplate(const QString& s, const QList<QPair<int, QString>>& numbered)
{
    for (qsizetype i = 0; i < numbered.size(); ++i) {
        for (qsizetype j = i + 1; j < numbered.size(); ++j) {
            const auto& [n1, l1] = numbered.at(i);
            const auto& [n2, l2] = numbered.at(j);
            if (n1 == n2)
                continue;
            const QString a1 = JoinUrl(s, l1);
            const QString a2 = JoinUrl(s, l2);
            // Pages of the same list live in the first page's folder (or below it).
            if (!UrlDirectory(a1).startsWith(UrlDirectory(s)))
                continue;
            const QString p = UrlPairPattern(a1, a2);
            if (p.count(kDigitsGroup) != 1 || p.contains(kAnyGroup))
                continue;
            QString re = p;
            re.replace(QLatin1Char('?'), QStringLiteral("\\?"));
            const QString v1 = groupOneAll(QLatin1Char('^') + re + QLatin1Char('$'), a1).value(0);
            const QString v2 = groupOneAll(QLatin1Char('^') + re + QLatin1Char('$'), a2).value(0);
            bool ok1 = false, ok2 = false;
            const qint64 x1 = v1.toLongLong(&ok1);
            const qint64 x2 = v2.toLongLong(&ok2);
            if (!ok1 || !ok2 || (x2 - x1) % (n2 - n1) != 0)
                continue;
            const qint64 d = (x2 - x1) / (n2 - n1);
            const qint64 b = x1 - d * n1;
            if (d <= 0)
                continue;
            QString expression = QStringLiteral("(PAGENUM)");
            if (d != 1)
                expression += QStringLiteral("*%1").arg(d);
            if (b > 0)
                expression += QStringLiteral("+%1").arg(b);
            else if (b < 0)
                expression += QString::number(b);
            if (d != 1 || b != 0)
                expression = QLatin1Char('<') + expression + QLatin1Char('>');
            QString t = p;
            replaceFirst(t, kDigitsGroup, expression);
            QString first;
            try {
                first = ExpandPageNumber(t, 1);
            } catch (const ExprError&) {
                continue;
            }
            // The first list page has an address of its own (list.htm, then list_2.htm, ...): it
            // becomes the first of the engine's list addresses, the numbered pages the second.
            if (first == s)
                return t;
            return s + QLatin1Char('^') + t;
        }
    }
    return {};
}

QString ListTemplateFromLinks(const QString& s, const WizardLinks& links)
{
    static const QStringList nextWords = {QStringLiteral("下页"), QStringLiteral("2"), QStringLiteral("3"),
                                          QStringLiteral("下一页")};
    // A page with more links than any list page is looked at in its first links only.
    constexpr qsizetype kMaxLinks = 50000;
    for (qsizetype i = 0; i < links.texts.size() && i < links.addresses.size() && i < kMaxLinks; ++i) {
        if (!containsAny(links.texts.at(i), nextWords))
            continue;
        const QString t = PageLinkTemplate(s, decodedLink(links.addresses.at(i)));
        if (!t.isEmpty())
            return t;
    }
    const QString segment = lastSegment(s);
    for (const QString& raw : links.all.mid(0, kMaxLinks)) {
        const QString link = decodedLink(raw);
        if (!link.startsWith(segment) || link == segment || link == s)
            continue;
        const QString t = PageLinkTemplate(s, link);
        if (!t.isEmpty())
            return t;
    }
    // Numbered page links whose addresses differ from the page's own in their pieces: the first
    // page has a name of its own.
    QList<QPair<int, QString>> numbered;
    for (qsizetype i = 0; i < links.texts.size() && i < links.addresses.size() && numbered.size() < 64; ++i) {
        bool ok = false;
        const int n = links.texts.at(i).trimmed().toInt(&ok);
        if (ok && n >= 2 && !hasForeignScheme(links.addresses.at(i)))
            numbered.append({n, decodedLink(links.addresses.at(i))});
    }
    return PagedListTemplate(s, numbered);
}

// ---------------------------------------------------------------- text nodes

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

// ---------------------------------------------------------------- character sets

namespace {

// The value of the first "charset=" in a text (a header value or a meta tag).
bool charsetParameter(const QByteArray& text, QByteArray* name)
{
    const QByteArray lower = text.toLower();
    qsizetype at = lower.indexOf("charset");
    if (at < 0)
        return false;
    at += 7;
    while (at < lower.size() && (lower.at(at) == ' ' || lower.at(at) == '\t'))
        ++at;
    if (at >= lower.size() || lower.at(at) != '=')
        return false;
    ++at;
    while (at < lower.size() && (lower.at(at) == ' ' || lower.at(at) == '"' || lower.at(at) == '\''))
        ++at;
    qsizetype end = at;
    while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower.at(end))) || lower.at(end) == '-'
                                  || lower.at(end) == '_'))
        ++end;
    if (end == at)
        return false;
    *name = lower.mid(at, end - at);
    return true;
}

PageCharset charsetNamed(const QByteArray& name)
{
    if (name == "utf-8" || name == "utf8")
        return PageCharset::Utf8;
    if (name.startsWith("big5"))
        return PageCharset::Big5;
    // gbk, gb2312, gb18030, cp936 and every name not known: the local code page's superset.
    return PageCharset::Gbk;
}

} // namespace

PageCharset DeclaredCharset(const QByteArray& contentType, const QByteArray& body)
{
    QByteArray name;
    if (charsetParameter(contentType, &name))
        return charsetNamed(name);
    // A meta tag in the head: <meta charset=...> or the http-equiv form.
    const QByteArray head = body.left(16384).toLower();
    for (qsizetype at = head.indexOf("<meta"); at >= 0; at = head.indexOf("<meta", at + 5)) {
        const qsizetype end = head.indexOf('>', at);
        if (charsetParameter(head.mid(at, end < 0 ? -1 : end - at), &name))
            return charsetNamed(name);
    }
    return PageCharset::Gbk;
}

QString DecodeCharset(const QByteArray& bytes, PageCharset charset)
{
    switch (charset) {
    case PageCharset::Utf8: {
        QStringDecoder dec(QStringDecoder::Utf8);
        return dec.decode(bytes);
    }
    case PageCharset::Big5: {
        QStringDecoder dec("Big5");
        if (dec.isValid())
            return dec.decode(bytes);
        break;
    }
    case PageCharset::Gbk:
        break;
    }
    return FromGbk(bytes);
}

int SiteEncodingFor(PageCharset list, PageCharset detail)
{
    if (detail == PageCharset::Big5 || (list == PageCharset::Big5 && detail != PageCharset::Utf8))
        return kBig5Site;
    const bool listUtf8 = list == PageCharset::Utf8;
    const bool detailUtf8 = detail == PageCharset::Utf8;
    if (listUtf8 && detailUtf8)
        return 1;
    if (listUtf8)
        return 2;
    if (detailUtf8)
        return 3;
    return 0;
}

QString EscapeForExpression(const QString& text)
{
    static const QString special = QStringLiteral("\\.^$|?*+()[]{}");
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('#'))
            out += QStringLiteral("\\x23");
        else {
            if (special.contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------- company pages

namespace {

constexpr int kValueLimit = 8000;
constexpr qsizetype kMaxNodes = 20000;     // text nodes of one page looked at for labels
constexpr int kMaxLabelChars = 8;          // a label is short
constexpr int kMaxTagsToValue = 8;         // tags between a label and its value
constexpr int kMaxWidening = 3;            // items added before a label to tell it apart
constexpr int kMaxPrefixRepeats = 200;     // a template's start found more often on a page

bool isBlankChar(QChar c)
{
    return c.isSpace() || c == QChar(0x3000) || c == QChar(0x00A0);
}

bool isColon(QChar c)
{
    return c == QLatin1Char(':') || c == QChar(0xFF1A);
}

// A label as compared: without blanks of any kind, "&nbsp;" and colons at its end, lower case.
QString normalizedLabel(QString text)
{
    text.remove(QLatin1String("&nbsp;"), Qt::CaseInsensitive);
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isBlankChar(c))
            out += c;
    while (!out.isEmpty() && isColon(out.back()))
        out.chop(1);
    return out.toLower();
}

bool isBlankText(const QString& text)
{
    return normalizedLabel(text).isEmpty() && !text.contains(QLatin1Char(':')) && !text.contains(QChar(0xFF1A));
}

struct PageNode {
    qsizetype item = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

// A company page cut into items, with its text nodes outside scripts and styles.
struct CompanyPage {
    QString html;
    QString name;
    // How the page's text is matched (checked once: many templates run over it).
    QRegularExpression::MatchOptions matchOptions;
    THTMLItemList items;
    QList<PageNode> nodes;

    QString nodeText(qsizetype i) const
    {
        const PageNode& n = nodes.at(i);
        return html.mid(n.start, n.end - n.start);
    }
    // The tag's bytes from "<" to ">" (whatever the tokenizer counts into its slice).
    qsizetype tagStart(qsizetype item) const
    {
        const qsizetype at = html.lastIndexOf(QLatin1Char('<'), items.sliceAt(item).start);
        return at < 0 ? items.sliceAt(item).start : at;
    }
    qsizetype tagEnd(qsizetype item) const
    {
        const THTMLSlice s = items.sliceAt(item);
        const qsizetype at = html.indexOf(QLatin1Char('>'), std::max<qsizetype>(s.start + s.length - 1, s.start));
        return at < 0 ? s.start + s.length : at + 1;
    }
    qsizetype itemStart(qsizetype item) const
    {
        return items.kindAt(item) == THTMLItem::Text ? items.sliceAt(item).start : tagStart(item);
    }
};

CompanyPage readCompanyPage(const WizardSample& sample)
{
    CompanyPage page;
    page.html = sample.html;
    page.name = sample.name;
    page.matchOptions = SubjectMatchOptions(page.html);
    THTMLParser parser;
    parser.setText(sample.html);
    parser.parse();
    page.items = parser.items();
    QString lastTag;
    for (qsizetype i = 0; i < page.items.size() && page.nodes.size() < kMaxNodes; ++i) {
        const THTMLItem& item = page.items.at(i);
        if (item.kind == THTMLItem::Tag) {
            lastTag = item.name.toLower();
            continue;
        }
        if (item.kind != THTMLItem::Text || lastTag == QLatin1String("script") || lastTag == QLatin1String("style"))
            continue;
        if (isBlankText(item.text))
            continue;
        page.nodes.append({i, item.slice.start, item.slice.start + item.slice.length});
    }
    return page;
}

// A template with the page text its expression starts with.
struct Candidate {
    QString templ;
    QString prefix;
};

struct LabelHit {
    int field = -1;
    QString key;              // the label as compared
    qsizetype valueFrom = -1; // label and value in one node: where the value starts in the page
};

// One labelled value of a company page.
struct Occurrence {
    int field = -1;
    QString key;
    qsizetype node = 0;       // the label's node
    qsizetype valueNode = -1; // the value's node (the label's own for "电话：…"), -1 when empty
    qsizetype valueStart = -1;
    qsizetype valueEnd = -1;
    QString value;            // cleaned as the harvest cleans it
};

} // namespace

// ---------------------------------------------------------------- field derivation

namespace {

class FieldDeriver {
public:
    FieldDeriver(const QList<TCom>& rows, const WizardKeywords& keywords) : m_keywords(keywords)
    {
        for (const TCom& row : rows) {
            QStringList words;
            for (const QString& w : splitKeywords(row.keyword)) {
                const QString n = normalizedLabel(w);
                if (!n.isEmpty())
                    words << n;
            }
            m_words << words;
            m_fieldnames << row.fieldname;
        }
    }

    // The row whose label word fits best: an exact word, else the longest word inside the label.
    int matchLabel(const QString& key, bool exact) const
    {
        int best = -1;
        qsizetype bestLength = 0;
        for (qsizetype f = 0; f < m_words.size(); ++f) {
            for (const QString& w : m_words.at(f)) {
                const bool fits = exact ? key == w : key.contains(w);
                if (fits && w.size() > bestLength) {
                    best = int(f);
                    bestLength = w.size();
                }
            }
        }
        return best;
    }

    LabelHit labelOf(const QString& text, qsizetype nodeStart) const
    {
        LabelHit hit;
        qsizetype colon = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (isColon(text.at(i))) {
                colon = i;
                break;
            }
        }
        if (colon >= 0) {
            const QString before = normalizedLabel(text.left(colon));
            if (before.isEmpty() || before.size() > kMaxLabelChars)
                return hit;
            const int f = matchLabel(before, false);
            if (f < 0)
                return hit;
            hit.field = f;
            hit.key = before;
            if (!normalizedLabel(text.mid(colon + 1)).isEmpty())
                hit.valueFrom = nodeStart + colon + 1;
            return hit;
        }
        const QString key = normalizedLabel(text);
        if (key.isEmpty() || key.size() > kMaxLabelChars)
            return hit;
        hit.field = matchLabel(key, true);
        if (hit.field >= 0)
            hit.key = key;
        return hit;
    }

    QList<Occurrence> occurrences(const CompanyPage& page) const
    {
        QList<Occurrence> out;
        for (qsizetype i = 0; i < page.nodes.size(); ++i) {
            const PageNode& node = page.nodes.at(i);
            const LabelHit hit = labelOf(page.nodeText(i), node.start);
            if (hit.field < 0)
                continue;
            Occurrence o;
            o.field = hit.field;
            o.key = hit.key;
            o.node = i;
            if (hit.valueFrom >= 0) {
                o.valueNode = i;
                o.valueStart = hit.valueFrom;
                o.valueEnd = node.end;
            } else if (i + 1 < page.nodes.size()) {
                // The value is the next text when it follows closely and is no label itself; a
                // label followed by another label has an empty value on this page.
                const PageNode& next = page.nodes.at(i + 1);
                const QString text = page.nodeText(i + 1);
                if (next.item - node.item - 1 <= kMaxTagsToValue && labelOf(text, next.start).field < 0) {
                    qsizetype from = 0;
                    while (from < text.size() && isBlankChar(text.at(from)))
                        ++from;
                    if (from < text.size() && isColon(text.at(from)))
                        ++from;
                    else
                        from = 0;
                    o.valueNode = i + 1;
                    o.valueStart = next.start + from;
                    o.valueEnd = next.end;
                }
            }
            if (o.valueStart >= 0)
                o.value = CleanValue(page.html.mid(o.valueStart, o.valueEnd - o.valueStart), kValueLimit);
            if (o.valueNode > o.node) {
                // A value that goes on after a line break or an inline tag is the whole element.
                const auto [k, m] = cellOf(page, node.item, page.nodes.at(o.valueNode).item);
                if (k >= 0 && page.nodes.at(o.valueNode).item < m) {
                    const qsizetype from = page.tagEnd(k);
                    o.value = CleanValue(page.html.mid(from, page.tagStart(m) - from), kValueLimit);
                }
            }
            if (o.value.isEmpty())
                o.valueNode = o.valueStart = o.valueEnd = -1;
            out << o;
        }
        return out;
    }

    // The element that holds a label's value: the first element opened after the label (before
    // the value's text, when there is one) and its end tag; {-1, -1} when there is none.
    static QPair<qsizetype, qsizetype> cellOf(const CompanyPage& page, qsizetype labelItem, qsizetype valueItem)
    {
        for (qsizetype k = labelItem + 1; k < page.items.size() && k <= labelItem + kMaxTagsToValue; ++k) {
            const THTMLItem& t = page.items.at(k);
            if (t.kind == THTMLItem::Text && valueItem >= 0 && k >= valueItem)
                break;
            if (t.kind != THTMLItem::Tag || t.name.startsWith(QLatin1Char('/'))
                || t.name.compare(QLatin1String("br"), Qt::CaseInsensitive) == 0)
                continue;
            const QString close = QLatin1Char('/') + t.name;
            for (qsizetype m = k + 1; m < page.items.size() && m <= k + 64; ++m) {
                const THTMLItem& c = page.items.at(m);
                if (c.kind == THTMLItem::Tag && c.name.compare(close, Qt::CaseInsensitive) == 0)
                    return {k, m};
            }
            break;
        }
        return {-1, -1};
    }

    // Expression candidates that cut the value of an occurrence out of its page: the label with
    // the tag around it, then the value up to the tag after it; or, when the tags next to the
    // value belong to the one company (a mailto: link), the element that holds the value.
    QList<Candidate> candidates(const CompanyPage& page, const Occurrence& o) const
    {
        QList<Candidate> out;
        const PageNode& label = page.nodes.at(o.node);
        const QString labelText = page.nodeText(o.node);
        qsizetype labelStart = label.start;
        while (labelStart < label.end && isBlankChar(labelText.at(labelStart - label.start)))
            ++labelStart;
        QList<qsizetype> prefixStarts;
        qsizetype first = labelStart;
        qsizetype item = label.item - 1;
        if (item >= 0 && page.items.kindAt(item) == THTMLItem::Tag
            && page.html.mid(page.tagEnd(item), labelStart - page.tagEnd(item)).trimmed().isEmpty()) {
            first = page.tagStart(item);
            --item;
        }
        prefixStarts << first;
        for (int w = 0; w < kMaxWidening && item >= 0; ++w, --item)
            prefixStarts << page.itemStart(item);

        // The innermost form: the value's text up to the tag that follows it.
        QString inner;
        if (o.valueNode >= 0) {
            const qsizetype after = page.nodes.at(o.valueNode).item + 1;
            if (after < page.items.size() && page.items.kindAt(after) == THTMLItem::Tag) {
                const QString tag = page.html.mid(page.tagStart(after), page.tagEnd(after) - page.tagStart(after));
                inner = tag.startsWith(QLatin1String("</")) && page.items.at(after).params.isEmpty()
                            ? tag
                            : QStringLiteral("<");
            }
        }
        // The enclosing form: the first element opened after the label, up to its end tag.
        QString openTag, closeTag;
        if (o.valueNode != o.node) {
            const auto [k, m] = cellOf(page, label.item, o.valueNode >= 0 ? page.nodes.at(o.valueNode).item : -1);
            if (k >= 0) {
                openTag = page.html.left(page.tagEnd(k));
                closeTag = page.html.mid(page.tagStart(m), page.tagEnd(m) - page.tagStart(m));
            }
        }
        for (qsizetype start : prefixStarts) {
            if (!inner.isEmpty()) {
                const QString prefix = page.html.mid(start, o.valueStart - start);
                out.append({EscapeForExpression(prefix) + QStringLiteral("([^<]*)") + EscapeForExpression(inner), prefix});
            }
            if (!closeTag.isEmpty() && openTag.size() > start) {
                const QString prefix = openTag.mid(start);
                out.append({EscapeForExpression(prefix) + QStringLiteral("(.*?)") + EscapeForExpression(closeTag), prefix});
            }
        }
        return out;
    }

    // Templates for the unlabelled text of one node: the tag before it (and more items before
    // that when needed), the text, the tag after it.
    QList<Candidate> nodeCandidates(const CompanyPage& page, qsizetype node) const
    {
        QList<Candidate> out;
        const PageNode& n = page.nodes.at(node);
        const qsizetype after = n.item + 1;
        if (after >= page.items.size() || page.items.kindAt(after) != THTMLItem::Tag)
            return out;
        const QString tag = page.html.mid(page.tagStart(after), page.tagEnd(after) - page.tagStart(after));
        const QString suffix = tag.startsWith(QLatin1String("</")) && page.items.at(after).params.isEmpty()
                                   ? tag
                                   : QStringLiteral("<");
        qsizetype item = n.item - 1;
        for (int w = 0; w <= kMaxWidening && item >= 0; ++w, --item) {
            const qsizetype start = page.itemStart(item);
            const QString prefix = page.html.mid(start, n.start - start);
            out.append({EscapeForExpression(prefix) + QStringLiteral("([^<]*)") + EscapeForExpression(suffix), prefix});
        }
        return out;
    }

    QStringList m_fieldnames;
    QList<QStringList> m_words;
    WizardKeywords m_keywords;
};

QString constantKey(const Occurrence& o)
{
    return o.key + QChar(1) + o.value;
}

// A template passes when it cuts from every page exactly the values expected there (joined with
// "^" as the harvest joins the values of several companies of one page) and finds something on
// at least one of them.
bool cutsExactly(const Candidate& candidate, const QList<CompanyPage>& pages, const QList<QStringList>& expected)
{
    const QString& templ = candidate.templ;
    if (!RegexCache::get(templ).isValid())
        return false;
    // A start that a page repeats without end (a hostile page) would make every try scan on to
    // the end of the page: such a template is no company's anyway.
    for (const CompanyPage& p : pages)
        if (p.html.count(candidate.prefix) > kMaxPrefixRepeats)
            return false;
    bool any = false;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString want = expected.at(i).join(QLatin1Char('^'));
        if (GetMatch(pages.at(i).html, templ, kValueLimit, pages.at(i).matchOptions) != want)
            return false;
        any = any || !want.isEmpty();
    }
    return any;
}

} // namespace

// ---------------------------------------------------------------- the run

TEngineWizard::TEngineWizard(const QList<TCom>& fields, const WizardKeywords& keywords)
    : m_rows(fields), m_keywords(keywords)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_fields << QString();
}

QString TEngineWizard::fetch(const QString& address, bool raw, PageCharset* charset) const
{
    // Addresses taken from pages are followed over http and https only.
    if (!IsWebAddress(address))
        return {};
    FetchStatus status;
    const QByteArray bytes = raw ? GetHtmlRaw(address, false, &status) : GetHtml(address, QString(), &status);
    // Each page is read in the character set it declares.
    const PageCharset declared = DeclaredCharset(status.contentType, bytes);
    if (charset)
        *charset = declared;
    return DecodeCharset(bytes, declared);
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
    m_thirdPageLinks = {};
    m_listTemplate.clear();
    m_detailPattern.clear();
    m_firstCompany.clear();
    m_secondCompany.clear();
    m_secondName.clear();
    m_verified = false;

    log(QStringLiteral("正在下载页面..."));
    progress(0);
    stepTo(hooks, WizardStep::FetchCategoryPage);
    QString page;
    if (options.referer) {
        page = fetch(m_address, true, &m_listCharset);
    } else {
        page = fetch(m_address, false, &m_listCharset);
        if (page.isEmpty() && !cancelled()) {
            log(QStringLiteral("inet方式下载页面失败，尝试socket方式下载..."));
            page = fetch(m_address, true, &m_listCharset);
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
    stepTo(hooks, WizardStep::AnalyseLinks);
    m_links = ExtractLinks(page, m_keywords.urlkey, options.debug ? WizardLog(log) : WizardLog());
    log(QStringLiteral("分析页面分析完成!"));
    if (cancelled())
        return Outcome::Cancelled;

    log(QStringLiteral("正在分析企业页面模板,请稍候..."));
    progress(20);
    m_detailPattern = DetailPattern(m_links, m_keywords.comname, &m_firstCompany);
    // A free piece of an address stops at the quote, blank or bracket that ends the link.
    m_detailPattern.replace(kAnyGroup, QStringLiteral("([^\"'<>\\s]+)"));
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

QString TEngineWizard::listTemplateAfterAnswer(const QString& next, const WizardHooks& hooks)
{
    const QString direct = PageLinkTemplate(m_address, next);
    if (!direct.isEmpty() || stopped(hooks))
        return direct;
    // The answer is page 2 of pages named otherwise than the first one: its own numbered links
    // give the pattern of the numbered pages.
    stepTo(hooks, WizardStep::FetchListPage, 2);
    const QString nextPage = fetch(JoinUrl(m_address, next), m_options.referer);
    const WizardLinks links = ExtractLinks(nextPage, m_keywords.urlkey);
    QList<QPair<int, QString>> numbered{{2, JoinUrl(m_address, next)}};
    for (qsizetype i = 0; i < links.texts.size() && i < links.addresses.size() && numbered.size() < 64; ++i) {
        bool ok = false;
        const int n = links.texts.at(i).trimmed().toInt(&ok);
        if (ok && n >= 3)
            numbered.append({n, JoinUrl(JoinUrl(m_address, next), QString(links.addresses.at(i)).replace(
                                                                        QLatin1String("&amp;"), QLatin1String("&")))});
    }
    return PagedListTemplate(m_address, numbered);
}

TEngineWizard::Outcome TEngineWizard::resume(const QString& nextPageAddress, const WizardHooks& hooks)
{
    const QString next = nextPageAddress.trimmed();
    m_listTemplate = next.isEmpty() ? QString() : listTemplateAfterAnswer(next, hooks);
    if (stopped(hooks))
        return Outcome::Cancelled;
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
    m_verified = true;
    log(QStringLiteral("企业列表模板及企业页面模板验证成功!"));

    log(QStringLiteral("正在分析企业信息采集模板..."));
    progressTo(hooks, 60);

    auto linkText = [](const WizardLinks& links, const QString& address) {
        const qsizetype i = links.addresses.indexOf(address);
        return i < 0 ? QString() : links.texts.value(i);
    };
    // Further company pages of the list, for values that the first two pages share.
    QStringList spare;
    const QRegularExpression detail = RegexCache::get(m_detailPattern);
    for (const WizardLinks* links : {&m_links, &m_thirdPageLinks}) {
        QStringList matching;
        for (const QString& a : links->addresses)
            if (a != m_firstCompany && a != m_secondCompany && !matching.contains(a) && matching.size() < 200
                && detail.match(a).hasMatch())
                matching << a;
        if (!matching.isEmpty())
            spare << matching.at(matching.size() / 2);
    }
    spare.removeDuplicates();

    PageCharset detailCharset = PageCharset::Gbk;
    QList<WizardSample> samples;
    const int companyPages = spare.isEmpty() ? 2 : 3;
    stepTo(hooks, WizardStep::FetchCompanyPage, 1, companyPages);
    samples.append({fetch(JoinUrl(m_address, m_firstCompany), m_options.referer, &detailCharset),
                    linkText(m_links, m_firstCompany)});
    m_siteEncoding = SiteEncodingFor(m_listCharset, detailCharset);
    stepTo(hooks, WizardStep::FetchCompanyPage, 2, companyPages);
    samples.append({fetch(JoinUrl(m_address, m_secondCompany), m_options.referer), m_secondName});
    if (!spare.isEmpty()) {
        stepTo(hooks, WizardStep::FetchCompanyPage, 3, companyPages);
        const QString c = spare.takeFirst();
        samples.append({fetch(JoinUrl(m_address, c), m_options.referer),
                        linkText(m_links, c).isEmpty() ? linkText(m_thirdPageLinks, c) : linkText(m_links, c)});
    }
    if (cancelled())
        return Outcome::Cancelled;
    stepTo(hooks, WizardStep::BuildTemplates);
    deriveFieldTemplates(samples, hooks);
    if (cancelled())
        return Outcome::Cancelled;
    progressTo(hooks, 100);
    return Outcome::Done;
}

bool TEngineWizard::verify(const WizardHooks& hooks)
{
    // "first^numbered": the first list page has an address of its own.
    const QStringList patterns = m_listTemplate.split(QLatin1Char('^'));
    QString first, third;
    try {
        first = ExpandPageNumber(patterns.first(), 1);
        third = ExpandPageNumber(patterns.last(), 3);
    } catch (const ExprError&) {
        return false;
    }
    if (first.isEmpty() || third.isEmpty())
        return false;
    stepTo(hooks, WizardStep::FetchListPage, 1);
    const QString page1 = fetch(first, false);
    if (stopped(hooks))
        return false;
    stepTo(hooks, WizardStep::FetchListPage, 3);
    const QString page3 = fetch(third, false);
    if (page1.isEmpty() || page3.isEmpty() || page1 == page3)
        return false;
    const QRegularExpression re = RegexCache::get(m_detailPattern);
    if (!re.isValid())
        return false;
    int count1 = 0;
    ForEachMatch(page1, re, SubjectMatchOptions(page1), [&](const QRegularExpressionMatch&) {
        ++count1;
        return true;
    });
    int count3 = 0;
    QString last;
    ForEachMatch(page3, re, SubjectMatchOptions(page3), [&](const QRegularExpressionMatch& m) {
        ++count3;
        last = m.captured(0);
        return true;
    });
    if (count1 <= 3 || count3 <= 3)
        return false;
    m_secondCompany = last;
    m_thirdPageLinks = ExtractLinks(page3, m_keywords.urlkey);
    const qsizetype i = m_thirdPageLinks.addresses.indexOf(last);
    m_secondName = i < 0 ? QString() : m_thirdPageLinks.texts.value(i);
    return true;
}

void TEngineWizard::deriveFieldTemplates(const QString& pageA, const QString& pageB, const WizardHooks& hooks)
{
    deriveFieldTemplates(QList<WizardSample>{{pageA, {}}, {pageB, {}}}, hooks);
}

void TEngineWizard::deriveFieldTemplates(const QList<WizardSample>& samples, const WizardHooks& hooks)
{
    auto log = [&hooks](const QString& line) { say(hooks, line); };
    FieldDeriver deriver(m_rows, m_keywords);
    QList<CompanyPage> pages;
    for (const WizardSample& s : samples) {
        if (s.html.isEmpty())
            continue;
        pages << readCompanyPage(s);
        if (m_options.debug)
            for (qsizetype i = 0; i < pages.last().nodes.size(); ++i)
                log(pages.last().nodeText(i));
    }

    // Labelled values. A label with the same value on every page (the directory's own telephone
    // and address in its header or footer) is no company's.
    QList<QList<Occurrence>> occurrences;
    for (const CompanyPage& p : pages)
        occurrences << deriver.occurrences(p);
    QSet<QString> constant;
    if (pages.size() >= 2) {
        for (const Occurrence& o : occurrences.first())
            if (!o.value.isEmpty())
                constant.insert(constantKey(o));
        for (qsizetype i = 1; i < occurrences.size(); ++i) {
            QSet<QString> here;
            for (const Occurrence& o : occurrences.at(i))
                if (!o.value.isEmpty())
                    here.insert(constantKey(o));
            constant.intersect(here);
        }
    }
    auto expectedFor = [&](const QString& key) {
        QList<QStringList> expected;
        for (const QList<Occurrence>& list : occurrences) {
            QStringList values;
            for (const Occurrence& o : list)
                if (o.key == key && !constant.contains(constantKey(o)))
                    values << o.value;
            expected << values;
        }
        return expected;
    };

    for (qsizetype f = 0; f < m_fields.size(); ++f) {
        if (stopped(hooks))
            return;
        if (!m_fields.at(f).isEmpty())
            continue;
        // The labels of this field in page order, each tried from the first page where it holds
        // a value of the company.
        QStringList keys;
        for (const QList<Occurrence>& list : occurrences)
            for (const Occurrence& o : list)
                if (o.field == f && !keys.contains(o.key) && keys.size() < 4)
                    keys << o.key;
        for (const QString& key : keys) {
            const QList<QStringList> expected = expectedFor(key);
            QStringList tried;
            for (qsizetype p = 0; p < pages.size() && m_fields.at(f).isEmpty(); ++p) {
                for (const Occurrence& o : occurrences.at(p)) {
                    if (o.key != key || o.value.isEmpty() || constant.contains(constantKey(o)))
                        continue;
                    for (const Candidate& c : deriver.candidates(pages.at(p), o)) {
                        if (tried.contains(c.templ))
                            continue;
                        tried << c.templ;
                        if (cutsExactly(c, pages, expected)) {
                            m_fields[f] = c.templ;
                            break;
                        }
                    }
                    break; // the first value of the company on this page
                }
            }
            if (!m_fields.at(f).isEmpty()) {
                log(QStringLiteral("模板%1匹配成功!").arg(f));
                break;
            }
        }
    }
    log(QStringLiteral("模板匹配完成!"));

    // Unlabelled names, contact persons and positions (the first three rows): a text of the
    // page that holds one of the field's words and differs on every page; a name is first looked
    // for as the text of the company's link on the list page.
    for (int index = 0; index < 3 && index < m_fields.size(); ++index) {
        if (!m_fields.at(index).isEmpty())
            continue;
        log(QStringLiteral("正在修补匹配模板%1!").arg(index));
        const QStringList words = m_keywords.forField(m_rows.at(index).fieldname);
        const bool isName = m_rows.at(index).fieldname.compare(QLatin1String("comname"), Qt::CaseInsensitive) == 0;
        QString found;
        if (!pages.isEmpty() && pages.size() >= 2) {
            const CompanyPage& a = pages.first();
            QStringList tried;
            auto attempt = [&](qsizetype node, const std::function<bool(const QString&)>& accepts) {
                for (const Candidate& c : deriver.nodeCandidates(a, node)) {
                    if (tried.contains(c.templ))
                        continue;
                    tried << c.templ;
                    bool repeated = false;
                    for (const CompanyPage& p : pages)
                        repeated = repeated || p.html.count(c.prefix) > kMaxPrefixRepeats;
                    if (!repeated && accepts(c.templ))
                        return c.templ;
                }
                return QString();
            };
            // By the link texts of the list pages.
            bool named = isName;
            for (const CompanyPage& p : pages)
                named = named && !CleanValue(p.name, kValueLimit).isEmpty();
            if (named) {
                const QString want = CleanValue(a.name, kValueLimit);
                for (qsizetype j = 0; j < a.nodes.size() && found.isEmpty(); ++j) {
                    if (CleanValue(a.nodeText(j), kValueLimit) != want)
                        continue;
                    found = attempt(j, [&](const QString& t) {
                        for (const CompanyPage& p : pages)
                            if (GetMatch(p.html, t, kValueLimit, p.matchOptions) != CleanValue(p.name, kValueLimit))
                                return false;
                        return true;
                    });
                }
            }
            // By the field's words: one value on every page, each with a word, all different.
            for (qsizetype j = 0; j < a.nodes.size() && found.isEmpty() && j < 2000; ++j) {
                const QString text = a.nodeText(j).trimmed();
                if (!containsAny(text, words) || (isName && GbkLength(text) <= 5) || text.size() > 40)
                    continue;
                found = attempt(j, [&](const QString& t) {
                    QSet<QString> values;
                    for (const CompanyPage& p : pages) {
                        const QString v = GetMatch(p.html, t, kValueLimit, p.matchOptions);
                        if (v.isEmpty() || v.contains(QLatin1Char('^')) || !containsAny(v, words) || values.contains(v))
                            return false;
                        values.insert(v);
                    }
                    return true;
                });
            }
        }
        if (!found.isEmpty()) {
            m_fields[index] = found;
            log(QStringLiteral("模板%1匹配成功!").arg(index));
        } else {
            log(QStringLiteral("模板%1匹配失败!").arg(index));
        }
    }
}

} // namespace torvane
