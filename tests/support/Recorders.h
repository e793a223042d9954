#pragma once
// Recording stand-ins for the message boxes and the system shell. Installing one replaces the
// real thing until the recorder is destroyed.

#include "system/Shell.h"

#include <QString>
#include <QStringList>

#ifdef TORVANE_TEST_WIDGETS
#include "app/MessageBox.h"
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
#endif

} // namespace torvane::test
