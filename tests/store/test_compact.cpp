// Compacting a database file in place.
#include "store/Compact.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

namespace {

// Builds an encrypted company file full of deleted rows, compacts it in place, and checks both the
// good and the failing outcomes. The fixture prepares the file and keeps its path and key for the
// tests. Success is judged by size, contents and the key still being required; failure by
// comparing SHA-256 digests taken before and after. Compaction works on the path, so the tests
// close their own connections first, except where an open writer is the point.
QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

struct Compact : ::testing::Test {
    TempProgramDir dir;
    QString path;
    QString key;
    void SetUp() override
    {
        SKIP_IN_TEAM_STORE_RUN("compacting a file");
            path = dir.file(kCompanyDbFile);
        key = dir.config().companyPassword;
        Database db;
        ASSERT_TRUE(db.open(path, key));
        // Ids run from 1 to 20000 and the delete below keeps multiples of 4, so 5000 records
        // remain and id 20000 is among them.
        ASSERT_TRUE(db.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<20000) "
                            "insert into cominfo(name,jj,engineid) select '公司'||i, hex(randomblob(100)), i%7 from n"));
        ASSERT_TRUE(db.exec("delete from cominfo where id%4<>0"));
        // Moves the write-ahead log into the main file, so that its size and digest cover all the
        // rows.
        ASSERT_TRUE(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

} // namespace

TEST_F(Compact, ShrinksTheFileAndKeepsEveryRecordUnderItsKey)
{
    const qint64 before = QFileInfo(path).size();
    QString error;
    ASSERT_TRUE(CompactDatabaseFile(path, key, &error)) << error.toStdString();
    // A delete only leaves free pages behind; the file gets smaller when it is rebuilt.
    EXPECT_LT(QFileInfo(path).size(), before / 2);

    Database db;
    ASSERT_TRUE(db.open(path, key));
    EXPECT_EQ(db.scalar("select count(*) from cominfo").toInt(), 5000);
    EXPECT_EQ(db.scalar("select name from cominfo where id=20000").toString(), "公司20000");
    EXPECT_EQ(db.scalar("pragma integrity_check").toString(), "ok");
    EXPECT_EQ(db.scalar("select count(*) from fav").toInt(), 5);
    db.close();
    // Still encrypted: a wrong key reads nothing.
    EXPECT_FALSE(db.open(path, "wrong"));
}

TEST_F(Compact, FailuresLeaveTheFileAsItWas)
{
    const QByteArray before = digest(path);
    QString error;
    EXPECT_FALSE(CompactDatabaseFile(path, "wrong", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(CompactDatabaseFile(dir.file("missing.jdb"), key, &error));
    EXPECT_FALSE(QFileInfo::exists(dir.file("missing.jdb")));

    // Another connection holds a write transaction: the compaction gives up after the busy wait.
    Database other;
    ASSERT_TRUE(other.open(path, key));
    ASSERT_TRUE(other.beginWrite());
    ASSERT_TRUE(other.exec("insert into cominfo(name) values('未提交')"));
    // Set for this one call, so the test waits about 200 ms and later opens keep their usual
    // timeout.
    qputenv("TORVANE_BUSY_TIMEOUT_MS", "200");
    EXPECT_FALSE(CompactDatabaseFile(path, key, &error));
    qunsetenv("TORVANE_BUSY_TIMEOUT_MS");
    ASSERT_TRUE(other.rollback());
    other.close();
    EXPECT_EQ(digest(path), before);

    Database db;
    ASSERT_TRUE(db.open(path, key));
    EXPECT_EQ(db.scalar("select count(*) from cominfo").toInt(), 5000);
}
