/*
 * Puts the clean-up actions into the host window's menus and toolbar and runs the dialog or
 * database call behind each one. Duplicate removal and formatting first collect their engine and
 * category ids through handed(). What a dialog reports after it closes decides whether the engine
 * counts, and after the recycle bin also the favourites tree, are brought up to date. Compaction
 * asks first, then checks that no run is active, and reports only from its CompactResult.
 */
#include "companies/ui/CleanupCommands.h"

#include "ui/Dialogs.h"
#include "ui/WindowHost.h"
#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"
#include "companies/ui/FormatFrm.h"
#include "companies/ui/GLFrm.h"
#include "companies/ui/TrashFrm.h"
#include "companies/ui/FavouritesView.h"
#include "engines/ui/EngineLibrary.h"
#include "store/Compact.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QToolBar>

namespace torvane {

TCleanupCommands::TCleanupCommands(TWindowHost* main, TEngineLibrary* engines, TFavouritesView* favourites)
    : QObject(main->hostWindow()), m_main(main), m_engines(engines), m_favourites(favourites)
{
    setObjectName(QStringLiteral("cleanupCommands"));
    auto make = [main](const char* name, const QString& caption) {
        auto* a = new QAction(caption, main->hostWindow());
        a->setObjectName(QLatin1String(name));
        return a;
    };
    QAction* gl = make("dxmiGL", QStringLiteral("过滤重复数据(&D)"));
    QAction* format = make("dxmiFormat", QStringLiteral("格式化记录(&F)"));
    QAction* compact = make("dxmiCompact", QStringLiteral("压缩数据库(&C)"));
    QAction* trash = make("dxmiTrash", QStringLiteral("回收站(&B)"));
    // The toolbar needs its own action for the short caption and the icon; it leads to the same
    // slot as the menu item.
    QAction* glButton = make("dxGL", QStringLiteral("过滤"));
    glButton->setIcon(main->hostWindow()->style()->standardIcon(QStyle::SP_TrashIcon));
    connect(gl, &QAction::triggered, this, &TCleanupCommands::removeDuplicates);
    connect(glButton, &QAction::triggered, this, &TCleanupCommands::removeDuplicates);
    connect(format, &QAction::triggered, this, &TCleanupCommands::formatRecords);
    connect(compact, &QAction::triggered, this, &TCleanupCommands::compactDatabase);
    connect(trash, &QAction::triggered, this, &TCleanupCommands::showTrash);
    // A host may have no such menu; the actions then still exist and are connected, but are not
    // listed there.
    if (QMenu* tools = main->hostMenu(HostMenu::Tools)) {
        tools->addAction(gl);
        tools->addAction(format);
        tools->addAction(trash);
    }
    if (QMenu* exports = main->hostMenu(HostMenu::Export)) {
        exports->addSeparator();
        exports->addAction(compact);
    }
    main->addToolAction(glButton);
}

// Example: with engine 12, trade 3 and region 0 selected on a list other than the keyword list,
// both commands get 12, 3, 0. On the keyword list duplicate removal gets 12, 0, 0, because the
// initial zeros of Handed stay.
TCleanupCommands::Handed TCleanupCommands::handed(bool forFormatting) const
{
    Handed h;
    h.engineId = m_main->selectedEngineId();
    // Duplicate removal over the keyword list keeps to the selected engine (no category).
    if (forFormatting || m_main->shownScope() != EngineScope::Keyword) {
        const CategoryChoice c = m_main->handedCategory();
        h.tradeId = c.tradeId;
        h.regionId = c.regionId;
    }
    return h;
}

void TCleanupCommands::removeDuplicates()
{
    const Handed h = handed(false);
    TfrmGL dialog(m_main->connections().main, m_main->connections().company, h.engineId, h.tradeId, h.regionId, m_main->hostWindow());
    ExecDialog(&dialog);
    if (dialog.dedupResult().removed > 0)
        refreshEngineCounts();
}

void TCleanupCommands::showTrash()
{
    TfrmTrash dialog(m_main->connections().main, m_main->connections().company, m_main->hostWindow());
    ExecDialog(&dialog);
    if (!dialog.restoredAny())
        return;
    // Restored records count again in their engines, and a favourites category made again
    // shows in the tree.
    refreshEngineCounts();
    if (m_favourites)
        m_favourites->LoadFavouritesTree();
}

void TCleanupCommands::refreshEngineCounts()
{
    // The engine rows show the record counts stored again.
    if (m_engines)
        m_engines->refreshCounts();
}

void TCleanupCommands::formatRecords()
{
    const Handed h = handed(true);
    TfrmFormat dialog(m_main->connections().main, m_main->connections().company, h.engineId, h.tradeId, h.regionId,
                      m_main->hostWindow());
    ExecDialog(&dialog);
}

void TCleanupCommands::compactDatabase()
{
    // The question comes before the run check, so the state tested is the one after the user has
    // answered.
    if (!ConfirmBox(m_main->hostWindow(), QStringLiteral("压缩数据库将回收被已删除数据占用的磁盘空间，确实要压缩吗?")))
        return;
    // A harvest run stores into the company database: it keeps its connection until it ends.
    if (m_main->isRunning()) {
        InfoBox(m_main->hostWindow(), QStringLiteral("正在搜索中，不能压缩数据库"));
        return;
    }
    CompactResult r;
    {
        // The inner block ends the wait cursor before a message box can open; the result is
        // declared outside it because it is read afterwards.
        WaitCursor wait;
        r = CompactCompanyData(m_main->connections(), m_main->programDir(), m_main->config());
    }
    // A connection that did not come back is reported first, with the connection's own error text.
    // A failed compaction with a working connection carries its text in r.error. Success shows
    // nothing.
    if (!r.reopened)
        WarnBox(m_main->hostWindow(), QStringLiteral("数据库连接失败：") + m_main->connections().company.lastError());
    else if (!r.compacted)
        WarnBox(m_main->hostWindow(), QStringLiteral("压缩数据库失败，数据库文件未作改动：") + r.error);
}

} // namespace torvane
