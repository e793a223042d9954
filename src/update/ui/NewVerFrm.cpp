/*
 * Shows the new-features page in a window of its own, with a browser widget that a replaceable
 * factory can supply. The address and the factory are file-wide state read when a window is made,
 * so they must be set before open is called; later changes do not touch windows already open.
 */
#include "update/ui/NewVerFrm.h"

#include <QApplication>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace torvane {

namespace {
QString g_address;
NewVerBrowserFactory g_factory;

QWidget* makeBrowser(QWidget* parent, const QUrl& page)
{
    // The factory may be handed an invalid URL, and must return a widget, because the constructor
    // uses the result unchecked.
    if (g_factory)
        return g_factory(parent, page);
    auto* view = new QWebEngineView(parent);
    if (page.isValid())
        view->load(page);
    return view;
}
} // namespace

void SetNewVerBrowserFactory(NewVerBrowserFactory factory)
{
    g_factory = std::move(factory);
}

void SetNewFeaturesAddress(const QString& address)
{
    g_address = address;
}

TfrmNewVer::TfrmNewVer(const QString& address, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    // Only web pages: the address comes from a configuration file.
    QUrl url(address);
    // QUrl gives the scheme in lower case. An empty address fails this test too and leaves the web
    // view without a page.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        url = QUrl();
    m_browser = makeBrowser(this, url);
    setObjectName(QStringLiteral("frmNewVer"));
    setWindowTitle(QStringLiteral("新版本功能"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(372, 324);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    layout->addWidget(m_browser);
}

TfrmNewVer* TfrmNewVer::open()
{
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMain"))
            main = w;
    auto* w = new TfrmNewVer(g_address, main);
    // Without a main window the new one has no parent and its placement is left to the system.
    if (main)
        w->move(main->geometry().center() - QPoint(w->width() / 2, w->height() / 2));
    w->show();
    return w;
}

} // namespace torvane
