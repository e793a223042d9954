/*
 * Puts the export commands on the host window's menus and bars and carries them out. The routes to
 * the export dialog meet in showExportDialog(), which passes on the current selection from
 * handedChoice(). The list commands share exportList() and differ in the column name they hand
 * over. Their enabled state is refreshed when a menu opens, and exportList() tests its conditions
 * again when it runs.
 */
#include "export/ui/ExportCommands.h"

#include "ui/Dialogs.h"
#include "ui/FileDialogs.h"
#include "ui/WindowHost.h"
#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"
#include "companies/ResultPage.h"
#include "companies/ui/DataQueryTab.h"
#include "companies/ui/ResultList.h"
#include "engines/ui/EngineLibrary.h"
#include "export/ExportRows.h"
#include "export/ui/ExportFrm.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <utility>

namespace torvane {

// The object and its actions are children of the host window, which therefore deletes them. Null
// engines or results merely leave out the entries on their menus.
TExportCommands::TExportCommands(TWindowHost* main, TEngineLibrary* engines, TResultList* results, TDataQueryTab* query)
    : QObject(main->hostWindow()), m_main(main), m_engines(engines), m_results(results), m_query(query)
{
    setObjectName(QStringLiteral("exportCommands"));

    // The export dialog: one command in four places.
    QAction* menuItem = makeAction("dxmiExport", QStringLiteral("导出数据(&E)"));
    connect(menuItem, &QAction::triggered, this, &TExportCommands::showExportDialog);
    if (QMenu* m = main->hostMenu(HostMenu::Export))
        m->addAction(menuItem);
    if (m_engines && m_engines->listMenu()) {
        m_engines->listMenu()->addSeparator();
        m_engines->listMenu()->addAction(menuItem);
    }
    // A second action instead of menuItem: its text has no shortcut letter and it carries an icon.
    // Both lead to the same slot.
    QAction* toolButton = makeAction("dxExport", QStringLiteral("导出数据"));
    toolButton->setIcon(main->hostWindow()->style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(toolButton, &QAction::triggered, this, &TExportCommands::showExportDialog);
    main->addToolAction(toolButton);
    {
        auto* item = new QToolButton;
        item->setObjectName(QStringLiteral("btnExportQuery"));
        item->setText(QStringLiteral("导出查询结果"));
        item->setAutoRaise(true);
        item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        item->setIcon(main->hostWindow()->style()->standardIcon(QStyle::SP_DialogSaveButton));
        main->addCustomerBarItem(item);
        connect(item, &QToolButton::clicked, this, &TExportCommands::showExportDialog);
    }

    // The quick list exports, on the export menu and the result list's row menu. They write the
    // records the result list shows, so they are offered while an engine row is selected and the
    // list has a record set.
    struct ListCommand {
        const char* name;
        const char* caption;
        const char* column;
    };
    static const ListCommand lists[] = {
        {"dxmiExportEmailList", "导出邮件列表(&M)", "email"},
        {"dxmiExportTelList", "导出电话列表(&P)", "tel"},
        {"dxmiExportFaxList", "导出传真列表(&F)", "fax"},
        {"dxmiExportMobileList", "导出手机号码列表(&H)", "mobile"},
        {"dxmiExportCustom", "导出自定义信息", ""},
    };
    // On the row menu they form a submenu of their own, whose letters do not meet the row
    // commands' letters.
    QMenu* exportMenu = main->hostMenu(HostMenu::Export);
    // The row menu may be missing. rowLists then stays null too, and the loops below skip both.
    QMenu* rowMenu = m_results ? m_results->rowMenu() : nullptr;
    QMenu* rowLists = nullptr;
    if (exportMenu)
        exportMenu->addSeparator();
    if (rowMenu) {
        rowMenu->addSeparator();
        rowLists = rowMenu->addMenu(QStringLiteral("导出列表(&L)"));
        rowLists->setObjectName(QStringLiteral("pmResultLists"));
    }
    for (const ListCommand& l : lists) {
        // One action serves both menus, so a single setEnabled() call changes it in both places.
        QAction* a = makeAction(l.name, QString::fromUtf8(l.caption));
        // The lambda keeps its own copy of the name, because this variable ends with the loop
        // pass.
        const QString column = QLatin1String(l.column);
        connect(a, &QAction::triggered, this, [this, column] { exportList(column); });
        main->hostWindow()->addAction(a);
        m_listActions << a;
        for (QMenu* m : {exportMenu, rowLists})
            if (m)
                m->addAction(a);
    }
    // aboutToShow comes before the menu is displayed, so the entries match the selection of that
    // moment. Until a menu first opens, the actions have a new QAction's default state, enabled.
    for (QMenu* m : {exportMenu, rowMenu, rowLists})
        if (m)
            connect(m, &QMenu::aboutToShow, this, &TExportCommands::updateListActions);
}

bool TExportCommands::listExportPossible() const
{
    // m_results is tested before source() is called on it. An empty query text means that no
    // record set is open.
    return m_main->engineRowSelected() && m_results && !ResultSourceQuery(m_results->source()).isEmpty();
}

void TExportCommands::updateListActions()
{
    const bool possible = listExportPossible();
    for (QAction* a : std::as_const(m_listActions))
        a->setEnabled(possible);
}

QAction* TExportCommands::makeAction(const char* name, const QString& text)
{
    auto* a = new QAction(text, m_main->hostWindow());
    a->setObjectName(QLatin1String(name));
    return a;
}

ExportChoice TExportCommands::handedChoice() const
{
    // Members not assigned here keep their defaults. TfrmExport::choice() later sets engines,
    // range and specified from its own controls.
    ExportChoice c;
    c.engineId = m_main->selectedEngineId();
    const CategoryChoice category = m_main->handedCategory();
    c.tradeId = category.tradeId;
    c.regionId = category.regionId;
    // Without a query tab the condition is empty.
    c.queryCondition = m_query ? m_query->exportCondition() : QString();
    return c;
}

void TExportCommands::showExportDialog()
{
    // The selection is read once, as the dialog is built.
    TfrmExport dialog(m_main->connections().main, m_main->connections().company, handedChoice(), m_main->hostWindow());
    ExecDialog(&dialog);
}

void TExportCommands::exportList(const QString& column)
{
    // Tested again because a trigger need not come through a menu that has just refreshed the
    // enabled state.
    if (!m_main->engineRowSelected())
        return;
    QString path = GetSaveFileName(m_main->hostWindow(), QStringLiteral("导出"), QString(), QStringLiteral("文本文件(*.txt)"));
    if (path.isEmpty())
        return;
    // "list" becomes "list.txt", while "list.csv" stays as typed. A dot anywhere in the name
    // counts: "my.list" has the suffix "list" and gets no extension.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    // Read after the file dialog has closed, so the export follows the source the list has at that
    // point.
    const QString sql = ResultSourceQuery(m_results->source());
    if (sql.isEmpty())
        return; // no record set has been opened: nothing to write

    qint64 lines = 0;
    QString error;
    // Stays false unless the writer succeeds. The block below ends the wait cursor and the
    // statement before a message box opens.
    bool ok = false;
    {
        WaitCursor wait;
        ExportRows rows(m_main->connections().company, sql);
        // A statement that did not prepare yields false through the comma expression, which stores
        // its error on the way. Otherwise an empty column selects the record template and a named
        // one the single-column list.
        ok = !rows.isValid() ? (error = rows.error(), false)
             : column.isEmpty()
                 ? ExpandRecordTemplate(rows, m_main->settings().exportFormat.get(), path, &error, &lines)
                 : ExportColumnList(rows, column, path, &error, &lines);
    }
    // Success with zero lines gets a message of its own, so the completion question appears only
    // when something was written.
    if (!ok)
        WarnBox(m_main->hostWindow(), QStringLiteral("数据导出操作失败：") + error);
    else if (lines == 0)
        InfoBox(m_main->hostWindow(), QStringLiteral("当前列表中没有可导出的信息"));
    else
        ReportExportDone(m_main->hostWindow(), {path}, lines);
}

} // namespace torvane
