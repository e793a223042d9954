// The program directory must be writable: the databases, their journals and torvane.conf live
// there. A directory that is not is refused before anything is opened, with a message naming it.
// Root may write anywhere, so as root the refused cases run with the effective user "nobody".
#include "app/MainFrm.h"
#include "store/Settings.h"
#include "store/Startup.h"
#include "support/OrdinaryUser.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Lets "nobody" reach the temporary folders (they are made for their owner only).
void openUp(const QString& path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

} // namespace

TEST(ProgramDir, WritableOnlyWhereFilesCanBeMade)
{
    QTemporaryDir root;
    openUp(root.path(), 0755);
    const QString writable = root.path() + "/writable";
    const QString readOnly = root.path() + "/read-only";
    const QString plainFile = root.path() + "/file";
    QDir().mkpath(writable);
    QDir().mkpath(readOnly);
    openUp(writable, 0777);
    openUp(readOnly, 0555);
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    const struct {
        QString dir;
        bool writable;
    } cases[] = {
        {writable, true},
        {readOnly, false},
        {plainFile, false},
        {root.path() + "/missing", false},
    };
    AsOrdinaryUser user;
    ASSERT_TRUE(user.ok());
    for (const auto& c : cases)
        EXPECT_EQ(DirectoryWritable(c.dir), c.writable) << c.dir.toStdString();
    // The trial file is gone again.
    EXPECT_EQ(QDir(writable).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST(ProgramDir, ReadOnlyDirectoryIsRefusedAtStartNamingIt)
{
    TempProgramDir dir;
    const QString folder = QDir::cleanPath(dir.path());
    openUp(folder, 0555);
    for (const char* name : {"main.jdb", "cominfo.jdb", "torvane.conf"})
        openUp(dir.file(name), 0644);
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    RecordingMessages msgs;
    Settings s;
    TfrmMain w(dir.path(), &s);
    bool started = true;
    {
        AsOrdinaryUser user;
        ASSERT_TRUE(user.ok());
        started = w.startup();
    }
    openUp(folder, 0700);
    EXPECT_FALSE(started);
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0], "info: 程序目录 " + folder + " 不能写入，请把本软件安装到您有写入权限的文件夹（例如 ~/.local/opt/torvane）后再运行");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(w.connections().company.isOpen());
}

TEST(ProgramDir, InstalledDirectoryGetsItsDatabasesOnFirstStart)
{
    SKIP_IN_TEAM_STORE_RUN("the files of a program directory");
    // DIR/bin is the program directory, DIR/share/torvane/data the seed scripts.
    QTemporaryDir prefix;
    const QString bin = prefix.path() + "/bin/";
    const QString seeds = prefix.path() + "/share/torvane/data/";
    QDir().mkpath(bin);
    QDir().mkpath(seeds);
    for (const QString& name : QDir(DataDir()).entryList({"*.sql"}, QDir::Files))
        ASSERT_TRUE(QFile::copy(DataDir() + "/" + name, seeds + name)) << name.toStdString();

    RecordingMessages msgs;
    Settings s;
    {
        TfrmMain w(bin, &s);
        ASSERT_TRUE(w.startup()) << msgs.shown.join('\n').toStdString();
        EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.shown.join('\n').toStdString();
        EXPECT_GT(w.lsvYX()->topLevelItemCount() + w.trvSort()->topLevelItemCount(), 0);
        WriteSetting(w.connections().company, "lastKey", "阀门");
    }
    // A second start opens the same files: nothing is made again.
    Settings again;
    {
        TfrmMain w(bin, &again);
        ASSERT_TRUE(w.startup());
        EXPECT_EQ(ReadSetting(w.connections().company, "lastKey", QString()), "阀门");
    }

    // One database without the other is not a first start: the reinstall message names the
    // missing file and nothing is made, with or without seed scripts beside the directory.
    TempProgramDir plain;
    const struct {
        QString dir;
        QString missing;
    } cases[] = {{bin, "cominfo.jdb"}, {bin, "main.jdb"}, {plain.path(), "cominfo.jdb"}};
    for (const auto& c : cases) {
        const QString other = c.missing == "main.jdb" ? "cominfo.jdb" : "main.jdb";
        if (!QFileInfo::exists(c.dir + other)) {
            ASSERT_TRUE(QFile::rename(c.dir + other + ".aside", c.dir + other));
        }
        ASSERT_TRUE(QFile::rename(c.dir + c.missing, c.dir + c.missing + ".aside"));
        const QStringList before = QDir(c.dir).entryList({"*.jdb*", "*.conf"}, QDir::Files | QDir::Hidden, QDir::Name);
        msgs.shown.clear();
        TfrmMain w(c.dir, &again);
        EXPECT_FALSE(w.startup());
        EXPECT_EQ(msgs.shown, QStringList{"info: 数据库连接失败，请重新安装本软件!\n找不到数据库文件：" + c.dir + c.missing});
        EXPECT_EQ(QDir(c.dir).entryList({"*.jdb*", "*.conf"}, QDir::Files | QDir::Hidden, QDir::Name), before);
    }
}
