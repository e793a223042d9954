#include "NoticeFrm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace torvane {

namespace {
NoticeSink* g_sink = nullptr;
}

void SetNoticeSink(NoticeSink* sink) { g_sink = sink; }

// A plain notice: a word-wrapped text at the bottom right of the work area that closes itself
// after the given seconds or on a click.
void ShowNotice(const QString& text, int kind, int seconds, bool showLink)
{
    if (g_sink) {
        g_sink->notice(text, kind, seconds, showLink);
        return;
    }
    auto* label = new QLabel(text);
    label->setObjectName("frmNotice");
    label->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    label->setAttribute(Qt::WA_DeleteOnClose);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    label->setWordWrap(true);
    label->setMargin(12);
    label->setFixedWidth(260);
    label->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        label->move(area.right() - label->width(), area.bottom() - label->height());
    }
    label->show();
    QTimer::singleShot(qMax(1, seconds) * 1000, label, &QWidget::close);
}

} // namespace torvane
