/*
 * Passes a notice to the registered sink or, with none set, shows it in a self-deleting window
 * whose link opens the new-features window.
 */
#include "NoticeFrm.h"

#include "update/ui/MsgFrm.h"
#include "update/ui/NewVerFrm.h"

namespace torvane {

namespace {
NoticeSink* g_sink = nullptr;
}

void SetNoticeSink(NoticeSink* sink) { g_sink = sink; }

void ShowNotice(const QString& text, int kind, int seconds, bool showLink)
{
    if (g_sink) {
        g_sink->notice(text, kind, seconds, showLink);
        return;
    }
    auto* w = new TMsgForm;
    w->setup(text, kind, seconds, showLink);
    QObject::connect(w, &TMsgForm::linkClicked, w, [] { TfrmNewVer::open(); });
    w->start();
}

} // namespace torvane
