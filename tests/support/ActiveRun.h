#pragma once
// A harvest run that stays active until it is stopped: its one engine's list page never answers.
// Window tests use it wherever a command must behave differently during a run.

#include "harvest/MainThread.h"
#include "loopback/LoopbackHttp.h"

namespace torvane::test {

class ActiveRun {
public:
    explicit ActiveRun(THarvestRun& run) : m_run(run)
    {
        m_server.start();
        m_server.route("/silent", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });
        TEngine e;
        e.ID = 999999; // no such engine row: nothing of it is stored
        e.Name = QStringLiteral("silent");
        e.TableUrl = m_server.url(QStringLiteral("/silent"));
        e.TableTemplate = QStringLiteral("<a href=\"(.*?)\">");
        e.PageCount = 1;
        m_run.start({RunEngine{e, true}}, {});
    }
    ~ActiveRun() { stop(); }
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;

    void stop()
    {
        if (m_run.isRunning())
            m_run.stop();
    }

private:
    THarvestRun& m_run;
    LoopbackHttpServer m_server;
};

} // namespace torvane::test
