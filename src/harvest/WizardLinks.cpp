#include "harvest/WizardLinks.h"

#include "base/DownUrl.h"
#include "base/HtmlText.h"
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
const QString kAnyGroup = QStringLiteral("(\\S+)");
// A free piece as matched against whole addresses: one piece, never across "/" or ".".
const QString kPieceGroup = QStringLiteral("([^/.\\s]+)");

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
// Elements that hold nothing: they never enclose a link.
bool isVoidElement(const QString& name)
{
    static const QStringList names = {"br", "img", "input", "meta", "link", "hr", "area", "base", "col", "embed",
                                      "param", "source", "wbr", "!doctype"};
    return names.contains(name);
}

// Elements whose end tag pages often leave out: a new one closes the open one up to the element
// that holds them.
bool closesItsSibling(const QString& name)
{
    static const QStringList names = {"li", "p", "tr", "td", "th", "dt", "dd", "option"};
    return names.contains(name);
}

bool holdsSiblings(const QString& name)
{
    static const QStringList names = {"ul", "ol", "dl", "table", "tbody", "thead", "tfoot", "select", "div", "body"};
    return names.contains(name);
}

// Inline elements: a link inside one stands in the block around it.
bool isInline(const QString& name)
{
    static const QStringList names = {"a", "span", "font", "b", "strong", "em", "i", "u", "small", "big", "label"};
    return names.contains(name);
}

// The open elements while a page is walked: each with its name, its place (the chain of names
// and classes from the top) and a number of its own.
class ElementStack {
public:
    void open(const THTMLItem& tag, const QString& name)
    {
        if (isVoidElement(name))
            return;
        if (closesItsSibling(name)) {
            for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
                const QString& n = m_open.at(i).name;
                if (n == name) {
                    m_open.resize(i);
                    break;
                }
                if (holdsSiblings(n) || (name != QLatin1String("tr") && n == QLatin1String("tr")))
                    break;
            }
        }
        QString key = name;
        for (const THTMLParam& p : tag.params)
            if (p.name.trimmed().compare(QLatin1String("class"), Qt::CaseInsensitive) == 0)
                key += QLatin1Char('.') + p.value.simplified();
        const QString place = m_open.isEmpty() ? key : m_open.last().place + QLatin1Char('>') + key;
        m_open.append({name, place, ++m_count});
    }
    void close(const QString& name)
    {
        for (qsizetype i = m_open.size() - 1; i >= 0; --i)
            if (m_open.at(i).name == name) {
                m_open.resize(i);
                return;
            }
    }
    QString place() const { return m_open.isEmpty() ? QString() : m_open.last().place; }
    // The number of the innermost open element that is not inline.
    int block() const
    {
        for (qsizetype i = m_open.size() - 1; i >= 0; --i)
            if (!isInline(m_open.at(i).name))
                return m_open.at(i).number;
        return 0;
    }

private:
    struct Open {
        QString name;
        QString place;
        int number = 0;
    };
    QList<Open> m_open;
    int m_count = 0;
};

// Marks the links that stand in a repeated block: three or more links (longer than 5 bytes) at
// one place, each in a block of its own.
QList<bool> listedLinks(const QStringList& texts, const QStringList& places, const QList<int>& blocks)
{
    constexpr int kMinRepeats = 3;
    QHash<QString, QSet<int>> blocksAt;
    for (qsizetype i = 0; i < texts.size(); ++i)
        if (!places.at(i).isEmpty() && GbkLength(texts.at(i)) > 5)
            blocksAt[places.at(i)].insert(blocks.at(i));
    QList<bool> listed;
    for (qsizetype i = 0; i < texts.size(); ++i)
        listed << (!places.at(i).isEmpty() && GbkLength(texts.at(i)) > 5
                   && blocksAt.value(places.at(i)).size() >= kMinRepeats);
    return listed;
}

} // namespace

WizardLinks ExtractLinks(const QString& page, const QStringList& urlkey, const WizardLog& debugLog)
{
    THTMLParser parser;
    parser.setText(page);
    parser.parse();
    WizardLinks out;
    QString currentTag, previousTag, currentLink;
    bool scriptOnly = false;
    ElementStack elements;
    QString linkPlace;
    int linkBlock = 0;
    QStringList places;
    QList<int> blocks;
    for (const THTMLItem& item : parser.items()) {
        if (item.kind == THTMLItem::Tag) {
            const QString name = item.name.toLower();
            QString bare = name;
            while (bare.endsWith(QLatin1Char('/')) && bare.size() > 1)
                bare.chop(1);
            if (bare.startsWith(QLatin1Char('/'))) {
                elements.close(bare.mid(1));
            } else {
                if (bare == QLatin1String("a")) {
                    linkPlace = elements.place();
                    linkBlock = elements.block();
                }
                elements.open(item, bare);
            }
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
            const QString t = DecodeCharRefs(item.text).trimmed();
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
                    places << linkPlace;
                    blocks << linkBlock;
                }
                currentTag.clear();
                currentLink.clear();
            }
        }
    }
    out.listed = listedLinks(out.texts, places, blocks);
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
    // Candidate links: texts longer than 5 bytes holding a company word or standing in the list
    // structure.
    struct Candidate {
        QString address;
        bool word = false;
        bool listed = false;
    };
    QList<Candidate> companies;
    for (qsizetype i = 0; i < links.texts.size() && i < links.addresses.size(); ++i) {
        const QString& text = links.texts.at(i);
        if (GbkLength(text) <= 5)
            continue;
        const bool word = containsAny(text, companyWords);
        const bool listed = links.isListed(i);
        if (word || listed)
            companies.append({links.addresses.at(i), word, listed});
    }
    // Every two neighbouring candidate links propose a pattern. The one that covers the most
    // links of the list structure wins, then the one covering the most company-word links (fewer
    // free pieces first on a tie), so that a top bar, the site's logo or a single odd link beside
    // the list is not taken for the pattern of the company pages.
    QStringList patterns;
    // (and the next but one: entries of two links each alternate their kinds).
    for (qsizetype i = 0; i + 1 < companies.size() && patterns.size() < 32; ++i) {
        for (qsizetype j = i + 1; j <= i + 2 && j < companies.size(); ++j) {
            const QString p = UrlPairPattern(companies.at(i).address, companies.at(j).address);
            if (!p.isEmpty() && !patterns.contains(p))
                patterns << p;
        }
    }
    QString best;
    qsizetype bestListed = 0, bestCount = 0, bestFree = 0;
    for (const QString& p : patterns) {
        QString anchored = p;
        anchored.replace(QLatin1Char('?'), QStringLiteral("\\?"));
        anchored.replace(kAnyGroup, kPieceGroup);
        const QRegularExpression re(QLatin1Char('^') + anchored + QLatin1Char('$'));
        if (!re.isValid())
            continue;
        QSet<QString> covered;
        qsizetype listed = 0;
        QString first, firstListed;
        // The values a free piece takes over the listed links: a piece that names one of a few
        // sections (/c/1.htm beside /g/1.htm) is no company's own.
        QList<QSet<QString>> pieces(re.captureCount());
        QSet<QString> listedAddresses;
        for (const Candidate& c : companies) {
            const QRegularExpressionMatch m = re.match(c.address);
            if (!m.hasMatch())
                continue;
            if (c.listed) {
                ++listed;
                listedAddresses.insert(c.address);
                for (int g = 1; g <= re.captureCount(); ++g)
                    pieces[g - 1].insert(m.captured(g));
                if (firstListed.isEmpty())
                    firstListed = c.address;
            }
            if (!c.word || covered.contains(c.address))
                continue;
            if (covered.isEmpty())
                first = c.address;
            covered.insert(c.address);
        }
        // Which groups are free pieces: the captures of (\S+) in order among all groups.
        qsizetype group = 0;
        for (qsizetype at = 0; (at = p.indexOf(QLatin1Char('('), at)) >= 0; ++at, ++group)
            if (p.mid(at).startsWith(kAnyGroup) && group < pieces.size()
                && pieces.at(group).size() * 2 < listedAddresses.size()) {
                listed = 0;
                firstListed.clear();
            }
        const qsizetype count = covered.size();
        const qsizetype free = p.count(kAnyGroup);
        if (listed == 0 && count == 0)
            continue;
        if (listed > bestListed || (listed == bestListed && count > bestCount)
            || (listed == bestListed && count == bestCount && free < bestFree)) {
            best = p;
            bestListed = listed;
            bestCount = count;
            bestFree = free;
            if (firstAddress)
                *firstAddress = firstListed.isEmpty() ? first : firstListed;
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

// A link as the page wrote it, with its character references decoded (query strings written
// for HTML: "&amp;" is "&").
QString decodedLink(const QString& link)
{
    return DecodeCharRefs(link).trimmed();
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

QList<QPair<int, QString>> NumberedPagesFrom(const QString& secondPage, const WizardLinks& links)
{
    QList<QPair<int, QString>> numbered{{2, secondPage}};
    bool third = false;
    for (qsizetype i = 0; i < links.texts.size() && i < links.addresses.size() && numbered.size() < 64; ++i) {
        bool ok = false;
        const QString text = links.texts.at(i).trimmed();
        int n = text.toInt(&ok);
        if (!ok && !third && (text.contains(QStringLiteral("下一页")) || text.contains(QStringLiteral("下页")))) {
            ok = true;
            n = 3;
            third = true;
        }
        if (ok && n >= 3)
            numbered.append({n, JoinUrl(secondPage, decodedLink(links.addresses.at(i)))});
    }
    return numbered;
}

QString SecondPageTemplate(const QString& s, const QString& secondPage)
{
    // Pages of the same list live in the first page's folder (or below it).
    if (!UrlDirectory(secondPage).startsWith(UrlDirectory(s)))
        return {};
    const QStringList tokens = urlTokens(secondPage);
    qsizetype at = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i) != QLatin1String("2"))
            continue;
        if (at >= 0)
            return {};
        at = i;
    }
    if (at < 0)
        return {};
    QStringList pieces = tokens;
    pieces[at] = QStringLiteral("(PAGENUM)");
    const QString t = pieces.join(QString());
    QString first;
    try {
        first = ExpandPageNumber(t, 1);
    } catch (const ExprError&) {
        return {};
    }
    return first == s ? t : s + QLatin1Char('^') + t;
}

int CompanyLinkCount(const WizardLinks& links, const QStringList& companyWords, const QString& harvestPattern)
{
    if (harvestPattern.isEmpty())
        return 0;
    const QRegularExpression re(QStringLiteral("^(?:") + harvestPattern + QStringLiteral(")$"));
    if (!re.isValid())
        return 0;
    QSet<QString> distinct;
    QString previous;
    int repeatedInARow = 0;
    for (qsizetype i = 0; i < links.texts.size() && i < links.addresses.size(); ++i) {
        const QString& text = links.texts.at(i);
        const QString& address = links.addresses.at(i);
        if ((!containsAny(text, companyWords) && !links.isListed(i)) || GbkLength(text) <= 5
            || !re.match(address).hasMatch())
            continue;
        if (address == previous)
            ++repeatedInARow;
        distinct.insert(address);
        previous = address;
    }
    return int(distinct.size()) + repeatedInARow;
}

QString HarvestDetailPattern(const QString& pattern)
{
    QString p = pattern;
    p.replace(kAnyGroup, QStringLiteral("([^\"'<>\\s/.]+)"));
    replaceFirst(p, QStringLiteral("?"), QStringLiteral("\\?"));
    return p;
}

} // namespace torvane
