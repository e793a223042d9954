#pragma once
// The site-login window: a small browser in which the user logs in to a directory site. The
// cookies the site sets are captured into a cookie text for the engine and into the shared
// cookie jar of the page fetcher.

#include "engines/SiteCookies.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace torvane {

// The browser of the window. The real one is a web engine view; tests put a stand-in in its
// place through SetCookieBrowserFactory.
class TCookieBrowser : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void load(const QString& address) = 0;

Q_SIGNALS:
    void loadFinished(bool ok);
    // A navigation is about to start (a link, a form, a redirect the page asks for).
    void navigationStarting();
    void cookieAdded(const torvane::SiteCookie& cookie);
    void cookieRemoved(const torvane::SiteCookie& cookie);
};

using CookieBrowserFactory = std::function<TCookieBrowser*(QWidget* parent)>;
// Replaces the browser factory (an empty one restores the web engine view).
void SetCookieBrowserFactory(CookieBrowserFactory factory);

class TfrmCookies : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCookies(QWidget* parent = nullptr);

    // The cookie text captured for the address in the box (empty when nothing was captured).
    QString cookieText() const { return m_cookieText; }
    QLineEdit* edtUrl() const { return m_url; }
    TCookieBrowser* browser() const { return m_browser; }

public Q_SLOTS:
    void visit();
    // Reads the cookies held for the address in the box into the cookie text and adds every
    // cookie of the session to the shared jar. Does nothing before the first page has loaded.
    void capture();

protected:
    void done(int result) override;

private:
    QLineEdit* m_url;
    QPushButton* m_visit;
    TCookieBrowser* m_browser;
    SiteCookies m_cookies;
    QString m_cookieText;
    bool m_loadedOnce = false;
};

} // namespace torvane
