/*
 * Turns an engine's address patterns into the list page addresses of a walk. Keyword and region
 * placeholders are filled once per pattern, the page number and computed pieces once per page.
 * ListPager holds the position: the caller asks step() for an address, fetches it, then may
 * correct the total with detectPageCount() or, when following links, must supply the next address
 * before the next step.
 */
#include "harvest/UrlExpand.h"

#include "engines/Categories.h"

#include "base/Database.h"
#include "base/DownUrl.h"
#include "base/PublicSys.h"
#include "base/TextUtil.h"
#include "harvest/ExprParser.h"

#include <QRegularExpression>

#include <utility>

namespace torvane {

// Outside a keyword run the region placeholders stay in the text as they are. The closing bracket
// is part of each placeholder, so replacing "(KEY)" leaves "(KEY2)" intact.
QString ExpandKeyAndRegion(const QString& pattern, const ExpandContext& context)
{
    QString s = TrimControls(pattern);
    s.replace(QStringLiteral("(KEY)"), context.keyword);
    s.replace(QStringLiteral("(KEY2)"), FormEncode(context.keyword));
    s.replace(QStringLiteral("(KEY3)"), FormEncodeUtf8(context.keyword));
    if (context.keywordRun) {
        s.replace(QStringLiteral("(DQ)"), context.regionCode);
        s.replace(QStringLiteral("(DQ1)"), context.region);
        s.replace(QStringLiteral("(DQ2)"), FormEncode(context.region));
        s.replace(QStringLiteral("(DQ3)"), FormEncodeUtf8(context.region));
    }
    return s;
}

QString ExpandKeyAndRegion(const QString& pattern, ExpandContext context, Database& mainDb, int engineId)
{
    if (context.keywordRun)
        context.regionCode = RegionCode(mainDb, context.region, engineId);
    return ExpandKeyAndRegion(pattern, context);
}

QString EvaluateExpression(const QString& text)
{
    TExprParser parser;
    parser.SetExpression(text);
    parser.Compile();
    return parser.Evaluate().toText();
}

// The page number goes in first, so for page 3 "<(PAGENUM)-1>" is evaluated as "3-1"; the
// "<%##PAGENUM##%>" form must also be gone before the scan, which would take it for an expression.
// An ExprError from a computed piece is not caught here and reaches the caller.
QString ExpandPageNumber(const QString& text, int page)
{
    QString s = TrimControls(text);
    const QString number = QString::number(page);
    s.replace(QStringLiteral("(PAGENUM)"), number);
    s.replace(QStringLiteral("<%##PAGENUM##%>"), number);
    // Computed pieces: found in a copy, replaced in the result.
    const QString scan = s;
    // Positions refer to the unchanged copy, so a value of another length does not shift them and
    // a "<" inside a value is not evaluated. A "<" without a later ">" stays as text.
    qsizetype from = 0;
    while (true) {
        const qsizetype open = scan.indexOf(QLatin1Char('<'), from);
        if (open < 0)
            break;
        const qsizetype close = scan.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        const QString expr = scan.mid(open + 1, close - open - 1);
        const QString value = EvaluateExpression(expr);
        s.replace(QLatin1Char('<') + expr + QLatin1Char('>'), value);
        from = close + 1;
    }
    return s;
}

// Writes *totalPages on Detected alone; with any other result the caller's number stands. With a
// formula after "||", the captured text replaces "(ID)" before evaluation: a captured 45 and
// "(ID)+1" evaluate "45+1".
PageCountResult DetectPageCount(const QString& pagecs, const QString& page, int* totalPages)
{
    if (pagecs.isEmpty())
        return PageCountResult::Skipped;
    const qsizetype cut = pagecs.indexOf(QStringLiteral("||"));
    const QString expression = cut < 0 ? pagecs : pagecs.left(cut);
    const QString formula = cut < 0 ? QString() : pagecs.mid(cut + 2);
    const QRegularExpression re(expression, QRegularExpression::DotMatchesEverythingOption);
    if (!re.isValid())
        return PageCountResult::Failed;
    const QRegularExpressionMatch m = re.match(page);
    if (!m.hasMatch())
        return PageCountResult::NoMatch;
    QString text = m.captured(1);
    if (!formula.isEmpty()) {
        QString f = formula;
        f.replace(QStringLiteral("(ID)"), text);
        try {
            text = EvaluateExpression(f);
        } catch (const ExprError&) {
            return PageCountResult::Failed;
        }
    }
    *totalPages = DigitsToInt(text);
    return PageCountResult::Detected;
}

ListPager::ListPager(const QString& tableurl, int pageIndex, int donePages, int pageCount,
                     const ExpandContext& context)
    : m_patterns(SplitStr(tableurl, QStringLiteral("^"))), m_context(context)
{
    // A stored index that no longer fits the pattern list falls back to the first pattern.
    m_addressIndex = m_patterns.size() < 2 || pageIndex < 0 || pageIndex >= m_patterns.size() ? 0 : pageIndex;
    m_currentPattern = ExpandKeyAndRegion(m_patterns.value(m_addressIndex), m_context);
    // Pages done, not the page to fetch next: with 2 done, the first step gives page 3.
    m_currentPage = donePages;
    m_totalPages = pageCount;
}

// Call before the first step. A resumed walk continues at resumeAddress, and an empty one finishes
// it at once; a fresh walk builds its first address from the first pattern. Other patterns are not
// visited in this mode.
void ListPager::followNextLinks(const QString& resumeAddress)
{
    m_followNext = true;
    m_addressIndex = 0;
    m_currentPattern = ExpandKeyAndRegion(m_patterns.value(0), m_context);
    if (m_currentPage > 0)
        m_nextAddress = TrimControls(resumeAddress);
    else
        m_currentPage = 0;
}

void ListPager::setNextAddress(const QString& address)
{
    // An address this pager already handed out is dropped, which ends the walk where "next" links
    // form a circle.
    m_nextAddress = m_fetched.contains(address) ? QString() : address;
}

ListPager::Step ListPager::step(QString* address)
{
    if (m_patterns.isEmpty())
        return Step::Finished;
    if (m_followNext) {
        // The page total still caps a walk by links. After the first page a missing next address
        // also ends it, and since each step takes the address away, it has to be set anew for
        // every page.
        if (m_currentPage >= m_totalPages || (m_currentPage > 0 && m_nextAddress.isEmpty()))
            return Step::Finished;
        // Counted before the first address is evaluated: one that cannot be is a page done.
        *address = std::exchange(m_nextAddress, QString());
        if (++m_currentPage == 1)
            *address = ExpandPageNumber(m_currentPattern, 1);
        m_fetched.insert(*address);
        return Step::Page;
    }
    if (m_currentPage < m_totalPages) {
        // Counted before the address is expanded, so if that throws, the next step moves on to the
        // following page.
        ++m_currentPage;
        *address = ExpandPageNumber(m_currentPattern, m_currentPage);
        return Step::Page;
    }
    if (m_addressIndex < m_patterns.size() - 1) {
        ++m_addressIndex;
        // NextPattern leaves *address untouched; the caller steps again to get page 1 of the new
        // pattern.
        m_currentPage = 0;
        // The total of the previous pattern carries over until a detection replaces it.
        m_currentPattern = ExpandKeyAndRegion(m_patterns.at(m_addressIndex), m_context);
        return Step::NextPattern;
    }
    return Step::Finished;
}

PageCountResult ListPager::detectPageCount(const QString& pagecs, const QString& page)
{
    int total = m_totalPages;
    const PageCountResult r = DetectPageCount(pagecs, page, &total);
    if (r == PageCountResult::Detected)
        m_totalPages = total;
    return r;
}

} // namespace torvane
