// The version check against a loopback version page: the 13-hour rule, the date comparisons and
// the bookkeeping in Update.ini.
#include "base/ProfileFile.h"
#include "loopback/LoopbackHttp.h"
#include "support/TestSupport.h"
#include "update/VersionCheck.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// The fixed present for all checks here. Thirteen hours before it is 23:00 on the 14th, thirteen
// hours after it 01:00 on the 16th; the cases lie on both sides of these limits.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

// Sets the three dates as raw text, so a test can also store a date that cannot be read.
void writeBook(const TempProgramDir& dir, const QString& lastUpdate, const QString& lastData, const QString& lastCheck)
{
    const QString file = dir.file(UpdateBook::fileName());
    WriteProfileString(file, "main", "LastUpdate", lastUpdate);
    WriteProfileString(file, "main", "LastDataUpdate", lastData);
    WriteProfileString(file, "main", "LastCheck", lastCheck);
}

// Gives the stored text unparsed, so the tests see both its exact form and whether it was touched
// at all.
QString lastCheckText(const TempProgramDir& dir)
{
    return ReadProfileString(dir.file(UpdateBook::fileName()), "main", "LastCheck");
}

// A local version page. The route reads page at each request through this, so a test may set it
// after construction, but the object must not be copied or moved.
struct VersionSite {
    LoopbackHttpServer server;
    QByteArray page;
    VersionSite()
    {
        // The route is the path alone, without the query, and keeps its three slashes.
        server.route("/yz///getver.asp", [this](const HttpRequest&) { return HttpResponse::text(page); });
        // EXPECT and not ASSERT, which cannot be used in a constructor.
        EXPECT_TRUE(server.start());
    }
    VersionCheckOptions options(const TempProgramDir& dir) const
    {
        VersionCheckOptions o;
        o.programDir = dir.path();
        o.versionUrl = server.url("/yz///getver.asp?soft=torvane");
        o.now = kNow;
        return o;
    }
};

} // namespace

// The distance counts in both directions and in whole hours: 12 h 59 min is 12 and too short, 13 h
// is enough, whether the last check lies before or after now.
TEST(VersionCheck, AtLeastThirteenWholeHoursSinceTheLastCheck)
{
    struct Case {
        const char* lastCheck;
        bool checked;
    } cases[] = {
        {"2026-06-14 23:01", false}, // 12 h 59 min ago
        {"2026-06-14 23:00", true},  // 13 h ago
        {"2026-06-15 11:00", false},
        {"2026-06-16 00:59", false}, // a clock set back: 12 h 59 min ahead
        {"2026-06-16 01:00", true},
        {"2005-1-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastCheck);
        TempProgramDir dir(false);
        VersionSite site;
        site.page = "<!--date2026-01-01Main -->";
        writeBook(dir, "2026-1-1", "2026-1-1", c.lastCheck);
        const VersionCheckResult r = CheckForNewVersion(site.options(dir));
        EXPECT_EQ(r.checked, c.checked);
        // A check that is not due must not even contact the server.
        EXPECT_EQ(site.server.requestCount(), c.checked ? 1 : 0);
        // A check that was made stores the given now, to the minute; a skipped one leaves the old
        // text as it was.
        EXPECT_EQ(lastCheckText(dir), c.checked ? QString("2026-06-15 12:00") : QString(c.lastCheck));
        if (c.checked) {
            // The address is requested as given, with its three slashes and its query.
            EXPECT_EQ(site.server.requests().value(0).target, "/yz///getver.asp?soft=torvane");
        }
    }
}

// Something is new only if its marker is strictly later than the installed date. The time counts
// too: 08:31 against 08:30 is new data, 08:30 is not. A marker without a time, as in "both later",
// is still compared.
TEST(VersionCheck, ComparesBothMarkersWithTheInstalledDates)
{
    struct Case {
        const char* name;
        QByteArray page;
        bool newProgram;
        bool newData;
    } cases[] = {
        {"equal dates", "x<!--date2026-03-01Main --> <!--SJStart2026-03-01 08:30SjEnd -->", false, false},
        {"later program", "<!--date2026-03-02Main --><!--SJStart2026-03-01 08:30SjEnd -->", true, false},
        {"later data time", "<!--date2026-3-1Main --><!--SJStart2026-03-01 08:31SjEnd -->", false, true},
        {"both later", "<!--date2026/03/05Main -->\n<!--SJStart2026-04-01SjEnd -->", true, true},
        {"earlier program", "<!--date2026-02-28Main -->", false, false},
        {"quoted and padded", "<!--date\"2026-03-02\"Main --><!--SJStart&nbsp;2026-03-02SjEnd -->", true, true},
        {"first match counts", "<!--date2026-03-01Main --><!--date2027-01-01Main -->", false, false},
        {"markers are case-sensitive", "<!--DATE2027-01-01Main --><!--sjstart2027-01-01SjEnd -->", false, false},
        {"no page content", "", false, false},
        // A program date that is no date ends the comparison: the data marker is not read.
        {"broken program date", "<!--dateSoonMain --><!--SJStart2027-01-01SjEnd -->", false, false},
        {"broken data date", "<!--date2027-01-01Main --><!--SJStartnever againSjEnd -->", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramDir dir(false);
        VersionSite site;
        site.page = c.page;
        // The last check is two weeks before now, so the 13-hour rule lets each case through.
        writeBook(dir, "2026-03-01", "2026-03-01 08:30", "2026-06-01 00:00");
        const VersionCheckResult r = CheckForNewVersion(site.options(dir));
        // True for an empty page or broken dates as well: it says that the check was made, not
        // that it found something.
        EXPECT_TRUE(r.checked);
        EXPECT_EQ(r.newProgram, c.newProgram);
        EXPECT_EQ(r.newData, c.newData);
        EXPECT_EQ(lastCheckText(dir), "2026-06-15 12:00");
    }
}

// No Update.ini and no server: the check is still due, finds nothing new and is recorded, so the
// next one waits its 13 hours again.
TEST(VersionCheck, MissingBookAndDeadServerStillRecordTheCheck)
{
    TempProgramDir dir(false);
    VersionCheckOptions o;
    o.programDir = dir.path();
    {
        LoopbackHttpServer gone; // a port nobody listens on any more
        ASSERT_TRUE(gone.start());
        // The address is taken while the server runs; the end of the block then closes the port.
        o.versionUrl = gone.url("/yz///getver.asp?soft=torvane");
    }
    o.now = kNow;
    const VersionCheckResult r = CheckForNewVersion(o);
    EXPECT_TRUE(r.checked);
    EXPECT_FALSE(r.newProgram);
    EXPECT_FALSE(r.newData);
    EXPECT_EQ(lastCheckText(dir), "2026-06-15 12:00");
    // The other values were not invented: only LastCheck is written.
    EXPECT_EQ(ReadProfileString(dir.file("Update.ini"), "main", "LastUpdate", "absent"), "absent");
}

// Each date in the book falls back on its own, for a word as well as for month 13. With such an
// old last check, the next check is due.
TEST(VersionCheck, UnreadableDatesCountAsTheFirstOfJanuary2005)
{
    TempProgramDir dir(false);
    writeBook(dir, "yesterday", "2026-13-01", "soon");
    const UpdateBook b = UpdateBook::load(dir.path());
    const QDateTime d(QDate(2005, 1, 1), QTime(0, 0));
    EXPECT_EQ(b.lastUpdate, d);
    EXPECT_EQ(b.lastDataUpdate, d);
    EXPECT_EQ(b.lastCheck, d);
    // Single digits, missing seconds and a T instead of the blank are accepted.
    EXPECT_EQ(ParseLooseDateTime("2026-3-1 9:05:07"), QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)));
    EXPECT_EQ(ParseLooseDateTime("2026-03-01T09:05"), QDateTime(QDate(2026, 3, 1), QTime(9, 5)));
    // A day that does not exist is refused, not moved on into March.
    EXPECT_FALSE(ParseLooseDateTime("2026-02-30").has_value());
    // A wrong time makes the whole value unreadable; it does not fall back to the date alone.
    EXPECT_FALSE(ParseLooseDateTime("2026-02-01 25:00").has_value());
}

// The key is named like its section and also occurs in [other], so a search that ignores section
// limits would change the wrong line.
TEST(ProfileFile, WritesOneKeyAndKeepsTheRest)
{
    TempProgramDir dir(false);
    const QString file = dir.file("ver.ini");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; kept\r\n[other]\r\n版本=x\r\n[版本]\r\nold=1\r\n\r\n[tail]\r\nk=v\r\n");
    }
    // A line break inside a value is kept as an escape: the value stays on its line.
    ASSERT_TRUE(WriteProfileString(file, "版本", "版本", "2.0\r\nbeta"));
    EXPECT_EQ(ReadProfileString(file, "版本", "版本"), "2.0\r\nbeta");
    EXPECT_EQ(ReadProfileString(file, "other", "版本"), "x");
    // Key names are compared without regard to case: OLD finds old.
    EXPECT_EQ(ReadProfileString(file, "版本", "OLD"), "1");
    EXPECT_EQ(ReadProfileString(file, "tail", "k"), "v");
    ASSERT_TRUE(WriteProfileString(file, "版本", "版本", "2.1"));
    EXPECT_EQ(ReadProfileString(file, "版本", "版本"), "2.1");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // The comment line and the first section must come through both writes unchanged.
    EXPECT_TRUE(all.startsWith("; kept\r\n[other]"));
    // The second write replaced the line instead of adding another one.
    EXPECT_EQ(all.count("版本=2.1"), 1);
}
