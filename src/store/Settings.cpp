#include "store/Settings.h"

#include "base/PublicSys.h"

namespace torvane {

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
    return q.failed() ? QString() : def;
}

bool WriteSetting(Database& company, const QString& name, const QString& value)
{
    Query q(company, QStringLiteral("select count(*) from XTCS where CSMC=?"), {name});
    if (!q.next())
        return false;
    if (q.integer(0) > 0)
        return company.exec(QStringLiteral("update XTCS set ZFCS=? where CSMC=?"), {value, name});
    return company.exec(QStringLiteral("insert into XTCS(CSMC, ZFCS) values(?, ?)"), {name, value});
}

int IntegerOr(const QString& text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

bool FlagOn(const QString& text)
{
    return text == QLatin1String("1");
}

int AutoSaveCount(const QString& text)
{
    static const int counts[] = {0, 100, 200, 300, 500, 800, 1000, 2000};
    const int index = IntegerOr(text, 2);
    return index >= 0 && index <= 7 ? counts[index] : 0;
}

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

void LoadSettings(Database& company, Settings& s)
{
    auto read = [&](const char* key, const char* def) {
        return ReadSetting(company, QLatin1String(key), QString::fromUtf8(def));
    };
    const QTime five(5, 0, 0);

    s.poryAddress.set(read("PoryAddress", ""));
    s.poryPort.set(read("PoryPort", ""));
    s.pory = FlagOn(read("Pory", "0"));

    s.maxThread = IntegerOr(read("MaxThread", "10"), 10);
    s.exportFormat.set(read("ExportFormat", "<邮件地址>"));
    s.autoSave = AutoSaveCount(read("AutoSave", "2"));
    s.lastKey.set(read("lastKey", ""));
    s.maxSearch = IntegerOr(read("MaxSearch", "5"), 5);
    s.maxPerPage = IntegerOr(read("MaxPerPage", "200"), 200);

    s.teskEngineId.set(read("TeskEngineId", ""));
    s.teskAuto = FlagOn(read("TeskAuto", "0"));
    s.teskAutoEnd = FlagOn(read("TeskAutoEnd", "0"));
    s.teskStartTime.set(TimeOr(read("TeskStartTime", "5:00:00"), five));
    s.teskEndTime.set(TimeOr(read("TeskEndTime", "5:00:00"), five));
    s.teskAutoZone.set(read("TeskAutoZone", "1,2,3,4,5,6,7,"));

    s.autoGJIndex = DigitsToInt(read("AutoGJIndex", "0"));
    s.autoGJTX = FlagOn(read("AutoGJTX", "1"));
    s.searchTimeOut = DigitsToInt(read("SearchTimeOut", "30"));
    s.searchSLXZ = DigitsToInt(read("SearchSLXZ", "100"));
    s.searchTopSecond = DigitsToInt(read("SearchTopSecond", "20"));
    s.qyslxz = FlagOn(read("QYSLXZ", "0"));
}

} // namespace torvane
