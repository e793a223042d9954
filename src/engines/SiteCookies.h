#pragma once
// The cookies a site set in the login browser, kept apart from the browser so they can be turned
// into an engine's cookie text and into lines of the shared cookie jar.

#include <QByteArray>
#include <QList>
#include <QString>

namespace torvane {

struct SiteCookie {
    QString name;
    QString value;
    QString domain;     // ".example.com" also covers sub-domains; "example.com" the host only
    QString path;       // empty counts as "/"
    bool secure = false;
    bool httpOnly = false;
    qint64 expires = 0; // seconds since 1970 (UTC); 0 for a session cookie
};

class SiteCookies {
public:
    // A cookie with the same name, domain and path replaces the one held.
    void add(const SiteCookie& cookie);
    void remove(const SiteCookie& cookie);
    void clear() { m_cookies.clear(); }
    const QList<SiteCookie>& all() const { return m_cookies; }

    // The cookies that apply to an address, as "name=value; name=value", holding only whole
    // cookies within maxBytes (GBK bytes). Expired cookies and secure cookies on plain http
    // are left out. nowSecs: the current time (seconds since 1970).
    QString textFor(const QString& address, qint64 nowSecs, int maxBytes = 500) const;

private:
    QList<SiteCookie> m_cookies;
};

// One line of a Netscape cookie file (the shared jar's format). Empty for a cookie whose fields
// hold a tab or a line break, which would change the meaning of the line.
QByteArray CookieJarLine(const SiteCookie& cookie);

} // namespace torvane
