// The favourites verb: fav list, fav add.
#include "cli/Cli.h"

#include "companies/Favourites.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"

namespace torvane::cli {

namespace {

// Lists the favourites categories as an indented tree, or files records in one of them. runFav
// checks the action and its ids, opens the databases, then either hands over to listFavourites or
// confirms that the category and the records exist before FileRecords is called. Both paths work
// on the company database and return 0 or 1 as the exit code.
int listFavourites(Database& company)
{
    bool ok = false;
    const QList<PlacedFav> placed = LoadFavourites(company, &ok);
    if (!ok) {
        Err(QStringLiteral("torvane-cli: cannot read the favourites: %1").arg(company.lastError()));
        return 1;
    }
    // Depth-first, children under their parent, indented by two blanks per level.
    std::function<void(int, int)> print = [&](int parent, int depth) {
        // parentIndex is a position in placed, not a category id. The full list is scanned again
        // for every node, so a child is found wherever it stands and siblings keep their loaded
        // order.
        for (int i = 0; i < placed.size(); ++i) {
            if (placed[i].parentIndex != parent)
                continue;
            const TFav& f = placed[i].fav;
            // Depth 0 gets no indent and depth 2 gets four blanks. The record count is asked for
            // separately for each category.
            Out(QStringLiteral("%1%2\t%3\t%4 records").arg(QString(depth * 2, QLatin1Char(' '))).arg(f.ID).arg(f.Name)
                    .arg(FavRecordCount(company, f.ID)));
            print(i, depth + 1);
        }
    };
    // The top level has the parent index -1, so the walk starts there.
    print(-1, 0);
    return 0;
}

int runFav(const CliArgs& args)
{
    // value(0) gives an empty text when there is no argument, which the next check turns into the
    // usage error.
    const QString action = args.positional.value(0);
    if (args.positional.size() != 1 || (action != QLatin1String("list") && action != QLatin1String("add")))
        return UsageError(QStringLiteral("fav needs list or add"));
    int category = 0;
    QList<qint64> records;
    if (action == QLatin1String("add")) {
        bool ok = false;
        category = args.value(QStringLiteral("category")).toInt(&ok);
        // A missing --category ends here as well, because an empty text does not convert to a
        // number.
        if (!ok || category <= 0)
            return UsageError(QStringLiteral("fav add needs --category ID"));
        for (const QString& value : args.all(QStringLiteral("record"))) {
            for (const QString& piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const qint64 id = piece.trimmed().toLongLong(&ok);
                // Negative numbers and 0 are refused along with text: "7,0" stops at the second
                // piece, before any database is opened.
                if (!ok || id <= 0)
                    return UsageError(QStringLiteral("--record needs record ids, not '%1'").arg(piece));
                records << id;
            }
        }
        // Reached with an empty list when the option is absent or its values hold nothing but
        // commas.
        if (records.isEmpty())
            return UsageError(QStringLiteral("fav add needs --record ID"));
    }
    InstallConfig config;
    Connections db;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    if (action == QLatin1String("list"))
        return listFavourites(db.company);
    // An invalid variant means that no row came back, so the category does not exist.
    if (!db.company.scalar(QStringLiteral("select id from fav where id=?"), {category}).isValid()) {
        Err(QStringLiteral("torvane-cli: there is no favourites category %1").arg(category));
        return 1;
    }
    // Every record must exist: a mistyped id files nothing.
    QStringList missing;
    // The loop goes through the full list before reporting, so one message names every missing id.
    for (qint64 id : records) {
        bool ok = false;
        const QList<QVariantList> found =
            db.company.select(QStringLiteral("select count(*) from cominfo where id=?"), {id}, &ok);
        // A failed read must not pass for a count of 0, which would report an existing record as
        // missing.
        if (!ok) {
            Err(QStringLiteral("torvane-cli: cannot read the records: %1").arg(db.company.lastError()));
            return 1;
        }
        if (found.value(0).value(0).toLongLong() == 0)
            missing << QString::number(id);
    }
    if (!missing.isEmpty()) {
        Err(QStringLiteral("torvane-cli: there is no record %1; nothing was filed").arg(missing.join(QStringLiteral(", "))));
        return 1;
    }
    if (!FileRecords(db.company, category, records)) {
        Err(QStringLiteral("torvane-cli: filing failed: %1").arg(db.company.lastError()));
        return 1;
    }
    // The number is the database's own change count, not the length of the list, so read it before
    // running another statement on this connection.
    Out(QStringLiteral("filed %1 records in category %2").arg(db.company.changes()).arg(category));
    return 0;
}

const CliVerb favVerb({QStringLiteral("fav"), QStringLiteral("list | add --category ID --record ID[,ID...]"),
                       QStringLiteral("list the favourites categories, or file records in one (moving them)"),
                       {Valued(QStringLiteral("category")), Valued(QStringLiteral("record"))},
                       runFav});

} // namespace

} // namespace torvane::cli
