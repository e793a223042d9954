/*
 * Lays out four panels whose widths are kept in m_widths and applied through setPanelWidth, from
 * the constructor as well as from applyResizeRule. Panel 1 paints its own frame and records where
 * it lies; beginProgress reads that rectangle to lay a progress bar over it, and endProgress
 * removes the bar again.
 */
#include "ui/StatusBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>

namespace torvane {

void TPanelOne::paintEvent(QPaintEvent*)
{
    // Taken in the parent's coordinates, which fit the progress bar because it is a child of the
    // same status bar.
    m_rect = geometry();
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar1"));
    setSizeGripEnabled(false);
    m_left = new QWidget(this);
    m_left->setObjectName(QStringLiteral("StatusBarLeft"));
    m_left->setLayout(new QHBoxLayout);
    m_left->layout()->setContentsMargins(0, 0, 0, 0);
    addWidget(m_left, 0);

    static const int initial[4] = {160, 50, 50, 50};
    for (int i = 0; i < 4; ++i) {
        // m_texts[1] stays null, so setPanelText ignores panel 1 and panelText returns an empty
        // text for it.
        if (i == 1) {
            m_one = new TPanelOne(this);
            m_panels[i] = m_one;
        } else {
            m_texts[i] = new QLabel(this);
            m_texts[i]->setFrameShape(QFrame::Panel);
            m_texts[i]->setFrameShadow(QFrame::Sunken);
            m_panels[i] = m_texts[i];
        }
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        addWidget(m_panels[i], i == 1 ? 1 : 0);
        setPanelWidth(i, initial[i]);
    }
    m_online = new QLabel(this);
    m_online->setObjectName(QStringLiteral("StatusOnline"));
    addPermanentWidget(m_online, 0);
}

void TStatusBar::setPanelText(int panel, const QString& text)
{
    if (panel >= 0 && panel < 4 && m_texts[panel]) {
        m_texts[panel]->setText(text);
        m_texts[panel]->update();
    }
}

QString TStatusBar::panelText(int panel) const
{
    return panel >= 0 && panel < 4 && m_texts[panel] ? m_texts[panel]->text() : QString();
}

int TStatusBar::panelWidth(int panel) const
{
    return panel >= 0 && panel < 4 ? m_widths[panel] : 0;
}

void TStatusBar::setPanelWidth(int panel, int width)
{
    if (panel < 0 || panel >= 4)
        return;
    m_widths[panel] = qMax(0, width);
    if (panel == 1) {
        // Panel 1 takes what remains of the bar, up to the rule's width: it stretches, but its
        // minimum is 0, so it never keeps the bar (and so the window) from shrinking or makes
        // it grow.
        m_panels[1]->setMinimumWidth(0);
        m_panels[1]->setMaximumWidth(m_widths[1]);
        m_panels[1]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    } else {
        m_panels[panel]->setFixedWidth(m_widths[panel]);
    }
}

void TStatusBar::applyResizeRule(int barWidth)
{
    if (barWidth <= 500)
        return;
    setPanelWidth(2, 120);
    setPanelWidth(3, 120);
    // With panel 0 at 160, a bar of 800 gives 800 - (160 + 240) = 400; a negative remainder
    // becomes 0 in setPanelWidth.
    setPanelWidth(1, barWidth - (panelWidth(0) + 120 + 120));
}

} // namespace torvane

namespace torvane {

QProgressBar* TStatusBar::beginProgress(int maximum)
{
    // A second call before endProgress reuses the bar and only restarts its range and value.
    if (!m_progress) {
        m_progress = new QProgressBar(this);
        m_progress->setObjectName(QStringLiteral("pbSaving"));
        m_progress->setTextVisible(false);
        // Before its first paint panel 1 has no recorded rectangle, so its current geometry is
        // used.
        m_progress->setGeometry(m_one->lastRect().isValid() ? m_one->lastRect() : m_one->geometry());
        m_progress->show();
    }
    // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least 1.
    m_progress->setRange(0, qMax(maximum, 1));
    m_progress->setValue(0);
    return m_progress;
}

void TStatusBar::endProgress()
{
    // Deletes at once, so a pointer from beginProgress must not be used afterwards; without a bar
    // this does nothing.
    delete m_progress;
    m_progress = nullptr;
}

} // namespace torvane
