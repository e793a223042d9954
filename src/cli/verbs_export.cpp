// Verbs that take records out of the company database: export to a file and the data query.
#include "cli/Cli.h"
#include "cli/Progress.h"

#include "companies/DataQuery.h"
#include "companies/ResultPage.h"
#include "export/Export.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"

#include <QDate>

namespace torvane::cli {

namespace {

// Takes records out of the company database, either into files or as tab-separated lines on the
// output. Both verbs turn their options into a plain description first, an ExportChoice or a
// QueryForm, and open the databases through Program only when the options hold together. That
// description then becomes an SQL condition, which selects the records to export or print. Bad
// options end in UsageError, while a failure during the work is printed with its reason and gives
// exit code 1.
struct Program {
    InstallConfig config;
    Connections db;
    bool open() { return OpenProgramDatabases(&db, &config); }
};

// Writes *id even on failure, when toInt yields 0, so callers must go by the return value and not
// by the number.
bool parseId(const QString& text, int* id)
{
    bool ok = false;
    *id = text.toInt(&ok);
    return ok;
}

// Checks scope, range, columns and file type in turn before opening anything, so that a mistyped
// option neither opens a database nor creates a file.
int runExport(const CliArgs& args)
{
    if (args.positional.size() != 1)
        return UsageError(QStringLiteral("export needs one FILE"));
    const QString path = args.positional.first();
    // Counts the scope options that are present: --engine together with --favourites gives 2 and
    // is refused, while 0 leaves the scope at all engines.
    const int scopes = int(args.has(QStringLiteral("engine"))) + int(args.has(QStringLiteral("category")))
                       + int(args.has(QStringLiteral("favourites")));
    if (scopes > 1)
        return UsageError(QStringLiteral("give at most one of --engine, --category and --favourites"));
    if (args.has(QStringLiteral("newest")) && args.has(QStringLiteral("today")))
        return UsageError(QStringLiteral("give --newest or --today, not both"));

    ExportChoice choice;
    choice.engines = ExportChoice::AllEngines;
    if (args.has(QStringLiteral("engine"))) {
        choice.engines = ExportChoice::CurrentEngine;
        if (!parseId(args.value(QStringLiteral("engine")), &choice.engineId))
            return UsageError(QStringLiteral("--engine needs a number"));
    } else if (args.has(QStringLiteral("category"))) {
        int kind = 0, id = 0;
        // The kind must be -1, 0 or 1 here, because the branches below treat whatever is neither 0
        // nor 1 as the keyword engines.
        if (!ParseCategory(args.value(QStringLiteral("category")), &kind, &id) || kind < -1 || kind > 1)
            return UsageError(QStringLiteral("--category needs KIND:ID with KIND 0 (trade), 1 (region) or -1 (keyword engines)"));
        // Kind decides which id is filled: 0:12 sets tradeId to 12, 1:12 sets regionId to 12, and
        // -1:12 sets both to -1 and ignores the 12.
        choice.engines = ExportChoice::CurrentCategory;
        if (kind == 0)
            choice.tradeId = id;
        else if (kind == 1)
            choice.regionId = id;
        else
            choice.tradeId = choice.regionId = -1;
    } else if (args.has(QStringLiteral("favourites"))) {
        // A number alone is not enough: 0 and negative ids are refused too, unlike for --engine.
        if (!parseId(args.value(QStringLiteral("favourites")), &choice.favouritesId) || choice.favouritesId <= 0)
            return UsageError(QStringLiteral("--favourites needs a category id"));
    }
    // With neither option the range keeps the default that ExportChoice starts with.
    if (args.has(QStringLiteral("newest")))
        choice.range = ExportChoice::NewestData;
    else if (args.has(QStringLiteral("today")))
        choice.range = ExportChoice::TodayData;

    QString columns, error;
    // The default caption means "all fields"; it goes through the same lookup as captions typed by
    // the user.
    const QString fields = args.has(QStringLiteral("fields")) ? args.value(QStringLiteral("fields")) : QStringLiteral("全部字段");
    if (!ExportColumnsFor(fields, &columns, &error))
        return UsageError(QStringLiteral("--fields: %1 (fields: %2)").arg(error, ExportFieldCaptions().join(QLatin1Char(','))));
    if (ExportFormatOf(path) == ExportFormat::Unknown)
        return UsageError(QStringLiteral("unknown file type of %1 (use .xls, .db, .txt, .csv or .xlsx)").arg(path));

    Program p;
    if (!p.open())
        return 1;
    QString condition;
    // The condition is built with the main database, although the records it selects come from the
    // company database.
    if (!BuildExportCondition(p.db.main, choice, &condition, &error))
        return UsageError(error);
    // A failure while exporting (the folder, the permissions, the disk, the records) is not a
    // usage error: exit code 1 with the reason.
    qint64 written = 0;
    // The status text is produced on demand, and the lambda reads written and progress by
    // reference, so both must live until finish(). The seconds are whole: 2900 ms counts as 2.
    ProgressLine progress(ProgressModeOf(args, false), [&] {
        return QStringLiteral("exported %1 records | %2").arg(written).arg(ClockText(progress.elapsedMs() / 1000));
    });
    // The callback counts records for the moving status line; the final message uses the count in
    // the result instead.
    const ExportResult r = ExportRecords(p.db.company, path, columns, condition, [&] {
        ++written;
        progress.tick();
    }, ExportColumnCaptions(p.db.main));
    // Ends the status line before a result or an error is printed, so that the two do not run
    // together.
    progress.finish();
    if (!r.ok) {
        Err(QStringLiteral("torvane-cli: export failed: %1").arg(r.error));
        return 1;
    }
    Out(QStringLiteral("exported %1 records to %2").arg(r.records).arg(r.files.join(QStringLiteral(", "))));
    // Marking is a separate outcome from exporting: the files exist and were named above, yet the
    // exit code is 1 so that a script notices that the records still count as new.
    if (!r.markError.isEmpty()) {
        Err(QStringLiteral("torvane-cli: the records were exported but not marked as exported (%1); "
                           "--newest will export them again")
                .arg(r.markError));
        return 1;
    }
    return 0;
}

// Fills a QueryForm from the options, lets BuildQueryCondition turn it into SQL, and prints one
// line per record in id order.
int runQuery(const CliArgs& args)
{
    if (!args.positional.isEmpty())
        return UsageError(QStringLiteral("query: unknown argument '%1'").arg(args.positional.first()));
    QueryForm form;
    for (const QString& where : args.all(QStringLiteral("where"))) {
        // The first equals sign splits the value, so the text may contain more of them: "name=a=b"
        // would give the column "name" and the text "a=b".
        const qsizetype eq = where.indexOf(QLatin1Char('='));
        const QString column = eq < 0 ? where : where.left(eq);
        bool known = false;
        // The name must match a listed column exactly, case included, so that no other name gets
        // into the form.
        for (const QueryField& f : QueryFields())
            known = known || f.column == column;
        if (eq < 0 || !known) {
            QStringList names;
            for (const QueryField& f : QueryFields())
                names << f.column;
            return UsageError(QStringLiteral("--where needs FIELD=TEXT with FIELD one of %1").arg(names.join(QLatin1Char(','))));
        }
        // Each --where adds its own entry, also when a field is repeated; "FIELD=" adds one with
        // an empty text.
        form.ticked.append({column, where.mid(eq + 1)});
    }
    if (args.has(QStringLiteral("from")) || args.has(QStringLiteral("to"))) {
        // A missing end of the range is today, as the form's date pickers start.
        form.dateTicked = true;
        // Setting both ends first means that one option alone works: --from alone runs up to
        // today. A --from in the future without --to therefore fails the order check below.
        form.from = form.to = QDate::currentDate();
        if (args.has(QStringLiteral("from")))
            form.from = QDate::fromString(args.value(QStringLiteral("from")), Qt::ISODate);
        if (args.has(QStringLiteral("to")))
            form.to = QDate::fromString(args.value(QStringLiteral("to")), Qt::ISODate);
        // Text that is not an ISO date gives an invalid QDate; it is caught here, before the two
        // ends are compared.
        if (!form.from.isValid() || !form.to.isValid())
            return UsageError(QStringLiteral("--from and --to need a date YYYY-MM-DD"));
        // Equal dates pass and stand for a single day.
        if (form.from > form.to)
            return UsageError(QStringLiteral("--from is after --to"));
    }
    Program p;
    if (!p.open())
        return 1;
    bool ok = false;
    // The LIKE operator and its escape come from the open database, so the statement cannot be
    // built before open() has succeeded.
    const QList<QVariantList> rows = p.db.company.select(
        QStringLiteral("select %1 from cominfo where %2 order by id").arg(ResultColumns().join(QLatin1Char(',')), BuildQueryCondition(form, p.db.company.likeOperator(), p.db.company.likeEscape())),
        {}, &ok);
    // The flag tells a failed query from one that found nothing; the latter prints no line and
    // returns 0.
    if (!ok) {
        Err(QStringLiteral("torvane-cli: the query failed: %1").arg(p.db.company.lastError()));
        return 1;
    }
    for (const QVariantList& row : rows) {
        QStringList values;
        for (const QVariant& v : row) {
            // A null becomes an empty text but keeps its place, so the columns stay aligned.
            QString s = v.isNull() ? QString() : v.toString();
            // A tab or line break inside a value would split the row. Each such character becomes
            // one blank, so a CR LF pair turns into two.
            s.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            values << s;
        }
        Out(values.join(QLatin1Char('\t')));
    }
    return 0;
}

const CliVerb exportVerb({QStringLiteral("export"),
                          QStringLiteral("FILE [--engine ID | --category KIND:ID | --favourites ID] [--newest | --today] "
                                         "[--fields CAPTION,...] [--verbose | --quiet]"),
                          QStringLiteral("export records to FILE (.xls, .db, .txt, .csv, .xlsx by its extension); "
                                         "--newest: records not exported yet"),
                          {Valued(QStringLiteral("engine")), Valued(QStringLiteral("category")),
                           Valued(QStringLiteral("favourites")), Flag(QStringLiteral("newest")), Flag(QStringLiteral("today")),
                           Valued(QStringLiteral("fields")), VerboseOption(), QuietOption()},
                          runExport});
const CliVerb queryVerb({QStringLiteral("query"), QStringLiteral("[--where FIELD=TEXT ...] [--from DATE] [--to DATE]"),
                         QStringLiteral("print the records whose fields contain the texts (% and _ are wildcards) "
                                        "and that were harvested in the date range, tab-separated"),
                         {Valued(QStringLiteral("where")), Valued(QStringLiteral("from")), Valued(QStringLiteral("to"))},
                         runQuery});

} // namespace

} // namespace torvane::cli
