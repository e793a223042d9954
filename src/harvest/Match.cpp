/*
 * Cuts links and company fields out of fetched pages with an engine's text templates, which mix
 * regular expressions with literal start and end marks. TableFX reads a list page, joins each
 * match to an address and queues those the shared SeenLinks set does not hold yet; CutNextListUrl
 * uses the same piece syntax to find where the list goes on. GetCompany then fills a CompanyFields
 * from a detail page, using templates that EngineTemplates parsed and compiled beforehand. Match
 * options must be worked out from the final decoded text, because they hold for that text alone.
 * The expression cache and SeenLinks are shared between threads, each behind its own mutex.
 */
#include "harvest/Match.h"

#include <QCryptographicHash>
#include <cstring>

#include "base/HtmlText.h"
#include "base/PublicSys.h"
#include "base/TextUtil.h"
#include "engines/Engine.h"

#include <QMutexLocker>

namespace torvane {

namespace {

// Separates the alternatives of a field template, and in a link piece the expression from its link
// template.
const QString kAlt = QStringLiteral("||");
// Marks an alternative as a literal cut: the text before it is the start mark, the text after it
// the end mark, and no expression is run.
const QString kCut = QStringLiteral("(:SP:)");
// Separates the pieces of a link template; in a name template it ends the sub-page part.
const QString kPieces = QStringLiteral("$$");
const QString kExclude = QStringLiteral("$N$");

// One piece of a link template: "EXPR[$N$EXCLUSION][||LINK TEMPLATE]".
struct LinkPiece {
    QString expr;
    QString exclusion;
    QString linkTemplate;
};

// The first "||" is found before the exclusion is looked for, so "id=(\d+)$N$login||d.asp?id=(ID)"
// gives the expression "id=(\d+)", the exclusion "login" and the link template "d.asp?id=(ID)". A
// "$N$" after the bar stays part of the link template.
LinkPiece splitLinkPiece(const QString& piece)
{
    const qsizetype bar = piece.indexOf(kAlt);
    const QString linkExpr = bar >= 0 ? piece.left(bar) : piece;
    const qsizetype ex = linkExpr.indexOf(kExclude);
    return {ex >= 0 ? linkExpr.left(ex) : linkExpr, ex >= 0 ? linkExpr.mid(ex + kExclude.size()) : QString(),
            bar >= 0 ? piece.mid(bar + kAlt.size()) : QString()};
}
const QString kId = QStringLiteral("(ID)");
const QString kSplit = QStringLiteral("(SPLIT)");
// Joins the values of several matches, and in a sub-page rule separates the expression from its
// link template.
const QString kJoin = QStringLiteral("^");
const QString kNbsp = QStringLiteral("&nbsp;");

// The text with its ASCII letters in lower case (other characters untouched).
void asciiLower(QString& s)
{
    // Non-const data() detaches the string once, so copies that share its buffer keep their own
    // letters.
    QChar* p = s.data();
    for (qsizetype i = 0, n = s.size(); i < n; ++i)
        if (p[i].unicode() >= 'A' && p[i].unicode() <= 'Z')
            p[i] = QChar(p[i].unicode() + 32);
}

// Runs of blanks become one blank; BEL characters go.
QString squeezeBlanks(const QString& s)
{
    if (!s.contains(QLatin1String("  ")) && !s.contains(QChar(7)))
        return s;
    QString out;
    out.reserve(s.size());
    bool lastBlank = false;
    for (const QChar c : s) {
        // A BEL leaves lastBlank as it was, so blank, BEL, blank still shrinks to one blank.
        if (c.unicode() == 7)
            continue;
        if (c.unicode() == 32) {
            if (lastBlank)
                continue;
            lastBlank = true;
        } else {
            lastBlank = false;
        }
        out.append(c);
    }
    return out;
}

// Match options for a subject. The expression library checks a subject for well-formed UTF-16
// on every match unless told not to; on a long page with many matches that check costs more than
// the matching. So a page is checked once here, and only a well-formed one skips the check.
QRegularExpression::MatchOptions subjectOptions(const QString& subject)
{
    const ushort* p = subject.utf16();
    const qsizetype n = subject.size();
    for (qsizetype i = 0; i < n; ++i) {
        const ushort c = p[i];
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        // A high surrogate must be followed by a low one; a low one never stands alone.
        if (c >= 0xDC00 || i + 1 >= n || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF)
            return QRegularExpression::NoMatchOption;
        // Steps over the low half of the pair, which would otherwise be taken for one standing
        // alone.
        ++i;
    }
    // Matching malformed text with this option is undefined, so the result may only be used with
    // the very string that was checked.
    return QRegularExpression::DontCheckSubjectStringMatchOption;
}

// Group 1 of every match, cleaned, joined with "^".
QString matchAll(const QString& html, const QRegularExpression& re, int limit,
                 QRegularExpression::MatchOptions options)
{
    // An invalid expression gives no value, so a template goes on to its next alternative.
    if (!re.isValid())
        return {};
    QString out;
    // A flag rather than a test for empty text: an empty first value must keep its place, so ""
    // and "B" join to "^B" and positions still line up between fields.
    bool first = true;
    ForEachMatch(html, re, options, [&](const QRegularExpressionMatch& m) {
        if (!first)
            out += kJoin;
        first = false;
        // The limit applies to each value, not to the joined text.
        out += CleanValue(m.captured(1), limit);
        return true;
    });
    return out;
}

// Takes the text between the first start mark and the first end mark after it: with "Tel:" and
// ";", the page text "Tel:0571;Fax:" gives "0571". A missing or empty mark gives an empty value.
QString plainCut(const QString& html, const QString& start, const QString& end, int limit)
{
    if (start.isEmpty() || end.isEmpty())
        return {};
    const qsizetype s = html.indexOf(start);
    if (s < 0)
        return {};
    const qsizetype from = s + start.size();
    // Searching from behind the start mark keeps an end mark that occurs earlier on the page from
    // being taken.
    const qsizetype e = html.indexOf(end, from);
    if (e < 0)
        return {};
    return CleanValue(html.mid(from, e - from), limit);
}

QString replaceId(QString tmpl, const QString& value)
{
    return tmpl.replace(kId, value);
}

} // namespace

// ---------------------------------------------------------------- text helpers

QString CleanMatch(const QString& text)
{
    // Quotes go first, then the text is cut at the nearest angle bracket, and only then are
    // references decoded. In that order an escaped bracket inside an address does not cut it
    // short.
    QString s = TrimControls(text);
    s.remove(QLatin1Char('"'));
    s.remove(QLatin1Char('\''));
    s.remove(kNbsp);
    const qsizetype lt = s.indexOf(QLatin1Char('<'));
    if (lt >= 0)
        s.truncate(lt);
    const qsizetype gt = s.indexOf(QLatin1Char('>'));
    if (gt >= 0)
        s.truncate(gt);
    // A link written for HTML ("d.asp?a=1&amp;b=2") leads to the address it spells.
    if (s.contains(QLatin1Char('&')))
        s = TrimControls(DecodeCharRefs(s));
    return s;
}

// Tags are removed first, then references decoded, blanks squeezed and the length cut. A value
// that held a tag comes out with its ASCII letters in lower case; one without a tag keeps its
// case.
QString CleanValue(const QString& text, int limit)
{
    QString s = text;
    if (s.contains(QLatin1Char('<'))) {
        QString kept;
        kept.reserve(s.size());
        qsizetype from = 0;
        while (true) {
            const qsizetype lt = s.indexOf(QLatin1Char('<'), from);
            if (lt < 0) {
                kept += QStringView(s).mid(from);
                break;
            }
            const qsizetype gt = s.indexOf(QLatin1Char('>'), lt + 1);
            // A tag that does not close discards the whole value, since where its text would end
            // is unknown.
            if (gt < 0)
                return {};
            kept += QStringView(s).mid(from, lt - from);
            from = gt + 1;
        }
        asciiLower(kept);
        s = TrimControls(kept);
    }
    // References are decoded once the tags are gone, so an escaped "&lt;b&gt;" stays text.
    s = DecodeCharRefs(s);
    // Must follow the decoding, which can produce this character, and precede squeezeBlanks, which
    // only knows the plain blank.
    s.replace(QChar(0xA0), QLatin1Char(' '));
    s = squeezeBlanks(s);
    s.replace(QLatin1String("<br>;"), QLatin1String("\r\n"));
    s = TrimControls(s);
    // Cutting last means removed markup and blanks do not use up the limit.
    return GbkLeft(s, limit);
}

QString CheckHomepage(const QString& text)
{
    static const QRegularExpression re = RegexCache::compile(QStringLiteral(
        "((http|ftp)://)?(((([\\d]+\\.)+){3}[\\d]+(/[\\w./]+)?)|([a-z]\\w*((\\.\\w+)+){2,})([/][\\w.~]*)*)"));
    if (text.isEmpty())
        return {};
    return re.match(text).hasMatch() ? text : QString();
}

// ---------------------------------------------------------------- expressions

QRegularExpression RegexCache::compile(const QString& pattern)
{
    // An empty pattern would match at every position; making it invalid lets callers rely on
    // isValid() alone.
    if (pattern.isEmpty())
        return QRegularExpression(QStringLiteral("("), QRegularExpression::NoPatternOption); // invalid
    // The dot also matches line breaks, so one expression can span several lines of a page.
    QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
    if (re.isValid())
        re.optimize();
    return re;
}

QRegularExpression RegexCache::get(const QString& pattern)
{
    // Compiling happens under the lock, so threads asking for the same new pattern compile it
    // once. Callers get a copy that shares the compiled expression and stays valid when the cache
    // is cleared. Invalid expressions are cached too.
    static QMutex mutex;
    static QHash<QString, QRegularExpression> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(pattern);
    if (it != cache.constEnd())
        return *it;
    // Engines bring a bounded number of expressions; a runaway caller cannot grow the cache
    // without limit.
    if (cache.size() >= 4096)
        cache.clear();
    QRegularExpression re = compile(pattern);
    cache.insert(pattern, re);
    return re;
}

// ---------------------------------------------------------------- field templates

int FieldLimit(Field f)
{
    // These limits hold for one value: three names joined with "^" may together be three times as
    // long. Fields not listed here get the default.
    switch (f) {
    case FieldName: return 150;
    case FieldLxr: return 30;
    case FieldZw: return 50;
    case FieldJyfw: return 150;
    case FieldTel: return 50;
    case FieldFax: return 50;
    case FieldMobile: return 30;
    case FieldAddress: return 255;
    case FieldPostcode: return 10;
    case FieldEmail: return 150;
    case FieldUrl: return 200;
    default: return 8000;
    }
}

QString GetMatchMB(const QString& sHtml, const QString& sData, int iLen)
{
    return matchAll(sHtml, RegexCache::get(sData), iLen, subjectOptions(sHtml));
}

QString GetMatchMB2(const QString& sHtml, const QString& sData, qsizetype iStart, int iLen)
{
    // iStart is where the cut mark stands in sData: "Tel:(:SP:);" with iStart 4 gives the start
    // mark "Tel:" and the end mark ";".
    if (iStart < 0 || iStart > sData.size())
        return {};
    return plainCut(sHtml, sData.left(iStart), sData.mid(iStart + kCut.size()), iLen);
}

QString GetMatch(const QString& sHtml, const QString& sData, int iLen)
{
    if (sHtml.isEmpty() || sData.isEmpty())
        return {};
    // This overload reads the page once to find its options; a caller with several templates for
    // one page saves that by passing them in.
    return GetMatch(sHtml, sData, iLen, subjectOptions(sHtml));
}

QString GetMatch(const QString& sHtml, const QString& sData, int iLen, QRegularExpression::MatchOptions options)
{
    if (sHtml.isEmpty() || sData.isEmpty())
        return {};
    // Alternatives are tried from left to right, and the first that gives a non-empty value
    // decides.
    for (const QString& alt : SplitStr(sData, kAlt)) {
        const qsizetype at = alt.indexOf(kCut);
        const QString value = at >= 0 ? GetMatchMB2(sHtml, alt, at, iLen)
                                      : matchAll(sHtml, RegexCache::get(alt), iLen, options);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// sData lists part numbers counted from 0. The first number within the list decides, even when its
// part is empty: with three parts, "7||2" passes over 7 and takes the third part. Pieces that are
// not numbers are skipped.
QString GetMatchMB3(const QStringList& slResultList, const QString& sData, int iLen)
{
    if (sData.isEmpty() || slResultList.isEmpty())
        return {};
    for (const QString& piece : SplitStr(sData, kAlt)) {
        bool ok = false;
        const int index = piece.trimmed().toInt(&ok);
        if (!ok)
            continue;
        if (index >= 0 && index < slResultList.size())
            return CleanValue(slResultList.at(index), iLen);
    }
    return {};
}

// Splits the template once, in the syntax GetMatch reads on every call, so matching many pages
// repeats neither the splitting nor the cache lookup.
FieldTemplate::FieldTemplate(const QString& text)
    : m_text(text)
{
    for (const QString& alt : SplitStr(text, kAlt)) {
        Alternative a;
        const qsizetype at = alt.indexOf(kCut);
        if (at >= 0) {
            a.cut = true;
            a.start = alt.left(at);
            a.end = alt.mid(at + kCut.size());
        } else {
            a.re = RegexCache::get(alt);
        }
        m_alternatives.append(a);
    }
}

QString FieldTemplate::match(const QString& html, int limit) const
{
    return match(html, limit, subjectOptions(html));
}

// The options must come from this same html; the order of the alternatives decides as in GetMatch.
QString FieldTemplate::match(const QString& html, int limit, QRegularExpression::MatchOptions options) const
{
    if (html.isEmpty())
        return {};
    for (const Alternative& a : m_alternatives) {
        const QString value = a.cut ? plainCut(html, a.start, a.end, limit) : matchAll(html, a.re, limit, options);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// ---------------------------------------------------------------- table templates

QRegularExpression::MatchOptions SubjectMatchOptions(const QString& subject)
{
    return subjectOptions(subject);
}

// Calls f for each match in turn until f returns false. The whole text is passed with an offset
// rather than a shortened copy, so lookbehinds still see what stands before the offset.
void ForEachMatch(const QString& text, const QRegularExpression& re, QRegularExpression::MatchOptions options,
                  const std::function<bool(const QRegularExpressionMatch&)>& f)
{
    qsizetype offset = 0;
    // The end of the text is included because an expression may match empty text there; the step
    // after an empty match then takes the offset past the end and stops the loop.
    while (offset <= text.size()) {
        const QRegularExpressionMatch m = re.match(text, offset, QRegularExpression::NormalMatch, options);
        if (!m.hasMatch() || !f(m))
            return;
        // The first match checked the whole text; checking it again for every further match
        // would read the text once per match.
        options |= QRegularExpression::DontCheckSubjectStringMatchOption;
        offset = m.capturedEnd(0);
        if (m.capturedLength(0) == 0) {
            // One character further: a surrogate pair is one character.
            offset += (offset < text.size() && text.at(offset).isHighSurrogate()) ? 2 : 1;
        }
    }
}

SeenLinks::Key SeenLinks::keyOf(const QString& link)
{
    // Lower case makes addresses that differ only in case count as one. Half of the 32-byte digest
    // is kept, so each link costs 16 bytes however long it is, and the address cannot be read
    // back.
    const QByteArray digest = QCryptographicHash::hash(link.toLower().toUtf8(), QCryptographicHash::Sha256);
    Key k;
    std::memcpy(&k.a, digest.constData(), 8);
    std::memcpy(&k.b, digest.constData() + 8, 8);
    return k;
}

bool SeenLinks::contains(const QString& link) const
{
    // The digest is computed before locking, so other threads wait only for the set itself.
    const Key key = keyOf(link);
    QMutexLocker lock(&m_mutex);
    return m_links.count(key) > 0;
}

bool SeenLinks::testAndAdd(const QString& link)
{
    const Key key = keyOf(link);
    QMutexLocker lock(&m_mutex);
    // Test and insertion share one lock, so of two threads with the same link exactly one gets
    // true. Calling contains() and then adding would let both through.
    return m_links.insert(key).second;
}

void SeenLinks::clear()
{
    QMutexLocker lock(&m_mutex);
    m_links.clear();
}

int SeenLinks::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_links.size());
}

// Returns true when the page was handled, also when it was empty or a stop was requested. Returns
// false for an invalid expression, a refusal by detectPageCount or an exception; addresses queued
// before that stay queued. The joinUrl and seen hooks are used without a check, so a call with a
// table template must set them.
bool TableFX(const QString& sURL, const QString& sTableTemplate, bool boReferer, int iBM,
             const TableHooks& hooks)
{
    auto log = [&hooks](const QString& line) {
        if (hooks.debugLog)
            hooks.debugLog(line);
    };
    auto stopped = [&hooks] { return hooks.stopRequested && hooks.stopRequested(); };

    try {
        auto fetchPage = [&]() {
            return DecodeSitePage(hooks.fetch(sURL, boReferer, false), iBM, false);
        };

        // No table template: the list page is itself the detail page.
        if (sTableTemplate.isEmpty()) {
            // The page is fetched only when a hook wants to see it; otherwise the address is
            // queued without a fetch. An empty page does not keep it from being queued.
            if (hooks.detectPageCount || hooks.listPage) {
                const QString page = fetchPage();
                if (hooks.listPage)
                    hooks.listPage(page);
                if (hooks.detectPageCount && !page.isEmpty() && !hooks.detectPageCount(page))
                    return false;
            }
            if (hooks.found)
                hooks.found();
            // The seen set is not consulted here, so the same address can be queued again by a
            // later call.
            if (hooks.queue)
                hooks.queue(sURL);
            return true;
        }

        const QString page = fetchPage();
        // Runs before the test for an empty page, so the hook learns of empty pages too.
        if (hooks.listPage)
            hooks.listPage(page);
        if (page.isEmpty())
            return true;
        const QRegularExpression::MatchOptions options = subjectOptions(page);
        // Relative links lead from the page's <base href> when it names one.
        const QString base = PageBaseAddress(page, sURL);

        for (const QString& piece : SplitStr(sTableTemplate, kPieces)) {
            // A stop takes effect between pieces; the matches of a piece already begun are worked
            // through to the end.
            if (stopped())
                break;
            // Asked again for every piece with the same page, so the hook must bear repeated
            // calls.
            if (hooks.detectPageCount && !hooks.detectPageCount(page))
                return false;
            const LinkPiece parts = splitLinkPiece(piece);
            const QString& expr = parts.expr;
            const QString& exclusion = parts.exclusion;
            const QString& linkTemplate = parts.linkTemplate;

            const QRegularExpression re = RegexCache::get(expr);
            // An empty expression counts as invalid here as well, see RegexCache::compile.
            if (!re.isValid())
                return false;
            if (stopped())
                break;
            ForEachMatch(page, re, options, [&](const QRegularExpressionMatch& m) {
                QString link;
                // Without a link template the whole match is the link, not group 1. With one,
                // group 1 fills the placeholder: "show.asp?id=(ID)" and "42" give
                // "show.asp?id=42".
                if (linkTemplate.isEmpty()) {
                    link = CleanMatch(m.captured(0));
                } else {
                    link = replaceId(linkTemplate, CleanMatch(m.captured(1)));
                    if (hooks.expandPageNumber)
                        link = hooks.expandPageNumber(link, 0);
                    // The matched text goes in front of the "^", which itself stays in the link
                    // handed to joinUrl.
                    if (link.startsWith(kJoin))
                        link.prepend(CleanMatch(m.captured(0)));
                }
                log(QStringLiteral("页面：") + link);
                // Links are compared as the addresses they lead to: the same relative link on
                // two sites (or in two directories of one site) names two different pages.
                const QString address = hooks.joinUrl(base, link);
                if (address.isEmpty())
                    return true; // a script, mail or other non-page link
                // Counts links before duplicates are dropped, but without excluded ones. Of 20
                // different links with 5 excluded and 12 of the rest already seen, found is called
                // 15 times and queue 3 times, so a page of known links still counts as having
                // links.
                if (hooks.found && (exclusion.isEmpty() || !address.contains(exclusion)))
                    hooks.found();
                if (hooks.seen->contains(address)) {
                    log(QStringLiteral("过滤重复：") + link);
                    return true;
                }
                // An excluded address is not added to the seen set, so another piece without this
                // exclusion can still queue it.
                if (!exclusion.isEmpty() && address.contains(exclusion))
                    return true;
                // Another list worker may have queued the same address meanwhile.
                if (!hooks.seen->testAndAdd(address)) {
                    log(QStringLiteral("过滤重复：") + link);
                    return true;
                }
                if (hooks.queue)
                    hooks.queue(address);
                return true;
            });
        }
        return true;
    } catch (...) {
        // Exceptions from the hooks, a failed fetch among them, end here; the caller learns only
        // that the page failed.
        return false;
    }
}

// True with an empty next means that the page names no further list page; false is returned only
// for an invalid expression. Pieces are tried in order and the first usable address wins.
bool CutNextListUrl(const QString& page, const QString& nextTemplate, const QString& pageUrl,
                    const JoinUrlFn& joinUrl, const ExpandPageFn& expandPageNumber, QString* next)
{
    next->clear();
    if (page.isEmpty() || nextTemplate.isEmpty())
        return true;
    const QRegularExpression::MatchOptions options = subjectOptions(page);
    // Joined like the page's company links: from its <base href> when it names one.
    const QString base = PageBaseAddress(page, pageUrl);
    for (const QString& piece : SplitStr(nextTemplate, kPieces)) {
        const LinkPiece parts = splitLinkPiece(piece);
        const QString& expr = parts.expr;
        const QString& exclusion = parts.exclusion;
        const QString& linkTemplate = parts.linkTemplate;
        const QRegularExpression re = RegexCache::get(expr);
        if (!re.isValid())
            return false;
        ForEachMatch(page, re, options, [&](const QRegularExpressionMatch& m) {
            QString link;
            if (linkTemplate.isEmpty()) {
                // Unlike TableFX, this prefers group 1 when the expression has a group and takes
                // the whole match only when it has none.
                link = CleanMatch(m.captured(re.captureCount() > 0 ? 1 : 0));
            } else {
                link = replaceId(linkTemplate, CleanMatch(m.captured(1)));
                if (expandPageNumber)
                    link = expandPageNumber(link, 0);
            }
            const QString address = joinUrl(base, link);
            // A link back to the page itself is passed over, since following it would fetch the
            // same list page again.
            if (address.isEmpty() || address == pageUrl || (!exclusion.isEmpty() && address.contains(exclusion)))
                return true;
            *next = address;
            // Returning false ends ForEachMatch at the first usable address.
            return false;
        });
        if (!next->isEmpty())
            return true;
    }
    return true;
}

// ---------------------------------------------------------------- detail pages

int CompanyFields::recordCount() const
{
    // Names are joined with "^", one per record, so "A^B^C" counts as three.
    return int(SplitStr((*this)[FieldName], kJoin).size());
}

// The place in this list is the Field index, so its order must follow the enum. The first place
// stays empty because the name template is passed separately and stored once it is parsed.
EngineTemplates::EngineTemplates(const TEngine& e)
    : EngineTemplates(e.ComName,
                      {QString(), e.ComLxr, e.ComZW, e.ComJYFW, e.ComTel, e.ComFax, e.ComMobile,
                       e.ComAddress, e.ComPostCode, e.ComEmail, e.ComUrl, e.Jj, e.Cs1, e.Cs2,
                       e.Cs3, e.Cs4, e.Cs5, e.Cs6, e.Cs7, e.Cs8},
                      e.Encoding)
{
}

bool EngineTemplates::fetchesSubPages(const TEngine& e)
{
    // Must stay the same test as in the constructor below, which reads sub-page rules only in
    // front of "$$".
    return e.ComName.contains(kPieces);
}

EngineTemplates::EngineTemplates(const QString& nameTemplate,
                                 const std::array<QString, FieldCount>& fields, int encoding)
    : m_encoding(encoding)
    , m_text(fields)
{
    // The name template is taken apart from the left.
    // "more(\d+)^c.asp?id=(ID)$$LIST:(.*?);(SPLIT),||NAME:(.*?);" gives a sub-page rule linking to
    // "c.asp?id=(ID)", the block "LIST:(.*?);", the separator "," and the name template
    // "NAME:(.*?);". Both leading parts are optional.
    QString name = nameTemplate;
    const qsizetype dollars = name.indexOf(kPieces);
    if (dollars >= 0) {
        // These are not alternatives as in a field template: GetCompany follows every rule that
        // matches.
        for (const QString& alt : SplitStr(name.left(dollars), kAlt)) {
            // The first "^" ends the expression, so a sub-page expression cannot contain one
            // itself.
            const qsizetype caret = alt.indexOf(kJoin);
            SubPage sp;
            sp.re = RegexCache::get(caret >= 0 ? alt.left(caret) : alt);
            sp.link = caret >= 0 ? alt.mid(caret + 1) : QString();
            m_subPages.append(sp);
        }
        name = name.mid(dollars + kPieces.size());
    }
    const qsizetype split = name.indexOf(kSplit);
    if (split >= 0) {
        m_split = true;
        m_block = FieldTemplate(name.left(split));
        // The bar is looked for only behind the split mark, so the block in front may have
        // alternatives of its own.
        const QString splitRule = name.mid(split + kSplit.size());
        const qsizetype bar = splitRule.indexOf(kAlt);
        m_separator = bar >= 0 ? splitRule.left(bar) : splitRule;
        name = bar >= 0 ? splitRule.mid(bar + kAlt.size()) : QString();
    }
    // In split mode without a bar this is empty, and GetCompany then takes the first part as the
    // name.
    m_text[FieldName] = name;
    for (int f = 0; f < FieldCount; ++f) {
        // In split mode the standard fields other than the name are part numbers, not templates.
        if (m_split && f != FieldName && f < kStandardFieldCount)
            continue;
        m_compiled[size_t(f)] = FieldTemplate(m_text[size_t(f)]);
    }
}

// The result is cleared first and filled only at the end, so a false return leaves no half-read
// company behind. An empty page returns true with empty fields.
bool GetCompany(const QString& sUrl, const QByteArray& sHtml, const EngineTemplates& engine,
                const DetailHooks& hooks, CompanyFields* fields)
{
    *fields = CompanyFields();
    const bool utf8 = DetailPageIsUtf8(engine.m_encoding);
    QString page = DecodeSitePage(sHtml, engine.m_encoding, true);
    if (page.isEmpty())
        return true;

    if (!engine.m_subPages.isEmpty()) {
        // Sub-page expressions run over the page as fetched, before any UTF-8 decoding.
        const QString fetched = utf8 ? FromGbk(sHtml) : page;
        for (const EngineTemplates::SubPage& sp : engine.m_subPages) {
            if (!sp.re.isValid())
                return false;
            const QRegularExpressionMatch m = sp.re.match(fetched);
            // A page without this sub-page link is normal, not a failure.
            if (!m.hasMatch())
                continue;
            const QString link = sp.link.isEmpty() ? CleanMatch(m.captured(0))
                                                   : replaceId(sp.link, CleanMatch(m.captured(1)));
            try {
                // The sub-page is appended, so the templates below see one text, with the main
                // page first for literal cuts. Links are matched in the first page only, so
                // sub-pages of sub-pages are not followed.
                page += DecodeSitePage(hooks.fetch(hooks.joinUrl(PageBaseAddress(fetched, sUrl), link), false, false),
                                       engine.m_encoding, true);
            } catch (...) {
                // A sub-page that cannot be fetched fails the whole company instead of giving a
                // record with gaps.
                return false;
            }
        }
    }

    CompanyFields out;
    auto& compiled = engine.m_compiled;
    // Worked out only now, because the appended sub-pages changed the text.
    const QRegularExpression::MatchOptions options = subjectOptions(page);
    if (engine.m_split) {
        // The block is cleaned before it is split, so the separator is looked for in text whose
        // tags are gone. With "," the block "Foo,Lee,0571" has the parts 0 to 2, and a field whose
        // text is "1" gets "Lee".
        const QStringList parts = SplitStr(engine.m_block.match(page, kSplitBlockLimit, options), engine.m_separator);
        out[FieldName] = compiled[FieldName].isEmpty()
                             ? GetMatchMB3(parts, QStringLiteral("0"), kSplitNameLimit)
                             : compiled[FieldName].match(page, kSplitNameLimit, options);
        for (int f = FieldLxr; f < kStandardFieldCount; ++f)
            out[Field(f)] = GetMatchMB3(parts, engine.m_text[size_t(f)], FieldLimit(Field(f)));
    } else {
        for (int f = FieldName; f < kStandardFieldCount; ++f)
            out[Field(f)] = compiled[size_t(f)].match(page, FieldLimit(Field(f)), options);
    }
    out[FieldUrl] = CheckHomepage(out[FieldUrl]);
    // These fields are ordinary templates over the whole page in split mode too, which is why the
    // constructor compiles them either way.
    for (int f = FieldCs1; f < FieldCount; ++f)
        out[Field(f)] = compiled[size_t(f)].match(page, FieldLimit(Field(f)), options);
    *fields = out;
    return true;
}

} // namespace torvane
