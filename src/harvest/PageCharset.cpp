/*
 * Settles which character set a page is in and decodes its bytes to text. The choice comes either
 * from the page itself (DeclaredCharset) or from an engine's encoding flag (SiteCharset), and both
 * end in the same enum that DecodeCharset takes. SiteEncodingFor goes the other way, folding the
 * sets of a list page and a detail page into one flag.
 */
#include "harvest/PageCharset.h"

#include "base/HtmlText.h"
#include "base/TextUtil.h"

#include <QStringDecoder>

#include <cctype>

namespace torvane {

namespace {

// The value of the first "charset=" in a text (a header value or a meta tag).
bool charsetParameter(const QByteArray& text, QByteArray* name)
{
    // The name is cut from the lower-cased copy, as charsetNamed compares in lower case:
    // Charset="UTF-8" gives utf-8.
    const QByteArray lower = text.toLower();
    qsizetype at = lower.indexOf("charset");
    if (at < 0)
        return false;
    at += 7;
    while (at < lower.size() && (lower.at(at) == ' ' || lower.at(at) == '\t'))
        ++at;
    if (at >= lower.size() || lower.at(at) != '=')
        return false;
    ++at;
    while (at < lower.size() && (lower.at(at) == ' ' || lower.at(at) == '"' || lower.at(at) == '\''))
        ++at;
    qsizetype end = at;
    while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower.at(end))) || lower.at(end) == '-'
                                  || lower.at(end) == '_'))
        ++end;
    if (end == at)
        return false;
    *name = lower.mid(at, end - at);
    return true;
}

PageCharset charsetNamed(const QByteArray& name)
{
    if (name == "utf-8" || name == "utf8")
        return PageCharset::Utf8;
    if (name.startsWith("big5"))
        return PageCharset::Big5;
    // gbk, gb2312, gb18030, cp936 and every name not known: the local code page's superset.
    return PageCharset::Gbk;
}

} // namespace

PageCharset DeclaredCharset(const QByteArray& contentType, const QByteArray& body)
{
    QByteArray name;
    // A name in the header settles the matter even when it is unknown, which gives Gbk; the body
    // is then not looked at.
    if (charsetParameter(contentType, &name))
        return charsetNamed(name);
    // JSON is UTF-8 unless its answer names another character set.
    if (IsJsonAnswer(contentType, QString()))
        return PageCharset::Utf8;
    // A meta tag in the head: <meta charset=...> or the http-equiv form.
    const QByteArray head = body.left(16384).toLower();
    // A meta tag without a character set is passed over for the next one; a tag with no ">" is
    // read to the end of the head.
    for (qsizetype at = head.indexOf("<meta"); at >= 0; at = head.indexOf("<meta", at + 5)) {
        const qsizetype end = head.indexOf('>', at);
        if (charsetParameter(head.mid(at, end < 0 ? -1 : end - at), &name))
            return charsetNamed(name);
    }
    return PageCharset::Gbk;
}

QString DecodeCharset(const QByteArray& bytes, PageCharset charset)
{
    switch (charset) {
    case PageCharset::Utf8: {
        QStringDecoder dec(QStringDecoder::Utf8);
        QString text = dec.decode(bytes);
        // One invalid sequence gives an empty text for the whole page, not a text with replacement
        // characters.
        if (dec.hasError())
            return {};
        return text;
    }
    case PageCharset::Big5: {
        QStringDecoder dec("Big5");
        return dec.decode(bytes);
    }
    case PageCharset::Gbk:
        break;
    }
    return FromGbk(bytes);
}

PageCharset SiteCharset(int bm, bool detailPage)
{
    if (bm == kBig5Site)
        return PageCharset::Big5;
    return (detailPage ? DetailPageIsUtf8(bm) : ListPageIsUtf8(bm)) ? PageCharset::Utf8 : PageCharset::Gbk;
}

int SiteEncodingFor(PageCharset list, PageCharset detail)
{
    // One flag has to serve both pages, and the detail page decides a conflict: a UTF-8 list with
    // a Big5 detail gives kBig5Site, while a Big5 list with a UTF-8 detail falls through to 3.
    if (detail == PageCharset::Big5 || (list == PageCharset::Big5 && detail != PageCharset::Utf8))
        return kBig5Site;
    const bool listUtf8 = list == PageCharset::Utf8;
    const bool detailUtf8 = detail == PageCharset::Utf8;
    if (listUtf8 && detailUtf8)
        return 1;
    if (listUtf8)
        return 2;
    if (detailUtf8)
        return 3;
    return 0;
}

QString DecodeEnginePage(const QByteArray& bytes, bool utf8)
{
    return DecodeCharset(bytes, utf8 ? PageCharset::Utf8 : PageCharset::Gbk);
}

QString DecodeSitePage(const QByteArray& bytes, int bm, bool detailPage)
{
    // The bytes are decoded first, since PageTextForTemplates works on characters.
    return PageTextForTemplates(DecodeCharset(bytes, SiteCharset(bm, detailPage)));
}

} // namespace torvane
