/*
 * Fetches a page in a loop of attempt, retry decision and pause, counting requests and final
 * failures on the way. Code that drives its own fetches needs the same order: worthRetry first,
 * since it may mark the status cancelled, then countFailure, which leaves a cancelled status
 * uncounted.
 */
#include "harvest/RunFetch.h"

#include "base/DownUrl.h"
#include "harvest/RunQueue.h"

#include <QtGlobal>

namespace torvane {

void RunFetcher::setRetries(int retries, int pauseMs)
{
    m_retries = qBound(0, retries, 10);
    m_retryPauseMs = qMax(0, pauseMs);
}

QByteArray RunFetcher::fetchOnce(const QString& url, bool raw, bool referer, const QString& cookie, FetchStatus* status)
{
    ++m_fetched;
    return raw ? GetHtmlRaw(url, referer, status) : GetHtml(url, cookie, status);
}

QString FailedStatusKey(const FetchStatus& status)
{
    // The order decides the key: a capped page counts as "capped" even when its HTTP status is 400
    // or more.
    if (status.capped)
        return QStringLiteral("capped");
    if (status.certificate)
        return QStringLiteral("certificate");
    if (status.httpStatus >= 400)
        return QString::number(status.httpStatus);
    return QStringLiteral("network");
}

bool RunFetcher::worthRetry(FetchStatus& status, int attempt) const
{
    if (!status.transient || attempt >= m_retries)
        return false;
    if (m_queue.stopped()) {
        // A stop between a transient failure and its retry ends the page as a stopped one, as a
        // stop during the pause does: it is not a failed page.
        status.cancelled = true;
        return false;
    }
    return true;
}

std::chrono::milliseconds RunFetcher::retryPause(int attempt) const
{
    // attempt counts from 0, so a pause of 500 ms gives waits of 500, 1000 and 1500 ms; widening
    // to qint64 first keeps the product from overflowing int.
    return std::chrono::milliseconds(qint64(m_retryPauseMs) * (attempt + 1));
}

bool RunFetcher::countFailure(const FetchStatus& status)
{
    if (!status.failed || status.cancelled)
        return false;
    ++m_failed;
    return true;
}

QByteArray RunFetcher::fetch(const QString& url, bool raw, bool referer, const QString& cookie, bool* failed,
                             FetchStatus* last)
{
    QByteArray body;
    FetchStatus status;
    for (int attempt = 0;; ++attempt) {
        body = fetchOnce(url, raw, referer, cookie, &status);
        if (!worthRetry(status, attempt))
            break;
        m_queue.sleep(retryPause(attempt));
    }
    // countFailure stands first so that the page is counted even when failed is null. *failed is
    // never reset to false here, so the caller initialises it.
    if (countFailure(status) && failed)
        *failed = true;
    if (last)
        *last = status;
    return body;
}

} // namespace torvane
