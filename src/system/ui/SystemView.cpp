/*
 * Ties the settings dialog, the run scheduler and the online monitor to the main window. The
 * constructor sets up the action, the scheduler and the indicator; start() later creates the
 * monitor and gets the timers going, as it needs loaded settings. A confirmed dialog feeds its new
 * values to the monitor, and a due schedule ends in the same start command the window offers.
 */
#include "system/ui/SystemView.h"

#include "ui/Dialogs.h"
#include "ui/WindowHost.h"
#include "ui/StatusBar.h"
#include "engines/ui/CategoryTree.h"
#include "store/SettingRules.h"
#include "system/OnlineStatus.h"
#include "system/Schedule.h"
#include "system/ui/OnlineIndicator.h"
#include "system/ui/XTCSFrm.h"
#include "update/ui/NoticeFrm.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

namespace torvane {

TSystemView::TSystemView(TWindowHost* main) : QObject(main->hostWindow()), m_main(main)
{
    setObjectName(QStringLiteral("systemView"));
    auto* settings = new QAction(main->hostWindow()->style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                 QStringLiteral("参数设置(&S)"), main->hostWindow());
    settings->setObjectName(QStringLiteral("dxSetting"));
    connect(settings, &QAction::triggered, this, &TSystemView::showSettingsDialog);
    main->addToolAction(settings);
    // A host may have no Tools menu; the action is then on the tool bar alone.
    if (QMenu* tools = main->hostMenu(HostMenu::Tools))
        tools->addAction(settings);

    m_scheduler = new TScheduler(main->settings(), this);
    // The scheduler asks through this probe, so it needs no knowledge of the window.
    m_scheduler->setRunningProbe([main] { return main->isRunning(); });
    connect(m_scheduler, &TScheduler::startRequested, this, &TSystemView::startScheduledRun);

    m_indicator = new TOnlineIndicator(main->statusPanels());
    main->statusPanels()->addPermanentWidget(m_indicator);
}

void TSystemView::start()
{
    // A repeated start() replaces the monitor; deleting the old one also ends its check in flight.
    delete m_online;
    m_online = new TOnlineMonitor(AddressList(m_main->settings().onlineCheckUrls.get()), this);
    connect(m_online, &TOnlineMonitor::onlineChanged, this, [this](bool online) {
        m_indicator->setOnline(online);
        if (!online)
            ShowNotice(QStringLiteral("您的网络连接已经断开"), 1, 5, false);
    });
    // Before start(), which sends the first request at once and would otherwise go without the
    // proxy.
    applyOnlineSettings();
    m_online->start();
    m_scheduler->applySettings();
}

void TSystemView::applyOnlineSettings()
{
    // There is no monitor until start() has run; it applies the settings itself.
    if (!m_online)
        return;
    const Settings& s = m_main->settings();
    m_online->setProxy(s.pory, s.poryAddress.get(), s.poryPort.get());
    m_online->setAddresses(AddressList(s.onlineCheckUrls.get()));
}

void TSystemView::showSettingsDialog()
{
    TfrmXTCS dialog(m_main, m_scheduler);
    if (ExecDialog(&dialog) != QDialog::Accepted)
        return;
    applyOnlineSettings(); // the next check already uses the new proxy and addresses
    // A shown scheduled-task list follows the new engine ids.
    QTreeWidget* tree = m_main->parts().trvSort;
    // Other nodes do not depend on the scheduled engine ids and keep their list.
    if (QTreeWidgetItem* node = tree->currentItem(); node && SortData(node).Kind == KindScheduledRoot)
        selectAgain(node);
}

void TSystemView::selectAgain(QTreeWidgetItem* node)
{
    // Selecting the node again fills its list again, from the engine ids as they are now.
    QTreeWidget* tree = node->treeWidget();
    // Making the current item current again sends no change signal, so the selection is emptied
    // first.
    if (tree->currentItem() == node)
        tree->setCurrentItem(nullptr);
    tree->setCurrentItem(node);
}

void TSystemView::startScheduledRun()
{
    QTreeWidget* tree = m_main->parts().trvSort;
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !node; ++i)
        if (SortData(tree->topLevelItem(i)).Kind == KindScheduledRoot)
            node = tree->topLevelItem(i);
    if (!node)
        return;
    // Selected before the start command, so that the scheduled engines are the ones listed when it
    // runs.
    selectAgain(node);
    m_main->startCommand()->trigger();
}

} // namespace torvane
