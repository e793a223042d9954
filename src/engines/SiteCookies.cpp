/*
 * Keeps cookies in a list where one name, domain and path occupy one place, and writes them out in
 * two forms. The request text filters the list by host, path, scheme and expiry within a byte
 * limit. A jar line is built from a single cookie and applies none of those filters.
 */
#include "engines/SiteCookies.h"

#include "base/TextUtil.h"

#include <QUrl>

namespace torvane {

namespace {

bool sameCookie(const SiteCookie& a, const SiteCookie& b)
{
    return a.name == b.name && a.domain.compare(b.domain, Qt::CaseInsensitive) == 0
        && (a.path.isEmpty() ? QStringLiteral("/") : a.path) == (b.path.isEmpty() ? QStringLiteral("/") : b.path);
}

// The host must arrive in lower case, since only the domain is lowered here. Keeping the dot in
// the suffix test lets ".a.com" match "x.a.com" but not "xa.com".
bool domainMatches(const QString& host, const QString& domain)
{
    const QString d = domain.toLower();
    if (d.startsWith(QLatin1Char('.'))) {
        const QString bare = d.mid(1);
        return host == bare || host.endsWith(d);
    }
    return host == d;
}

bool pathMatches(const QString& requestPath, const QString& cookiePath)
{
    if (cookiePath.isEmpty() || cookiePath == QLatin1String("/"))
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    // The prefix must end at a segment border: "/shop" covers "/shop/cart" but not "/shopping".
    // The index is in range because equal lengths were accepted first.
    return requestPath.size() == cookiePath.size() || cookiePath.endsWith(QLatin1Char('/'))
        || requestPath.at(cookiePath.size()) == u'/';
}

bool safeField(const QString& s)
{
    for (QChar c : s)
        if (c == u'\t' || c == u'\r' || c == u'\n' || c.unicode() == 0)
            return false;
    return true;
}

} // namespace

void SiteCookies::add(const SiteCookie& cookie)
{
    // A replaced cookie moves to the end, and textFor fills its byte limit in list order.
    remove(cookie);
    m_cookies.append(cookie);
}

void SiteCookies::remove(const SiteCookie& cookie)
{
    for (qsizetype i = 0; i < m_cookies.size(); ++i) {
        if (sameCookie(m_cookies.at(i), cookie)) {
            m_cookies.removeAt(i);
            return;
        }
    }
}

QString SiteCookies::textFor(const QString& address, qint64 nowSecs, int maxBytes) const
{
    const QString full = address.contains(QStringLiteral("://")) ? address : QStringLiteral("http://") + address;
    const QUrl url(full.trimmed());
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return {};
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QString text;
    for (const SiteCookie& c : m_cookies) {
        if (!domainMatches(host, c.domain) || !pathMatches(path, c.path))
            continue;
        if ((c.secure && !https) || (c.expires > 0 && c.expires <= nowSecs))
            continue;
        const QString piece = (text.isEmpty() ? QString() : QStringLiteral("; ")) + c.name + QLatin1Char('=') + c.value;
        // The separator counts too. Only the cookie that does not fit is skipped: with 490 of 500
        // bytes used, a 20-byte piece is passed over and a later 8-byte one still goes in.
        if (GbkLength(text + piece) > maxBytes)
            continue;
        text += piece;
    }
    return text;
}

QByteArray CookieJarLine(const SiteCookie& c)
{
    if (c.name.isEmpty() || c.domain.isEmpty() || !safeField(c.name) || !safeField(c.value)
        || !safeField(c.domain) || !safeField(c.path))
        return {};
    const bool subdomains = c.domain.startsWith(QLatin1Char('.'));
    QByteArray line;
    // Readers of this format take a leading # as a comment, except for this exact prefix, so it
    // must touch the domain.
    if (c.httpOnly)
        line += "#HttpOnly_";
    line += c.domain.toUtf8();
    line += subdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += (c.path.isEmpty() ? QStringLiteral("/") : c.path).toUtf8();
    line += c.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += QByteArray::number(c.expires < 0 ? 0 : c.expires);
    line += '\t';
    line += c.name.toUtf8();
    line += '\t';
    line += c.value.toUtf8();
    return line;
}

} // namespace torvane
