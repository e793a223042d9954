/*
 * Adapts the two web fetch functions to a page source, gathering the body, content type and
 * failure text of a fetch into one SourcePage.
 */
#include "harvest/PageSource.h"

#include "base/DownUrl.h"

namespace torvane {

PageSource WebPageSource()
{
    return [](const QString& address, bool raw) {
        FetchStatus status;
        SourcePage page;
        page.bytes = raw ? GetHtmlRaw(address, false, &status) : GetHtml(address, QString(), &status);
        page.contentType = status.contentType;
        page.failure = FetchFailureText(status);
        return page;
    };
}

} // namespace torvane
