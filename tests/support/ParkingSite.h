#pragma once
// A directory site that stops answering in the middle of a run: every list page /list_N.htm links
// ten company pages /cK.htm (company "cK号公司"); the first `answered` company pages are served,
// every later one is left without an answer and counted. A detail worker asks for its next page
// only after it has analysed the last one and handed its records over, so once every detail
// worker waits on a parked page, exactly the answered pages have been analysed and the run is
// still going: the moment to end a program and check that nothing analysed was lost.

#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>

namespace torvane::test {

class ParkingSite {
public:
    ParkingSite(LoopbackHttpServer& server, int answered) : m_state(std::make_shared<State>())
    {
        m_state->answered = answered;
        server.setFallback([state = m_state](const HttpRequest& r) {
            const QString path = QString::fromLatin1(r.path);
            if (path.startsWith(QStringLiteral("/list_"))) {
                const int page = path.mid(6).section(QLatin1Char('.'), 0, 0).toInt();
                QByteArray body;
                for (int i = 1; i <= 10; ++i)
                    body += "<a href=\"/c" + QByteArray::number((page - 1) * 10 + i) + ".htm\">x</a>";
                return HttpResponse::text(body);
            }
            if (state->served.fetch_add(1) >= state->answered) {
                ++state->parked;
                return HttpResponse::of(HttpResponse::Mode::NeverAnswer);
            }
            return HttpResponse::text(ToGbk(QStringLiteral("<b>公司名称：") + path.mid(1).section(QLatin1Char('.'), 0, 0)
                                            + QStringLiteral("号公司</b>")));
        });
    }

    int answered() const { return m_state->answered; }
    int parked() const { return m_state->parked; }
    // Waits until n company pages wait for an answer; false when that took longer than ms.
    bool waitParked(int n, int ms = 30000) const
    {
        QElapsedTimer t;
        t.start();
        while (m_state->parked < n && t.elapsed() < ms)
            QThread::msleep(20);
        return m_state->parked >= n;
    }

private:
    struct State {
        int answered = 0;
        std::atomic<int> served{0};
        std::atomic<int> parked{0};
    };
    std::shared_ptr<State> m_state;
};

} // namespace torvane::test
