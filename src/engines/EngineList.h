#pragma once
// The engine lists of the main window without the widgets: which engines a category shows, the
// texts of a row, and the commands on engines that change the library.

#include "base/Database.h"
#include "engines/Engine.h"

#include <QList>
#include <QString>

namespace torvane {

// Ids of the engines a list shows, in list order (sort, then name). The keyword list holds every
// keyword engine; a category list holds the category's engines (hy > 0 by trade, dq > 0 by
// region, dq -2 the scheduled-task ids) and never a keyword engine.
QList<int> SelectEngineIds(Database& main, int hy, int dq, bool keyword, const QString& scheduledIds = QString());
// The where-clause behind SelectEngineIds: the category's engines plus every keyword engine (only
// keyword engines for the keyword list). Callers keep the rows whose bz equals the keyword flag.
QString EngineListFilter(int hy, int dq, bool keyword, const QString& scheduledIds);

// Texts of a list row.
QString EngineRowCaption(int number);               // "%3s" of the number
QString EngineStateText(EngineState state);                // 待搜索 / 搜索中 / 搜索暂停 / 搜索完成
QString EnginePagesText(int donePages, int pageCount, bool keyword);

// Moves an engine to a category node (kind 0: by trade; any other kind: by region, the node id
// going to dq). Returns true when something was stored; moving to the category it is already in
// stores nothing.
bool MoveEngineToCategory(Database& main, int engineId, int nodeKind, int nodeId);

// Deletes the engine row; its records stay.
bool DeleteEngine(Database& main, int engineId);

// Resets the engine's progress (state, records, pages, page index; on the keyword list the page
// count becomes 1).
void ResetEngineProgress(Database& main, int engineId, bool keyword);
// Resets the progress and deletes the engine's records.
void ClearEngineData(Database& main, Database& company, int engineId, bool keyword);

// Deletes the records of every engine of a category (kind 0 trade, else region) or, with
// keyword, of every keyword engine. Returns the engine ids found. A category id 0 does nothing.
QList<int> DeleteCategoryRecords(Database& main, Database& company, int kind, int categoryId, bool keyword);

// One row of the engine selection dialog.
struct TaskListRow {
    int id = 0;
    QString name;
    int resultCount = 0;
    int pageCount = 0;
};
QList<TaskListRow> LoadTaskList(Database& main);

} // namespace torvane
