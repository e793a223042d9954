#include "system/ui/CloseSysHitFrm.h"

#include "app/Dialogs.h"
#include "system/Power.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace torvane {

TfrmCloseSysHit::TfrmCloseSysHit(int action, int seconds, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_action(action), m_seconds(seconds)
{
    setObjectName(QStringLiteral("frmCloseSysHit"));
    setWindowTitle(QStringLiteral("Torvane"));
    setFixedSize(243, 127);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("离关机时间还有："), this));
    auto* row = new QHBoxLayout;
    m_count = new QLabel(QString::number(seconds), this);
    m_count->setObjectName(QStringLiteral("lblSeconds"));
    QFont big = m_count->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    m_count->setFont(big);
    row->addWidget(m_count);
    row->addWidget(new QLabel(QStringLiteral("秒"), this));
    row->addStretch(1);
    layout->addLayout(row);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &TfrmCloseSysHit::cancel);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TfrmCloseSysHit::tick);
    m_timer->start();
}

void TfrmCloseSysHit::tick()
{
    --m_seconds;
    if (m_seconds < 1) {
        m_timer->stop();
        hide();
        Power().perform(m_action);
        done(QDialog::Accepted);
        return;
    }
    m_count->setText(QString::number(m_seconds));
}

void TfrmCloseSysHit::cancel()
{
    m_timer->stop();
    done(QDialog::Rejected);
}

void TfrmCloseSysHit::closeEvent(QCloseEvent* event)
{
    if (m_timer->isActive())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TfrmCloseSysHit::keyPressEvent(QKeyEvent* event)
{
    // Escape would close the window; only the cancel button may.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void CloseSys(int action, int seconds, QWidget* parent)
{
    TfrmCloseSysHit dlg(action, seconds, parent);
    ExecDialog(&dlg);
}

} // namespace torvane
