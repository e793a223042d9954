// The scheduled run's decision: week days, the start minute, and the mark that keeps it to one
// start, with the clock replaced so no test waits for real time.
#include "store/SettingRules.h"
#include "store/Settings.h"
#include "system/Schedule.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace torvane;

namespace {
// 2026-12-14 is a Monday.
QDateTime at(int day, const char* time)
{
    return QDateTime(QDate(2026, 12, 14).addDays(day - 1), QTime::fromString(QLatin1String(time), "H:mm:ss"));
}
} // namespace

TEST(Schedule, DueOnTheStartMinuteOfAnEnabledDay)
{
    struct Case {
        const char* zone;
        const char* start;
        QDateTime now;
        bool due;
    };
    const Case cases[] = {
        {",1,3,5,", "5:00:00", at(1, "5:00:00"), true},
        {",1,3,5,", "5:00:00", at(1, "5:00:59"), true},  // seconds are ignored
        {",1,3,5,", "5:00:40", at(1, "5:00:05"), true},
        {",1,3,5,", "5:00:00", at(1, "5:01:00"), false},
        {",1,3,5,", "5:00:00", at(1, "4:59:59"), false},
        {",1,3,5,", "5:00:00", at(2, "5:00:00"), false}, // Tuesday is off
        {",1,3,5,", "5:00:00", at(7, "5:00:00"), false},
        {"1,2,3,4,5,6,7,", "23:59:00", at(7, "23:59:30"), true},
        {"", "5:00:00", at(1, "5:00:00"), false},         // no day never matches
        {",7", "5:00:00", at(7, "5:00:00"), false},       // a day counts only with its comma
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScheduleDue(c.zone, QTime::fromString(c.start, "H:mm:ss"), c.now), c.due)
            << c.zone << " " << c.start << " " << c.now.toString().toStdString();
}

TEST(Schedule, NextRunIsTheFirstEnabledStartFromNow)
{
    const QTime five(5, 0);
    EXPECT_EQ(NextScheduledRun(",1,3,5,", five, at(1, "4:00:00")), at(1, "5:00:00"));
    EXPECT_EQ(NextScheduledRun(",1,3,5,", five, at(1, "5:00:30")), at(1, "5:00:00")); // this minute still counts
    EXPECT_EQ(NextScheduledRun(",1,3,5,", five, at(1, "5:01:00")), at(3, "5:00:00"));
    EXPECT_EQ(NextScheduledRun(",1,", five, at(1, "6:00:00")), at(8, "5:00:00"));      // a week later
    EXPECT_EQ(NextScheduledRun(",7,", five, at(6, "6:00:00")), at(7, "5:00:00"));
    EXPECT_FALSE(NextScheduledRun("", five, at(1, "4:00:00")).isValid());
}

TEST(Schedule, WeekDayTextBothWays)
{
    const std::array<bool, 7> none{};
    const std::array<bool, 7> monFri{true, false, false, false, true, false, false};
    const std::array<bool, 7> all{true, true, true, true, true, true, true};
    EXPECT_EQ(WeekDaysText(none), "");
    EXPECT_EQ(WeekDaysText(monFri), ",1,5,");
    EXPECT_EQ(WeekDaysText(all), ",1,2,3,4,5,6,7,");
    EXPECT_EQ(WeekDaysOf(""), none);
    EXPECT_EQ(WeekDaysOf(",1,5,"), monFri);
    EXPECT_EQ(WeekDaysOf("1,2,3,4,5,6,7,"), all); // the stored default has no leading comma
    EXPECT_EQ(WeekDaysOf("1,5"), (std::array<bool, 7>{true, false, false, false, false, false, false}));
}

struct SchedulerTest : ::testing::Test {
    Settings settings;
    QDateTime now = at(1, "5:00:30");
    bool running = false;
    std::unique_ptr<TScheduler> scheduler;
    void SetUp() override
    {
        settings.teskAuto = true;
        settings.teskAutoZone.set(",1,2,3,4,5,");
        settings.teskStartTime.set(QTime(5, 0));
        scheduler = std::make_unique<TScheduler>(settings);
        scheduler->setClock([this] { return now; });
        scheduler->setRunningProbe([this] { return running; });
    }
};

TEST_F(SchedulerTest, StartsOnceAtTheMinuteAndAgainOnlyAfterTheMarkIsCleared)
{
    int starts = 0;
    QObject::connect(scheduler.get(), &TScheduler::startRequested, [&] { ++starts; });
    scheduler->applySettings();
    EXPECT_TRUE(scheduler->timer()->isActive());
    EXPECT_EQ(scheduler->timer()->interval(), 1000);
    EXPECT_EQ(scheduler->timer()->objectName(), "timTask");

    scheduler->tick(); // started at 05:00:30: the run starts at the first tick
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(scheduler->marked());
    scheduler->tick(); // the same minute again
    now = at(2, "5:00:10"); // and the next day
    scheduler->tick();
    EXPECT_EQ(starts, 1);

    scheduler->clearMark(); // the settings dialog was confirmed
    scheduler->tick();
    EXPECT_EQ(starts, 2);
}

TEST_F(SchedulerTest, NothingAfterTheMinuteNorWhileARunGoes)
{
    int starts = 0;
    QObject::connect(scheduler.get(), &TScheduler::startRequested, [&] { ++starts; });
    now = at(1, "5:01:00"); // started at 05:01: no run that day
    scheduler->tick();
    EXPECT_EQ(starts, 0);

    // A run started by hand holds the minute; when it ends the minute is over.
    now = at(1, "5:00:00");
    running = true;
    scheduler->tick();
    now = at(1, "5:00:59");
    scheduler->tick();
    running = false;
    now = at(1, "5:01:00");
    scheduler->tick();
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(scheduler->marked());
}

TEST_F(SchedulerTest, TimerRunsExactlyWhileScheduledRunsAreOn)
{
    scheduler->applySettings();
    EXPECT_TRUE(scheduler->timer()->isActive());
    settings.teskAuto = false;
    scheduler->applySettings();
    EXPECT_FALSE(scheduler->timer()->isActive());
}
