/*
 * Shows a browser for logging in to a site and collects the cookies it reports. Added and removed
 * cookies update one list as the signals arrive. When a main-frame navigation starts, and again
 * when the dialog closes, that list is turned into the cookie text for the typed address and into
 * lines for the shared jar. The browser comes from a replaceable factory, so the dialog relies
 * only on the TCookieBrowser interface.
 */
#include "engines/ui/CookiesFrm.h"

#include "base/DownUrl.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace torvane {

namespace {

// Built on first use, so it can be set during the start-up of other static objects. It stays empty
// until a factory is set.
CookieBrowserFactory& factory()
{
    static CookieBrowserFactory f;
    return f;
}

SiteCookie fromNetworkCookie(const QNetworkCookie& c)
{
    SiteCookie s;
    s.name = QString::fromUtf8(c.name());
    s.value = QString::fromUtf8(c.value());
    s.domain = c.domain();
    s.path = c.path();
    s.secure = c.isSecure();
    s.httpOnly = c.isHttpOnly();
    // A session cookie has no valid expiration date to convert, hence the explicit 0.
    s.expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
    return s;
}

// A page that reports every navigation before it starts.
class NotifyingPage : public QWebEnginePage {
public:
    NotifyingPage(QWebEngineProfile* profile, TCookieBrowser* owner) : QWebEnginePage(profile, owner), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // Navigations inside embedded frames are not reported; otherwise each frame of a page
        // would trigger a capture of its own.
        if (isMainFrame)
            Q_EMIT m_owner->navigationStarting();
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    TCookieBrowser* m_owner;
};

// The web engine browser, with a profile of its own that keeps nothing on disk: the cookies that
// matter go to the shared jar.
class WebEngineBrowser : public TCookieBrowser {
public:
    explicit WebEngineBrowser(QWidget* parent) : TCookieBrowser(parent)
    {
        // A profile created without a storage name is off the record, which keeps its cookies in
        // memory.
        m_profile = new QWebEngineProfile(this);
        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("wbLogin"));
        m_page = new NotifyingPage(m_profile, this);
        m_view->setPage(m_page);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        connect(m_view, &QWebEngineView::loadFinished, this, &TCookieBrowser::loadFinished);
        // The store is connected before the first address is set, so no cookie of a page loaded
        // here goes unreported.
        QWebEngineCookieStore* store = m_profile->cookieStore();
        connect(store, &QWebEngineCookieStore::cookieAdded, this,
                [this](const QNetworkCookie& c) { Q_EMIT cookieAdded(fromNetworkCookie(c)); });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this,
                [this](const QNetworkCookie& c) { Q_EMIT cookieRemoved(fromNetworkCookie(c)); });
        m_view->setUrl(QUrl(QStringLiteral("about:blank")));
    }
    // QObject deletes children in the order they were added, which would take the profile first;
    // deleting the view and page here also removes them from that list.
    ~WebEngineBrowser() override
    {
        // The view and its page must go before the profile.
        delete m_view;
        m_view = nullptr;
        delete m_page;
        m_page = nullptr;
    }
    // Completes what a user types: "example.com" becomes an http address.
    void load(const QString& address) override { m_view->setUrl(QUrl::fromUserInput(address)); }

private:
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
};

} // namespace

void SetCookieBrowserFactory(CookieBrowserFactory f)
{
    // Affects dialogs created afterwards; an existing one keeps its browser. An empty function
    // brings back the web engine browser.
    factory() = std::move(f);
}

TfrmCookies::TfrmCookies(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCookies"));
    setWindowTitle(QStringLiteral("登录网站"));
    resize(900, 650);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("网址："), this));
    m_url = new QLineEdit(this);
    m_url->setObjectName(QStringLiteral("edtUrl"));
    row->addWidget(m_url, 1);
    m_visit = new QPushButton(QStringLiteral("访问"), this);
    m_visit->setObjectName(QStringLiteral("btnVisit"));
    row->addWidget(m_visit);
    m_browser = factory() ? factory()(this) : new WebEngineBrowser(this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_browser, 1);

    connect(m_visit, &QPushButton::clicked, this, &TfrmCookies::visit);
    connect(m_url, &QLineEdit::returnPressed, this, &TfrmCookies::visit);
    // The success flag is ignored, so a failed load also enables capturing.
    connect(m_browser, &TCookieBrowser::loadFinished, this, [this](bool) { m_loadedOnce = true; });
    connect(m_browser, &TCookieBrowser::navigationStarting, this, &TfrmCookies::capture);
    connect(m_browser, &TCookieBrowser::cookieAdded, this, [this](const SiteCookie& c) { m_cookies.add(c); });
    connect(m_browser, &TCookieBrowser::cookieRemoved, this, [this](const SiteCookie& c) { m_cookies.remove(c); });
}

void TfrmCookies::visit()
{
    const QString address = m_url->text().trimmed();
    if (!address.isEmpty())
        m_browser->load(address);
}

// Runs repeatedly during a login, and each run replaces the cookie text with one built from the
// whole list. The text holds the cookies matching the address field, even if the browser has moved
// to another host, while the jar receives the cookies of all hosts.
void TfrmCookies::capture()
{
    if (!m_loadedOnce)
        return;
    m_cookieText = m_cookies.textFor(m_url->text().trimmed(), QDateTime::currentSecsSinceEpoch());
    QList<QByteArray> lines;
    for (const SiteCookie& c : m_cookies.all()) {
        const QByteArray line = CookieJarLine(c);
        // An empty line marks a cookie that cannot be written in the jar format; the others still
        // go in.
        if (!line.isEmpty())
            lines << line;
    }
    if (!lines.isEmpty())
        AddCookiesToJar(lines);
}

// Both accept() and reject() end here, so cancelling captures as well. The capture precedes the
// base call, which emits finished(), so a handler of that signal already finds the final cookie
// text.
void TfrmCookies::done(int result)
{
    // Closing takes the cookies of the last page too (a login answer sets them after the last
    // navigation started).
    capture();
    QDialog::done(result);
}

} // namespace torvane
