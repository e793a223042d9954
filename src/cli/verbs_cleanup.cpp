// Verbs that clean up the stored records: dedup, format, compact.
#include "cli/Cli.h"
#include "cli/Progress.h"

#include "base/PublicSys.h"
#include "companies/Cleanup.h"
#include "store/Compact.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"

#include <QFileInfo>

namespace torvane::cli {

namespace {

// The scope of --engine ID or --category KIND:ID (kind 0 trade, 1 region, -1 the keyword
// engines); false after printing the usage error into *code.
bool readScope(const CliArgs& args, CleanupScope* scope, int* code)
{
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
    return true;
}

// What dedup and format work on: the records of a scope in the program's databases.
struct ScopedDatabases {
    CleanupScope scope;
    InstallConfig config;
    Connections db;
    QString condition; // CleanupCondition of the scope
};

// Reads the scope, then opens the program's databases; false with the exit code in *code. A
// scope with an engine that a harvest walks is refused (exit 1), naming the harvest.
bool openScoped(const CliArgs& args, ScopedDatabases* run, int* code)
{
    if (!readScope(args, &run->scope, code))
        return false;
    if (!OpenProgramDatabases(&run->db, &run->config)) {
        *code = 1;
        return false;
    }
    run->condition = CleanupCondition(run->db.main, run->scope);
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
    const QString column = args.value(QStringLiteral("field")).trimmed();
    if (!IsDedupColumn(column))
        return UsageError(QStringLiteral("--field needs a record column (name, tel, fax, email, url, ...)"));
    ScopedDatabases run;
    int code = 0;
    if (!openScoped(args, &run, &code))
        return code;
    QString step;
    qint64 value = 0, maximum = 0;
    ProgressLine progress(ProgressModeOf(args, false), [&] {
        return QStringLiteral("%1 %2/%3 | %4").arg(step).arg(value).arg(maximum).arg(ClockText(progress.elapsedMs() / 1000));
    });
    const DedupResult r = RemoveDuplicates(run.db.main, run.db.company, column, run.condition,
                                           [&](const QString& label, qint64 v, qint64 most) {
                                               step = label;
                                               value = v;
                                               maximum = most;
                                               progress.tick();
                                           });
    progress.finish();
    if (!r.ok) {
        Err(QStringLiteral("torvane-cli: duplicate removal failed, nothing was removed: %1").arg(r.error));
        return 1;
    }
    Out(QStringLiteral("removed %1 duplicate records").arg(r.removed));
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
    for (const char* name : {"tel", "fax"}) {
        if (!args.has(QLatin1String(name)))
            continue;
        const QString layout = args.value(QLatin1String(name));
        if (!TelLayouts().contains(layout))
            return UsageError(QStringLiteral("--%1 needs one of the layouts %2")
                                  .arg(QLatin1String(name), TelLayouts().join(QStringLiteral(", "))));
        (qstrcmp(name, "tel") == 0 ? options.telLayout : options.faxLayout) = layout;
    }
    options.lowerEmail = args.has(QStringLiteral("lower-email"));
    options.lowerUrl = args.has(QStringLiteral("lower-url"));
    if (!options.any())
        return UsageError(QStringLiteral("give at least one of --tel, --fax, --lower-email, --lower-url"));
    ScopedDatabases run;
    int code = 0;
    if (!openScoped(args, &run, &code))
        return code;
    qint64 position = 0, count = 0;
    ProgressLine progress(ProgressModeOf(args, false), [&] {
        return QStringLiteral("records %1/%2 | %3").arg(position).arg(count).arg(ClockText(progress.elapsedMs() / 1000));
    });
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

int runCompact(const CliArgs& args)
{
    if (!args.positional.isEmpty())
        return UsageError(QStringLiteral("compact: unknown argument '%1'").arg(args.positional.first()));
    InstallConfig config;
    Connections db;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    const bool team = db.isTeamStore();
    const QString path = team ? QString() : db.company.path();
    const QString what = team ? QStringLiteral("the team store") : QFileInfo(path).fileName();
    ProgressLine progress(ProgressModeOf(args, false), [&] {
        return QStringLiteral("compacting %1 | %2").arg(what, ClockText(progress.elapsedMs() / 1000));
    });
    // The rebuild is one statement that blocks until it is done: it runs on a thread of its own
    // (the only one to use the database meanwhile) while this one keeps the elapsed time moving.
    CompactResult r;
    RunWithProgress(progress, [&] { r = CompactCompanyData(db, ProgramDir(), config); });
    progress.finish();
    if (!r.compacted) {
        Err(team ? QStringLiteral("torvane-cli: compaction failed: %1").arg(r.error)
                 : QStringLiteral("torvane-cli: compaction failed, the file is unchanged: %1").arg(r.error));
        return 1;
    }
    Out(team ? QStringLiteral("compacted the team store") : QStringLiteral("compacted %1").arg(path));
    return 0;
}

const CliVerb dedupVerb({QStringLiteral("dedup"), QStringLiteral("--field COLUMN [--engine ID | --category KIND:ID] [--verbose | --quiet]"),
                         QStringLiteral("delete records whose COLUMN repeats an older record's; the oldest stays"),
                         {Valued(QStringLiteral("field")), Valued(QStringLiteral("engine")), Valued(QStringLiteral("category")),
                          VerboseOption(), QuietOption()},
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
const CliVerb compactVerb({QStringLiteral("compact"), QStringLiteral("[--verbose | --quiet]"),
                           QStringLiteral("rebuild the company database to give the space of deleted records back"),
                           {VerboseOption(), QuietOption()},
                           runCompact});

} // namespace

} // namespace torvane::cli
