/*
 * Shows the program's message boxes under one fixed caption. The free functions pass their text to
 * the current sink, which is Qt's modal dialogs unless SetMessageSink has put another in their
 * place.
 */
#include "app/MessageBox.h"

#include <QMessageBox>

namespace torvane {

namespace {

class DialogSink : public MessageSink {
public:
    void information(QWidget* owner, const QString& title, const QString& text) override
    {
        QMessageBox::information(owner, title, text);
    }
    void warning(QWidget* owner, const QString& title, const QString& text) override
    {
        QMessageBox::warning(owner, title, text);
    }
    bool confirm(QWidget* owner, const QString& title, const QString& text) override
    {
        // Any answer but Yes gives false, and No is the default button, so pressing Enter
        // declines.
        return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    }
};

DialogSink g_dialogs;
MessageSink* g_sink = nullptr;

MessageSink& sink()
{
    return g_sink ? *g_sink : g_dialogs;
}

} // namespace

QString ProductCaption()
{
    return QStringLiteral("Torvane");
}

void InfoBox(QWidget* owner, const QString& text)
{
    sink().information(owner, ProductCaption(), text);
}

void WarnBox(QWidget* owner, const QString& text)
{
    sink().warning(owner, ProductCaption(), text);
}

bool ConfirmBox(QWidget* owner, const QString& text)
{
    return sink().confirm(owner, ProductCaption(), text);
}

// The pointer is not owned: it must stay valid until it is replaced. nullptr brings the dialogs
// back.
void SetMessageSink(MessageSink* s)
{
    g_sink = s;
}

} // namespace torvane
