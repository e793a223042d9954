// The settings table and the loader's conversion rules.
#include "store/AutoStart.h"
#include "base/PublicSys.h"
#include "store/Settings.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

struct SettingsTest : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    void SetUp() override { ASSERT_TRUE(dir.open(db)); }
};

TEST_F(SettingsTest, EmptyTableGivesTheDefaults)
{
    Settings s;
    s.autoGJTX = false;
    s.maxThread = 3;
    LoadSettings(db.company, s);
    EXPECT_EQ(s.maxThread, 10);
    EXPECT_EQ(s.maxSearch, 5);
    EXPECT_EQ(s.searchTimeOut, 30);
    EXPECT_EQ(s.autoSave, 200);
    EXPECT_EQ(s.maxPerPage, 200);
    EXPECT_FALSE(s.qyslxz);
    EXPECT_EQ(s.searchSLXZ, 100);
    EXPECT_EQ(s.searchTopSecond, 20);
    EXPECT_FALSE(s.teskAuto);
    EXPECT_EQ(s.teskStartTime.get(), QTime(5, 0, 0));
    EXPECT_EQ(s.teskAutoZone.get(), "1,2,3,4,5,6,7,");
    EXPECT_TRUE(s.autoGJTX);
    EXPECT_EQ(s.autoGJIndex, 0);
    EXPECT_FALSE(s.pory);
    EXPECT_EQ(s.exportFormat.get(), "<邮件地址>");
    EXPECT_EQ(s.lastKey.get(), "");
}

TEST_F(SettingsTest, StoredTextsConvertByTheirRules)
{
    struct Case {
        const char* key;
        const char* stored;
        std::function<int(const Settings&)> get;
        int expected;
    };
    const Case cases[] = {
        {"AutoSave", "9", [](const Settings& s) { return s.autoSave.load(); }, 0},
        {"AutoSave", "-1", [](const Settings& s) { return s.autoSave.load(); }, 0},
        {"AutoSave", "7", [](const Settings& s) { return s.autoSave.load(); }, 2000},
        {"AutoSave", "x", [](const Settings& s) { return s.autoSave.load(); }, 200},
        {"SearchSLXZ", "1,000", [](const Settings& s) { return s.searchSLXZ.load(); }, 1000},
        {"SearchSLXZ", "abc", [](const Settings& s) { return s.searchSLXZ.load(); }, 1},
        {"SearchTopSecond", "30s", [](const Settings& s) { return s.searchTopSecond.load(); }, 30},
        {"AutoGJIndex", "-5", [](const Settings& s) { return s.autoGJIndex.load(); }, 5},
        {"SearchTimeOut", "", [](const Settings& s) { return s.searchTimeOut.load(); }, 1},
        {"MaxThread", "12x", [](const Settings& s) { return s.maxThread.load(); }, 10},
        {"MaxThread", " 16 ", [](const Settings& s) { return s.maxThread.load(); }, 16},
        {"MaxPerPage", "", [](const Settings& s) { return s.maxPerPage.load(); }, 200},
        {"AutoGJTX", "0", [](const Settings& s) { return int(s.autoGJTX.load()); }, 0},
        {"QYSLXZ", "yes", [](const Settings& s) { return int(s.qyslxz.load()); }, 0},
        {"TeskAuto", "1", [](const Settings& s) { return int(s.teskAuto.load()); }, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteSetting(db.company, c.key, QString::fromUtf8(c.stored)));
        Settings s;
        LoadSettings(db.company, s);
        EXPECT_EQ(c.get(s), c.expected) << c.key << " = '" << c.stored << "'";
        db.company.exec("delete from XTCS");
    }
}

TEST_F(SettingsTest, TimesFallBackToFiveOClock)
{
    WriteSetting(db.company, "TeskStartTime", "23:15:07");
    WriteSetting(db.company, "TeskEndTime", "not a time");
    Settings s;
    LoadSettings(db.company, s);
    EXPECT_EQ(s.teskStartTime.get(), QTime(23, 15, 7));
    EXPECT_EQ(s.teskEndTime.get(), QTime(5, 0, 0));
}

TEST_F(SettingsTest, ReadAndWriteKeepTextsAndOneRowPerName)
{
    const QString key = QStringLiteral("lastKey");
    EXPECT_EQ(ReadSetting(db.company, key, "def"), "def");
    ASSERT_TRUE(WriteSetting(db.company, key, "O'Brien's 机械"));
    EXPECT_EQ(ReadSetting(db.company, key, "def"), "O'Brien's 机械");
    ASSERT_TRUE(WriteSetting(db.company, key, "  padded\t"));
    EXPECT_EQ(ReadSetting(db.company, key, "def"), "padded");
    ASSERT_TRUE(WriteSetting(db.company, key, ""));
    EXPECT_EQ(ReadSetting(db.company, key, "def"), "");
    EXPECT_EQ(db.company.scalar("select count(*) from XTCS where CSMC=?", {key}).toInt(), 1);
}

TEST_F(SettingsTest, DatabaseFailureReadsEmptyAndWritesNothing)
{
    db.company.exec("drop table XTCS");
    EXPECT_EQ(ReadSetting(db.company, "MaxThread", "10"), "");
    EXPECT_FALSE(WriteSetting(db.company, "MaxThread", "3"));
    Settings s;
    LoadSettings(db.company, s);
    EXPECT_EQ(s.maxThread, 10);      // integer keys fall back to their default
    EXPECT_EQ(s.searchSLXZ, 1);      // digit values become 1
    EXPECT_FALSE(s.autoGJTX);        // flags are off
    EXPECT_EQ(s.autoSave, 200);      // an empty index reads as 2
}

TEST(DigitsToInt, Cases)
{
    EXPECT_EQ(DigitsToInt("-5"), 5);
    EXPECT_EQ(DigitsToInt("30s"), 30);
    EXPECT_EQ(DigitsToInt(""), 1);
    EXPECT_EQ(DigitsToInt("第12页"), 12);
    EXPECT_EQ(DigitsToInt("99999999999"), 1);
    EXPECT_EQ(DigitsToInt("0"), 0);
}

TEST(AutoStart, WritesAndRemovesTheDesktopEntry)
{
    TempProgramDir dir(false);
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    ASSERT_TRUE(SetAutoStart(true, "/opt/my torvane/torvane"));
    QFile f(AutoStartFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Exec=\"/opt/my torvane/torvane\" aa"));
    f.close();
    ASSERT_TRUE(SetAutoStart(false, ""));
    EXPECT_FALSE(QFile::exists(AutoStartFile()));
    EXPECT_TRUE(SetAutoStart(false, ""));
    qunsetenv("XDG_CONFIG_HOME");
}
