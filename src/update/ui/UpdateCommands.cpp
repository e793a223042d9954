/*
 * Connects the version check and the updater script to the main window. The constructor derives
 * the page addresses from the configuration, adds two commands that both lead to openUpdater, and
 * starts a one-shot timer. When it fires, checkForNewVersion runs the check as a background job,
 * whose result comes back to apply for the notice, the engine script and the checkFinished signal.
 */
#include "update/ui/UpdateCommands.h"

#include "ui/WindowHost.h"
#include "ui/MessageBox.h"
#include "system/Shell.h"
#include "update/ui/NewVerFrm.h"
#include "update/ui/NoticeFrm.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QTimer>

namespace torvane {

TUpdateCommands::TUpdateCommands(TWindowHost* main) : QObject(main->hostWindow()), m_main(main), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("updateCommands"));
    m_options.programDir = main->programDir();
    m_options.versionUrl = VersionPageAddress(main->config());
    SetNewFeaturesAddress(NewFeaturesAddress(main->config()));

    if (QMenu* help = main->hostMenu(HostMenu::Help)) {
        QAction* a = help->addAction(QStringLiteral("在线升级...."));
        a->setObjectName(QStringLiteral("dxmiUpdate"));
        connect(a, &QAction::triggered, this, &TUpdateCommands::openUpdater);
    }
    {
        auto* a = new QAction(main->hostWindow()->style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("在线升级.."),
                              main->hostWindow());
        a->setObjectName(QStringLiteral("dxUpdate"));
        connect(a, &QAction::triggered, this, &TUpdateCommands::openUpdater);
        main->addToolAction(a);
    }

    m_timer->setObjectName(QStringLiteral("timCheckVer"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(30000);
    connect(m_timer, &QTimer::timeout, this, &TUpdateCommands::checkForNewVersion);
    m_timer->start();
}

void TUpdateCommands::checkForNewVersion()
{
    // A direct call before the 30 seconds are up thus replaces the scheduled check instead of
    // adding a second one.
    m_timer->stop();
    // The job works on its own copy, so setCheckOptions can change m_options while a check is
    // running.
    const VersionCheckOptions options = m_options;
    m_job.start(this, [this, options]() -> std::function<void()> {
        const VersionCheckResult result = CheckForNewVersion(options);
        // Only this returned function touches the window side; the outer one does the slow
        // download.
        return [this, result] { apply(result); };
    });
}

void TUpdateCommands::apply(const VersionCheckResult& result)
{
    // Kind 1 is information, shown for 15 seconds with the link. Both results can be set in one
    // check, so they are handled independently.
    if (result.newProgram)
        ShowNotice(NewVersionNoticeText(), 1, 15, true);
    if (result.newData) {
        const QString script = EngineUpdateScript(m_options.programDir);
        if (!script.isEmpty())
            Shell().runScript(script);
    }
    // Sent even when the check was not yet due; result.checked tells the difference.
    Q_EMIT checkFinished(result);
}

void TUpdateCommands::openUpdater()
{
    // The script of the program directory, not whatever the current directory holds.
    const QString script = m_main->programDir() + QStringLiteral("update.sh");
    if (!QFileInfo(script).isFile()) {
        InfoBox(m_main->hostWindow(), QStringLiteral("找不到在线升级程序 %1，请重新安装本软件").arg(QDir::toNativeSeparators(script)));
        return;
    }
    if (!Shell().runScript(script))
        InfoBox(m_main->hostWindow(), QStringLiteral("在线升级程序 %1 无法启动").arg(QDir::toNativeSeparators(script)));
}

} // namespace torvane
