/*
 * Splits an HTML page into a flat list of items (text, tags, comments, server scripts) and each
 * tag's attributes, in one forward walk. No tree is built and end tags are not matched with their
 * openers. setText or loadFromFile only stores the document; parse then lets Run append records of
 * offsets and lengths, and strings are cut from the document when a list's at is called. Lists
 * handed out share the document and records with the parser, which moves on to a fresh set rather
 * than change one in use. The static find functions work on half-open ranges, take a negative end
 * as the end of the text and answer -1 for no match.
 */
#include "engines/HTMLPars.h"

#include "base/TextUtil.h"

#include <QFile>

#include <vector>

namespace torvane {

namespace {

// Just these four characters separate names and attributes; a no-break or ideographic space counts
// as ordinary text and stays inside a name or value.
bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Folds A to Z and leaves other characters alone. One character stays one character, so offsets
// found in folded text hold in the original.
QChar lowerAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

// A limit past the text is cut to its size, so callers can index up to the result without another
// check.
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
        // The test comes before the quote handling, so a quote character that stop accepts is
        // itself a match.
        if (stop(ch))
            return i;
        if (isQuote(ch)) {
            // Only the same quote character closes a run: in "it's" the apostrophe does not end
            // the double-quoted text.
            const qsizetype close = THTMLParser::findChar(text, ch, i + 1, end);
            if (close < 0)
                return -1;
            i = close;
        }
    }
    return -1;
}

} // namespace

namespace detail {

// Records appended in blocks of fixed size: appending never moves what is stored, so the list
// never needs twice its size while it grows.
template <typename T>
class BlockList {
public:
    // The low 12 bits of the size are the place in a block and the rest is the block number: at
    // size 4096 a second block is added and the value goes to its place 0.
    void append(const T& value)
    {
        if ((m_size & kMask) == 0 && qsizetype(m_blocks.size()) == (m_size >> kShift))
            m_blocks.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
        m_blocks[size_t(m_size >> kShift)][m_size & kMask] = value;
        ++m_size;
    }
    // The index is not checked. Blocks are allocated uninitialised, so only indexes below size()
    // hold a record.
    const T& at(qsizetype i) const { return m_blocks[size_t(i >> kShift)][i & kMask]; }
    qsizetype size() const { return m_size; }
    void clear()
    {
        m_blocks.clear();
        m_size = 0;
    }

private:
    static constexpr qsizetype kShift = 12;
    static constexpr qsizetype kBlock = qsizetype(1) << kShift;
    static constexpr qsizetype kMask = kBlock - 1;
    std::vector<std::unique_ptr<T[]>> m_blocks;
    qsizetype m_size = 0;
};

// One item: its slice, its kind and the number of attributes stored before it (a tag's first
// attribute; its last is the one before the next item's).
struct ItemRecord {
    // The kind sits in the top two bits and the attribute count in the lower 30, so a fifth kind
    // would not fit without moving kKindShift.
    quint32 start;
    qint32 length; // a comment of "<!-->" has a negative length
    quint32 kindAndParams;
};
constexpr int kKindShift = 30;
constexpr quint32 kParamMask = (quint32(1) << kKindShift) - 1;

struct ParamRecord {
    quint32 rawStart, rawLength, nameStart, nameLength, valueStart, valueLength;
};

// The document and the records of one parse. Shared with the item and attribute lists handed
// out, so that those outlive the parser; a parser whose records are shared parses into new ones.
struct THTMLTokens {
    QString doc;
    BlockList<ItemRecord> items;
    BlockList<ParamRecord> params;
    THTMLSlice lastTag;

    // An empty or negative length must be caught here: "<!--->" is stored with length -1, for
    // which QString::mid would return the rest of the document.
    QString slice(qsizetype start, qsizetype length) const
    {
        if (length <= 0 || start < 0 || start >= doc.size())
            return {};
        return doc.mid(start, length);
    }
    // One past the last item is a valid argument and gives the total, so the last tag's attributes
    // end there without a closing record.
    qsizetype paramsBefore(qsizetype item) const
    {
        return item < items.size() ? qsizetype(items.at(item).kindAndParams & kParamMask) : params.size();
    }
};

} // namespace detail


// Finds what with ASCII case ignored. An empty what matches at from as long as that is not past
// the end.
qsizetype THTMLParser::findNoCase(const QString& text, const QString& what, qsizetype from, qsizetype end)
{
    end = endOf(text, end);
    if (from < 0)
        from = 0;
    const qsizetype n = what.size();
    if (n == 0)
        return from <= end ? from : -1;
    const char16_t* t = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t first = lowerAscii(what.at(0)).unicode();
    const char16_t firstUpper = (first >= u'a' && first <= u'z') ? char16_t(first - 32) : first;
    for (qsizetype i = from; i + n <= end; ++i) {
        // Both cases of the first character are compared directly, so most positions are rejected
        // without folding anything.
        if (t[i] != first && t[i] != firstUpper)
            continue;
        qsizetype k = 1;
        while (k < n && lowerAscii(QChar(t[i + k])) == lowerAscii(what.at(k)))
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

// Searches backwards from at down to floor, both included; at may lie past the text and is then
// moved to the last character.
qsizetype THTMLParser::lastNonSpace(const QString& text, qsizetype at, qsizetype floor)
{
    if (at >= text.size())
        at = text.size() - 1;
    for (qsizetype i = at; i >= floor && i >= 0; --i)
        if (!isSpace(text.at(i)))
            return i;
    return -1;
}

// ---------------------------------------------------------------- item and attribute lists

using detail::ItemRecord;
using detail::ParamRecord;
using detail::THTMLTokens;

// The index counts within this tag, and m_first shifts it into the attribute table that all tags
// share. It must lie below the list's count, as nothing checks it.
THTMLParam THTMLParamList::at(qsizetype index) const
{
    const ParamRecord& r = m_tokens->params.at(m_first + index);
    THTMLParam p;
    p.raw = {r.rawStart, r.rawLength};
    p.nameSlice = {r.nameStart, r.nameLength};
    p.valueSlice = {r.valueStart, r.valueLength};
    p.rawText = m_tokens->slice(r.rawStart, r.rawLength);
    p.name = m_tokens->slice(r.nameStart, r.nameLength);
    p.value = m_tokens->slice(r.valueStart, r.valueLength);
    return p;
}

QList<THTMLParam> THTMLParamList::toList() const
{
    QList<THTMLParam> out;
    out.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i)
        out.append(at(i));
    return out;
}

qsizetype THTMLItemList::size() const
{
    return m_tokens ? m_tokens->items.size() : 0;
}

// Reads only the packed record. A scan for one kind of item is cheaper with this and sliceAt than
// with at, which copies text out of the document.
THTMLItem::Kind THTMLItemList::kindAt(qsizetype index) const
{
    return THTMLItem::Kind(m_tokens->items.at(index).kindAndParams >> detail::kKindShift);
}

THTMLSlice THTMLItemList::sliceAt(qsizetype index) const
{
    const ItemRecord& r = m_tokens->items.at(index);
    return {r.start, r.length};
}

// Builds the full item with its strings. The index must be below size(); name and attributes are
// filled in for tags alone.
THTMLItem THTMLItemList::at(qsizetype index) const
{
    const ItemRecord& r = m_tokens->items.at(index);
    THTMLItem item;
    item.kind = THTMLItem::Kind(r.kindAndParams >> detail::kKindShift);
    item.slice = {r.start, r.length};
    item.text = m_tokens->slice(r.start, r.length);
    if (item.kind == THTMLItem::Tag) {
        // The name is found again the way the parse found it: up to the first whitespace
        // outside quotes.
        const qsizetype a = r.start, b = r.start + r.length;
        const qsizetype w = THTMLParser::findSpaceQuoted(m_tokens->doc, a, b);
        item.nameSlice = {a, (w < 0 ? b : w) - a};
        item.name = m_tokens->slice(a, item.nameSlice.length);
        const qsizetype first = r.kindAndParams & detail::kParamMask;
        // The next item's count ends this tag's range: with 5 attributes stored before this tag
        // and 8 before the next item, it owns numbers 5 to 7.
        item.params = THTMLParamList(m_tokens, first, m_tokens->paramsBefore(index + 1) - first);
    }
    return item;
}

// ---------------------------------------------------------------- the parser

THTMLParser::THTMLParser() = default;
THTMLParser::~THTMLParser() = default;

// Text beyond kMaxDocument is dropped. Records keep starts in 32 bits, lengths in signed 32 and
// attribute counts in 30, so the cap must stay within what those hold. Until parse runs, count()
// is 0.
void THTMLParser::setText(const QString& text)
{
    m_doc = text.size() > kMaxDocument ? text.left(kMaxDocument) : text;
    clear();
}

// When the file cannot be opened, the document and records already held stay as they were. On
// success parse still has to be called.
bool THTMLParser::loadFromFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    setText(DecodePage(f.readAll(), false));
    return true;
}

detail::THTMLTokens& THTMLParser::writable()
{
    // Lists handed out keep their records: parse into new ones then.
    if (!m_tokens || m_tokens.use_count() > 1)
        m_tokens = std::make_shared<THTMLTokens>();
    return *m_tokens;
}

// Drops the records but keeps the document. After this m_tokens is never null and no list handed
// out shares it.
void THTMLParser::clear()
{
    THTMLTokens& t = writable();
    t.items.clear();
    t.params.clear();
    t.lastTag = {};
    t.doc = m_doc;
}

qsizetype THTMLParser::count() const
{
    return m_tokens ? m_tokens->items.size() : 0;
}

THTMLItem THTMLParser::item(qsizetype index) const
{
    return items().at(index);
}

THTMLItemList THTMLParser::items() const
{
    return THTMLItemList(m_tokens);
}

// Gives the name of the last tag parsed, with its slash for an end tag, as in "/html". It is empty
// before a parse.
QString THTMLParser::lastTag() const
{
    return m_tokens ? m_tokens->slice(m_tokens->lastTag.start, m_tokens->lastTag.length) : QString();
}

namespace {

// A search for a fixed text at offsets that only grow. It keeps what the last search found (or
// that nothing was found), so a page of many openers without their closer is still read once:
// a later search starts where the last one found its text, or answers at once.
class ForwardSearch {
public:
    ForwardSearch(const QString& doc, QString what) : m_doc(doc), m_what(std::move(what)) {}
    qsizetype from(qsizetype at)
    {
        // After a search from 2 that found 50, a call with 20 returns 50 at once and a call with
        // 60 searches again. A miss holds for every later offset.
        if (m_searched && m_from <= at && (m_found < 0 || m_found >= at))
            return m_found;
        m_searched = true;
        m_from = at;
        m_found = THTMLParser::findNoCase(m_doc, m_what, at);
        return m_found;
    }

private:
    const QString& m_doc;
    QString m_what;
    bool m_searched = false;
    qsizetype m_from = 0;
    qsizetype m_found = -1;
};

bool startsWithAt(const QString& d, qsizetype at, QLatin1StringView what)
{
    return at >= 0 && at + what.size() <= d.size() && QStringView(d).sliced(at, what.size()) == what;
}

} // namespace

// One parse: walks the document once and appends the records.
class THTMLParser::Run {
public:
    Run(THTMLParser& parser, THTMLTokens& tokens) : m_parser(parser), t(tokens), d(tokens.doc) {}

    void parse()
    {
        // A document with none of these three openers counts as plain text: it becomes one Text
        // item, any tags in it included, even when it is empty.
        const qsizetype n = d.size();
        if (THTMLParser::findNoCase(d, QStringLiteral("<html"), 0) < 0
            && THTMLParser::findNoCase(d, QStringLiteral("<script"), 0) < 0
            && THTMLParser::findNoCase(d, QStringLiteral("<body"), 0) < 0) {
            addItem(THTMLItem::Text, 0, n);
            return;
        }
        qsizetype pos = 0;
        // Index of the ">" that closed the last markup, -1 before the first. Text always starts at
        // last + 1, so "<b>hi</b>" gives last 2 and the text from 3 up to the next "<" at 5.
        qsizetype last = -1;
        while (pos < n) {
            if (d.at(pos) == QLatin1Char('<')) {
                qsizetype end = -1;
                if (pos + 1 < n && d.at(pos + 1) == QLatin1Char('%')) {
                    const qsizetype close = m_serverScriptEnd.from(pos + 2);
                    // The closer is two characters long and end must point at its ">", hence close
                    // + 1 here and close + 2 for "-->".
                    end = close < 0 ? -1 : close + 1;
                } else if (startsWithAt(d, pos + 1, QLatin1StringView("!--"))) {
                    // A comment ends at "-->": the quotes and ">" of commented-out text do not
                    // count (an apostrophe in a comment would otherwise end the whole parse).
                    const qsizetype close = m_commentEnd.from(pos + 4);
                    // Without a "-->" the comment ends at the next ">" outside quotes, which is
                    // how "<!-->" is closed.
                    end = close < 0 ? findCharQuoted(d, QLatin1Char('>'), pos + 1) : close + 2;
                } else {
                    end = findCharQuoted(d, QLatin1Char('>'), pos + 1);
                }
                if (end < 0) {
                    // The walk stops at markup that never closes. Items found so far stay, and the
                    // unread rest goes to the error handler instead of into the list.
                    error(QStringLiteral("> not found"), d.mid(pos));
                    return;
                }
                addMarkup(pos, end);
                // pos rests on the ">" itself, so the next round takes the text branch, which
                // looks for the next markup from there.
                pos = last = end;
                continue;
            }
            qsizetype next = -1;
            if (m_inside == Inside::Script) {
                // Inside a script, "<" is ordinary code, so only "</script" ends the text. That
                // end tag is then parsed as a tag and resets m_inside.
                next = m_scriptEnd.from(last < 0 ? 0 : last);
                if (next < 0) {
                    error(QStringLiteral("</script> not match"), d.mid(last + 1));
                    return;
                }
            } else if (m_inside == Inside::Style) {
                next = m_styleEnd.from(last < 0 ? 0 : last);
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

private:
    enum class Inside { Other, Script, Style };

    void error(const QString& message, const QString& text)
    {
        if (m_parser.m_onError)
            m_parser.m_onError(message, text);
    }

    void addItem(THTMLItem::Kind kind, qsizetype start, qsizetype length)
    {
        // The attribute count is taken before the item's own attributes are added, so parseTag has
        // to add the tag first and its attributes after it.
        t.items.append({quint32(start), qint32(length),
                        (quint32(kind) << detail::kKindShift) | quint32(t.params.size())});
    }

    void addMarkup(qsizetype s, qsizetype e)
    {
        // e is the index of the closing ">", so len is one less than the markup's full length.
        // "<>" has 1 and yields no item.
        const qsizetype len = e - s;
        if (len < 2)
            return;
        if (d.at(s + 1) == QLatin1Char('%')) {
            // For "<%a%>" len is 4, so the slice starts at 2 with length 1, the "a" alone.
            addItem(THTMLItem::ServerScript, s + 2, len - 3);
            return;
        }
        if (startsWithAt(d, s + 1, QLatin1StringView("!--"))) {
            // For "<!--a-->" len is 7 and the slice is 1 long, starting at 4.
            addItem(THTMLItem::Comment, s + 4, len - 6);
            return;
        }
        parseTag(s + 1, e);
    }

    void addParam(qsizetype rawStart, qsizetype rawEnd, qsizetype nameStart, qsizetype nameEnd, qsizetype valueStart,
                  qsizetype valueEnd)
    {
        t.params.append({quint32(rawStart), quint32(rawEnd - rawStart), quint32(nameStart), quint32(nameEnd - nameStart),
                         quint32(valueStart), quint32(valueEnd - valueStart)});
    }

    // Takes the tag's text between "<" and ">" as the range a to b, b excluded. End tags and
    // "<!DOCTYPE" come here too, with "/" or "!" as part of the name.
    void parseTag(qsizetype a, qsizetype b)
    {
        addItem(THTMLItem::Tag, a, b - a);
        const qsizetype w = findSpaceQuoted(d, a, b);
        const qsizetype nameEnd = w < 0 ? b : w;
        t.lastTag = {a, nameEnd - a};
        const QStringView name = QStringView(d).sliced(a, nameEnd - a);
        // Every tag sets this again, and an end tag's name starts with "/", so "</script>" leads
        // back to Other.
        m_inside = name.compare(QLatin1StringView("script"), Qt::CaseInsensitive) == 0 ? Inside::Script
                   : name.compare(QLatin1StringView("style"), Qt::CaseInsensitive) == 0 ? Inside::Style
                                                                                          : Inside::Other;
        if (w < 0)
            return;
        // The tag's text for "Key not defined in tag", made once however many pairs lack a name.
        QString tagText;
        qsizetype p = w;
        // The raw text starts one past the separating whitespace, so further spaces before the
        // name belong to it, though not to the name slice.
        qsizetype rawStart = w + 1;
        while (true) {
            p = findNonSpace(d, p, b);
            if (p < 0)
                break;
            // Bare words in front of a pair join its name: "disabled value=1" gives one attribute
            // named "disabled value".
            const qsizetype eq = findCharQuoted(d, QLatin1Char('='), p, b);
            if (eq < 0) {
                // Words without "=" up to the end of the tag: one attribute without a value.
                const qsizetype q = lastNonSpace(d, b - 1, p);
                addParam(rawStart, q + 1, p, q + 1, b, b);
                break;
            }
            // Spaces around "=" are allowed: the name ends at the last non-space before it and the
            // value starts at the first non-space after it.
            const qsizetype nameLast = lastNonSpace(d, eq - 1, p);
            qsizetype vs = findNonSpace(d, eq + 1, b);
            if (vs < 0)
                vs = b;
            qsizetype ve = findSpaceQuoted(d, vs, b);
            if (ve < 0)
                ve = b;
            // At most one quote is taken off each end. In "a href='x y' id=z" the value spans 7 to
            // 12 with its quotes and 8 to 11 without; the length tests keep an empty or
            // one-character value from going negative.
            qsizetype v0 = vs, v1 = ve;
            if (v1 > v0 && isQuote(d.at(v0)))
                ++v0;
            if (v1 > v0 && isQuote(d.at(v1 - 1)))
                --v1;
            // Nothing stands before the "=", as in "<a =x>". The pair is reported and left out,
            // and the loop goes on with the next one.
            if (nameLast < p) {
                if (tagText.isNull()) {
                    tagText.reserve(b - a + 2);
                    tagText.append(QLatin1Char('<')).append(QStringView(d).sliced(a, b - a)).append(QLatin1Char('>'));
                }
                error(m_noKey, tagText);
            } else {
                addParam(rawStart, ve, p, nameLast + 1, v0, v1);
            }
            if (ve >= b)
                break;
            p = ve;
            rawStart = ve + 1;
        }
    }

    THTMLParser& m_parser;
    THTMLTokens& t;
    // Must stay declared before the ForwardSearch members, which bind to it when they are
    // initialised in declaration order.
    const QString& d;
    Inside m_inside = Inside::Other;
    const QString m_noKey = QStringLiteral("Key not defined in tag");
    ForwardSearch m_serverScriptEnd{d, QStringLiteral("%>")};
    ForwardSearch m_commentEnd{d, QStringLiteral("-->")};
    ForwardSearch m_scriptEnd{d, QStringLiteral("</script")};
    ForwardSearch m_styleEnd{d, QStringLiteral("</style")};
};

void THTMLParser::parse()
{
    // Has to come first: it guarantees the records dereferenced below exist and are unshared, and
    // a second parse starts from empty lists instead of appending.
    clear();
    Run(*this, *m_tokens).parse();
}

} // namespace torvane
