// The rules every stored setting follows, shared by the settings dialog and torvane-cli.
#include "store/SettingRules.h"
#include "store/Settings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace torvane;

// Checks the rules that turn a typed setting into its stored text or into a message for the user.
// CheckSetting judges one key and asks a lookup function for the stored values of related keys,
// while CheckDialogValues judges the dialog's fields together and reports the first that fails.
// StoreSetting then writes an accepted text to the table and updates the running Settings in the
// same call. The stored text and the running value can differ, as with AutoSave, where the table
// holds an index and the program a record count.
TEST(SettingRules, ValuesAreCheckedAndStoredInTheirOwnForm)
{
    struct Case {
        const char* key;
        const char* value;
        bool ok;
        const char* result; // the stored text, or the message
    };
    // Messages depend on the reason: for MaxThread, 0 and -3 fail as not above zero, 33 as out of
    // range and "ten" as no number, while SiteDelayMs allows 0 and so reports -1 as out of range.
    // Accepted lists are rewritten: the weekdays "5,1 3" are sorted and wrapped in commas as
    // ",1,3,5,", but the engine ids " 3, 12,,3 " keep their order and the repeated 3 and lose only
    // blanks and the empty entry.
    const Case cases[] = {
        {"MaxThread", "20", true, "20"},
        {"MaxThread", " 32 ", true, "32"},
        {"MaxThread", "0", false, "搜索时的最大线程数必须大于0"},
        {"MaxThread", "-3", false, "搜索时的最大线程数必须大于0"},
        {"MaxThread", "33", false, "搜索时最大线程必须在1到32之间"},
        {"MaxThread", "ten", false, "搜索时最大线程必须是数字"},
        {"MaxThread", "", false, "搜索时最大线程必须是数字"},
        {"MaxPerPage", "0", false, "搜索结果分页必须大于0"},
        {"MaxPerPage", "9", false, "搜索结果分页必须在10到10000之间"},
        {"MaxPerPage", "10000", true, "10000"},
        {"MaxSearch", "6", false, "同时搜索网站数必须在1到5之间"},
        {"SearchSLXZ", "100000", true, "100000"},
        {"SearchSLXZ", "1,000", false, "同一网站搜索条数必须是数字"},
        {"AutoSave", "7", true, "7"},
        {"AutoSave", "8", false, "搜索时自动保存必须在0到7之间"},
        {"AutoGJIndex", "4", true, "4"},
        {"AutoGJIndex", "5", false, "搜索完成后必须在0到4之间"},
        {"FetchRetries", "0", true, "0"},
        {"SiteConnections", "0", true, "0"},
        {"SiteConnections", "32", true, "32"},
        {"SiteConnections", "33", false, "同一网站最大连接数必须在0到32之间"},
        {"SiteDelayMs", "60000", true, "60000"},
        {"SiteDelayMs", "-1", false, "同一网站请求间隔毫秒必须在0到60000之间"},
        {"SiteDelayMs", "0.5", false, "同一网站请求间隔毫秒必须是数字"},
        {"QYSLXZ", "1", true, "1"},
        {"QYSLXZ", "yes", false, "同一网站搜索只能是1（是）或0（否）"},
        {"TeskStartTime", "6:30", true, "6:30:00"},
        {"TeskStartTime", "06:30:15", true, "6:30:15"},
        {"TeskStartTime", "25:00", false, "开始时间必须是时间，如 5:00 或 5:00:00"},
        {"TeskAutoZone", "5,1 3", true, ",1,3,5,"},
        {"TeskAutoZone", "", true, ""},
        {"TeskAutoZone", "1,8", false, "星期只能是1（星期一）到7（星期天）的数字，以逗号分隔"},
        {"TeskEngineId", " 3, 12,,3 ", true, "3,12,3"},
        {"TeskEngineId", "3;12", false, "搜索以下引擎只能是以逗号分隔的引擎编号"},
        {"TeskEngineId", "0", false, "搜索以下引擎只能是以逗号分隔的引擎编号"},
        {"OnlineCheckUrls", "http://intranet.lan/, https://10.0.0.1:8443/ok", true,
         "http://intranet.lan/ https://10.0.0.1:8443/ok"},
        {"OnlineCheckUrls", " http://a.lan/\thttp://b.lan/ ,, ", true, "http://a.lan/ http://b.lan/"},
        {"OnlineCheckUrls", "", true, ""},
        {"OnlineCheckUrls", "ftp://a.lan/", false, "网络检测地址只能是以逗号或空格分隔的 http:// 或 https:// 网址"},
        {"OnlineCheckUrls", "http://a.lan/ intranet.lan", false,
         "网络检测地址只能是以逗号或空格分隔的 http:// 或 https:// 网址"},
        {"lastKey", "x", false, "lastKey 不是可以设置的参数"},
    };
    // None of the keys in the table depends on another setting, so a lookup that finds nothing is
    // enough.
    auto nothingStored = [](const QString&) { return QString(); };
    for (const Case& c : cases) {
        const SettingCheck r = CheckSetting(c.key, QString::fromUtf8(c.value), nothingStored);
        EXPECT_EQ(r.ok, c.ok) << c.key << "=" << c.value;
        // text is compared when the value was accepted and message when it was refused, so one
        // expected column serves both.
        EXPECT_EQ(r.ok ? r.text : r.message, QString::fromUtf8(c.result)) << c.key << "=" << c.value;
    }
}

TEST(SettingRules, ProxyKeysAreCheckedTogetherInTheDialogsOrder)
{
    QHash<QString, QString> stored{{"Pory", "0"}, {"PoryAddress", ""}, {"PoryPort", ""}};
    // Captures stored by reference, so each change below is seen by the next check.
    auto lookup = [&](const QString& k) { return stored.value(k); };
    // Address and port are both empty here; the address is reported first.
    EXPECT_EQ(CheckSetting("Pory", "1", lookup).message, "代理服务器地址不能为空");
    stored["PoryAddress"] = "10.0.0.1";
    EXPECT_EQ(CheckSetting("Pory", "1", lookup).message, "代理服务器端口不能为空");
    stored["PoryPort"] = "3128";
    EXPECT_TRUE(CheckSetting("Pory", "1", lookup).ok);
    stored["Pory"] = "1";
    // The proxy is now switched on, so clearing its address is refused, and blanks alone count as
    // empty.
    EXPECT_EQ(CheckSetting("PoryAddress", "   ", lookup).message, "代理服务器地址不能为空");
    EXPECT_EQ(CheckSetting("PoryAddress", " proxy.lan ", lookup).text, " proxy.lan "); // stored untrimmed
    stored["Pory"] = "0";
    // With the proxy off, its address and port may be left empty.
    EXPECT_TRUE(CheckSetting("PoryPort", "", lookup).ok);

    // The dialog's own order: threads, page size, address, port.
    EXPECT_EQ(CheckDialogValues(0, 0, true, "", "").key, "MaxThread");
    // Each call repairs one more field, so the key reported moves on to the next one in the order.
    EXPECT_EQ(CheckDialogValues(1, 0, true, "", "").key, "MaxPerPage");
    EXPECT_EQ(CheckDialogValues(1, 1, true, " ", "").key, "PoryAddress");
    EXPECT_EQ(CheckDialogValues(1, 1, true, "a", " ").key, "PoryPort");
    EXPECT_TRUE(CheckDialogValues(1, 1, false, "", "").ok);
}

TEST(SettingRules, RemovingAnIdKeepsTheListWellFormed)
{
    const char* list = "11,22,33";
    // The number is a position in the list, not an engine id. No comma may be left at either end
    // or doubled in the middle.
    EXPECT_EQ(RemoveIdAt(list, 0), "22,33");
    EXPECT_EQ(RemoveIdAt(list, 1), "11,33");
    EXPECT_EQ(RemoveIdAt(list, 2), "11,22");
    EXPECT_EQ(RemoveIdAt("11", 0), "");
    EXPECT_EQ(RemoveIdAt("11,11", 1), "11"); // an engine picked twice keeps its other entry
    // Position 3 is past the last of three entries, so the list comes back unchanged.
    EXPECT_EQ(RemoveIdAt(list, 3), list);
}

TEST(SettingRules, StoringUpdatesTheTableAndTheRunningValueAtOnce)
{
    torvane::test::TempProgramDir dir;
    Connections db;
    ASSERT_TRUE(dir.open(db));
    Settings s;
    StoreSetting(db.company, s, "AutoSave", "6");
    StoreSetting(db.company, s, "TeskStartTime", "6:30:00");
    StoreSetting(db.company, s, "TeskEngineId", "3,4");
    // The stored "6" is an index that stands for 1000 records.
    EXPECT_EQ(s.autoSave, 1000);
    EXPECT_EQ(s.teskStartTime.get(), QTime(6, 30));
    EXPECT_EQ(s.teskEngineId.get(), "3,4");
    // Gives the converted value in use, not the "6" in the table.
    EXPECT_EQ(WorkingValue(s, "AutoSave"), "1000");
    EXPECT_EQ(WorkingValue(s, "TeskStartTime"), "6:30:00");
    // A fresh object filled from the table shows that the rows were written too, not just the
    // running values.
    Settings reloaded;
    LoadSettings(db.company, reloaded);
    EXPECT_EQ(reloaded.autoSave, 1000);
    EXPECT_EQ(reloaded.teskEngineId.get(), "3,4");
}
