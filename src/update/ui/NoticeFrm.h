#pragma once
// The notice that slides in at the bottom right of the screen: a text, a kind (icon and colours),
// how many seconds it stays, and optionally the link to the new-features window. Returns at once;
// the window frees itself when it has gone. Tests replace the window with a recording sink.

#include <QString>

namespace torvane {

class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    virtual void notice(const QString& text, int kind, int seconds, bool showLink) = 0;
};

void ShowNotice(const QString& text, int kind, int seconds, bool showLink);

// Replaces the notice window by sink (nullptr restores the window). The caller keeps ownership.
void SetNoticeSink(NoticeSink* sink);

} // namespace torvane
