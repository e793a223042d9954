// Verbs for engine files: export-engines, import-engines.
#include "cli/Cli.h"

#include "base/PublicSys.h"
#include "engines/Engine.h"
#include "engines/EngineFile.h"
#include "engines/EngineList.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"
#include "store/Settings.h"

#include <QFileInfo>

namespace torvane::cli {

namespace {

// Writes stored engines to an engine file and stores the engines of such a file under a category.
// Both verbs read their options through readEngineArgs into an EngineArgs, check the combination,
// and open the databases after that, so a usage error costs no database access. Export collects
// the engines by id or by category and writes them in one call; import hands the file, the target
// and the keyword flag to ImportEngineFile and turns its result into a message. The run functions
// return the exit code: 0 for success, 1 for a failed run, or what UsageError gives.
struct EngineArgs {
    QStringList positional;
    QList<int> engines;
    bool hasCategory = false;
    // Kind and id count only while hasCategory is true; their default 0:0 does not tell whether a
    // category was given.
    int kind = 0;
    int categoryId = 0;
    bool keyword = false;
};

// Reads the engine ids of --engine (each value a comma-separated list) and the category of
// --category; false after printing the usage error.
bool readEngineArgs(const CliArgs& args, EngineArgs* out, int* code)
{
    out->positional = args.positional;
    for (const QString& value : args.all(QStringLiteral("engine"))) {
        // Lists and repeated options add up: "--engine 3,,5 --engine 8" gives 3, 5, 8. Empty
        // pieces are dropped, so a value of "," adds nothing and the list can still be empty
        // afterwards.
        for (const QString& piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int id = piece.trimmed().toInt(&ok);
            if (!ok) {
                *code = UsageError(QStringLiteral("--engine needs engine ids, not '%1'").arg(piece));
                return false;
            }
            out->engines << id;
        }
    }
    for (const QString& value : args.all(QStringLiteral("category"))) {
        // These bounds belong to the two engine-file verbs; other callers of ParseCategory set
        // narrower ones. Kinds -2 and -1 pass too, and export takes -1 as the keyword engines.
        // When the option is repeated, the last value overwrites the earlier ones.
        if (!ParseCategory(value, &out->kind, &out->categoryId) || out->kind < -2 || out->kind > 1) {
            *code = UsageError(QStringLiteral("--category needs KIND:ID (0 trade, 1 region), not '%1'").arg(value));
            return false;
        }
        out->hasCategory = true;
    }
    out->keyword = args.has(QStringLiteral("keyword"));
    return true;
}

// Gathers the whole list in memory before writing, so an unknown --engine id returns before any
// file is touched.
int runExport(const CliArgs& args)
{
    EngineArgs a;
    int code = 0;
    if (!readEngineArgs(args, &a, &code))
        return code;
    if (a.positional.size() != 1)
        return UsageError(QStringLiteral("export-engines needs one FILE"));
    // Exactly one source is allowed. With neither given both sides are true, with both given both
    // are false; either way they are equal and the verb stops.
    if (a.engines.isEmpty() == !a.hasCategory)
        return UsageError(QStringLiteral("export-engines needs either --engine ID ... or --category KIND:ID"));
    Connections db;
    InstallConfig config;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    const QString file = a.positional.at(0);

    QList<TEngine> engines;
    if (!a.engines.isEmpty()) {
        for (int id : a.engines) {
            // The entry as a list row holds it: page parameters only for keyword engines.
            const bool keyword = db.main.scalar(QStringLiteral("select bz from engine where id=?"), {id}).toInt() == 1;
            const auto e = LoadEngine(db.main, id, config.templateKey, keyword);
            if (!e) {
                Err(QStringLiteral("torvane-cli: no engine with id %1").arg(id));
                return 1;
            }
            engines << *e;
        }
    } else {
        const bool keyword = a.kind == -1;
        const CategoryTarget t = TargetOfNode(a.kind, a.categoryId);
        const QString scheduled = ReadSetting(db.company, QStringLiteral("TeskEngineId"), QString());
        for (int id : SelectEngineIds(db.main, t.hy, t.dq, keyword, scheduled)) {
            // Unlike an id named with --engine, an engine of the category that does not load is
            // left out and the export goes on.
            if (const auto e = LoadEngine(db.main, id, config.templateKey, keyword))
                engines << *e;
        }
    }
    // A single engine also gets the side file with its stored rows, as the window's export does.
    if (a.engines.size() == 1) {
        // first() has an element here, because the single id either loaded or ended the verb
        // above. The test counts ids as typed, so "--engine 5,5" writes no side file.
        const QString side = WriteEngineSideFile(db.main, engines.first().Name, QFileInfo(file).absolutePath());
        if (!side.isEmpty())
            Out(QStringLiteral("side file %1").arg(side));
    }
    QString error;
    if (!WriteEngineFile(file, engines, &error)) {
        Err(QStringLiteral("torvane-cli: cannot write %1: %2").arg(file, error));
        return 1;
    }
    for (const TEngine& e : engines)
        Out(QStringLiteral("exported %1 %2").arg(e.ID).arg(e.Name));
    Out(QStringLiteral("%1 engine(s) written to %2").arg(engines.size()).arg(file));
    return 0;
}

int runImport(const CliArgs& args)
{
    EngineArgs a;
    int code = 0;
    if (!readEngineArgs(args, &a, &code))
        return code;
    if (a.positional.size() != 1)
        return UsageError(QStringLiteral("import-engines needs one FILE"));
    if (!a.hasCategory)
        return UsageError(QStringLiteral("import-engines needs --category KIND:ID"));
    const CategoryTarget target = TargetOfNode(a.kind, a.categoryId);
    // A root target is turned away before the databases open, since the target follows from kind
    // and id alone.
    if (target.isRoot())
        return UsageError(QStringLiteral("--category %1:%2 is a root that holds no engines").arg(a.kind).arg(a.categoryId));
    Connections db;
    InstallConfig config;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    const ImportResult r = ImportEngineFile(db.main, a.positional.at(0), target, a.keyword, config.templateKey);
    // The checks run from the most specific result to the least: missing category, refused engine,
    // unreadable file, then a remaining error text, which is reported as the database's.
    if (r.noCategory) {
        Err(QStringLiteral("torvane-cli: nothing imported, there is no category %1:%2").arg(a.kind).arg(a.categoryId));
        return 1;
    }
    if (!r.refusal.isEmpty()) {
        Err(QStringLiteral("torvane-cli: nothing imported, engine %1 is refused: %2").arg(r.refusedEngine, r.refusal));
        return 1;
    }
    // An unreadable result that carries an error text falls through to the next check, so that the
    // text is not lost.
    if (!r.readable && r.error.isEmpty()) {
        Err(QStringLiteral("torvane-cli: cannot read ") + a.positional.at(0));
        return 1;
    }
    if (!r.error.isEmpty()) {
        Err(QStringLiteral("torvane-cli: nothing imported, the database refused: ") + r.error);
        return 1;
    }
    // The name is read back from the engine table, so the line shows what was stored, not what the
    // file says.
    for (int id : r.ids) {
        Out(QStringLiteral("imported %1 %2").arg(id).arg(
            db.main.scalar(QStringLiteral("select name from engine where id=?"), {id}).toString()));
    }
    Out(QStringLiteral("%1 engine(s) stored, %2 line(s) skipped").arg(r.ids.size()).arg(r.skipped));
    // Storing no engine counts as failure: with 0 ids and 4 skipped lines the summary is still
    // printed, but the exit code is 1.
    return r.ids.isEmpty() ? 1 : 0;
}

const CliVerb exportVerb({QStringLiteral("export-engines"),
                          QStringLiteral("(--engine ID [--engine ID ...] | --category KIND:ID) FILE"),
                          QStringLiteral("writes engines to an engine file (.cpt); KIND 0 trade, 1 region"),
                          {Valued(QStringLiteral("engine")), Valued(QStringLiteral("category"))}, runExport});
const CliVerb importVerb({QStringLiteral("import-engines"), QStringLiteral("FILE --category KIND:ID [--keyword]"),
                          QStringLiteral("stores the engines of an engine file in a category (as keyword engines with --keyword)"),
                          {Valued(QStringLiteral("category")), Flag(QStringLiteral("keyword"))}, runImport});

} // namespace

} // namespace torvane::cli
