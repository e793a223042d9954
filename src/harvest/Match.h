#pragma once
// The template language of the harvest: the clean-up of texts cut out of pages, field templates
// (expression alternatives, plain cuts, positional lookups), table templates that cut detail
// links out of list pages, and the analysis of one detail entry into field values.
//
// Expressions run over the decoded page text with "." matching every character, line breaks
// included; \w, \d and \s are ASCII only, so a Chinese character is one character and never a
// word character. Each expression is compiled once and reused (RegexCache, FieldTemplate,
// EngineTemplates).

#include "harvest/PageCharset.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <unordered_set>

namespace torvane {

struct TEngine;

// ---------------------------------------------------------------- hooks

// Fetches one address: raw selects the fixed raw request (with a referer when referer is set),
// else the system fetch. Returns the body as received; may throw to report a failed fetch.
using FetchFn = std::function<QByteArray(const QString& url, bool raw, bool referer)>;
// Turns a link found on a page into an address (base = the page's address).
using JoinUrlFn = std::function<QString(const QString& base, const QString& link)>;
// Page-number expansion of a text (page-number placeholders, then the pieces between "<" and ">"
// evaluated as expressions). Throws when an expression cannot be evaluated.
using ExpandPageFn = std::function<QString(const QString& text, int page)>;

// ---------------------------------------------------------------- text helpers

// Links and groups cut out of pages: trims blanks and control characters, removes every double
// quote, single quote and "&nbsp;", keeps only what stands before the first "<" and then before
// the first ">", then decodes the character references left (DecodeCharRefs) and trims again.
QString CleanMatch(const QString& text);
// Field values: tags removed (a "<" without a later ">" empties the value; a text with tags is
// also lower-cased in its ASCII letters), then every character reference decoded
// (DecodeCharRefs: numeric ones and the common named ones), non-breaking spaces to blanks, runs
// of blanks to one, BEL removed, "<br>;" to a line break, trimmed, then cut to at most `limit`
// GBK bytes without splitting a character.
QString CleanValue(const QString& text, int limit);
// The text itself when it looks like a homepage address anywhere in it, else an empty text.
QString CheckHomepage(const QString& text);


// ---------------------------------------------------------------- expressions

// Compiles template expressions once per pattern, safe to use from many threads. An expression
// that cannot be compiled (an empty one included) gives an invalid QRegularExpression.
class RegexCache {
public:
    static QRegularExpression get(const QString& pattern);
    static QRegularExpression compile(const QString& pattern); // without the cache
};

// ---------------------------------------------------------------- field templates

// Field limits in GBK bytes.
enum Field {
    FieldName, FieldLxr, FieldZw, FieldJyfw, FieldTel, FieldFax, FieldMobile, FieldAddress,
    FieldPostcode, FieldEmail, FieldUrl, FieldJj,
    FieldCs1, FieldCs2, FieldCs3, FieldCs4, FieldCs5, FieldCs6, FieldCs7, FieldCs8,
    FieldCount
};
inline constexpr int kStandardFieldCount = FieldCs1;
int FieldLimit(Field f);                 // company name 150 (50 in split mode: kSplitNameLimit)
inline constexpr int kSplitNameLimit = 50;
inline constexpr int kSplitBlockLimit = 1000;

// A field template over a page: alternatives separated by "||", tried left to right; the first
// that gives a non-empty text wins.
QString GetMatch(const QString& sHtml, const QString& sData, int iLen);
// The same with the subject's match options found beforehand (SubjectMatchOptions), for callers
// that run many templates over one page.
QString GetMatch(const QString& sHtml, const QString& sData, int iLen, QRegularExpression::MatchOptions options);
// Expression alternative: group 1 of every match, cleaned, joined with "^".
QString GetMatchMB(const QString& sHtml, const QString& sData, int iLen);
// Plain cut: sData holds "(:SP:)" at iStart; the cleaned text between the first start text and
// the first end text after it.
QString GetMatchMB2(const QString& sHtml, const QString& sData, qsizetype iStart, int iLen);
// Positional lookup of split mode: the first "||" piece that is a part number in range selects
// that part, cleaned (even when empty).
QString GetMatchMB3(const QStringList& slResultList, const QString& sData, int iLen);

// A field template compiled once: evaluates like GetMatch without parsing or compiling again.
class FieldTemplate {
public:
    FieldTemplate() = default;
    explicit FieldTemplate(const QString& text);
    QString match(const QString& html, int limit) const;
    // Same, with match options decided once for the page (see GetCompany).
    QString match(const QString& html, int limit, QRegularExpression::MatchOptions options) const;
    bool isEmpty() const { return m_alternatives.isEmpty(); }
    const QString& text() const { return m_text; }

private:
    struct Alternative {
        bool cut = false;
        QString start, end;     // plain cut
        QRegularExpression re;  // expression (invalid: gives an empty text)
    };
    QString m_text;
    QList<Alternative> m_alternatives;
};

// ---------------------------------------------------------------- table templates

// Calls f for every match of re in text, left to right without overlap, each search starting
// where the previous match ended; after an empty match the next search starts one character
// further (PCRE's own global matching would first retry a non-empty match at the same place).
// f returns false to stop.
// The match options for a subject: a well-formed text skips PCRE's validity check on every
// match call (which would read the whole text again for each match).
QRegularExpression::MatchOptions SubjectMatchOptions(const QString& subject);
void ForEachMatch(const QString& text, const QRegularExpression& re, QRegularExpression::MatchOptions options,
                  const std::function<bool(const QRegularExpressionMatch&)>& f);

// The detail addresses already queued in a run (each link joined to its list page's address).
// Letter case does not count. Safe from many threads: the
// test and the add happen under one lock.
class SeenLinks {
public:
    bool contains(const QString& link) const;
    // True when the link was new, in which case it is added in the same step.
    bool testAndAdd(const QString& link);
    void clear();
    int size() const;

private:
    // A link is kept as 128 bits of its lower-case text's SHA-256: a long run remembers hundreds
    // of thousands of links in a few megabytes, and two different links never meet in practice.
    struct Key {
        quint64 a = 0, b = 0;
        bool operator==(const Key& o) const { return a == o.a && b == o.b; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return size_t(k.a); }
    };
    static Key keyOf(const QString& link);
    mutable QMutex m_mutex;
    std::unordered_set<Key, KeyHash> m_links;
};

struct TableHooks {
    FetchFn fetch;                     // required
    JoinUrlFn joinUrl;                 // required
    ExpandPageFn expandPageNumber;     // link templates; unset leaves the link unchanged
    SeenLinks* seen = nullptr;         // required
    // Receives every new detail address in order (the run makes its queue entry of it).
    std::function<void(const QString& address)> queue;
    // Called for every company link the template cuts, new or seen before: a list page where
    // it is never called gave no company link at all.
    std::function<void()> found;
    // Set only on page 1 of a keyword run: the page-count detection over the decoded list page,
    // run before each piece. False (or a throw) ends the list page.
    std::function<bool(const QString& page)> detectPageCount;
    // Called once with the decoded list page, before its links are cut (a walk by next-page
    // links cuts its next address from it). A throw ends the list page as an error.
    std::function<void(const QString& page)> listPage;
    std::function<bool()> stopRequested;               // a stop request ends the page
    std::function<void(const QString& line)> debugLog; // debug mode only
};

// Cuts the detail links of one list page and hands the new ones to hooks.queue. boReferer
// selects the raw fetch (without referer) for the list page; iBM is the engine's encoding flag.
// Returns false when the page ended on an error (an expression that cannot be compiled, a failed
// evaluation or fetch); the entries queued before the error stay queued.
bool TableFX(const QString& sURL, const QString& sTableTemplate, bool boReferer, int iBM,
             const TableHooks& hooks);

// The address of the next list page: the first link a next-page template cuts out of a list
// page. The template is written like a table template (pieces joined with "$$", each an
// expression with an optional "$N$" exclusion and "||" link template, "(ID)" standing for the
// first group); without a link template the first group is the link (the whole match when the
// expression has no group). The first link that joins to a page address other than the list
// page's own gives it. *next is empty when
// no piece finds one. False when an expression cannot be compiled.
bool CutNextListUrl(const QString& page, const QString& nextTemplate, const QString& pageUrl,
                    const JoinUrlFn& joinUrl, const ExpandPageFn& expandPageNumber, QString* next);

// ---------------------------------------------------------------- detail pages

// Field values of one detail entry; each may hold several records' values joined by "^".
struct CompanyFields {
    std::array<QString, FieldCount> value;
    QString& operator[](Field f) { return value[size_t(f)]; }
    const QString& operator[](Field f) const { return value[size_t(f)]; }
    // Records on the page: the pieces of the company name value.
    int recordCount() const;
};

struct DetailHooks {
    FetchFn fetch;      // sub-pages (system fetch)
    JoinUrlFn joinUrl;  // sub-page links against the entry's first address
};

// An engine's field templates, parsed and compiled once for all its detail pages.
class EngineTemplates {
public:
    EngineTemplates() = default;
    explicit EngineTemplates(const TEngine& engine);
    // The company-name template (deciphered and unescaped) and the other field templates in
    // Field order (contact person ... extra 8); encoding = the engine's `bm`.
    EngineTemplates(const QString& nameTemplate, const std::array<QString, FieldCount>& fields,
                    int encoding);

    int encoding() const { return m_encoding; }
    bool splitMode() const { return m_split; }
    // True when the analysis of a page may fetch further pages it links to.
    bool fetchesSubPages() const { return !m_subPages.isEmpty(); }
    // The same for an engine, without compiling its templates.
    static bool fetchesSubPages(const TEngine& engine);

private:
    friend bool GetCompany(const QString&, const QByteArray&, const EngineTemplates&,
                           const DetailHooks&, CompanyFields*);
    struct SubPage {
        QRegularExpression re;
        QString link;
    };
    int m_encoding = -1;
    QList<SubPage> m_subPages;
    bool m_split = false;
    FieldTemplate m_block;             // split mode: the block template
    QString m_separator;               // split mode: the part separator
    std::array<QString, FieldCount> m_text;           // raw templates (split-mode part lists)
    std::array<FieldTemplate, FieldCount> m_compiled; // the name entry holds the name template
};

// Analyses one detail entry: sUrl is its first address, sHtml the fetched bytes of all its
// addresses. Fills *fields (emptied first). Returns false when the analysis ended on an error (a
// sub-page expression that cannot be compiled, a sub-page fetch that failed); the fields are then
// empty.
bool GetCompany(const QString& sUrl, const QByteArray& sHtml, const EngineTemplates& engine,
                const DetailHooks& hooks, CompanyFields* fields);

} // namespace torvane
