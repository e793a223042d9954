// Opening the encrypted files: the shipped keys, wrong keys, damaged and missing files.
#include "store/Connections.h"
#include "support/TestSupport.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

TEST(Database, SeededFilesHoldTheShippedContentAndAreUnreadableWithoutTheKey)
{
    SKIP_IN_TEAM_STORE_RUN("the files and their keys");
    TempProgramDir dir;
    Connections db;
    ASSERT_TRUE(dir.open(db));
    EXPECT_GT(db.main.scalar("select count(*) from dqb where parentid=0").toInt(), 30);
    EXPECT_GT(db.main.scalar("select count(*) from hyb").toInt(), 10);
    EXPECT_EQ(db.main.scalar("select count(*) from fieldcaption where tablename='cominfo'").toInt(), 12);
    EXPECT_EQ(db.main.scalar("select fieldname from fieldcaption where id=12").toString(), "jj");
    EXPECT_EQ(db.main.scalar("select count(*) from fieldcaption where tablename in ('comkey','urlkey')").toInt(), 4);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo").toInt(), 0);
    EXPECT_EQ(db.company.scalar("select count(*) from XTCS").toInt(), 0);
    EXPECT_EQ(db.company.scalar("select count(*) from mailmb").toInt(), 1);
    db.close();

    // The file is encrypted: neither the plain header nor any seeded text is visible.
    QFile f(dir.file(kMainDbFile));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    EXPECT_FALSE(raw.startsWith("SQLite format 3"));
    EXPECT_FALSE(raw.contains(QStringLiteral("北京").toUtf8()));

    Database plain;
    EXPECT_FALSE(plain.open(dir.file(kMainDbFile), QString()));
}

TEST(Database, OpenFailsForWrongKeyMissingAndDamagedFilesAndCreatesNothing)
{
    TempProgramDir dir;
    Database d;
    EXPECT_FALSE(d.open(dir.file(kCompanyDbFile), "wrong"));
    EXPECT_FALSE(d.open(dir.file("absent.jdb"), "x"));
    EXPECT_FALSE(QFile::exists(dir.file("absent.jdb")));

    QFile junk(dir.file("junk.jdb"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    EXPECT_FALSE(d.open(dir.file("junk.jdb"), "x"));
}

// New files use 4 KiB encrypted pages; a file written with the older 1 KiB pages still opens
// with its key, is read and written, and keeps its page size.
TEST(Database, FilesWithEitherPageSizeOpen)
{
    SKIP_IN_TEAM_STORE_RUN("page sizes of files");
    TempProgramDir dir;
    const QString old = dir.file("old.jdb");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(old).constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA key = 'k1'; PRAGMA cipher_page_size = 1024;"
                                "create table t(v text); insert into t values('旧');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    Database d;
    ASSERT_TRUE(d.open(old, "k1"));
    EXPECT_EQ(d.scalar("select v from t").toString(), "旧");
    EXPECT_TRUE(d.exec("insert into t values('新')"));
    d.close();
    ASSERT_TRUE(d.open(old, "k1"));
    EXPECT_EQ(d.scalar("select count(*) from t").toInt(), 2);
    EXPECT_EQ(d.scalar("PRAGMA cipher_page_size").toInt(), 1024);
    EXPECT_FALSE(d.open(old, "wrong"));

    ASSERT_TRUE(d.open(dir.file(kCompanyDbFile), dir.config().companyPassword));
    EXPECT_EQ(d.scalar("PRAGMA cipher_page_size").toInt(), 4096);
}

// Another program that holds the file's lock while this one opens it (one closing its last
// connection checkpoints the file under an exclusive lock) makes the open wait, not fail: the
// key check is a read like any other.
TEST(Database, AnOpenWaitsForAnotherProgramsLock)
{
    SKIP_IN_TEAM_STORE_RUN("the locks of a file");
    TempProgramDir dir;
    const QString path = dir.file(kCompanyDbFile);
    const QString key = dir.config().companyPassword;
    Database holder;
    ASSERT_TRUE(holder.open(path, key));
    ASSERT_TRUE(holder.exec("PRAGMA locking_mode = EXCLUSIVE"));
    ASSERT_TRUE(holder.exec("create table lockprobe(v int)")); // takes the lock and keeps it
    // Let go 300 ms after the other open has begun (it asks for the lock at once), however late
    // that begins on a busy machine.
    std::atomic<bool> opening{false};
    std::thread release([&holder, &opening] {
        while (!opening)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.close();
    });
    Database other;
    opening = true;
    const bool opened = other.open(path, key);
    release.join();
    ASSERT_TRUE(opened) << other.lastError().toStdString();
    EXPECT_EQ(other.scalar("select count(*) from mailmb").toInt(), 1);
}

TEST(Database, ExistingFilesAreNeverReplaced)
{
    SKIP_IN_TEAM_STORE_RUN("creating files");
    TempProgramDir dir;
    Connections db;
    ASSERT_TRUE(dir.open(db));
    ASSERT_TRUE(db.company.exec("insert into cominfo(name) values('留下')"));
    db.close();
    QStringList created;
    ASSERT_TRUE(CreateMissingDatabases(dir.path(), torvane::test::DataDir(), dir.config(), &created));
    EXPECT_TRUE(created.isEmpty());
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(db.company.scalar("select name from cominfo").toString(), "留下");
}

TEST(Database, ConfigIsWrittenWithTheShippedValuesAndReadBack)
{
    TempProgramDir dir(false);
    EXPECT_FALSE(QFile::exists(dir.file("torvane.conf")));
    InstallConfig::load(dir.path(), false);
    EXPECT_FALSE(QFile::exists(dir.file("torvane.conf")));
    const InstallConfig c = InstallConfig::load(dir.path());
    EXPECT_EQ(c.mainPassword, "mvxtrpla4829");
    EXPECT_EQ(c.companyPassword, "dwqkesu7081");
    EXPECT_EQ(c.templateKey, "7D1EA04C93F2B85E");
    EXPECT_EQ(QFile::permissions(dir.file("torvane.conf")) & (QFile::ReadOther | QFile::ReadGroup), 0);
}
