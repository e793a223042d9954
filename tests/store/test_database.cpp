// Opening the encrypted files: the shipped keys, wrong keys, damaged and missing files.
#include "store/Connections.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

TEST(Database, SeededFilesHoldTheShippedContentAndAreUnreadableWithoutTheKey)
{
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

TEST(Database, ExistingFilesAreNeverReplaced)
{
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
