/*
 * Draws both status pictures in code and shows one of them beside a caption. A timer steps the
 * animated ring through its frames while online; setOnline() swaps the pictures and halts the
 * timer when offline, so no time is spent on a hidden animation.
 */
#include "system/ui/OnlineIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace torvane {

namespace {

constexpr int kSize = 16;
// Both the number of dots in the ring and the number of frames, so the bright dot moves one place
// per frame.
constexpr int kFrames = 8;

// Frame n of the online animation: a ring of dots whose bright dot goes round.
QPixmap onlineFrame(int n)
{
    QPixmap p(kSize, kSize);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.translate(kSize / 2.0, kSize / 2.0);
    for (int i = 0; i < kFrames; ++i) {
        // How many frames ago dot i was the bright one. In frame 2, dot 2 has age 0, dot 1 age 1
        // and dot 3 age (2 - 3 + 8) % 8 = 7; adding kFrames keeps the operand from going negative.
        const int age = (n - i + kFrames) % kFrames;
        g.setPen(Qt::NoPen);
        // Opacity falls from 255 at age 0 to 255 - 7 * 28 = 59 at age 7; more than 8 frames would
        // need a smaller step to stay above 0.
        g.setBrush(QColor(0x20, 0xA0, 0x40, 255 - age * 28));
        // Drawn at the top each time; the rotation below moves the next dot on by 45 degrees.
        g.drawEllipse(QPointF(0, -5.5), 1.8, 1.8);
        g.rotate(360.0 / kFrames);
    }
    return p;
}

QPixmap offlinePixmap()
{
    QPixmap p(kSize, kSize);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.5));
    g.setBrush(QColor(0xE0, 0xE0, 0xE0));
    g.drawEllipse(QRectF(1.5, 1.5, kSize - 3, kSize - 3));
    g.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2));
    g.drawLine(QPointF(5, 5), QPointF(kSize - 5, kSize - 5));
    g.drawLine(QPointF(kSize - 5, 5), QPointF(5, kSize - 5));
    return p;
}

} // namespace

TOnlineIndicator::TOnlineIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlOnline"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(3);
    m_animator = new QLabel(this);
    m_animator->setObjectName(QStringLiteral("RzAnimator1"));
    m_animator->setFixedSize(kSize, kSize);
    m_animator->setPixmap(onlineFrame(0));
    m_offline = new QLabel(this);
    m_offline->setObjectName(QStringLiteral("imgOffline"));
    m_offline->setFixedSize(kSize, kSize);
    m_offline->setPixmap(offlinePixmap());
    // The layout gives a hidden label no room, so the two pictures take the same place.
    m_offline->setVisible(false);
    m_text = new QLabel(QStringLiteral("网络已连接"), this);
    m_text->setObjectName(QStringLiteral("lblOnline"));
    layout->addWidget(m_animator);
    layout->addWidget(m_offline);
    layout->addWidget(m_text);
    m_animation = new QTimer(this);
    m_animation->setInterval(120);
    connect(m_animation, &QTimer::timeout, this, &TOnlineIndicator::nextFrame);
    m_animation->start();
}

void TOnlineIndicator::setOnline(bool online)
{
    m_online = online;
    m_animator->setVisible(online);
    m_offline->setVisible(!online);
    m_text->setText(online ? QStringLiteral("网络已连接") : QStringLiteral("网络已断开"));
    if (online)
        m_animation->start();
    else
        m_animation->stop();
}

void TOnlineIndicator::nextFrame()
{
    // The timer also runs while the window is hidden; the frame then stands still.
    if (!m_animator->isVisible())
        return;
    m_frame = (m_frame + 1) % kFrames;
    m_animator->setPixmap(onlineFrame(m_frame));
}

} // namespace torvane
