#include "engines/HTMLPars.h"

#include "base/TextUtil.h"

#include <QFile>

namespace torvane {

namespace {

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

QChar lowerAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

qsizetype endOf(const QString& text, qsizetype end)
{
    return end < 0 || end > text.size() ? text.size() : end;
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The first character from on (before end) that stop accepts, stepping over quoted runs; -1 when
// there is none or a quote is not closed.
template <typename Stop>
qsizetype findOutsideQuotes(const QString& text, qsizetype from, qsizetype end, Stop stop)
{
    end = endOf(text, end);
    for (qsizetype i = from < 0 ? 0 : from; i < end; ++i) {
        const QChar ch = text.at(i);
        if (stop(ch))
            return i;
        if (isQuote(ch)) {
            const qsizetype close = THTMLParser::findChar(text, ch, i + 1, end);
            if (close < 0)
                return -1;
            i = close;
        }
    }
    return -1;
}

} // namespace

qsizetype THTMLParser::findNoCase(const QString& text, const QString& what, qsizetype from, qsizetype end)
{
    end = endOf(text, end);
    if (from < 0)
        from = 0;
    const qsizetype n = what.size();
    if (n == 0)
        return from <= end ? from : -1;
    for (qsizetype i = from; i + n <= end; ++i) {
        qsizetype k = 0;
        while (k < n && lowerAscii(text.at(i + k)) == lowerAscii(what.at(k)))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

qsizetype THTMLParser::findChar(const QString& text, QChar c, qsizetype from, qsizetype end)
{
    end = endOf(text, end);
    for (qsizetype i = from < 0 ? 0 : from; i < end; ++i)
        if (text.at(i) == c)
            return i;
    return -1;
}

qsizetype THTMLParser::findCharQuoted(const QString& text, QChar c, qsizetype from, qsizetype end)
{
    return findOutsideQuotes(text, from, end, [c](QChar ch) { return ch == c; });
}

qsizetype THTMLParser::findSpaceQuoted(const QString& text, qsizetype from, qsizetype end)
{
    return findOutsideQuotes(text, from, end, isSpace);
}

qsizetype THTMLParser::findNonSpace(const QString& text, qsizetype from, qsizetype end)
{
    end = endOf(text, end);
    for (qsizetype i = from < 0 ? 0 : from; i < end; ++i)
        if (!isSpace(text.at(i)))
            return i;
    return -1;
}

qsizetype THTMLParser::lastNonSpace(const QString& text, qsizetype at, qsizetype floor)
{
    if (at >= text.size())
        at = text.size() - 1;
    for (qsizetype i = at; i >= floor && i >= 0; --i)
        if (!isSpace(text.at(i)))
            return i;
    return -1;
}

void THTMLParser::setText(const QString& text)
{
    m_doc = text;
    clear();
}

bool THTMLParser::loadFromFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    setText(DecodePage(f.readAll(), false));
    return true;
}

void THTMLParser::clear()
{
    m_items.clear();
    m_lastTag.clear();
}

QString THTMLParser::slice(qsizetype start, qsizetype length) const
{
    if (length <= 0 || start < 0 || start >= m_doc.size())
        return {};
    return m_doc.mid(start, length);
}

void THTMLParser::error(const QString& message, const QString& text)
{
    if (m_onError)
        m_onError(message, text);
}

void THTMLParser::addItem(THTMLItem::Kind kind, qsizetype start, qsizetype length)
{
    THTMLItem item;
    item.kind = kind;
    item.slice = {start, length};
    item.text = slice(start, length);
    m_items.append(std::move(item));
}

void THTMLParser::parse()
{
    clear();
    const QString& d = m_doc;
    const qsizetype n = d.size();
    if (findNoCase(d, QStringLiteral("<html"), 0) < 0 && findNoCase(d, QStringLiteral("<script"), 0) < 0
        && findNoCase(d, QStringLiteral("<body"), 0) < 0) {
        addItem(THTMLItem::Text, 0, n);
        return;
    }
    qsizetype pos = 0;
    qsizetype last = -1;
    while (pos < n) {
        if (d.at(pos) == QLatin1Char('<')) {
            qsizetype end = -1;
            if (pos + 1 < n && d.at(pos + 1) == QLatin1Char('%')) {
                const qsizetype close = findNoCase(d, QStringLiteral("%>"), pos + 2);
                end = close < 0 ? -1 : close + 1;
            } else if (d.mid(pos + 1, 3) == QLatin1String("!--")) {
                // A comment ends at "-->": the quotes and ">" of commented-out text do not
                // count (an apostrophe in a comment would otherwise end the whole parse).
                const qsizetype close = findNoCase(d, QStringLiteral("-->"), pos + 4);
                end = close < 0 ? findCharQuoted(d, QLatin1Char('>'), pos + 1) : close + 2;
            } else {
                end = findCharQuoted(d, QLatin1Char('>'), pos + 1);
            }
            if (end < 0) {
                error(QStringLiteral("> not found"), d.mid(pos));
                return;
            }
            addMarkup(pos, end);
            pos = last = end;
            continue;
        }
        qsizetype next = -1;
        if (m_lastTag.compare(QLatin1String("script"), Qt::CaseInsensitive) == 0) {
            next = findNoCase(d, QStringLiteral("</script"), last < 0 ? 0 : last);
            if (next < 0) {
                error(QStringLiteral("</script> not match"), d.mid(last + 1));
                return;
            }
        } else if (m_lastTag.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0) {
            next = findNoCase(d, QStringLiteral("</style"), last < 0 ? 0 : last);
            if (next < 0) {
                error(QStringLiteral("</style> not match"), d.mid(last + 1));
                return;
            }
        } else {
            next = findChar(d, QLatin1Char('<'), last + 1);
            if (next < 0) {
                if (n - (last + 1) >= 1)
                    addItem(THTMLItem::Text, last + 1, n - (last + 1));
                return;
            }
        }
        if (next - (last + 1) >= 1)
            addItem(THTMLItem::Text, last + 1, next - (last + 1));
        pos = next;
    }
}

void THTMLParser::addMarkup(qsizetype s, qsizetype e)
{
    const qsizetype len = e - s;
    if (len < 2)
        return;
    if (m_doc.at(s + 1) == QLatin1Char('%')) {
        addItem(THTMLItem::ServerScript, s + 2, len - 3);
        return;
    }
    if (m_doc.mid(s + 1, 3) == QLatin1String("!--")) {
        addItem(THTMLItem::Comment, s + 4, len - 6);
        return;
    }
    parseTag(s + 1, e);
}

void THTMLParser::parseTag(qsizetype a, qsizetype b)
{
    const QString& d = m_doc;
    THTMLItem tag;
    tag.kind = THTMLItem::Tag;
    tag.slice = {a, b - a};
    tag.text = slice(a, b - a);
    const qsizetype w = findSpaceQuoted(d, a, b);
    const qsizetype nameEnd = w < 0 ? b : w;
    tag.nameSlice = {a, nameEnd - a};
    tag.name = slice(a, nameEnd - a);
    m_lastTag = tag.name;
    if (w >= 0) {
        qsizetype p = w;
        qsizetype rawStart = w + 1;
        while (true) {
            p = findNonSpace(d, p, b);
            if (p < 0)
                break;
            const qsizetype eq = findCharQuoted(d, QLatin1Char('='), p, b);
            THTMLParam param;
            if (eq < 0) {
                // Words without "=" up to the end of the tag: one attribute without a value.
                const qsizetype q = lastNonSpace(d, b - 1, p);
                param.nameSlice = {p, q + 1 - p};
                param.name = slice(p, q + 1 - p);
                param.valueSlice = {b, 0};
                param.raw = {rawStart, q + 1 - rawStart};
                param.rawText = slice(rawStart, q + 1 - rawStart);
                tag.params.append(param);
                break;
            }
            const qsizetype nameLast = lastNonSpace(d, eq - 1, p);
            qsizetype vs = findNonSpace(d, eq + 1, b);
            if (vs < 0)
                vs = b;
            qsizetype ve = findSpaceQuoted(d, vs, b);
            if (ve < 0)
                ve = b;
            qsizetype v0 = vs, v1 = ve;
            if (v1 > v0 && isQuote(d.at(v0)))
                ++v0;
            if (v1 > v0 && isQuote(d.at(v1 - 1)))
                --v1;
            if (nameLast < p) {
                error(QStringLiteral("Key not defined in tag"), QLatin1Char('<') + tag.text + QLatin1Char('>'));
            } else {
                param.nameSlice = {p, nameLast + 1 - p};
                param.name = slice(p, nameLast + 1 - p);
                param.valueSlice = {v0, v1 - v0};
                param.value = slice(v0, v1 - v0);
                param.raw = {rawStart, ve - rawStart};
                param.rawText = slice(rawStart, ve - rawStart);
                tag.params.append(param);
            }
            if (ve >= b)
                break;
            p = ve;
            rawStart = ve + 1;
        }
    }
    m_items.append(std::move(tag));
}

} // namespace torvane
