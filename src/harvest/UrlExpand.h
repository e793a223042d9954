#pragma once
// List-page addresses: an engine's address patterns with keyword, region and page-number
// placeholders and computed pieces between "<" and ">", the walk through the patterns and their
// pages, and the detection of the page count on the first list page of a keyword run.

#include <QSet>
#include <QString>
#include <QStringList>

namespace torvane {

class Database;

// The run values the keyword and region placeholders take.
struct ExpandContext {
    QString keyword;      // the run keyword as typed
    QString region;       // the run region as typed (empty when none was chosen)
    bool keywordRun = false;
    QString regionCode;   // the engine's code of the run region (RegionCode), for "(DQ)"
};

// Trims blanks and control characters at both ends and replaces "(KEY)", "(KEY2)" (form-encoded
// GBK), "(KEY3)" (form-encoded UTF-8), and in a keyword run "(DQ)" (region code), "(DQ1)",
// "(DQ2)", "(DQ3)".
QString ExpandKeyAndRegion(const QString& pattern, const ExpandContext& context);
// The same with the region code looked up for the engine in the main database (keyword runs).
QString ExpandKeyAndRegion(const QString& pattern, ExpandContext context, Database& mainDb, int engineId);

// Trims, replaces "(PAGENUM)" and "<%##PAGENUM##%>" with the page number, then evaluates every
// piece between "<" and the next ">" and puts its value in place of the piece, brackets included.
// A "<" without a later ">" stays. Throws ExprError when a piece cannot be evaluated.
QString ExpandPageNumber(const QString& text, int page);

// A fresh evaluator's value of the text, as text (integers plain, reals in general notation,
// empty as empty). Throws ExprError when the text cannot be evaluated.
QString EvaluateExpression(const QString& text);

// Outcome of the page-count detection.
enum class PageCountResult {
    Skipped,  // no template: nothing to detect
    NoMatch,  // the expression did not match: the total stays
    Detected, // *totalPages was set
    Failed,   // the expression does not compile or the formula cannot be evaluated
};

// Runs the page-count template ("expression||formula", the formula optional) over a list page:
// group 1 of the first match, put in place of every "(ID)" of the formula and evaluated, gives the
// total through the digit value rule.
PageCountResult DetectPageCount(const QString& pagecs, const QString& page, int* totalPages);

// The walk of one list worker through an engine's address patterns and their pages.
class ListPager {
public:
    enum class Step {
        Page,        // *address is the next list page to fetch
        NextPattern, // moved to the next pattern; nothing to fetch in this step
        Finished,    // every page of every pattern is done
    };

    // tableurl: the patterns joined with "^". pageIndex, donePages, pageCount: the engine's
    // PageIndex, wcpage and pagecount. A PageIndex outside the patterns starts at the first.
    ListPager(const QString& tableurl, int pageIndex, int donePages, int pageCount, const ExpandContext& context);

    // Walks the list by its next-page links instead of page numbers: page 1 is the first
    // pattern's address, every later page the address setNextAddress() gave after the page
    // before, until there is none or the page count is reached. With pages done already
    // (donePages > 0) the walk goes on at resumeAddress; without one it has ended.
    void followNextLinks(const QString& resumeAddress);
    bool followsNextLinks() const { return m_followNext; }
    // The next page's address cut from the page just fetched (empty: the list ends there). An
    // address the walk has fetched already ends it too, so a list linking back never loops.
    void setNextAddress(const QString& address);
    // Where the walk by next-page links goes on; empty for walks by page number.
    const QString& nextAddress() const { return m_nextAddress; }

    // The next step; throws ExprError when the page's address cannot be evaluated.
    Step step(QString* address);

    // After fetching page 1 of a pattern in a keyword run, the page count is detected from it.
    bool wantsPageCount() const { return m_context.keywordRun && m_currentPage == 1; }
    PageCountResult detectPageCount(const QString& pagecs, const QString& page);

    const QStringList& patterns() const { return m_patterns; }
    int addressIndex() const { return m_addressIndex; } // the engine's PageIndex
    QString currentPattern() const { return m_currentPattern; }
    int currentPage() const { return m_currentPage; }   // the engine's wcpage
    int totalPages() const { return m_totalPages; }     // the engine's pagecount
    void setTotalPages(int total) { m_totalPages = total; }

private:
    QStringList m_patterns;
    ExpandContext m_context;
    int m_addressIndex = 0;
    QString m_currentPattern;
    int m_currentPage = 0;
    int m_totalPages = 0;
    bool m_followNext = false;
    QString m_nextAddress;
    QSet<QString> m_fetched; // the addresses this walk by next-page links has fetched
};

} // namespace torvane
