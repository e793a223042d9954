/*
 * Counts down in a modal dialog and performs a power action at zero unless the user cancels first.
 * The running timer doubles as the state: while it is active the action is pending, and once
 * stopped it has either been cancelled or carried out. Whatever settles the matter therefore stops
 * the timer before doing anything else.
 */
#include "system/ui/CloseSysHitFrm.h"

#include "ui/Dialogs.h"
#include "system/Power.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace torvane {

QString PowerActionName(int action)
{
    // The order is that of PowerAction, 0 to 4; value() gives the general name for indexes outside
    // it, negative ones included.
    static const QStringList names{QStringLiteral("关机"), QStringLiteral("重启"), QStringLiteral("休眠"),
                                   QStringLiteral("待机"), QStringLiteral("关闭显示器")};
    return names.value(action, QStringLiteral("执行搜索完成后的操作"));
}

TfrmCloseSysHit::TfrmCloseSysHit(int action, int seconds, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_action(action), m_seconds(seconds)
{
    setObjectName(QStringLiteral("frmCloseSysHit"));
    setWindowTitle(QStringLiteral("Torvane"));
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(text(), this);
    m_text->setObjectName(QStringLiteral("lblCountdown"));
    QFont big = m_text->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    m_text->setFont(big);
    layout->addWidget(m_text);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter cancels, so a stray key press cannot hasten the action.
    cancel->setDefault(true);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &TfrmCloseSysHit::cancel);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TfrmCloseSysHit::tick);
    m_timer->start();
}

QString TfrmCloseSysHit::text() const
{
    return QStringLiteral("搜索已完成，%1 秒后将%2").arg(m_seconds).arg(PowerActionName(m_action));
}

void TfrmCloseSysHit::tick()
{
    if (!m_timer->isActive())
        return; // cancelled, or already acted
    --m_seconds;
    // With 20 seconds the label goes from 20 down to 1 and the twentieth tick acts; a start value
    // of 0 or less acts on the first tick.
    if (m_seconds < 1) {
        // Stopped first, so that a close event from here on is not taken for a cancellation.
        m_timer->stop();
        hide();
        Power().perform(m_action);
        done(QDialog::Accepted);
        return;
    }
    m_text->setText(text());
}

void TfrmCloseSysHit::cancel()
{
    m_timer->stop();
    done(QDialog::Rejected);
}

void TfrmCloseSysHit::closeEvent(QCloseEvent* event)
{
    // The window's close button cancels the action; once it acted the window simply closes.
    if (m_timer->isActive())
        cancel();
    QDialog::closeEvent(event);
}

void TfrmCloseSysHit::keyPressEvent(QKeyEvent* event)
{
    // Handled here so that Esc also stops the timer, which QDialog's own handling knows nothing
    // of.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CloseSys(int action, int seconds, QWidget* parent)
{
    TfrmCloseSysHit dlg(action, seconds, parent);
    ExecDialog(&dlg);
}

} // namespace torvane
