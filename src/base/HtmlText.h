#pragma once
// How the text of a fetched page is read before any template runs over it: character references
// written in HTML (&#21512; &#x5408; &amp; ...), JSON answers whose strings hide their text behind
// escapes (\/ \" \u5408 ...), and the address a page's relative links are joined to (its
// <base href>). One place for each, so the harvest, the engine wizard and the browser window read
// pages alike.

#include <QByteArray>
#include <QString>

namespace torvane {

// Decodes every numeric character reference (&#21512; &#x5408;, the ";" may be missing before a
// character that cannot continue the number) and the named references of a table of common
// names (nbsp, amp, lt, gt, quot, apos, copy, reg, middot, mdash, ndash, hellip, yen, ...; names
// are case-sensitive and need their ";"). A reference to no character (0, a surrogate, past
// U+10FFFF) gives U+FFFD; an unknown name and a lone "&" stay as written. &nbsp; gives U+00A0.
QString DecodeCharRefs(const QString& text);

// True when an answer is JSON: its content type names JSON (application/json, text/json, a
// "+json" type such as application/ld+json) or, whatever the type, its text starts with "{" or
// "[" after white space.
bool IsJsonAnswer(const QByteArray& contentType, const QString& text);
// The text with the string escapes of JSON decoded: \/ \" \\ \b \f \n \r \t and \uXXXX (a
// surrogate pair written as two escapes gives its one character; a lone surrogate gives U+FFFD).
// Any other backslash stays as written.
QString DecodeJsonEscapes(const QString& text);
// The text templates run over: a JSON answer with its escapes decoded, any other text unchanged.
QString PageTextForTemplates(const QString& text, const QByteArray& contentType = {});

// The address the relative links of a page lead from: the first <base href="..."> of the page
// joined to the page's own address, or the page's address when the page has none (or an empty
// or non-web one).
QString PageBaseAddress(const QString& page, const QString& pageAddress);

} // namespace torvane
