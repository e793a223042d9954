/*
 * Keeps the in-memory settings in step with the rows of XTCS. The kSettingKeys table ties a key to
 * its default text, its field in Settings and a conversion, and loading, applying, listing
 * defaults and reading back all walk that table. A stored text goes through ReadSetting, then
 * apply, which converts it and sets the field; applyToFetcher runs last because it reads the
 * certificate path from the fields just set. WriteSetting changes the table alone, so a caller
 * that wants the new value in memory also has to call ApplySetting.
 */
#include "store/Settings.h"

#include "base/DownUrl.h"
#include "base/PublicSys.h"

#include <variant>

namespace torvane {

// Created on first use; C++ makes that initialisation thread-safe, and the same object is returned
// from then on.
Settings& GlobalSettings()
{
    static Settings s;
    return s;
}

QString ReadSetting(Database& company, const QString& name, const QString& def)
{
    Query q(company, QStringLiteral("select ZFCS from XTCS where CSMC=?"), {name});
    if (!q.isValid())
        return {};
    if (q.next())
        return TrimControls(q.text(0));
    // No row and a failed read both end up here, and failed() tells them apart: the default stands
    // in for a missing row, not for a database error.
    return q.failed() ? QString() : def;
}

bool WriteSetting(Database& company, const QString& name, const QString& value)
{
    // The look-up is finished before the write: a statement still reading would hold a read
    // transaction, and a write lock wanted from inside one fails at once instead of waiting the
    // busy time-out for another program's write.
    bool ok = false;
    const QList<QVariantList> rows = company.select(QStringLiteral("select count(*) from XTCS where CSMC=?"), {name}, &ok);
    if (!ok || rows.isEmpty())
        return false;
    // If several rows share the name, the update changes them all, so ReadSetting finds the new
    // value whichever row comes first.
    if (rows.first().value(0).toLongLong() > 0)
        return company.exec(QStringLiteral("update XTCS set ZFCS=? where CSMC=?"), {value, name});
    return company.exec(QStringLiteral("insert into XTCS(CSMC, ZFCS) values(?, ?)"), {name, value});
}

// Empty text, trailing letters and numbers beyond int all give def: "12a" and "3000000000" do,
// while " 12 " gives 12.
int IntegerOr(const QString& text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

// No trimming here: " 1" counts as off. ReadSetting and CheckSetting trim before the text arrives.
bool FlagOn(const QString& text)
{
    return text == QLatin1String("1");
}

// The text is a position in a list, not a count: "3" gives 300. Text that is not a number falls
// back to index 2, hence 200, while a number outside 0 to 7, such as "9", gives 0, which means no
// automatic flush.
int AutoSaveCount(const QString& text)
{
    static const int counts[] = {0, 100, 200, 300, 500, 800, 1000, 2000};
    const int index = IntegerOr(text, 2);
    return index >= 0 && index <= 7 ? counts[index] : 0;
}

// Accepts more forms than the check for new values does, including single-digit minutes and AM/PM
// marks, so that rows written in those forms still load.
QTime TimeOr(const QString& text, const QTime& def)
{
    const QString t = text.trimmed();
    for (const char* fmt : {"H:mm:ss", "H:m:s", "H:mm", "AP h:mm:ss", "h:mm:ss AP"}) {
        const QTime v = QTime::fromString(t, QLatin1String(fmt));
        if (v.isValid())
            return v;
    }
    return def;
}

namespace {

// How a stored text becomes a field's value.
enum class Conversion {
    Text,     // as stored
    Integer,  // IntegerOr, the default text's number when the text is not one
    Digits,   // DigitsToInt
    Flag,     // FlagOn
    AutoSave, // AutoSaveCount
    Time,     // TimeOr, the default text's time when the text is not one
};

using Field = std::variant<Guarded<QString> Settings::*, std::atomic<int> Settings::*,
                           std::atomic<bool> Settings::*, Guarded<QTime> Settings::*>;

// The conversion has to suit the type of the field: apply fetches the member pointer by type with
// std::get, which throws std::bad_variant_access on a mismatch. Integer needs an atomic int, for
// example, and Time a guarded QTime.
struct SettingKey {
    const char* key;       // CSMC of the row in XTCS
    const char* def;       // the text read when there is no row
    Field field;
    Conversion conversion;
};

// Every setting the program keeps in memory.
const SettingKey kSettingKeys[] = {
    {"PoryAddress", "", &Settings::poryAddress, Conversion::Text},
    {"PoryPort", "", &Settings::poryPort, Conversion::Text},
    {"Pory", "0", &Settings::pory, Conversion::Flag},
    {"OnlineCheckUrls", "http://www.baidu.com/ http://www.bing.com/", &Settings::onlineCheckUrls, Conversion::Text},

    {"MaxThread", "10", &Settings::maxThread, Conversion::Integer},
    {"ExportFormat", "<邮件地址>", &Settings::exportFormat, Conversion::Text},
    {"AutoSave", "2", &Settings::autoSave, Conversion::AutoSave},
    {"lastKey", "", &Settings::lastKey, Conversion::Text},
    {"MaxSearch", "5", &Settings::maxSearch, Conversion::Integer},
    {"MaxPerPage", "200", &Settings::maxPerPage, Conversion::Integer},

    {"TeskEngineId", "", &Settings::teskEngineId, Conversion::Text},
    {"TeskAuto", "0", &Settings::teskAuto, Conversion::Flag},
    {"TeskAutoEnd", "0", &Settings::teskAutoEnd, Conversion::Flag},
    {"TeskStartTime", "5:00:00", &Settings::teskStartTime, Conversion::Time},
    {"TeskEndTime", "5:00:00", &Settings::teskEndTime, Conversion::Time},
    {"TeskAutoZone", "1,2,3,4,5,6,7,", &Settings::teskAutoZone, Conversion::Text},

    {"AutoGJIndex", "0", &Settings::autoGJIndex, Conversion::Digits},
    {"AutoGJTX", "0", &Settings::autoGJTX, Conversion::Flag},
    {"SearchTimeOut", "30", &Settings::searchTimeOut, Conversion::Digits},
    {"SearchSLXZ", "100", &Settings::searchSLXZ, Conversion::Digits},
    {"SearchTopSecond", "20", &Settings::searchTopSecond, Conversion::Digits},
    {"QYSLXZ", "0", &Settings::qyslxz, Conversion::Flag},
    {"FetchRetries", "2", &Settings::fetchRetries, Conversion::Integer},
    {"SiteConnections", "0", &Settings::siteConnections, Conversion::Integer},
    {"SiteDelayMs", "0", &Settings::siteDelayMs, Conversion::Integer},
    {"LeaseSeconds", "60", &Settings::leaseSeconds, Conversion::Integer},
    {"TrashDays", "30", &Settings::trashDays, Conversion::Integer},
    {"CaFile", "", &Settings::caFile, Conversion::Text},
};

// The default text serves just Integer and Time here, as the fallback for unreadable text: "abc"
// for MaxThread gives 10. A missing row was already replaced by the default in ReadSetting.
void apply(Settings& s, const SettingKey& k, const QString& text)
{
    const QString def = QString::fromUtf8(k.def);
    switch (k.conversion) {
    case Conversion::Text:
        (s.*std::get<Guarded<QString> Settings::*>(k.field)).set(text);
        break;
    case Conversion::Integer:
        s.*std::get<std::atomic<int> Settings::*>(k.field) = IntegerOr(text, def.toInt());
        break;
    case Conversion::Digits:
        s.*std::get<std::atomic<int> Settings::*>(k.field) = DigitsToInt(text);
        break;
    case Conversion::AutoSave:
        s.*std::get<std::atomic<int> Settings::*>(k.field) = AutoSaveCount(text);
        break;
    case Conversion::Flag:
        s.*std::get<std::atomic<bool> Settings::*>(k.field) = FlagOn(text);
        break;
    case Conversion::Time:
        (s.*std::get<Guarded<QTime> Settings::*>(k.field)).set(TimeOr(text, TimeOr(def, QTime())));
        break;
    }
}

// The page fetcher of the process follows the process-wide settings (a dialog's or a test's own
// Settings object leaves it alone).
void applyToFetcher(const Settings& s)
{
    if (&s != &GlobalSettings())
        return;
    // Starting from the current configuration preserves the fetcher's other values; the path alone
    // is replaced, and nothing is set when it is unchanged.
    FetchConfig config = CurrentFetchConfig();
    const QString caFile = s.caFile.get();
    if (config.caFile == caFile)
        return;
    config.caFile = caFile;
    SetFetchConfig(config);
}

} // namespace

// Fields are set one after another, each under its own lock or atomic, so a thread reading during
// a load can see new values beside old ones.
void LoadSettings(Database& company, Settings& s)
{
    for (const SettingKey& k : kSettingKeys)
        apply(s, k, ReadSetting(company, QLatin1String(k.key), QString::fromUtf8(k.def)));
    applyToFetcher(s);
}

QList<QPair<QString, QString>> SettingKeyDefaults()
{
    QList<QPair<QString, QString>> keys;
    for (const SettingKey& k : kSettingKeys)
        keys.append({QLatin1String(k.key), QString::fromUtf8(k.def)});
    return keys;
}

// The text is converted as given, without the range checks of the setting rules. An unknown key
// leaves s untouched.
bool ApplySetting(Settings& s, const QString& key, const QString& text)
{
    for (const SettingKey& k : kSettingKeys) {
        if (key == QLatin1String(k.key)) {
            apply(s, k, text);
            applyToFetcher(s);
            return true;
        }
    }
    return false;
}

// Returns the converted value, which is not always the text to store: AutoSave stored as "3" comes
// back as "300", and writing that back would load as 0. An unknown key gives an empty text, just
// like a text setting that is empty.
QString WorkingValue(const Settings& s, const QString& key)
{
    for (const SettingKey& k : kSettingKeys) {
        if (key != QLatin1String(k.key))
            continue;
        // get_if yields null unless the field holds that type, so exactly one branch applies. f
        // points to a member pointer, hence the double dereference.
        if (auto f = std::get_if<Guarded<QString> Settings::*>(&k.field))
            return (s.**f).get();
        if (auto f = std::get_if<std::atomic<int> Settings::*>(&k.field))
            return QString::number((s.**f).load());
        if (auto f = std::get_if<std::atomic<bool> Settings::*>(&k.field))
            return (s.**f).load() ? QStringLiteral("1") : QStringLiteral("0");
        if (auto f = std::get_if<Guarded<QTime> Settings::*>(&k.field))
            return (s.**f).get().toString(QStringLiteral("H:mm:ss"));
    }
    return {};
}

} // namespace torvane
