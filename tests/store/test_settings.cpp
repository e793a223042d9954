// The settings table and the loader's conversion rules.
#include "store/AutoStart.h"
#include "base/PublicSys.h"
#include "base/ProfileFile.h"
#include "store/Settings.h"
#include "store/Startup.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

// Checks how settings travel between the XTCS table and the running program, and how two related
// values reach the system: the autostart entry and the online check addresses. The fixture opens a
// fresh pair of shipped files, whose settings table is empty, for each test. Rows are written as
// plain text, and LoadSettings converts each key by its own rule, with its own result for missing
// or malformed text. The last tests do without the fixture because they need their own
// configuration directory or torvane.conf.
struct SettingsTest : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    void SetUp() override { ASSERT_TRUE(dir.open(db)); }
};

TEST_F(SettingsTest, EmptyTableGivesTheDefaults)
{
    Settings s;
    // Both fields get values other than their defaults first, to prove that loading overwrites
    // them even when the table has no row.
    s.autoGJTX = true;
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
    EXPECT_FALSE(s.autoGJTX); // a new installation never powers the computer off by itself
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
        // Reads one field as an int, so that numbers and flags fit in the same table.
        std::function<int(const Settings&)> get;
        int expected;
    };
    // The same kind of bad text ends differently by key. MaxThread must be a whole number, so
    // "12x" falls back to 10, while SearchTopSecond collects digits, so "30s" gives 30. SearchSLXZ
    // also collects digits: "1,000" gives 1000, and "abc", with none, gives 1. AutoSave is an
    // index: 7 means 2000, 9 and -1 are outside the list and give 0, and "x" falls back to the
    // default of 200.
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
        {"AutoGJTX", "1", [](const Settings& s) { return int(s.autoGJTX.load()); }, 1}, // a user's own choice stays
        {"QYSLXZ", "yes", [](const Settings& s) { return int(s.qyslxz.load()); }, 0},
        {"TeskAuto", "1", [](const Settings& s) { return int(s.teskAuto.load()); }, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteSetting(db.company, c.key, QString::fromUtf8(c.stored)));
        // A new object per case, so no value is carried over from the one before.
        Settings s;
        LoadSettings(db.company, s);
        EXPECT_EQ(c.get(s), c.expected) << c.key << " = '" << c.stored << "'";
        // Leaves the table empty again, so the next case loads its own row and nothing else.
        db.company.exec("delete from XTCS");
    }
}

TEST_F(SettingsTest, TimesFallBackToFiveOClock)
{
    WriteSetting(db.company, "TeskStartTime", "23:15:07");
    // Text that cannot be read as a time gives 5:00:00, the same as a missing row.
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
    // The apostrophe would end an SQL string literal early if the text were pasted into the
    // statement.
    ASSERT_TRUE(WriteSetting(db.company, key, "O'Brien's 机械"));
    EXPECT_EQ(ReadSetting(db.company, key, "def"), "O'Brien's 机械");
    ASSERT_TRUE(WriteSetting(db.company, key, "  padded\t"));
    // Blanks and tabs around the text are gone by the time it is read back.
    EXPECT_EQ(ReadSetting(db.company, key, "def"), "padded");
    ASSERT_TRUE(WriteSetting(db.company, key, ""));
    // A stored empty text is a value of its own; the default is for a missing row only.
    EXPECT_EQ(ReadSetting(db.company, key, "def"), "");
    EXPECT_EQ(db.company.scalar("select count(*) from XTCS where CSMC=?", {key}).toInt(), 1);
}

TEST_F(SettingsTest, DatabaseFailureReadsEmptyAndWritesNothing)
{
    // Without the table, each read and write fails as a query.
    db.company.exec("drop table XTCS");
    // A failed query gives an empty text, not the default passed in. LoadSettings below therefore
    // converts "" by each key's rule, which is why the results differ from those of an empty
    // table: searchSLXZ becomes 1 instead of 100.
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
    // The minus sign is skipped like any other character that is not a digit.
    EXPECT_EQ(DigitsToInt("-5"), 5);
    EXPECT_EQ(DigitsToInt("30s"), 30);
    EXPECT_EQ(DigitsToInt(""), 1);
    EXPECT_EQ(DigitsToInt("第12页"), 12);
    // The digits exceed the range of a 32-bit int, so the result is 1, as for a text without
    // digits.
    EXPECT_EQ(DigitsToInt("99999999999"), 1);
    // A real zero stays 0 and is not mistaken for a failed conversion.
    EXPECT_EQ(DigitsToInt("0"), 0);
}

namespace {

// How a desktop reads one quoted argument of an Exec line: first the escapes of a string value
// (\s \n \t \r \\), then inside the quotes a backslash takes the next character as it is, then
// "%%" is a percent sign.
QString ReadExecArgument(const QString& written)
{
    QString text;
    // First pass, undoing the string escapes. In the file a dollar sign is written as \\$; this
    // pass turns the two backslashes into one, and the second pass reads the remaining \$ as a
    // plain $.
    for (int i = 0; i < written.size(); ++i) {
        if (written[i] == '\\' && i + 1 < written.size()) {
            const QChar n = written[++i];
            // A character outside the four named escapes stands for itself, which also covers the
            // doubled backslash.
            text += n == 's' ? QChar(' ') : n == 'n' ? QChar('\n') : n == 't' ? QChar('\t') : n == 'r' ? QChar('\r') : n;
        } else {
            text += written[i];
        }
    }
    // The length test matters for a text of one quote, which both starts and ends with it. Errors
    // are returned as readable text, so a failed comparison shows what was wrong with the line.
    if (!text.startsWith('"') || !text.endsWith('"') || text.size() < 2)
        return "(not quoted)";
    QString arg;
    // Second pass, over the text between the outer quotes.
    for (int i = 1; i < text.size() - 1; ++i) {
        if (text[i] == '\\') {
            const QChar n = text[++i];
            if (n != '"' && n != '`' && n != '$' && n != '\\')
                return "(bad escape)";
            arg += n;
        } else if (text[i] == '"' || text[i] == '`' || text[i] == '$') {
            return "(unescaped reserved character)";
        } else if (text[i] == '%') {
            // A single percent sign would start a field code such as %f, which the desktop
            // replaces. The bound keeps the closing quote from being taken as the second
            // character.
            if (++i >= text.size() - 1 || text[i] != '%')
                return "(field code)";
            arg += '%';
        } else {
            arg += text[i];
        }
    }
    return arg;
}

} // namespace

TEST(AutoStart, TheExecLineReadsBackAsTheProgramPath)
{
    TempProgramDir dir(false);
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Sends the autostart entry into the temporary directory instead of the configuration of the
    // user running the tests.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    struct Case {
        const char* path;
        const char* exec; // as written in the file
    };
    // Reserved characters are escaped twice, once for the quotes and once for the string value. A
    // backslash in the path becomes two and then four, and a quote becomes \" and then \\". A
    // percent sign is only doubled, and blanks and apostrophes need nothing inside the quotes.
    const Case cases[] = {
        {"/opt/torvane/torvane", R"("/opt/torvane/torvane")"},
        {"/opt/my torvane/torvane", R"("/opt/my torvane/torvane")"},
        {"/opt/100%/torvane", R"("/opt/100%%/torvane")"},
        {"/opt/$HOME/torvane", R"("/opt/\\$HOME/torvane")"},
        {"/opt/`id`/torvane", R"("/opt/\\`id\\`/torvane")"},
        {"/opt/say \"hi\"/torvane", R"("/opt/say \\"hi\\"/torvane")"},
        {"/opt/it's/torvane", R"("/opt/it's/torvane")"},
        {"/opt/back\\slash/torvane", R"("/opt/back\\\\slash/torvane")"},
        {"/opt/%f $(x) \\\" `y`/t", R"("/opt/%%f \\$(x) \\\\\\" \\`y\\`/t")"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetAutoStart(true, c.path)) << c.path;
        QFile f(AutoStartFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString exec;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n'))
            if (line.startsWith("Exec="))
                exec = line.mid(5);
        EXPECT_EQ(exec, QString(c.exec) + " aa") << c.path;
        // chopped(3) takes off the " aa" argument, leaving the quoted path for the reader above.
        EXPECT_EQ(ReadExecArgument(exec.chopped(3)), QString(c.path)) << c.path;
    }
    // A line break in the path stays inside the one Exec line.
    EXPECT_EQ(ReadExecArgument(DesktopExecArgument("/opt/a\nb\tc/torvane")), "/opt/a\nb\tc/torvane");
    EXPECT_FALSE(DesktopExecArgument("/opt/a\nb").contains('\n'));

    ASSERT_TRUE(SetAutoStart(false, ""));
    EXPECT_FALSE(QFile::exists(AutoStartFile()));
    // Switching off what is already off succeeds, even with no file to remove.
    EXPECT_TRUE(SetAutoStart(false, ""));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(OnlineCheckUrls, TheStoredSettingElseAnOlderInstallationsAddressesElseTheShippedOnes)
{
    struct Case {
        const char* name;
        QStringList confLines; // [Online] lines of torvane.conf; none: the section is not there
        // nullptr and "" are different cases: without a row the addresses in torvane.conf count,
        // while an empty row is the user's choice and leaves no address.
        const char* stored;    // the setting's row, or nullptr for none
        const char* working;
    };
    const Case cases[] = {
        {"shipped", {}, nullptr, "http://www.baidu.com/ http://www.bing.com/"},
        {"older file", {"CheckAddress1=http://intranet.lan/", "CheckAddress2=http://10.0.0.1/"}, nullptr,
         "http://intranet.lan/ http://10.0.0.1/"},
        {"older file, checks off", {"CheckAddress1=", "CheckAddress2="}, nullptr, ""},
        {"stored wins", {"CheckAddress1=http://intranet.lan/"}, "http://gw.lan/", "http://gw.lan/"},
        {"stored empty", {"CheckAddress1=http://intranet.lan/"}, "", ""},
    };
    for (const Case& c : cases) {
        TempProgramDir dir;
        {
            ProfileFile conf(dir.file("torvane.conf"), ProfileFile::Names::MatchCase);
            // Removes whatever the new directory came with, so the file holds exactly the lines of
            // the case.
            conf.remove("Online", "CheckAddress1");
            conf.remove("Online", "CheckAddress2");
            for (const QString& line : c.confLines)
                conf.setValue("Online", line.section('=', 0, 0), line.section('=', 1));
            ASSERT_TRUE(conf.save());
        }
        if (c.stored) {
            // Lives in this block only, so the row is written and the connection gone before the
            // program start opens the files.
            Connections db;
            ASSERT_TRUE(dir.open(db));
            ASSERT_TRUE(WriteSetting(db.company, "OnlineCheckUrls", c.stored));
        }
        Connections db;
        InstallConfig config;
        Settings s;
        ASSERT_TRUE(StartProgram(dir.path(), db, config, s).ok()) << c.name;
        EXPECT_EQ(s.onlineCheckUrls.get(), c.working) << c.name;
        // Reading the file never writes the old keys back.
        EXPECT_EQ(ProfileFile(dir.file("torvane.conf"), ProfileFile::Names::MatchCase).contains("Online", "CheckAddress1"),
                  !c.confLines.isEmpty())
            << c.name;
    }
}
