#pragma once
// Recording stand-ins for the message boxes, the notices, the power actions and the system
// shell. Installing one replaces the real thing until the recorder is destroyed.

#include "system/Power.h"
#include "system/Shell.h"

#include <QList>
#include <QString>
#include <QStringList>

#ifdef TORVANE_TEST_WIDGETS
#include "ui/MessageBox.h"
#include "update/ui/NoticeFrm.h"
#endif

namespace torvane::test {

class RecordingShell : public ShellRunner {
public:
    RecordingShell() { SetShell(this); }
    ~RecordingShell() override { SetShell(nullptr); }
    bool runScript(const QString& path) override
    {
        scripts << path;
        return true;
    }
    bool open(const QString& target) override
    {
        opened << target;
        return true;
    }
    bool start(const QString& program) override
    {
        started << program;
        return true;
    }
    QStringList scripts;
    QStringList opened;
    QStringList started;
};

// Records the power actions asked for instead of performing them.
class RecordingPower : public PowerActions {
public:
    RecordingPower() { SetPower(this); }
    ~RecordingPower() override { SetPower(nullptr); }
    bool perform(int action) override
    {
        actions << action;
        return true;
    }
    QList<int> actions;
};

#ifdef TORVANE_TEST_WIDGETS
// Records every box as "kind: text"; confirmations take the queued answers (Yes when none left).
class RecordingMessages : public MessageSink {
public:
    RecordingMessages() { SetMessageSink(this); }
    ~RecordingMessages() override { SetMessageSink(nullptr); }
    void information(QWidget*, const QString& title, const QString& text) override
    {
        titles << title;
        shown << QStringLiteral("info: ") + text;
    }
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        titles << title;
        shown << QStringLiteral("warning: ") + text;
    }
    bool confirm(QWidget*, const QString& title, const QString& text) override
    {
        titles << title;
        shown << QStringLiteral("confirm: ") + text;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    QStringList shown;
    QStringList titles;
    QList<bool> answers;
};

// Records every notice as "text|kind|seconds|showLink".
class RecordingNotices : public NoticeSink {
public:
    RecordingNotices() { SetNoticeSink(this); }
    ~RecordingNotices() override { SetNoticeSink(nullptr); }
    void notice(const QString& text, int kind, int seconds, bool showLink) override
    {
        shown << QStringLiteral("%1|%2|%3|%4").arg(text).arg(kind).arg(seconds).arg(showLink);
    }
    QStringList shown;
};
#endif

} // namespace torvane::test
