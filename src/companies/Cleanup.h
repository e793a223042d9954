#pragma once
// Cleaning up stored company records: removing duplicates of a column and rewriting telephone
// and fax numbers into one layout (with e-mail addresses and homepages in lower case), each over
// all records, the records of one engine or those of one category's engines.

#include "base/Database.h"
#include "store/EngineClaims.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace torvane {

// Which records a clean-up works on. The main window hands the engine of the active engine list
// and the selected category (trade or region id; -1 for both on the keyword list).
struct CleanupScope {
    enum Range { AllData, CurrentEngine, CurrentCategory };
    Range range = AllData;
    int engineId = 0;
    int tradeId = 0;
    int regionId = 0;
};

// The condition appended to "where 1=1": empty for all data, " and engineid=N" for an engine,
// " and engineid in (0,...)" for the engines of a category (by trade, by region, or every keyword
// engine when both ids are -1; empty when no category applies).
QString CleanupCondition(Database& main, const CleanupScope& scope);
// The engines whose records a scope covers; *all is true when it covers every record (all data,
// or a category scope that applies to no category) and the list is empty then.
QList<int> CleanupEngines(Database& main, const CleanupScope& scope, bool* all);
// Duplicate removal and formatting leave the records of an engine alone while a harvest walks it
// (the harvest counts and stores that engine's records meanwhile): the harvests' valid claims on
// the engines of the scope, any engine's for all data. *ok false on a database error.
QList<EngineHold> HeldEnginesInCleanup(Database& main, const CleanupScope& scope, bool* ok);

// --- Duplicate removal ------------------------------------------------------------------------

struct DedupField {
    QString caption; // what the list shows
    QString column;  // the cominfo column
};
// The fields offered, from table fieldcaption in table order; rows that name no record column
// (the keyword rows of the template tools) are left out.
QList<DedupField> DedupFields(Database& main);
// True for a cominfo column that duplicates can be looked for in.
bool IsDedupColumn(const QString& column);

struct DedupResult {
    bool ok = false;     // the removal ran: its records are in the recycle bin and the counts stored
    qint64 groups = 0;   // values found more than once
    qint64 removed = 0;  // records deleted
    int enginesCounted = 0;
    // False only on the files when the records' deletion failed after the engines' new counts
    // were committed and the old counts could not be put back (error says so); nothing was
    // deleted then either.
    bool countsStored = true;
    QString error;
};

// Steps of a long clean-up: a label text and a bar position out of a maximum.
using CleanupProgress = std::function<void(const QString& label, qint64 value, qint64 maximum)>;

// Removes the records of the scope whose value in column repeats another record's value in the
// scope, into the recycle bin. A record filed in a favourites category is never removed: in a
// group that holds filed records those stay and every other record goes; in a group without one
// the lowest id stays. Empty values and values of blanks only are not duplicates of each other.
// When records are removed, the record count of
// every engine that had records in the scope is stored again (0 for one whose records all went).
// The deletions and the counts are one piece: a failure anywhere removes nothing and changes no
// count (on the files, two databases, the counts commit just before the records; a process
// ended between the two leaves counts the same removal run again puts right).
DedupResult RemoveDuplicates(Database& main, Database& company, const QString& column, const QString& condition,
                             const CleanupProgress& progress = {});

// What RemoveDuplicates would remove now (groups and removed), without changing anything.
DedupResult CountDuplicates(Database& company, const QString& column, const QString& condition);

// --- Formatting -------------------------------------------------------------------------------

// The ten telephone layouts in the order the lists offer them. In a layout the first "10"
// stands for the area code without its trunk 0 and "99996666" for the subscriber number.
const QStringList& TelLayouts();

// Rewrites the telephone or fax numbers of a value into a layout. Every number of the value is
// rewritten, in order, with the text that stood between them; an extension (转, 分机, ext, x, #,
// or "-" after a full number) follows its number as it was written; mobile and 400/800 numbers
// stay as written. Full-width digits and signs are read like their ASCII forms. Text before the
// first and after the last number (a "Tel:" label) is not kept. An empty input, no layout, a
// value without a fixed-line number, or one holding digits that are no part of a number it can
// read is returned unchanged, so no digit is ever lost.
QString ReformatNumber(const QString& input, const QString& layout);

struct FormatOptions {
    QString telLayout;
    QString faxLayout;
    bool lowerEmail = false;
    bool lowerUrl = false;
    bool any() const { return !telLayout.isEmpty() || !faxLayout.isEmpty() || lowerEmail || lowerUrl; }
};

struct FormatResult {
    bool ok = false;
    qint64 total = 0;    // records of the scope
    qint64 written = 0;  // records changed
    // Values (telephone, fax, e-mail, homepage, as chosen) rewritten, and values that are not
    // blank but stay as they were (already in the layout, or not readable as numbers).
    qint64 changedValues = 0;
    qint64 keptValues = 0;
    QString error;
};

// Rewrites the records of a scope; only columns whose value changes are written. The whole run is
// one transaction: a failure (or a process ended on the way) changes no record.
FormatResult FormatRecords(Database& company, const FormatOptions& options, const QString& condition,
                           const std::function<void(qint64 position, qint64 count)>& progress = {});

} // namespace torvane
