// Verbs for the settings of the program directory, so a machine without a display can be
// configured, and the next scheduled run.
//   settings                    every key: stored text and working value
//   settings set KEY VALUE      checked by the system parameters dialog's rules
//   schedule [--from DATETIME]  the next scheduled run
#include "cli/Cli.h"

#include "base/PublicSys.h"
#include "engines/EngineList.h"
#include "store/AutoStart.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"
#include "store/SettingRules.h"
#include "store/Settings.h"
#include "system/Schedule.h"

#include <QDateTime>
#include <QLocale>

#include <optional>

namespace torvane::cli {

namespace {

// The stored text of a key, or nothing when it has no row.
std::optional<QString> storedText(Database& company, const QString& key)
{
    // An existing row with empty text gives an empty string, and a missing row gives nullopt.
    // listSettings relies on that difference: it prints "(not stored)" for the second case and an
    // empty field for the first.
    Query q(company, QStringLiteral("select ZFCS from XTCS where CSMC=?"), {key});
    if (q.next())
        return TrimControls(q.text(0));
    return std::nullopt;
}

// Every key the program keeps in memory, then the settable keys it does not keep (AutoStart).
QStringList listedKeys()
{
    // The defaults come first in their own order, and a settable key is appended only when it is
    // not listed yet, so a key found in both lists is printed once.
    QStringList keys;
    for (const auto& k : SettingKeyDefaults())
        keys << k.first;
    for (const SettingDef& s : EditableSettings())
        if (!keys.contains(s.key))
            keys << s.key;
    return keys;
}

// Keeps a value inside its field of the tab-separated output. Each tab, line feed and carriage
// return becomes one space, so the length does not change and "a\r\nb" comes out with two spaces
// between the letters.
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

// Reads each key's row afresh for the second column, while the third comes from the settings in
// memory. The two can therefore differ, for example where a key has no row and the program works
// with a default.
int listSettings(Connections& db)
{
    const Settings& s = GlobalSettings();
    for (const QString& key : listedKeys()) {
        const std::optional<QString> stored = storedText(db.company, key);
        QString working = WorkingValue(s, key);
        // AutoStart has no copy in memory, so its working value is derived from the row: the text
        // "1" gives 1, and any other text, an empty one or a missing row gives 0.
        if (key == QLatin1String("AutoStart"))
            working = stored.value_or(QString()) == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
        // The three texts are passed to one arg call, which fills the places in a single pass.
        // Chained calls would take a "%2" inside a stored text for a place to fill.
        Out(QStringLiteral("%1\t%2\t%3").arg(key, stored ? oneLine(*stored) : QStringLiteral("(not stored)"), oneLine(working)));
    }
    return 0;
}

// Checks, stores, then applies. The text written, applied and printed is check.text, the form the
// rules hand back, and not the value as typed.
int setSetting(Connections& db, const QString& key, const QString& value)
{
    // A rule may depend on another setting, so CheckSetting gets a reader for the other keys. It
    // reads from the company database and hands ReadSetting the key's default, or a null string
    // for a key the defaults do not list.
    const SettingCheck check = CheckSetting(key, value, [&db](const QString& other) {
        QString def;
        for (const auto& k : SettingKeyDefaults())
            if (k.first == other)
                def = k.second;
        return ReadSetting(db.company, other, def);
    });
    if (!check.ok)
        return UsageError(check.message);
    if (!WriteSetting(db.company, key, check.text)) {
        Err(QStringLiteral("torvane-cli: %1 could not be stored").arg(key));
        return 1;
    }
    // The settings in memory follow only after the row is written, so a failed write leaves them
    // as they were.
    ApplySetting(GlobalSettings(), key, check.text);
    // For AutoStart the row alone starts nothing: the log-on entry has to be changed too. This
    // comes last because it acts outside the database.
    if (key == QLatin1String("AutoStart") && !SetAutoStart(check.text == QLatin1String("1"), ProgramDir() + QStringLiteral("torvane"))) {
        Err(QStringLiteral("torvane-cli: the log-on start entry %1 could not be changed").arg(AutoStartFile()));
        return 1;
    }
    Out(QStringLiteral("%1\t%2").arg(key, oneLine(check.text)));
    return 0;
}

int runSettings(const CliArgs& args)
{
    const QStringList& p = args.positional;
    const bool list = p.isEmpty();
    // Exactly three words are accepted, so a value with blanks must be quoted in the shell: set
    // KEY a b has four and is a usage error. An empty quoted value still counts as the third word
    // and is left to CheckSetting.
    const bool set = p.size() == 3 && p.at(0) == QLatin1String("set");
    if (!list && !set)
        return UsageError(QStringLiteral("settings takes no argument, or: set KEY VALUE"));
    // Tested before the databases are opened, so a mistyped key is answered with the list of
    // settable keys without touching them.
    if (set && !FindEditableSetting(p.at(1))) {
        QStringList keys;
        for (const SettingDef& s : EditableSettings())
            keys << s.key;
        return UsageError(QStringLiteral("%1 cannot be set; keys: %2").arg(p.at(1), keys.join(QStringLiteral(", "))));
    }
    Connections db;
    InstallConfig config;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    return list ? listSettings(db) : setSetting(db, p.at(1), p.at(2));
}

int runSchedule(const CliArgs& args)
{
    if (!args.positional.isEmpty())
        return UsageError(QStringLiteral("schedule takes no argument"));
    QDateTime from = QDateTime::currentDateTime();
    // Without --from the search starts at the current time. The text is read as ISO 8601, and one
    // without an offset counts as local time.
    if (args.has(QStringLiteral("from"))) {
        from = QDateTime::fromString(args.value(QStringLiteral("from")), Qt::ISODate);
        if (!from.isValid())
            return UsageError(QStringLiteral("--from needs a time like 2026-01-31T05:00:00"));
    }
    Connections db;
    InstallConfig config;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    const Settings& s = GlobalSettings();
    const QString zone = s.teskAutoZone.get();
    const QTime start = s.teskStartTime.get();
    // The switch is only reported here. With TeskAuto=0 the next run is still worked out below, so
    // a schedule can be tried before it is turned on.
    Out(QStringLiteral("scheduled runs: %1").arg(s.teskAuto ? QStringLiteral("on") : QStringLiteral("off (TeskAuto=0)")));
    const QDateTime next = NextScheduledRun(zone, start, from);
    // An invalid time from NextScheduledRun means that no run was found. The day name uses the C
    // locale, so it is English whatever the language of the machine.
    if (next.isValid())
        Out(QStringLiteral("next run: %1 (%2)")
                .arg(next.toString(QStringLiteral("yyyy-MM-dd HH:mm")), QLocale::c().dayName(next.date().dayOfWeek())));
    else
        Out(QStringLiteral("next run: none (no week day is enabled)"));
    QStringList engines;
    // Each id is looked up for its name; one without a row in engine is still listed, with nothing
    // after the id.
    for (int id : SelectEngineIds(db.main, 0, -2, false, s.teskEngineId.get()))
        engines << QStringLiteral("%1 %2").arg(id).arg(db.main.scalar(QStringLiteral("select name from engine where id=?"), {id}).toString());
    Out(QStringLiteral("engines: %1").arg(engines.isEmpty() ? QStringLiteral("none") : engines.join(QStringLiteral(", "))));
    return 0;
}

const CliVerb settingsVerb({QStringLiteral("settings"), QStringLiteral("[set KEY VALUE]"),
                            QStringLiteral("list every setting (key, stored text, working value), or check and store one "
                                           "by the rules of the system parameters dialog"),
                            {}, runSettings});
// The option is declared with Valued because runSchedule reads the text given after --from.
const CliVerb scheduleVerb({QStringLiteral("schedule"), QStringLiteral("[--from YYYY-MM-DDTHH:MM:SS]"),
                            QStringLiteral("print the next scheduled run and its engines"),
                            {Valued(QStringLiteral("from"))}, runSchedule});

} // namespace

} // namespace torvane::cli
