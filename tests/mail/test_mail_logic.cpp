// The mail template, the address and host rules, and the sealed password of the own account.
#include "base/TextUtil.h"
#include "mail/MailAccount.h"
#include "mail/MailSender.h"
#include "mail/MailTemplate.h"
#include "store/Settings.h"
#include "support/TestSupport.h"

#include <QFile>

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
        {"a@b.cn", true},         {"a@bc", false},       {"a@.cn", false},   {"a.b@c.cn", false},
        {"ab@c.d.e", true},       {"", false},           {"@x.cn", true},    {"a@b.cn,c.d@e.cn", true},
        {"a@b.cn, c.d@e.cn", true}, {"abc.de", false},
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
    // A new installation gets a key of its own, kept across loads.
    ASSERT_EQ(config.mailKey.size(), 64);
    EXPECT_EQ(QFile::permissions(dir.file("torvane.conf")) & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(InstallConfig::load(dir.path()).mailKey, config.mailKey);
    TempProgramDir other;
    EXPECT_NE(InstallConfig::load(other.path()).mailKey, config.mailKey);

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

    // Neither the database file nor its decrypted pages hold the password's text.
    db.close();
    for (const QString& name : {QString("cominfo.jdb"), QString("cominfo.jdb-wal")}) {
        QFile f(dir.file(name));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            EXPECT_FALSE(bytes.contains("s3cret")) << name.toStdString();
        }
    }
    ASSERT_TRUE(dir.open(db));
    bool any = false;
    for (const QVariantList& row : db.company.select("select ZFCS from XTCS"))
        any = any || row.value(0).toString().contains("s3cret");
    EXPECT_FALSE(any);

    // A password an older version stored in the clear is read, then sealed by the next save.
    ASSERT_TRUE(WriteSetting(db.company, "yhSMailPass", "plainpw"));
    a = ReadOwnMailAccount(db.company, config);
    EXPECT_EQ(a.password, "plainpw");
    ASSERT_TRUE(WriteOwnMailAccount(db.company, config, a));
    EXPECT_TRUE(stored("yhSMailPass").startsWith("sealed:"));
    EXPECT_EQ(ReadOwnMailAccount(db.company, config).password, "plainpw");

    // Another installation's key does not open it; a damaged value opens to nothing.
    InstallConfig foreign = config;
    foreign.mailKey = InstallConfig::load(other.path()).mailKey;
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
