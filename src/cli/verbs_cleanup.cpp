// Verbs that clean up the stored records: dedup, format, trash, compact.
#include "cli/Cli.h"
#include "cli/Progress.h"

#include "base/PublicSys.h"
#include "companies/Cleanup.h"
#include "store/Compact.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"
#include "store/Trash.h"

#include <QDateTime>

#include <QFileInfo>

namespace torvane::cli {

namespace {

// The scope of --engine ID or --category KIND:ID (kind 0 trade, 1 region, -1 the keyword
// engines); false after printing the usage error into *code.
bool readScope(const CliArgs& args, CleanupScope* scope, int* code)
{
    // Both options would set the one range of the scope, so giving both is refused instead of
    // letting one win silently.
    if (args.has(QStringLiteral("engine")) && args.has(QStringLiteral("category"))) {
        *code = UsageError(QStringLiteral("give --engine or --category, not both"));
        return false;
    }
    if (args.has(QStringLiteral("engine"))) {
        bool ok = false;
        scope->engineId = args.value(QStringLiteral("engine")).toInt(&ok);
        if (!ok) {
            *code = UsageError(QStringLiteral("--engine needs a number"));
            return false;
        }
        scope->range = CleanupScope::CurrentEngine;
    } else if (args.has(QStringLiteral("category"))) {
        // "0:7" selects trade 7, "1:3" region 3, and "0:0" is refused. With kind -1 the id must
        // still be a number but is otherwise ignored: "-1:0" and "-1:9" give the same scope, with
        // both ids at -1.
        int kind = 0, id = 0;
        // A trade or region needs its id: without one the scope would be all records.
        if (!ParseCategory(args.value(QStringLiteral("category")), &kind, &id) || kind < -1 || kind > 1
            || (kind >= 0 && id <= 0)) {
            *code = UsageError(
                QStringLiteral("--category needs KIND:ID with KIND 0 (trade), 1 (region) or -1 (keyword engines)"));
            return false;
        }
        scope->range = CleanupScope::CurrentCategory;
        if (kind == 0)
            scope->tradeId = id;
        else if (kind == 1)
            scope->regionId = id;
        else
            scope->tradeId = scope->regionId = -1;
    }
    // With neither option the scope keeps its defaults.
    return true;
}

// What dedup and format work on: the records of a scope in the program's databases.
struct ScopedDatabases {
    // The verb keeps this object on its stack until it is done, so the connections stay open for
    // as long as the condition is used with them.
    CleanupScope scope;
    InstallConfig config;
    Connections db;
    QString condition; // CleanupCondition of the scope
};

// Reads the scope, then opens the program's databases; false with the exit code in *code. A
// scope with an engine that a harvest walks is refused (exit 1), naming the harvest.
bool openScoped(const CliArgs& args, ScopedDatabases* run, int* code)
{
    // The scope is read first, so a mistyped option ends with exit code 2 before any database is
    // opened.
    if (!readScope(args, &run->scope, code))
        return false;
    if (!OpenProgramDatabases(&run->db, &run->config)) {
        *code = 1;
        return false;
    }
    // Building the condition takes the open main database, so it cannot move above the opening.
    run->condition = CleanupCondition(run->db.main, run->scope);
    // An empty list alone does not prove that the engines are free, as it may also come from a
    // failed read. Both a failed read and a held engine therefore stop the verb.
    bool read = false;
    const QList<EngineHold> held = HeldEnginesInCleanup(run->db.main, run->scope, &read);
    if (!read || !held.isEmpty()) {
        Err(QStringLiteral("torvane-cli: ")
            + (read ? HeldEnginesMessage(held) : QStringLiteral("cannot read the engines' claims: ") + run->db.main.lastError()));
        *code = 1;
        return false;
    }
    return true;
}

int runDedup(const CliArgs& args)
{
    if (!args.positional.isEmpty())
        return UsageError(QStringLiteral("dedup: unknown argument '%1'").arg(args.positional.first()));
    // The column is checked against the known record columns before anything is opened, and only a
    // name that passes is handed to the duplicate functions.
    const QString column = args.value(QStringLiteral("field")).trimmed();
    if (!IsDedupColumn(column))
        return UsageError(QStringLiteral("--field needs a record column (name, tel, fax, email, url, ...)"));
    ScopedDatabases run;
    int code = 0;
    if (!openScoped(args, &run, &code))
        return code;
    // Counts with the same column and condition as the real removal and returns before it. If
    // three records outside the favourites share one telephone number, the oldest stays: 2
    // duplicates, 1 repeated value.
    if (args.has(QStringLiteral("dry-run"))) {
        const DedupResult count = CountDuplicates(run.db.company, column, run.condition);
        if (!count.ok) {
            Err(QStringLiteral("torvane-cli: cannot count the duplicates: %1").arg(count.error));
            return 1;
        }
        Out(QStringLiteral("would remove %1 duplicate records (%2 repeated values); nothing was removed")
                .arg(count.removed)
                .arg(count.groups));
        return 0;
    }
    // Shared by the two lambdas below: the callback stores the latest step here, and the status
    // lambda reads it when a line is due. They are declared ahead of the display because it holds
    // references to them.
    QString step;
    qint64 value = 0, maximum = 0;
    // The verb prints no lines of its own, hence ownLines false, and --verbose still shows the
    // status line. The lambda may refer to progress inside its own initializer because it is first
    // called from tick(), after construction.
    ProgressLine progress(ProgressModeOf(args, false), [&] {
        // The clock counts milliseconds: 75000 becomes 75 seconds and is shown as 0:01:15.
        return QStringLiteral("%1 %2/%3 | %4").arg(step).arg(value).arg(maximum).arg(ClockText(progress.elapsedMs() / 1000));
    });
    const DedupResult r = RemoveDuplicates(run.db.main, run.db.company, column, run.condition,
                                           [&](const QString& label, qint64 v, qint64 most) {
                                               step = label;
                                               value = v;
                                               maximum = most;
                                               // There is no timer here, so the line moves only
                                               // when the removal reports. tick() limits the rate
                                               // itself, so it can be called on every report.
                                               progress.tick();
                                           });
    // Ends the status line before anything else is printed; otherwise the result or error would be
    // appended to it on a terminal.
    progress.finish();
    if (!r.ok) {
        Err(QStringLiteral("torvane-cli: duplicate removal failed, nothing was removed: %1").arg(r.error));
        return 1;
    }
    Out(QStringLiteral("removed %1 duplicate records").arg(r.removed));
    // By now the records are already in the recycle bin, so the number removed is printed first.
    // The exit code is still 1, so that a script notices the counts were not stored.
    if (!r.countsStored) {
        Err(QStringLiteral("torvane-cli: the engines' record counts could not be stored: %1").arg(r.error));
        return 1;
    }
    return 0;
}

int runFormat(const CliArgs& args)
{
    if (!args.positional.isEmpty())
        return UsageError(QStringLiteral("format: unknown argument '%1'").arg(args.positional.first()));
    FormatOptions options;
    // One loop serves both options, since they differ only in the field of FormatOptions they
    // fill. An option that was not given leaves its layout as it was.
    for (const char* name : {"tel", "fax"}) {
        if (!args.has(QLatin1String(name)))
            continue;
        const QString layout = args.value(QLatin1String(name));
        // The layout has to match a list entry exactly; nothing is trimmed, and the error prints
        // the whole list.
        if (!TelLayouts().contains(layout))
            return UsageError(QStringLiteral("--%1 needs one of the layouts %2")
                                  .arg(QLatin1String(name), TelLayouts().join(QStringLiteral(", "))));
        (qstrcmp(name, "tel") == 0 ? options.telLayout : options.faxLayout) = layout;
    }
    options.lowerEmail = args.has(QStringLiteral("lower-email"));
    options.lowerUrl = args.has(QStringLiteral("lower-url"));
    // Without a single change to make, the run would do nothing, so it is refused before the
    // databases are opened.
    if (!options.any())
        return UsageError(QStringLiteral("give at least one of --tel, --fax, --lower-email, --lower-url"));
    ScopedDatabases run;
    int code = 0;
    if (!openScoped(args, &run, &code))
        return code;
    // Written by the callback and read by the status lambda, as in runDedup.
    qint64 position = 0, count = 0;
    ProgressLine progress(ProgressModeOf(args, false), [&] {
        return QStringLiteral("records %1/%2 | %3").arg(position).arg(count).arg(ClockText(progress.elapsedMs() / 1000));
    });
    // Takes only the company database: formatting rewrites values but removes no record, so there
    // are no engine counts to store afterwards.
    const FormatResult r = FormatRecords(run.db.company, options, run.condition,
                                         [&](qint64 at, qint64 of) {
                                             position = at;
                                             count = of;
                                             progress.tick();
                                         });
    progress.finish();
    if (!r.ok) {
        Err(QStringLiteral("torvane-cli: formatting failed, no record was changed: %1").arg(r.error));
        return 1;
    }
    Out(QStringLiteral("formatted %1 of %2 records: %3 values changed, %4 left as they were")
            .arg(r.written)
            .arg(r.total)
            .arg(r.changedValues)
            .arg(r.keptValues));
    return 0;
}

// The recycle bin: list, restore, empty.
int runTrash(const CliArgs& args)
{
    // value(0) gives an empty string when there is no argument, so the size test below can follow
    // without an out-of-range access.
    const QString what = args.positional.value(0);
    if (args.positional.size() != 1
        || (what != QLatin1String("list") && what != QLatin1String("restore") && what != QLatin1String("empty")))
        return UsageError(QStringLiteral("trash needs one of list, restore, empty"));
    const bool restore = what == QLatin1String("restore");
    // Misplaced options are refused, not ignored: "trash empty --id 5" would otherwise go on to
    // delete the whole bin instead of one record.
    if (!restore && (args.has(QStringLiteral("id")) || args.has(QStringLiteral("all"))))
        return UsageError(QStringLiteral("--id and --all go with trash restore"));
    if (what != QLatin1String("empty") && args.has(QStringLiteral("older-than")))
        return UsageError(QStringLiteral("--older-than goes with trash empty"));
    TrashPick pick;
    if (restore) {
        pick.all = args.has(QStringLiteral("all"));
        for (const QString& v : args.all(QStringLiteral("id"))) {
            bool ok = false;
            const qint64 id = v.toLongLong(&ok);
            if (!ok || id <= 0)
                return UsageError(QStringLiteral("--id needs a record id"));
            pick.recordIds << id;
        }
        // True when both sides agree, which covers the two wrong cases: --all together with an
        // --id (true, true) and neither of them (false, false).
        if (pick.all == !pick.recordIds.isEmpty())
            return UsageError(QStringLiteral("trash restore needs --id N (one or more) or --all"));
    }
    // Stays 0 without --older-than, which stands for the whole bin; "--older-than 0" passes the
    // same value.
    int days = 0;
    if (args.has(QStringLiteral("older-than"))) {
        bool ok = false;
        days = args.value(QStringLiteral("older-than")).toInt(&ok);
        if (!ok || days < 0)
            return UsageError(QStringLiteral("--older-than needs a number of days"));
    }
    InstallConfig config;
    Connections db;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    if (what == QLatin1String("list")) {
        // Tells an unreadable bin from an empty one: an empty bin prints nothing and exits with 0.
        bool ok = false;
        const QList<TrashEntry> entries = ListTrash(db.company, &ok);
        if (!ok) {
            Err(QStringLiteral("torvane-cli: cannot read the recycle bin: ") + db.company.lastError());
            return 1;
        }
        // One record a line: id, removal time, cause, engine, favourites category, name.
        for (const TrashEntry& e : entries) {
            // Tabs separate the fields and a line end closes the record, so either inside a name
            // would break the format for a script that reads it. Each becomes a space.
            QString name = e.name;
            name.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            // The name is filled in last, because a later arg() would replace a text such as "%1"
            // inside it. The removal time is in local time.
            Out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                    .arg(e.recordId)
                    .arg(QDateTime::fromSecsSinceEpoch(e.removedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), e.cause)
                    .arg(e.engineId)
                    .arg(e.favId)
                    .arg(name));
        }
        return 0;
    }
    if (what == QLatin1String("empty")) {
        qint64 deleted = 0;
        if (!EmptyTrash(db.company, days, &deleted)) {
            Err(QStringLiteral("torvane-cli: cannot empty the recycle bin: ") + db.company.lastError());
            return 1;
        }
        Out(QStringLiteral("deleted %1 records from the recycle bin").arg(deleted));
        return 0;
    }
    // A failed restore changes nothing, but a successful one may still leave records behind; the
    // lines below report these on standard error, each with its reason.
    const TrashRestore r = RestoreFromTrash(db.main, db.company, pick);
    if (!r.ok) {
        Err(QStringLiteral("torvane-cli: restore failed, nothing was restored: ") + r.error);
        return 1;
    }
    Out(QStringLiteral("restored %1 records").arg(r.restored));
    if (r.idTaken > 0)
        Err(QStringLiteral("torvane-cli: %1 records stay in the recycle bin: a stored record holds their id").arg(r.idTaken));
    if (r.samePage > 0)
        Err(QStringLiteral("torvane-cli: %1 records stay in the recycle bin: the same company of the same page is stored again")
                .arg(r.samePage));
    for (qint64 id : r.notInBin)
        Err(QStringLiteral("torvane-cli: the recycle bin holds no record %1").arg(id));
    if (r.withoutEngine > 0)
        Out(QStringLiteral("%1 restored records belong to an engine that no longer exists").arg(r.withoutEngine));
    for (const QString& name : r.favCategoriesMade)
        Out(QStringLiteral("made the favourites category '%1' again").arg(name));
    if (!r.countsStored)
        Err(QStringLiteral("torvane-cli: the engines' record counts could not be stored: ") + db.main.lastError());
    // A partial restore also ends with 1, even though the records counted above are back.
    return r.complete() && r.countsStored ? 0 : 1;
}

int runCompact(const CliArgs& args)
{
    if (!args.positional.isEmpty())
        return UsageError(QStringLiteral("compact: unknown argument '%1'").arg(args.positional.first()));
    InstallConfig config;
    Connections db;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    // A team store has no file of its own to name, so the path stays empty and is used only for a
    // local database.
    const bool team = db.isTeamStore();
    const QString path = team ? QString() : db.company.path();
    const QString what = team ? QStringLiteral("the team store") : QFileInfo(path).fileName();
    ProgressLine progress(ProgressModeOf(args, false), [&] {
        return QStringLiteral("compacting %1 | %2").arg(what, ClockText(progress.elapsedMs() / 1000));
    });
    // The rebuild is one statement that blocks until it is done: it runs on a thread of its own
    // (the only one to use the database meanwhile) while this one keeps the elapsed time moving.
    CompactResult r;
    // The worker writes r, and RunWithProgress joins it before returning, so reading r afterwards
    // needs no lock. Its timer and event loop run on this thread, which relies on the application
    // object made in main().
    RunWithProgress(progress, [&] { r = CompactCompanyData(db, ProgramDir(), config); });
    progress.finish();
    if (!r.compacted) {
        // Only the message for a local file says that it is unchanged; for a team store just the
        // error is passed on.
        Err(team ? QStringLiteral("torvane-cli: compaction failed: %1").arg(r.error)
                 : QStringLiteral("torvane-cli: compaction failed, the file is unchanged: %1").arg(r.error));
        return 1;
    }
    Out(team ? QStringLiteral("compacted the team store") : QStringLiteral("compacted %1").arg(path));
    return 0;
}

// Constructing these objects is what registers the verbs. The parser rejects an option missing
// from the list, so whatever a run function asks for must be listed here under the same name, as
// Valued if it reads a value.
const CliVerb dedupVerb({QStringLiteral("dedup"),
                         QStringLiteral("--field COLUMN [--engine ID | --category KIND:ID] [--dry-run] [--verbose | --quiet]"),
                         QStringLiteral("move records whose COLUMN repeats another record's to the recycle bin; the oldest "
                                        "stays, and records filed in favourites always stay; --dry-run only counts them"),
                         {Valued(QStringLiteral("field")), Valued(QStringLiteral("engine")), Valued(QStringLiteral("category")),
                          Flag(QStringLiteral("dry-run")), VerboseOption(), QuietOption()},
                         runDedup});
const CliVerb formatVerb({QStringLiteral("format"),
                          QStringLiteral("[--tel LAYOUT] [--fax LAYOUT] [--lower-email] [--lower-url] "
                                         "[--engine ID | --category KIND:ID] [--verbose | --quiet]"),
                          QStringLiteral("rewrite telephone and fax numbers into a layout such as 010-99996666; "
                                         "lower-case e-mail addresses and homepages"),
                          {Valued(QStringLiteral("tel")), Valued(QStringLiteral("fax")), Flag(QStringLiteral("lower-email")),
                           Flag(QStringLiteral("lower-url")), Valued(QStringLiteral("engine")),
                           Valued(QStringLiteral("category")), VerboseOption(), QuietOption()},
                          runFormat});
// It shows no status line, so --verbose and --quiet are not listed and count as unknown options.
// Which option goes with which action is checked in runTrash, as the parser knows only one list
// per verb.
const CliVerb trashVerb({QStringLiteral("trash"),
                         QStringLiteral("list | restore (--id N ... | --all) | empty [--older-than DAYS]"),
                         QStringLiteral("list the records in the recycle bin, restore them with their ids, or delete them "
                                        "for good (all, or those removed more than DAYS days ago)"),
                         {Valued(QStringLiteral("id")), Flag(QStringLiteral("all")), Valued(QStringLiteral("older-than"))},
                         runTrash});
// Takes no scope, since the rebuild covers the whole company database.
const CliVerb compactVerb({QStringLiteral("compact"), QStringLiteral("[--verbose | --quiet]"),
                           QStringLiteral("rebuild the company database to give the space of deleted records back"),
                           {VerboseOption(), QuietOption()},
                           runCompact});

} // namespace

} // namespace torvane::cli
