/*
 * Turns a typed setting value into the exact text to store, or into a message naming the key that
 * failed. CheckSetting looks the key up in the EditableSettings table, hands the value to the
 * checker of its rule, and for the proxy keys then tests the new value together with the stored
 * ones. A passed check carries a normalised text, and that text, not the raw input, is what
 * belongs in StoreSetting, which writes and applies without checking again. WeekDaysText and
 * WeekDaysOf convert between the stored week day text and seven flags whose index 0 is Monday.
 */
#include "store/SettingRules.h"

#include "store/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>
#include <QUrl>

#include <limits>

namespace torvane {

namespace {

// The dialog's own messages for a thread count or a page size that is not above 0.
const char kThreadsNotPositive[] = "搜索时的最大线程数必须大于0";
const char kPageSizeNotPositive[] = "搜索结果分页必须大于0";

// min and max matter to the Range rule alone, so entries of other rules leave them at 0.
SettingDef settingDef(const char* key, const char* caption, SettingRule rule, int min = 0, int max = 0)
{
    return {QLatin1String(key), QString::fromUtf8(caption), rule, min, max};
}

SettingCheck failed(const QString& key, const QString& message)
{
    SettingCheck c;
    c.ok = false;
    c.key = key;
    c.message = message;
    return c;
}

// Leaves ok at its default of true and message empty; text is the form to store, which may differ
// from what was typed.
SettingCheck passed(const QString& key, const QString& text)
{
    SettingCheck c;
    c.key = key;
    c.text = text;
    return c;
}

// A decimal integer with an optional sign and nothing else (blanks around it aside).
bool readInteger(const QString& text, qint64* value)
{
    // The limit of 12 digits keeps toLongLong from overflowing, so its result needs no check. A
    // longer number is refused as not being a number, even if the extra digits are leading zeros.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]{1,12}$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return false;
    *value = t.toLongLong();
    return true;
}

// Works in 64 bits, so a value too large for int is still compared correctly with the int limits.
// The number is written back in plain form: "+05" is stored as "5".
SettingCheck checkRange(const SettingDef& s, const QString& value)
{
    qint64 v = 0;
    if (!readInteger(value, &v))
        return failed(s.key, s.caption + QStringLiteral("必须是数字"));
    // The two values the dialog itself checks keep its own messages.
    if (v <= 0 && s.key == QLatin1String("MaxThread"))
        return failed(s.key, QString::fromUtf8(kThreadsNotPositive));
    if (v <= 0 && s.key == QLatin1String("MaxPerPage"))
        return failed(s.key, QString::fromUtf8(kPageSizeNotPositive));
    // For MaxThread, 0 has already been answered with the dialog's message, while 33 gets this
    // one, naming the limits 1 and 32.
    if (v < s.min || v > s.max)
        return failed(s.key, QStringLiteral("%1必须在%2到%3之间").arg(s.caption).arg(s.min).arg(s.max));
    return passed(s.key, QString::number(v));
}

SettingCheck checkTime(const SettingDef& s, const QString& value)
{
    const QString t = value.trimmed();
    // The form with seconds is tried first. "5:00" fails it, matches the second form and is stored
    // as "5:00:00".
    for (const char* fmt : {"H:mm:ss", "H:mm"}) {
        const QTime time = QTime::fromString(t, QLatin1String(fmt));
        if (time.isValid())
            return passed(s.key, time.toString(QStringLiteral("H:mm:ss")));
    }
    return failed(s.key, s.caption + QStringLiteral("必须是时间，如 5:00 或 5:00:00"));
}

SettingCheck checkWeekDays(const SettingDef& s, const QString& value)
{
    // Collecting the days as flags drops duplicates and sorts them: "3, 1,3" becomes ",1,3,". An
    // input without any day passes and gives an empty text.
    std::array<bool, 7> days{};
    for (const QString& part : value.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        qint64 day = 0;
        if (!readInteger(part, &day) || day < 1 || day > 7)
            return failed(s.key, s.caption + QStringLiteral("只能是1（星期一）到7（星期天）的数字，以逗号分隔"));
        days[size_t(day - 1)] = true;
    }
    return passed(s.key, WeekDaysText(days));
}

// Order and duplicates are kept and empty parts dropped, so "7,,3, 7" becomes "7,3,7". Commas are
// the sole separator: "7 3" is one part, is not a number and fails the whole list. Whether an
// engine with such an id exists is not checked.
SettingCheck checkIdList(const SettingDef& s, const QString& value)
{
    QStringList ids;
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qint64 id = 0;
        if (!readInteger(part, &id) || id <= 0 || id > std::numeric_limits<int>::max())
            return failed(s.key, s.caption + QStringLiteral("只能是以逗号分隔的引擎编号"));
        ids << QString::number(id);
    }
    return passed(s.key, ids.join(QLatin1Char(',')));
}

// One bad address refuses the whole list. An empty list passes, and an empty OnlineCheckUrls means
// no online checks.
SettingCheck checkAddresses(const SettingDef& s, const QString& value)
{
    const QStringList urls = AddressList(value);
    for (const QString& url : urls) {
        // Strict parsing refuses malformed text instead of repairing it. The host test is needed
        // as well, because an address can be valid for QUrl without naming a host.
        const QUrl u(url, QUrl::StrictMode);
        const QString scheme = u.scheme().toLower();
        if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return failed(s.key, s.caption + QStringLiteral("只能是以逗号或空格分隔的 http:// 或 https:// 网址"));
    }
    return passed(s.key, urls.join(QLatin1Char(' ')));
}

// A relative name is taken from the current directory, so the stored path means the same file to
// every program that reads it.
SettingCheck checkPemFile(const SettingDef& s, const QString& value)
{
    const QString name = value.trimmed();
    // Empty is a legal value meaning that no extra certificate file is set, so it must pass before
    // the file tests, which would refuse it.
    if (name.isEmpty())
        return passed(s.key, QString());
    const QFileInfo info(name);
    const QString path = info.absoluteFilePath();
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return failed(s.key, s.caption + QStringLiteral("不存在或无法读取：") + path);
    // Reads at most 16 MiB, which bounds the memory used when a huge file is named by mistake. The
    // test looks for the PEM header line and does not parse the certificate.
    if (!file.read(16 * 1024 * 1024).contains("-----BEGIN CERTIFICATE-----"))
        return failed(s.key, s.caption + QStringLiteral("不是 PEM 格式的证书：") + path);
    return passed(s.key, path);
}

} // namespace

QStringList AddressList(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

const QList<SettingDef>& EditableSettings()
{
    // Built on the first call and kept until the program ends, so the pointers FindEditableSetting
    // returns into it stay valid.
    static const QList<SettingDef> defs = {
        settingDef("MaxThread", "搜索时最大线程", SettingRule::Range, 1, 32),
        settingDef("AutoSave", "搜索时自动保存", SettingRule::Range, 0, 7),
        settingDef("MaxPerPage", "搜索结果分页", SettingRule::Range, 10, 10000),
        settingDef("PoryAddress", "代理服务器地址", SettingRule::Text),
        settingDef("PoryPort", "代理服务器端口", SettingRule::Text),
        settingDef("Pory", "使用代理服务器", SettingRule::Flag),
        settingDef("OnlineCheckUrls", "网络检测地址", SettingRule::Addresses),
        settingDef("TeskEngineId", "搜索以下引擎", SettingRule::IdList),
        settingDef("TeskAuto", "启用计划任务", SettingRule::Flag),
        settingDef("TeskAutoEnd", "停止搜索于", SettingRule::Flag),
        settingDef("TeskStartTime", "开始时间", SettingRule::Time),
        settingDef("TeskEndTime", "停止时间", SettingRule::Time),
        settingDef("TeskAutoZone", "星期", SettingRule::WeekDays),
        settingDef("AutoGJIndex", "搜索完成后", SettingRule::Range, 0, 4),
        settingDef("AutoGJTX", "搜索完成后", SettingRule::Flag),
        settingDef("AutoStart", "开机自动运行本软件", SettingRule::Flag),
        settingDef("MaxSearch", "同时搜索网站数", SettingRule::Range, 1, 5),
        settingDef("SearchTimeOut", "搜索超时时间", SettingRule::Range, 1, 20),
        settingDef("SearchSLXZ", "同一网站搜索条数", SettingRule::Range, 10, 100000),
        settingDef("SearchTopSecond", "暂停秒数", SettingRule::Range, 1, 32),
        settingDef("QYSLXZ", "同一网站搜索", SettingRule::Flag),
        settingDef("FetchRetries", "失败页面重试次数", SettingRule::Range, 0, 10),
        settingDef("SiteConnections", "同一网站最大连接数", SettingRule::Range, 0, 32),
        settingDef("SiteDelayMs", "同一网站请求间隔毫秒", SettingRule::Range, 0, 60000),
        settingDef("LeaseSeconds", "引擎认领有效秒数", SettingRule::Range, 10, 86400),
        settingDef("TrashDays", "回收站保留天数", SettingRule::Range, 0, 36500),
        settingDef("CaFile", "可信证书文件", SettingRule::PemFile),
    };
    return defs;
}

const SettingDef* FindEditableSetting(const QString& key)
{
    for (const SettingDef& s : EditableSettings())
        if (s.key == key)
            return &s;
    return nullptr;
}

// Returns at the first failure, so the key in the result is the one control to focus. Address and
// port are tested only while the proxy is switched on; with it off they may stay empty.
SettingCheck CheckDialogValues(int maxThread, int maxPerPage, bool pory, const QString& poryAddress,
                               const QString& poryPort)
{
    if (maxThread <= 0)
        return failed(QStringLiteral("MaxThread"), QString::fromUtf8(kThreadsNotPositive));
    if (maxPerPage <= 0)
        return failed(QStringLiteral("MaxPerPage"), QString::fromUtf8(kPageSizeNotPositive));
    if (pory && poryAddress.trimmed().isEmpty())
        return failed(QStringLiteral("PoryAddress"), QStringLiteral("代理服务器地址不能为空"));
    if (pory && poryPort.trimmed().isEmpty())
        return failed(QStringLiteral("PoryPort"), QStringLiteral("代理服务器端口不能为空"));
    return {};
}

SettingCheck CheckSetting(const QString& key, const QString& value,
                          const std::function<QString(const QString&)>& stored)
{
    const SettingDef* s = FindEditableSetting(key);
    if (!s)
        return failed(key, QStringLiteral("%1 不是可以设置的参数").arg(key));
    SettingCheck c;
    switch (s->rule) {
    // Text is passed on untrimmed, unlike the values of the other rules.
    case SettingRule::Text: c = passed(key, value); break;
    case SettingRule::Flag:
        c = value.trimmed() == QLatin1String("1") || value.trimmed() == QLatin1String("0")
            ? passed(key, value.trimmed())
            : failed(key, s->caption + QStringLiteral("只能是1（是）或0（否）"));
        break;
    case SettingRule::Range: c = checkRange(*s, value); break;
    case SettingRule::Time: c = checkTime(*s, value); break;
    case SettingRule::WeekDays: c = checkWeekDays(*s, value); break;
    case SettingRule::IdList: c = checkIdList(*s, value); break;
    case SettingRule::Addresses: c = checkAddresses(*s, value); break;
    case SettingRule::PemFile: c = checkPemFile(*s, value); break;
    }
    // The proxy check below uses c.text, which is filled only on success, so a failed value has to
    // leave here.
    if (!c.ok)
        return c;
    if (key == QLatin1String("Pory") || key == QLatin1String("PoryAddress") || key == QLatin1String("PoryPort")) {
        // The key being set counts with its new text and the other two with their stored text.
        // Setting Pory to "1" while the stored PoryAddress is empty therefore fails with the key
        // PoryAddress: address and port have to be stored before the switch. Clearing either one
        // while Pory is "1" fails likewise.
        auto proxyValue = [&](const char* k) { return key == QLatin1String(k) ? c.text : stored(QLatin1String(k)); };
        // The two 1s satisfy the thread and page size checks, leaving just the proxy part to
        // decide.
        const SettingCheck proxy = CheckDialogValues(1, 1, proxyValue("Pory") == QLatin1String("1"),
                                                     proxyValue("PoryAddress"), proxyValue("PoryPort"));
        if (!proxy.ok)
            return proxy;
    }
    return c;
}

// The same text goes to the table and through the loader's conversion, so memory ends up as a
// later load of that text would leave it. For AutoSave this is the list index, not the record
// count.
void StoreSetting(Database& company, Settings& s, const QString& key, const QString& text)
{
    WriteSetting(company, key, text);
    ApplySetting(s, key, text);
}

QString WeekDaysText(const std::array<bool, 7>& days)
{
    QString text;
    for (int n = 1; n <= 7; ++n)
        if (days[size_t(n - 1)])
            text += QLatin1Char(',') + QString::number(n);
    // The closing comma is essential: WeekDaysOf recognises a day by its digit and the comma after
    // it, so without it the last day would read as off.
    if (!text.isEmpty())
        text += QLatin1Char(',');
    return text;
}

// A leading comma is not required, so both ",1,3,5," and "1,3,5," switch on days 1, 3 and 5.
std::array<bool, 7> WeekDaysOf(const QString& zone)
{
    std::array<bool, 7> days{};
    for (int n = 1; n <= 7; ++n)
        days[size_t(n - 1)] = zone.contains(QString::number(n) + QLatin1Char(','));
    return days;
}

// The index counts non-empty parts from 0: in "4,,9" index 1 is the 9, and removing it leaves "4".
QString RemoveIdAt(const QString& ids, int index)
{
    QStringList parts = ids.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (index >= 0 && index < parts.size())
        parts.removeAt(index);
    return parts.join(QLatin1Char(','));
}

} // namespace torvane
