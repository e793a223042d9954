#pragma once
// The new-features window: the maker's page of what a newer version brings, in an embedded
// browser. Not modal; frees itself when closed.

#include <QWidget>

#include <functional>

class QUrl;

namespace torvane {

class TfrmNewVer : public QWidget {
    Q_OBJECT
public:
    explicit TfrmNewVer(const QString& address, QWidget* parent = nullptr);
    QWidget* browser() const { return m_browser; }

    // Opens the window with the configured page, centred on the program's main window.
    static TfrmNewVer* open();

private:
    QWidget* m_browser;
};

// Makes the browser that shows a page (an embedded web view unless tests replace it; an empty
// function restores the web view).
using NewVerBrowserFactory = std::function<QWidget*(QWidget* parent, const QUrl& page)>;
void SetNewVerBrowserFactory(NewVerBrowserFactory factory);

// The page the new-features window shows (set from the installation's configuration).
void SetNewFeaturesAddress(const QString& address);

} // namespace torvane
