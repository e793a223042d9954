#pragma once
// A small site for harvest runs: every list page (/list_*) links the two company pages /c1.htm
// and /c2.htm, and a company page names its company after its address ("c1公司"). Fetches keep
// their cookies in the program directory.

#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"
#include "support/TestSupport.h"

namespace torvane::test {

// Serves the site from the running server and points the cookie jar into dir.
inline void ServeTwoCompanySite(LoopbackHttpServer& server, const TempProgramDir& dir)
{
    server.setFallback([](const HttpRequest& r) {
        const QString path = QString::fromLatin1(r.path);
        if (path.startsWith("/list_"))
            return HttpResponse::text(ToGbk("<a href=\"/c1.htm\">x</a><a href=\"/c2.htm\">y</a>"));
        return HttpResponse::text(ToGbk("<p>公司名称：" + path.mid(1, 2) + "公司<p>"));
    });
    FetchConfig fc = CurrentFetchConfig();
    fc.cookieJarFile = dir.file("cookies.txt");
    SetFetchConfig(fc);
}

} // namespace torvane::test
