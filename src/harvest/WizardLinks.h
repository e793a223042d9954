#pragma once
// The links of a directory site's list page and the address patterns the engine wizard derives
// from them: the pattern of the company-page links and the list address template with its page
// placeholder. Pure text work: no fetching, no database, no threads of its own.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace torvane {

using WizardLog = std::function<void(const QString& line)>;

// The links of a page: link texts with their addresses (equal lengths), and every link address
// met in document order, repetitions included. listed (as long as texts, or empty) marks the
// links that stand in a repeated block of the page's list structure: at least three links at the
// same place in the page's elements (the same chain of tag names and classes), each in an
// element of its own (one per list item or table cell), unlike the links of a top bar, which
// share one element.
struct WizardLinks {
    QStringList texts;
    QStringList addresses;
    QStringList all;
    QList<bool> listed;
    bool isListed(qsizetype i) const { return i < listed.size() && listed.at(i); }
};
// debugLog (optional) receives "text,link,tag" for every text item.
WizardLinks ExtractLinks(const QString& page, const QStringList& urlkey, const WizardLog& debugLog = {});

// The pattern of two addresses that differ in one or two of their pieces (pieces are the texts
// between the separators & . / = ? _ and the separators themselves): differing digit pieces
// become "(\d+)", others "(\S+)". Empty for equal addresses, different piece counts or more than
// two differing pieces.
QString UrlPairPattern(const QString& a, const QString& b);
// The pattern of the company-page links. Candidate links are those longer than 5 bytes whose text
// holds a company word or that stand in the page's list structure; every two neighbouring ones
// propose a pattern. The pattern covering the most links of the list structure wins, then the one
// covering the most distinct company-word links, then the one with fewer free pieces: a top bar
// of "...中心" links is not taken for the list. *firstAddress receives the first link the pattern
// covers (of the list structure when it covers any). Empty when there is none.
QString DetailPattern(const WizardLinks& links, const QStringList& companyWords, QString* firstAddress);
// The companies a page shows by a company-page pattern made by HarvestDetailPattern: the links
// whose text holds a company word or that stand in the list structure (longer than 5 bytes) and
// whose whole address the pattern
// matches, one per address, and one more for each such link that follows a link to the same
// address: entries in a row that lead to one page (a group named beside each of its companies)
// are that many companies, so a pattern that took such links finds fewer pages than the page
// shows. A company listed again further on (a side list of recommended companies) counts once.
int CompanyLinkCount(const WizardLinks& links, const QStringList& companyWords, const QString& harvestPattern);
// The start of x up to the first piece that does not occur in y, followed by "(\d+)".
QString CommonPrefixPiece(const QString& x, const QString& y);
// The list address template from the category page address s and the address of one of its
// further list pages: the differing number becomes the page placeholder (with a factor and an
// offset in an expression when the pages step by more than one). Empty when the two addresses
// give no pattern or a differing piece is not a whole number.
QString PageLinkTemplate(const QString& s, const QString& link);
// The list template from the page's own links: next-page links first, then links that begin
// with the address's last path segment. Empty when neither gives one (the user is asked then).
QString ListTemplateFromLinks(const QString& s, const WizardLinks& links);
// The list template from numbered list pages (page number, link as written): the differing
// number becomes the page placeholder. When page 1 is not the address s itself (list.htm, then
// list_2.htm, ...), s stays the engine's first list address: "s^template". Only pages in the
// folder of s (or below it) count. Empty when no two of the pages give one.
QString PagedListTemplate(const QString& s, const QList<QPair<int, QString>>& numbered);
// The numbered list pages of a list whose page 2 is at secondPage, from the links of that page:
// page 2 itself, then every link whose text is a whole number of at least 3 and, as page 3, its
// next-page link ("下一页"), joined to page 2's address with its character references decoded.
QList<QPair<int, QString>> NumberedPagesFrom(const QString& secondPage, const WizardLinks& links);
// The list template from the address of page 2 alone, for a list whose pages link to no other
// numbered page: the one piece "2" of that address becomes the page placeholder ("s^template"
// when page 1 is not that template's first page but s itself). Empty when the address has no
// piece "2" or more than one, or when page 2 is outside the folder of s; the wizard's check on
// pages 1 and 3 tells whether it holds.
QString SecondPageTemplate(const QString& s, const QString& secondPage);

// A company-page pattern fit for the harvest: a free piece stops at the quote, blank or bracket
// that ends the link and never spans a "/" or "." (it stands for one piece of the address), and
// the first "?" is a literal one.
QString HarvestDetailPattern(const QString& pattern);

} // namespace torvane
