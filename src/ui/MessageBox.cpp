#include "ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace torvane {

namespace {

// Shows a real box. While a modal window is up (the after-run countdown, a dialog) the box is
// owned by it, so it opens above that window instead of behind it; and it stays above windows
// that keep themselves on top (the floating search progress, the match test tool).
int showBox(QMessageBox::Icon icon, QWidget* owner, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QWidget* parent = owner;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && !(owner && (owner == modal || modal->isAncestorOf(owner))))
        parent = modal;
    QMessageBox box(icon, title, text, buttons, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

class DialogSink : public MessageSink {
public:
    void information(QWidget* owner, const QString& title, const QString& text) override
    {
        showBox(QMessageBox::Information, owner, title, text, QMessageBox::Ok, QMessageBox::Ok);
    }
    void warning(QWidget* owner, const QString& title, const QString& text) override
    {
        showBox(QMessageBox::Warning, owner, title, text, QMessageBox::Ok, QMessageBox::Ok);
    }
    bool confirm(QWidget* owner, const QString& title, const QString& text) override
    {
        return showBox(QMessageBox::Question, owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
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

void SetMessageSink(MessageSink* s)
{
    g_sink = s;
}

} // namespace torvane
