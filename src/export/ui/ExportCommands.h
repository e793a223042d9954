#pragma once
// The export commands of the main window: the export dialog, opened from the export menu, the
// engine list's context menu, the toolbar and the customer management bar, and the quick list
// exports (on the export menu and the result list's row menu) that write one line per record of
// the result list's current source.

#include "export/Export.h"

#include <QList>
#include <QObject>

class QAction;

namespace torvane {

class TDataQueryTab;
class TEngineLibrary;
class TResultList;
class TWindowHost;

class TExportCommands : public QObject {
    Q_OBJECT
public:
    // engines: the list menu that gets the export command; results: the records a command
    // exports; query: the condition of a shown query.
    TExportCommands(TWindowHost* main, TEngineLibrary* engines, TResultList* results, TDataQueryTab* query);

    // What the main window hands to the export dialog: the selected engine of the active engine
    // list, the selected category, and the query condition when the query tab shows a result.
    ExportChoice handedChoice() const;

public Q_SLOTS:
    // Opens the export dialog.
    void showExportDialog();
    // A list of one column ("email", "tel", "fax", "mobile"), or the record template when the
    // column is empty; only while a row of the current engine list is selected.
    void exportList(const QString& column);

private:
    QAction* makeAction(const char* name, const QString& text);
    // An engine row is selected and the result list has a record set to write.
    bool listExportPossible() const;
    // The list commands are enabled exactly when they can write something.
    void updateListActions();

    TWindowHost* m_main;
    TEngineLibrary* m_engines;
    TResultList* m_results;
    TDataQueryTab* m_query;
    QList<QAction*> m_listActions;
};

} // namespace torvane
