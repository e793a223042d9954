/*
 * Turns a row of table engine into a TEngine and decides whether an engine's addresses may be
 * used. LoadEngine runs the query and passes its current row to EngineFromRow, which deciphers the
 * company-name template and unescapes the field templates. Loading does not run the address check:
 * a caller passes the filled entry to EngineAddressRefusal and takes an empty text as permission.
 */
#include "engines/Engine.h"

#include "base/DES.h"
#include "base/Database.h"
#include "base/DownUrl.h"
#include "base/PublicSys.h"
#include "base/TextUtil.h"

namespace torvane {

namespace {

// A company address pattern: several addresses of one company are joined by "^".
bool companyPatternRefused(const QString& pattern)
{
    // One refused address is enough to refuse the whole pattern.
    for (const QString& address : SplitStr(pattern, QStringLiteral("^")))
        if (IsOtherSchemeLink(address))
            return true;
    return false;
}

} // namespace

// Returns the first fault met, list addresses before company addresses. comName must already be
// deciphered, because its separators are searched for in plain text.
EngineAddressFault CheckEngineAddresses(const QString& tableUrl, const QString& tableTemplate, const QString& comName)
{
    // List address patterns are fetched as they are written, blanks at the ends removed.
    for (const QString& pattern : SplitStr(tableUrl, QStringLiteral("^")))
        if (!IsFetchableAddress(TrimControls(pattern)))
            return EngineAddressFault::ListAddress;
    // Table pieces are joined by "$$"; a piece's link template follows its first "||".
    for (const QString& piece : SplitStr(tableTemplate, QStringLiteral("$$"))) {
        // Only the first "||" separates, so "a||b||c" has the link template "b||c". A piece
        // without "||" has no link template and passes.
        const qsizetype bar = piece.indexOf(QStringLiteral("||"));
        if (bar >= 0 && companyPatternRefused(piece.mid(bar + 2)))
            return EngineAddressFault::CompanyAddress;
    }
    // Sub-pages: alternatives joined by "||" before the first "$$", each with its link after "^".
    const qsizetype dollars = comName.indexOf(QStringLiteral("$$"));
    // Without "$$" the company-name template has no sub-page part, so nothing in it is checked as
    // a link.
    if (dollars >= 0) {
        // For "A^x||B^y$$rest" the part before "$$" splits into "A^x" and "B^y", and the links
        // checked are "x" and "y".
        for (const QString& alt : SplitStr(comName.left(dollars), QStringLiteral("||"))) {
            const qsizetype caret = alt.indexOf(QLatin1Char('^'));
            if (caret >= 0 && IsOtherSchemeLink(alt.mid(caret + 1)))
                return EngineAddressFault::CompanyAddress;
        }
    }
    return EngineAddressFault::None;
}

QString EngineAddressFaultText(EngineAddressFault fault)
{
    // None falls through to the empty text, which callers of EngineAddressRefusal read as "no
    // fault".
    switch (fault) {
    case EngineAddressFault::ListAddress: return QStringLiteral("引擎的列表网址只能是 http 或 https 网址");
    case EngineAddressFault::CompanyAddress: return QStringLiteral("引擎的企业网址只能是 http 或 https 网址");
    case EngineAddressFault::None: break;
    }
    return {};
}

QString EngineAddressRefusal(const TEngine& engine)
{
    return EngineAddressFaultText(CheckEngineAddresses(engine.TableUrl, engine.TableTemplate, engine.ComName));
}

QString UnescapeTemplate(const QString& stored)
{
    if (!stored.contains(QLatin1Char('#')))
        return stored;
    QString out = stored;
    // The order of the two replacements does not matter, since neither inserts a character that
    // could complete the other token. "a#13#10b" becomes a, CR, LF, b; "#100" becomes a line feed
    // followed by "0".
    out.replace(QLatin1String("#10"), QString(QChar(10)));
    out.replace(QLatin1String("#13"), QString(QChar(13)));
    return out;
}

// The query must already stand on a row; this function does not advance it.
TEngine EngineFromRow(const Query& row, const QString& templateKey, bool keywordList)
{
    auto text = [&row](const char* column) { return row.text(QString::fromLatin1(column)); };
    auto number = [&row](const char* column) { return qint32(row.integer(QString::fromLatin1(column))); };
    auto tmpl = [&text](const char* column) { return UnescapeTemplate(text(column)); };

    TEngine e;
    e.ID = number("id");
    e.Name = text("name");
    // Taken as stored: unlike the field templates below, its "#10" and "#13" tokens are not turned
    // into characters here.
    e.TableTemplate = text("tabletemplate");
    e.TableUrl = text("tableurl");
    e.PageCount = number("pagecount");
    e.Hy = number("hy");
    e.Dq = number("dq");
    e.State = static_cast<EngineState>(number("zt"));
    e.ResultCount = number("resultcount");
    e.WxResult = number("wxresult");
    e.DonePages = number("wcpage");
    e.PageParams = keywordList ? text("pagecs") : QString();
    e.Cookie = text("cookie");
    e.FailUrl = text("failurl");
    e.FailWhy = text("failwhy");
    e.NextUrl = text("nexturl");
    e.LastUrl = text("lasturl");
    e.Encoding = number("bm");
    // Deciphering has to come first: the line-break tokens are part of the enciphered text and can
    // only be found once it is plain.
    e.ComName = UnescapeTemplate(DesDecryptOrKeep(text("comname"), templateKey));
    e.ComLxr = tmpl("comlxr");
    e.ComZW = tmpl("comzw");
    e.ComJYFW = tmpl("comjyfw");
    e.ComTel = tmpl("comtel");
    e.ComFax = tmpl("comfax");
    e.ComAddress = tmpl("comaddress");
    e.ComPostCode = tmpl("compostcode");
    e.ComEmail = tmpl("comemail");
    e.ComUrl = tmpl("comurl");
    e.Jj = tmpl("jj");
    e.ComMobile = tmpl("commobile");
    e.Cs1 = tmpl("cs1");
    e.Cs2 = tmpl("cs2");
    e.Cs3 = tmpl("cs3");
    e.Cs4 = tmpl("cs4");
    e.Cs5 = tmpl("cs5");
    e.Cs6 = tmpl("cs6");
    e.Cs7 = tmpl("cs7");
    e.Cs8 = tmpl("cs8");
    e.PageIndex = number("PageIndex");
    e.Referer = number("refererbz") != 0;
    e.PageNoReferer = number("PageNorefererbz") != 0;
    return e;
}

std::optional<TEngine> LoadEngine(Database& main, qint32 id, const QString& templateKey,
                                  bool keywordList)
{
    if (!main.isOpen())
        return std::nullopt;
    Query q(main, QStringLiteral("select * from engine where id=?"), {id});
    if (!q.isValid() || !q.next())
        return std::nullopt;
    // The next() above has moved the query onto its first row, which is the row EngineFromRow
    // reads.
    return EngineFromRow(q, templateKey, keywordList);
}

} // namespace torvane
