// The desktop program ended by a signal during a harvest run: a real torvane process under the
// offscreen platform, in a program directory of its own, runs a scheduled harvest of a loopback
// site that stops answering; the signal must end it through its normal close.
#include "store/Connections.h"
#include "store/Settings.h"
#include "support/CliRunner.h"
#include "support/ParkingSite.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTime>

#include <gtest/gtest.h>

#include <csignal>

using namespace torvane;
using namespace torvane::test;

namespace {

struct ProgramSignal : ::testing::TestWithParam<int> {
    TempProgramDir dir;
    LoopbackHttpServer server;
    QString program;

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        program = CopyProgramInto(dir, QStringLiteral(TORVANE_BIN_DIR "/torvane"));
        ASSERT_FALSE(program.isEmpty());
        // The scheduled run starts in the minute of its start time; a start too close to the
        // next minute waits for it.
        if (QTime::currentTime().second() >= 45)
            QThread::msleep(quint64(61 - QTime::currentTime().second()) * 1000);
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,pagecount,wcpage,zt,bm) "
                                 "values(77,'site',5,0,0,?,'<a href=\"(.*?)\">||(ID)','公司名称：(.*?)<',3,0,0,0)",
                                 {server.url("/list_(PAGENUM).htm")}));
        const QTime now = QTime::currentTime();
        const QList<QPair<QString, QString>> values{
            {"MaxThread", "3"},
            {"TeskAuto", "1"},
            {"TeskEngineId", "77"},
            {"TeskAutoZone", "1,2,3,4,5,6,7,"},
            {"TeskStartTime", QStringLiteral("%1:%2:00").arg(now.hour()).arg(now.minute(), 2, 10, QLatin1Char('0'))},
            {"AutoGJTX", "0"},
        };
        for (const auto& [key, value] : values)
            ASSERT_TRUE(WriteSetting(db.company, key, value)) << key.toStdString();
    }
};

} // namespace

TEST_P(ProgramSignal, StopsTheRunSavesEveryAnalysedRecordAndClosesBothFiles)
{
    ParkingSite site(server, 5); // MaxThread is 3: three company pages park
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TORVANE_POWER_DRYRUN", "1");
    p.setProcessEnvironment(env);
    p.start(program, {});
    ASSERT_TRUE(p.waitForStarted());
    const bool parked = site.waitParked(3, 60000);
    if (!parked)
        p.kill();
    ASSERT_TRUE(parked) << p.readAllStandardError().toStdString();
    // A close while a run goes is refused; a signal is not.
    ::kill(pid_t(p.processId()), GetParam());
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    ExpectFilesClosed(dir);
    Connections db;
    ASSERT_TRUE(dir.open(db));
    ExpectFilesWhole(db);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where engineid=77").toInt(), 5);
    EXPECT_EQ(db.company.scalar("select count(distinct notefrom) from cominfo where engineid=77").toInt(), 5);
    EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=77").first(), (QVariantList{2, 0}));
}

INSTANTIATE_TEST_SUITE_P(EndSignals, ProgramSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });
