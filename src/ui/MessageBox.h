#pragma once
// The three message boxes of the program (information, warning, Yes/No confirmation), titled with
// the product caption. Every window goes through this interface so tests can record and answer
// the boxes without a modal loop.

#include <QString>

class QWidget;

namespace torvane {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void information(QWidget* owner, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* owner, const QString& title, const QString& text) = 0;
    virtual bool confirm(QWidget* owner, const QString& title, const QString& text) = 0;
};

// The process-wide product caption, "Torvane".
QString ProductCaption();

void InfoBox(QWidget* owner, const QString& text);
void WarnBox(QWidget* owner, const QString& text);
bool ConfirmBox(QWidget* owner, const QString& text); // true on Yes

// Replaces the sink (nullptr restores the real message boxes). The caller keeps ownership.
void SetMessageSink(MessageSink* sink);

} // namespace torvane
