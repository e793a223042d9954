#pragma once
// How fetched pages become text, for the harvest and the engine wizard alike: the character set a
// page declares, the engine's encoding flag (`bm`) that names the character set of its list and
// company pages, and the one decoder both of them read pages with.

#include <QByteArray>
#include <QString>

namespace torvane {

enum class PageCharset { Gbk, Utf8, Big5 };

// The character set a page declares: the charset of its Content-Type header, else UTF-8 for a
// JSON content type, else that of a meta tag near its start; GBK (read as GB18030) when it
// declares none or one that is not known.
PageCharset DeclaredCharset(const QByteArray& contentType, const QByteArray& body);

// Decodes page bytes: GB18030 (a superset of GBK); strict UTF-8, where text that is not
// well-formed UTF-8 gives an empty text; Big5 (an empty text where the platform has no Big5).
QString DecodeCharset(const QByteArray& bytes, PageCharset charset);

// Encoding flag `bm` of an engine: list pages are UTF-8 for 1 and 2, detail pages for 1 and 3.
inline bool ListPageIsUtf8(int bm) { return bm == 1 || bm == 2; }
inline bool DetailPageIsUtf8(int bm) { return bm == 1 || bm == 3; }
// Encoding flag 4: list and detail pages are Big5 (sites in traditional characters).
inline constexpr int kBig5Site = 4;

// The character set in which an engine with flag bm reads its list pages (detailPage false) or
// its company pages; every flag not known (-1 of a new engine included) reads GBK.
PageCharset SiteCharset(int bm, bool detailPage);
// The flag `bm` for a site whose list pages and company pages come in these character sets.
int SiteEncodingFor(PageCharset list, PageCharset detail);

// Decodes a page for the template language: strict UTF-8 when utf8, else GB18030.
QString DecodeEnginePage(const QByteArray& bytes, bool utf8);
// Decodes a list page (detailPage false) or a company page of a site with that encoding flag; a
// page whose text starts with "{" or "[" is a JSON answer and has its string escapes decoded
// (PageTextForTemplates).
QString DecodeSitePage(const QByteArray& bytes, int bm, bool detailPage);

} // namespace torvane
