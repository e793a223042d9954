/*
 * Turns the text of a fetched page into plain characters and finds the address its relative links
 * lead from. Both decoders work alike: they copy the stretch up to the next marker ("&" or a
 * backslash) in one piece, decode what stands there and go on behind it, so decoded output is not
 * scanned again and text without a marker comes back as it is. PageTextForTemplates asks
 * IsJsonAnswer before it runs the JSON decoder; it leaves character references alone.
 * PageBaseAddress uses the reference decoder on the href it finds. Nothing is kept between calls
 * except the name table and the pattern, each built on first use.
 */
#include "base/HtmlText.h"

#include "base/TextUtil.h"

#include "base/DownUrl.h"

#include <QHash>
#include <QRegularExpression>

namespace torvane {

namespace {

// The named references known: the markup's own five, blanks, and the signs directory pages
// write by name (prices, trademarks, dashes, quotes, arrows of "more" links).
const QHash<QString, char32_t>& namedReferences()
{
    // Lookup is case-sensitive, so the upper-case spellings at the end need entries of their own;
    // "&Amp;" is in neither form and stays as written.
    static const QHash<QString, char32_t> names = {
        {QStringLiteral("amp"), U'&'},       {QStringLiteral("lt"), U'<'},
        {QStringLiteral("gt"), U'>'},        {QStringLiteral("quot"), U'"'},
        {QStringLiteral("apos"), U'\''},     {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("ensp"), 0x2002},    {QStringLiteral("emsp"), 0x2003},
        {QStringLiteral("thinsp"), 0x2009},  {QStringLiteral("shy"), 0xAD},
        {QStringLiteral("copy"), 0xA9},      {QStringLiteral("reg"), 0xAE},
        {QStringLiteral("trade"), 0x2122},   {QStringLiteral("middot"), 0xB7},
        {QStringLiteral("bull"), 0x2022},    {QStringLiteral("mdash"), 0x2014},
        {QStringLiteral("ndash"), 0x2013},   {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("yen"), 0xA5},       {QStringLiteral("cent"), 0xA2},
        {QStringLiteral("pound"), 0xA3},     {QStringLiteral("euro"), 0x20AC},
        {QStringLiteral("sect"), 0xA7},      {QStringLiteral("para"), 0xB6},
        {QStringLiteral("deg"), 0xB0},       {QStringLiteral("plusmn"), 0xB1},
        {QStringLiteral("times"), 0xD7},     {QStringLiteral("divide"), 0xF7},
        {QStringLiteral("laquo"), 0xAB},     {QStringLiteral("raquo"), 0xBB},
        {QStringLiteral("lsquo"), 0x2018},   {QStringLiteral("rsquo"), 0x2019},
        {QStringLiteral("ldquo"), 0x201C},   {QStringLiteral("rdquo"), 0x201D},
        {QStringLiteral("sbquo"), 0x201A},   {QStringLiteral("bdquo"), 0x201E},
        {QStringLiteral("lsaquo"), 0x2039},  {QStringLiteral("rsaquo"), 0x203A},
        {QStringLiteral("larr"), 0x2190},    {QStringLiteral("rarr"), 0x2192},
        {QStringLiteral("uarr"), 0x2191},    {QStringLiteral("darr"), 0x2193},
        {QStringLiteral("iexcl"), 0xA1},     {QStringLiteral("iquest"), 0xBF},
        {QStringLiteral("frac12"), 0xBD},    {QStringLiteral("frac14"), 0xBC},
        {QStringLiteral("frac34"), 0xBE},    {QStringLiteral("sup2"), 0xB2},
        {QStringLiteral("sup3"), 0xB3},      {QStringLiteral("micro"), 0xB5},
        {QStringLiteral("permil"), 0x2030},  {QStringLiteral("prime"), 0x2032},
        {QStringLiteral("dagger"), 0x2020},  {QStringLiteral("loz"), 0x25CA},
        {QStringLiteral("hearts"), 0x2665},  {QStringLiteral("spades"), 0x2660},
        {QStringLiteral("clubs"), 0x2663},   {QStringLiteral("diams"), 0x2666},
        {QStringLiteral("zwnj"), 0x200C},    {QStringLiteral("zwj"), 0x200D},
        {QStringLiteral("AMP"), U'&'},       {QStringLiteral("LT"), U'<'},
        {QStringLiteral("GT"), U'>'},        {QStringLiteral("QUOT"), U'"'},
    };
    return names;
}

// Values that are no character become U+FFFD, so callers may pass whatever number the page wrote.
// A value above U+FFFF takes two QChars: 0x1F600 is appended as D83D DE00.
void appendCodePoint(QString& out, char32_t c)
{
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    const char32_t one[1] = {c};
    out += QString::fromUcs4(one, 1);
}

// ASCII only on purpose: QChar's own letter test also accepts ideographs, and a number without its
// ";" directly before one would then be refused.
bool isAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The reference at text[at] ("&" there): its character into out and the index after it, or -1
// when no reference stands there.
qsizetype decodeReference(const QString& text, qsizetype at, QString& out)
{
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    if (i < n && text.at(i) == QLatin1Char('#')) {
        ++i;
        const bool hex = i < n && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'));
        if (hex)
            ++i;
        // Remembers where the digits start; if the loop below does not move past it, as for "&#;"
        // or "&#x;", there is no reference.
        const qsizetype digits = i;
        char32_t value = 0;
        bool tooBig = false;
        for (; i < n; ++i) {
            const int d = hex ? HexDigit(text.at(i)) : (text.at(i).isDigit() && text.at(i).unicode() < 128
                                                            ? text.at(i).unicode() - '0' : -1);
            if (d < 0)
                break;
            // Tested before the multiplication, so value cannot overflow: at most 0x10FFFF * 16 +
            // 15 is computed, which fits 32 bits. A value that passes the limit with its last
            // digit leaves tooBig false and is caught by appendCodePoint.
            if (value > 0x10FFFF)
                tooBig = true; // keep reading the digits, the value is no character anyway
            else
                value = value * (hex ? 16 : 10) + char32_t(d);
        }
        if (i == digits)
            return -1;
        // The ";" is consumed when present. Without it "&#65 b" still gives "A", and the blank
        // stays in the text because i points at it.
        if (i < n && text.at(i) == QLatin1Char(';'))
            ++i;
        else if (i < n && isAsciiAlnum(text.at(i)))
            return -1; // "&#12ab": not a reference as written
        appendCodePoint(out, tooBig ? 0xFFFD : value);
        return i;
    }
    // The scan takes at most 11 characters, which bounds the work for an "&" before a long word.
    // The longest name in the table has 6, so a name cut off here could not have matched.
    qsizetype end = i;
    while (end < n && end - i <= 10 && isAsciiAlnum(text.at(end)))
        ++end;
    // Names need their ";", which keeps the parameters of addresses whole: in "?a=1&copy=2" the
    // scan stops at "=", and "&copy" stays text.
    if (end == i || end >= n || text.at(end) != QLatin1Char(';'))
        return -1;
    const auto it = namedReferences().constFind(text.mid(i, end - i));
    if (it == namedReferences().constEnd())
        return -1;
    appendCodePoint(out, *it);
    return end + 1;
}

} // namespace

// One pass, one level of decoding: "&amp;lt;" becomes "&lt;" and not "<", because the search goes
// on at index 5, behind the decoded reference.
QString DecodeCharRefs(const QString& text)
{
    qsizetype amp = text.indexOf(QLatin1Char('&'));
    if (amp < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (amp >= 0) {
        out += QStringView(text).mid(from, amp - from);
        const qsizetype next = decodeReference(text, amp, out);
        // Only the "&" itself is passed over, so a reference directly behind it is still found:
        // "&&amp;" gives "&&".
        if (next < 0) {
            out += QLatin1Char('&');
            from = amp + 1;
        } else {
            from = next;
        }
        amp = text.indexOf(QLatin1Char('&'), from);
    }
    out += QStringView(text).mid(from);
    return out;
}

bool IsJsonAnswer(const QByteArray& contentType, const QString& text)
{
    // Parameters are cut off before the comparison: "Application/JSON; charset=utf-8" is compared
    // as "application/json".
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArray type = (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
    if (type == "application/json" || type == "text/json" || type.endsWith("+json"))
        return true;
    // The first character that is neither white space nor a byte order mark decides, even against
    // a content type such as text/html. Empty or blank text is not JSON.
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0xFEFF))
            continue;
        return c == QLatin1Char('{') || c == QLatin1Char('[');
    }
    return false;
}

// Works over the whole text without parsing the JSON, so a decoded \" can no longer be told from
// the quote that ends a string. The result is for matching, not for a JSON parser.
QString DecodeJsonEscapes(const QString& text)
{
    qsizetype slash = text.indexOf(QLatin1Char('\\'));
    if (slash < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    const qsizetype n = text.size();
    // The four hex digits of a \u escape at text[at] ("\" there), or -1.
    auto unit = [&](qsizetype at) -> int {
        // The index may lie at the end of the text, as when the second half of a pair is looked
        // for behind the last escape; the bounds are therefore tested before any character is
        // read.
        if (at + 1 >= n || text.at(at) != QLatin1Char('\\') || text.at(at + 1) != QLatin1Char('u'))
            return -1;
        int v = 0;
        for (qsizetype k = at + 2; k < at + 6; ++k) {
            if (k >= n)
                return -1;
            const int d = HexDigit(text.at(k));
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        return v;
    };
    while (slash >= 0) {
        out += QStringView(text).mid(from, slash - from);
        // Assumes an escape of two characters; the cases that use up more or fewer set it again.
        // For a backslash at the very end, e is the null character, and the default case moves
        // from back to the end of the text.
        from = slash + 2;
        const QChar e = slash + 1 < n ? text.at(slash + 1) : QChar();
        switch (e.unicode()) {
        case '/': out += QLatin1Char('/'); break;
        case '"': out += QLatin1Char('"'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case 'b': out += QChar(8); break;
        case 'f': out += QChar(12); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'u': {
            const int v = unit(slash);
            // Fewer than four hex digits: only the backslash is copied, and "u" and the rest
            // follow as ordinary text.
            if (v < 0) {
                out += QLatin1Char('\\');
                from = slash + 1;
                break;
            }
            from = slash + 6;
            if (v >= 0xD800 && v <= 0xDBFF) {
                const int low = unit(from);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out += QChar(ushort(v));
                    out += QChar(ushort(low));
                    from += 6;
                } else {
                    out += QChar(0xFFFD);
                }
            } else if (v >= 0xDC00 && v <= 0xDFFF) {
                out += QChar(0xFFFD);
            } else {
                out += QChar(ushort(v));
            }
            break;
        }
        default:
            // Not an escape of JSON: the backslash stays, the next character is read as usual.
            out += QLatin1Char('\\');
            from = slash + 1;
            break;
        }
        slash = text.indexOf(QLatin1Char('\\'), from);
    }
    out += QStringView(text).mid(from);
    return out;
}

QString PageTextForTemplates(const QString& text, const QByteArray& contentType)
{
    return IsJsonAnswer(contentType, text) ? DecodeJsonEscapes(text) : text;
}

QString PageBaseAddress(const QString& page, const QString& pageAddress)
{
    // Three groups for the three ways to write the value: double quotes, single quotes, none. The
    // white space demanded after "<base" keeps "<basefont" from matching.
    static const QRegularExpression re(
        QStringLiteral("<base\\s[^>]*?\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"),
        QRegularExpression::CaseInsensitiveOption);
    // A plain search spares pages without the tag the regular expression, and gives it the place
    // to start from.
    const qsizetype at = page.indexOf(QLatin1String("<base"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return pageAddress;
    const QRegularExpressionMatch m = re.match(page, at);
    if (!m.hasMatch())
        return pageAddress;
    QString href;
    // At most one group took part in the match and the others are empty, so the first non-empty
    // one is the value. With href="" all three are empty, and the page's own address is returned
    // below.
    for (int g = 1; g <= 3 && href.isEmpty(); ++g)
        href = m.captured(g);
    href = DecodeCharRefs(href).trimmed();
    if (href.isEmpty())
        return pageAddress;
    // The check runs on the joined address, since a relative href such as "/dir/" only becomes a
    // full address there.
    const QString joined = JoinUrl(pageAddress, href);
    return IsWebAddress(joined) ? joined : pageAddress;
}

} // namespace torvane
