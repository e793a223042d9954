#pragma once
// The engine lists of the main window without the widgets: which engines a category shows, the
// texts of a row, and the commands on engines that change the library.

#include "base/Database.h"
#include "engines/Engine.h"
#include "store/EngineClaims.h"
#include "store/Trash.h"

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
bool ResetEngineProgress(Database& main, int engineId, bool keyword);

// A reset: the records of recordEngines move to the recycle bin (with withUnassigned also those
// stored under engine id 0), with cause as the bin's cause, and the progress of progressEngines
// starts again (as ResetEngineProgress).
struct EngineReset {
    QList<int> recordEngines;
    bool withUnassigned = false;
    QList<int> progressEngines;
    bool keyword = false;
    QString cause = TrashCause::Reset;
};

// Runs a reset as one change over both files: the records and the progress change together or
// not at all. Both write locks are taken (each waiting up to the busy time-out) before anything
// changes. False, with the database's message in *error, when nothing was changed.
// An engine that a harvest holds (a valid claim of a live holder) is not reset: nothing changes,
// *held names the holders and *error says "该引擎正在被其他程序搜索，请先停止搜索". The claims
// left on the reset engines (run out, or of programs that are gone) are removed with the reset,
// so a harvest that still counts on one stores no progress over it.
bool ResetEngines(Database& main, Database& company, const EngineReset& reset, QString* error = nullptr,
                  QList<EngineHold>* held = nullptr);

// How many records a reset removes (those of recordEngines, with withUnassigned also those under
// engine id 0); -1 when they cannot be counted. What the confirmation before a reset names.
qint64 CountResetRecords(Database& company, const EngineReset& reset);

// Resets the progress and moves the engine's records to the recycle bin, as one change (refused, like a reset,
// while a harvest holds the engine).
bool ClearEngineData(Database& main, Database& company, int engineId, bool keyword, QString* error = nullptr,
                     QList<EngineHold>* held = nullptr);

// The reset of a category's list ("全部清空"): the records of every engine of the category (kind
// 0 trade, else region) or, with keyword, of every keyword engine, with those under engine id 0;
// the progress of the same engines. A category id 0 gives an empty reset. *ok is false when the
// engines could not be read.
EngineReset CategoryReset(Database& main, int kind, int categoryId, bool keyword, bool* ok = nullptr);

// One row of the engine selection dialog.
struct TaskListRow {
    int id = 0;
    QString name;
    int resultCount = 0;
    int pageCount = 0;
};
QList<TaskListRow> LoadTaskList(Database& main);

} // namespace torvane
