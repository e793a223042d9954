#pragma once
// The page source: the one way the engine wizard reads pages, so that its steps run on pages
// fetched from the web as well as on pages canned in a test. One call reads one address and
// gives the body as received with the content type the server declared.

#include <QByteArray>
#include <QString>

#include <functional>

namespace torvane {

struct SourcePage {
    QByteArray bytes;       // empty when the page could not be read
    QByteArray contentType; // the Content-Type header's value, empty when none
    QString failure;        // a certificate failure's message (FetchFailureText), else empty
};

// raw selects the fixed raw request (without referer) instead of the system fetch.
using PageSource = std::function<SourcePage(const QString& address, bool raw)>;

// Pages from the web: GetHtml, or GetHtmlRaw without referer for raw.
PageSource WebPageSource();

} // namespace torvane
