// The mail template, the address and host rules, and the sealed password of the own account.
#include "base/Database.h"
#include "base/TextUtil.h"
#include "mail/MailAccount.h"
#include "mail/MailSender.h"
#include "mail/MailTemplate.h"
#include "store/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct MailStore : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    InstallConfig config;
    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        config = InstallConfig::load(dir.path());
    }
    QString stored(const char* key) { return db.company.scalar("select ZFCS from XTCS where CSMC=?", {key}).toString(); }
};

// The columns ("table.column") of every table of db that hold text containing needle.
QStringList ValuesHolding(Database& db, const QString& needle)
{
    const QString tables = db.isPostgres()
                               ? "select table_name from information_schema.tables "
                                 "where table_schema=current_schema() and table_type='BASE TABLE'"
                               : "select name from sqlite_master where type='table'";
    QStringList found;
    const QList<QVariantList> names = db.select(tables);
    EXPECT_FALSE(names.isEmpty()) << db.lastError().toStdString();
    for (const QVariantList& name : names) {
        const QString table = name.value(0).toString();
        Query q(db, "select * from \"" + QString(table).replace('"', "\"\"") + '"');
        EXPECT_TRUE(q.isValid()) << table.toStdString() << ": " << db.lastError().toStdString();
        while (q.next())
            for (int i = 0; i < q.columnCount(); ++i)
                if (!q.isNull(i) && q.text(i).contains(needle))
                    found << table + '.' + q.columnName(i);
    }
    found.removeDuplicates();
    return found;
}

} // namespace

TEST_F(MailStore, TemplateIsTheFirstRowAndSavingKeepsOneRow)
{
    // The shipped row is read, then edited in place.
    EXPECT_EQ(LoadMailTemplate(db.company).title, "COMPANY_NAME 合作洽谈");
    ASSERT_TRUE(SaveMailTemplate(db.company, {"主题", "内容"}));
    ASSERT_TRUE(db.company.exec("insert into mailmb(title, body) values('second', 'row')"));
    ASSERT_TRUE(SaveMailTemplate(db.company, {"主题2", "内容2"}));
    EXPECT_EQ(db.company.scalar("select count(*) from mailmb").toInt(), 2);
    EXPECT_EQ(LoadMailTemplate(db.company).title, "主题2");
    EXPECT_EQ(db.company.scalar("select title from mailmb where body='row'").toString(), "second");

    // An empty table gets its row on the first save; before that both texts are empty.
    ASSERT_TRUE(db.company.exec("delete from mailmb"));
    const MailTemplate empty = LoadMailTemplate(db.company);
    EXPECT_TRUE(empty.title.isEmpty() && empty.body.isEmpty());
    MailDraft d;
    ASSERT_TRUE(StartMailDraft(db.company, "甲公司", "张三", " a@b.cn ", &d));
    EXPECT_EQ(d.recipient, "a@b.cn");
    EXPECT_TRUE(d.subject.isEmpty() && d.body.isEmpty());
    ASSERT_TRUE(SaveMailTemplate(db.company, {"t", "b"}));
    EXPECT_EQ(db.company.scalar("select count(*) from mailmb").toInt(), 1);
}

TEST_F(MailStore, DraftFillsEveryPlaceholderCaseSensitively)
{
    ASSERT_TRUE(SaveMailTemplate(db.company, {"COMPANY_NAME/COMPANY_NAME company_name", "LINKNAME 您好，COMPANY_NAME LinkName"}));
    MailDraft d;
    EXPECT_FALSE(StartMailDraft(db.company, "甲公司", "张三", "  \t", &d));
    ASSERT_TRUE(StartMailDraft(db.company, "甲公司", "张三", "x@y.cn", &d));
    EXPECT_EQ(d.subject, "甲公司/甲公司 company_name");
    EXPECT_EQ(d.body, "张三 您好，甲公司 LinkName");
    EXPECT_EQ(d.recipientName, "张三");
    // The company name is put in first, so a LINKNAME inside it is replaced as well.
    EXPECT_EQ(FillMailPlaceholders("COMPANY_NAME", "LINKNAME公司", "李四"), "李四公司");
}

TEST(MailAddress, Rules)
{
    const struct {
        const char* text;
        bool mail;
    } cases[] = {
        {"a@b.cn", true},
        {"li.ming@example.com", true},
        {"first.last+tag@mail.example.com.cn", true},
        {"zhang_san-01%x@sub-domain.example.cn", true},
        {"a.b@c.cn", true},
        {"ab@c.d.e", true},
        {"张三 <li.ming@example.com>", true},
        {"a@b.cn,c.d@e.cn", true},
        {"a@b.cn; c.d@e.cn", true},
        {"销售@公司.中国", false},
        {"sales@公司.中国", true},
        {"a@bc", false},
        {"a@.cn", false},
        {"a@b..cn", false},
        {"a@-b.cn", false},
        {"a@b.cn.", false},
        {".a@b.cn", false},
        {"a.@b.cn", false},
        {"a..b@c.cn", false},
        {"@x.cn", false},
        {"a@@b.cn", false},
        {"a@b@c.cn", false},
        {"a b@c.cn", false},
        {"", false},
        {"abc.de", false},
        {"a@b.cn, c.d@e", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMailAddress(c.text), c.mail) << c.text;

    QStringList list;
    ASSERT_TRUE(ParseMailAddressList(" a@b.cn, 张三 <c@d.cn>;e@f.cn,, ", &list));
    EXPECT_EQ(list, (QStringList{"a@b.cn", "c@d.cn", "e@f.cn"}));
    for (const char* bad : {"a@b.cn\r\nRCPT TO:<x@y.cn>", "a b@c.cn", "<a@b.cn", "a@b.cn>x"})
        EXPECT_FALSE(ParseMailAddressList(bad, &list)) << bad;
}

TEST(MailHost, PortDefaultsAndRefusals)
{
    const struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"smtp.example.com", true, "smtp.example.com", 25},
        {" smtp.example.com:587 ", true, "smtp.example.com", 587},
        {"127.0.0.1:2525", true, "127.0.0.1", 2525},
        {"[::1]:26", true, "::1", 26},
        {"[::1]", true, "::1", 25},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:25x", false, "", 0},
        {"host:", false, "", 0},
        {"", false, "", 0},
        {"user@host", false, "", 0},
        {"host/path", false, "", 0},
        {"[::1", false, "", 0},
    };
    for (const auto& c : cases) {
        MailServerAddress a;
        ASSERT_EQ(ParseMailHost(c.text, 25, &a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.host, c.host) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        }
    }
}

TEST(MailHeader, EncodedWordsDecodeBackAndCarryNoLineBreaks)
{
    EXPECT_EQ(EncodeMailHeaderText("Hello"), "Hello");
    EXPECT_EQ(EncodeMailHeaderText("Hi\r\nBcc: x@y.cn"), "Hi  Bcc: x@y.cn");
    // A long Chinese text is cut into words of at most 75 characters, never inside a character.
    const QString subject = QString("合作洽谈").repeated(20);
    const QByteArray encoded = EncodeMailHeaderText(subject);
    QByteArray gbk;
    for (const QByteArray& word : encoded.split('\n')) {
        const QByteArray w = word.trimmed();
        ASSERT_LE(w.size(), 75);
        ASSERT_TRUE(w.startsWith("=?gb2312?B?") && w.endsWith("?=")) << w.constData();
        const QByteArray part = QByteArray::fromBase64(w.mid(11, w.size() - 13));
        EXPECT_EQ(part.size() % 2, 0);
        gbk += part;
    }
    EXPECT_EQ(FromGbk(gbk), subject);
    // Text GBK cannot hold goes as UTF-8.
    EXPECT_TRUE(EncodeMailHeaderText(QString::fromUtf8("Grüße 😀")).startsWith("=?utf-8?B?"));
}

TEST_F(MailStore, PasswordIsStoredSealedAndAPlainOneIsSealedOnTheNextSave)
{
    ASSERT_EQ(config.mailKey.size(), 64);
    TempProgramDir other;

    // Nothing stored: the presets, no password, built-in mode.
    MailAccount a = ReadOwnMailAccount(db.company, config);
    EXPECT_EQ(a.host, config.mailPresetHost);
    EXPECT_EQ(a.login, config.mailPresetUser);
    EXPECT_TRUE(a.password.isEmpty());
    EXPECT_FALSE(OwnMailAccountMode(db.company));

    const QString password = "s3cret-密码-1234";
    ASSERT_TRUE(WriteOwnMailAccount(db.company, config, {" smtp.x.cn:587", "me@x.cn", password}));
    ASSERT_TRUE(WriteMailMode(db.company, true));
    EXPECT_TRUE(stored("yhSMailPass").startsWith("sealed:"));
    EXPECT_FALSE(stored("yhSMailPass").contains("s3cret"));
    EXPECT_EQ(stored("yhSMailType"), "1");
    a = ReadOwnMailAccount(db.company, config);
    EXPECT_EQ(a.password, password);
    EXPECT_EQ(a.login, "me@x.cn");
    EXPECT_TRUE(OwnMailAccountMode(db.company));

    // Saving twice leaves one row per key.
    ASSERT_TRUE(WriteOwnMailAccount(db.company, config, {"smtp.x.cn", "me@x.cn", password}));
    EXPECT_EQ(db.company.scalar("select count(*) from XTCS where CSMC='yhSMailPass'").toInt(), 1);

    // No value of the decrypted store, in any table of either database, holds the password's text.
    EXPECT_EQ(ValuesHolding(db.main, "s3cret"), QStringList());
    EXPECT_EQ(ValuesHolding(db.company, "s3cret"), QStringList());

    // A password an older version stored in the clear is read, then sealed by the next save.
    ASSERT_TRUE(WriteSetting(db.company, "yhSMailPass", "plainpw"));
    a = ReadOwnMailAccount(db.company, config);
    EXPECT_EQ(a.password, "plainpw");
    ASSERT_TRUE(WriteOwnMailAccount(db.company, config, a));
    EXPECT_TRUE(stored("yhSMailPass").startsWith("sealed:"));
    EXPECT_EQ(ReadOwnMailAccount(db.company, config).password, "plainpw");

    // Another user's key does not open it; a damaged value opens to nothing.
    InstallConfig foreign = config;
    foreign.mailKey = QString(64, QLatin1Char('7'));
    EXPECT_TRUE(ReadOwnMailAccount(db.company, foreign).password.isEmpty());
    QString plain;
    EXPECT_FALSE(OpenSecret("sealed:AAAA", config.mailKey, &plain));

    // Without a usable key the password is not written at all.
    InstallConfig keyless = config;
    keyless.mailKey = "not-a-key";
    const QString before = stored("yhSMailPass");
    EXPECT_FALSE(WriteOwnMailAccount(db.company, keyless, {"h", "u@x.cn", "newpw"}));
    EXPECT_EQ(stored("yhSMailPass"), before);
}

namespace {

// A configuration folder of the test's own, put back as it was afterwards.
struct UserFolder {
    QTemporaryDir dir;
    QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    QByteArray savedHome = qgetenv("HOME");
    UserFolder() { qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit()); }
    ~UserFolder()
    {
        qputenv("XDG_CONFIG_HOME", savedXdg);
        qputenv("HOME", savedHome);
    }
    QString keyFile() const { return dir.path() + "/torvane/mail.key"; }
    QStringList keyLines() const
    {
        QFile f(keyFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }
};

// torvane.conf as an older version left it: the sealing key among the installation's values.
void putKeyIntoConf(const TempProgramDir& dir, const QString& key)
{
    QSettings ini(dir.file("torvane.conf"), QSettings::IniFormat);
    ini.setValue("Mail/SecretKey", key);
    ini.sync();
}

bool confHasKey(const TempProgramDir& dir)
{
    return QSettings(dir.file("torvane.conf"), QSettings::IniFormat).contains("Mail/SecretKey");
}

const QString kOldKey1 = QString(64, QLatin1Char('a'));
const QString kOldKey2 = QString("0123456789abcdef").repeated(4);

} // namespace

TEST_F(MailStore, TheSealingKeyIsTheUsersAndAKeyOfTorvaneConfMovesThereOnce)
{
    UserFolder user;
    // Made on first use, readable by the user only, the same for every program directory.
    const InstallConfig made = InstallConfig::load(dir.path());
    ASSERT_EQ(made.mailKey.size(), 64);
    EXPECT_EQ(user.keyLines(), QStringList{made.mailKey});
    EXPECT_EQ(QFile::permissions(user.keyFile()) & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup), 0);
    EXPECT_EQ(QFile::permissions(QFileInfo(user.keyFile()).absolutePath()) & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_FALSE(confHasKey(dir));
    TempProgramDir other;
    EXPECT_EQ(InstallConfig::load(other.path()).mailKey, made.mailKey);

    // Passwords sealed by older versions with the keys of two installations' torvane.conf.
    struct Old {
        const TempProgramDir* dir;
        QString key;
        QString sealed;
    };
    Old olds[] = {{&dir, kOldKey1, {}}, {&other, kOldKey2, {}}};
    for (Old& o : olds) {
        ASSERT_TRUE(SealSecret("pw-" + o.key.left(4), o.key, &o.sealed));
        putKeyIntoConf(*o.dir, o.key);
    }
    // Only reading moves nothing, and the key of torvane.conf still opens.
    InstallConfig reading = InstallConfig::load(dir.path(), false);
    EXPECT_EQ(reading.mailKey, made.mailKey);
    EXPECT_EQ(reading.mailOldKeys, QStringList{kOldKey1});
    EXPECT_TRUE(confHasKey(dir));

    for (const Old& o : olds) {
        const InstallConfig moved = InstallConfig::load(o.dir->path());
        EXPECT_FALSE(confHasKey(*o.dir));
        EXPECT_EQ(moved.mailKey, made.mailKey); // new passwords are sealed with the user's key
        ASSERT_TRUE(WriteSetting(db.company, "yhSMailPass", o.sealed));
        EXPECT_EQ(ReadOwnMailAccount(db.company, moved).password, "pw-" + o.key.left(4));
    }
    EXPECT_EQ(user.keyLines(), (QStringList{made.mailKey, kOldKey1, kOldKey2}));
    // Moved once: loading again changes nothing.
    EXPECT_EQ(InstallConfig::load(dir.path()).mailOldKeys, (QStringList{kOldKey1, kOldKey2}));
    EXPECT_EQ(user.keyLines().size(), 3);

    // A password saved again is sealed with the user's key.
    const InstallConfig c = InstallConfig::load(dir.path());
    ASSERT_TRUE(WriteOwnMailAccount(db.company, c, {"h", "u@x.cn", "neu"}));
    QString plain;
    EXPECT_TRUE(OpenSecret(stored("yhSMailPass"), made.mailKey, &plain));
    EXPECT_EQ(plain, "neu");
}

TEST_F(MailStore, AKeyInTorvaneConfBecomesTheUsersKeyWhenTheUserHasNone)
{
    UserFolder user;
    qunsetenv("XDG_CONFIG_HOME");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    putKeyIntoConf(dir, kOldKey1);
    const InstallConfig c = InstallConfig::load(dir.path());
    EXPECT_EQ(c.mailKey, kOldKey1);
    EXPECT_TRUE(c.mailOldKeys.isEmpty());
    EXPECT_EQ(InstallConfig::mailKeyFile(), home.path() + "/.config/torvane/mail.key");
    QFile f(InstallConfig::mailKeyFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kOldKey1.toLatin1() + '\n');
    EXPECT_FALSE(confHasKey(dir));
}
