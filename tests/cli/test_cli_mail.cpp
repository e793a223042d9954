// torvane-cli mail and mail-account in a program directory of their own, against a loopback
// SMTP server.
#include "mail/MailAccount.h"
#include "store/Connections.h"
#include "support/SmtpServer.h"
#include "support/CliRunner.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct CliMail : CliProgramTest {
    LoopbackSmtpServer server;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CliProgramTest::SetUp());
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,lxr,email) values(5,'杭州甲公司','张三','a@x.cn')"));
        ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,lxr,email) values(6,'乙公司','李四','')"));
        ASSERT_TRUE(server.start({"--user", "me@x.cn", "--password", "pw"})) << server.error().toStdString();
    }
    // Opens a connection of its own for each call, so it reads what the finished program left in
    // the store.
    QString stored(const char* key)
    {
        Connections db;
        EXPECT_TRUE(dir.open(db));
        return db.company.scalar("select ZFCS from XTCS where CSMC=?", {key}).toString();
    }
};

} // namespace

TEST_F(CliMail, StoresTheAccountSealedAndSendsTheTemplate)
{
    // The line end after the password must not become part of it, or the server would refuse the
    // login when the mails are sent below.
    Result r = run({"mail-account", "set", "--host", server.host(), "--user", "me@x.cn", "--password-stdin"}, "pw\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(stored("yhSMailPass").startsWith("sealed:"));
    EXPECT_EQ(stored("yhSMailType"), "1");
    r = run({"mail-account", "show"});
    // The password is shown only as being set, never as text.
    EXPECT_EQ(r.out, "mode\town\nhost\t" + server.host() + "\nuser\tme@x.cn\npassword\t(set)\n");

    // Without --to the mail goes to the record's own address.
    r = run({"mail", "--record", "5"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "sent to a@x.cn\n");
    QFile attachment(dir.file("offer.txt"));
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.write("price list\n");
    // Closed before the run, so that the content is on disk when the other process reads it.
    attachment.close();
    // Company 6 has no address, so --to supplies the recipient while the record still fills the
    // subject.
    r = run({"mail", "--record", "6", "--to", "b@y.cn", "--attach", dir.file("offer.txt")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QList<QJsonObject> messages = server.events("message");
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]["subject"].toString(), "杭州甲公司 合作洽谈");
    EXPECT_TRUE(messages[0]["body"].toString().startsWith("张三 您好："));
    EXPECT_EQ(messages[1]["subject"].toString(), "乙公司 合作洽谈");
    EXPECT_EQ(messages[1]["attachments"].toArray().size(), 1);
}

TEST_F(CliMail, FailuresExitWithOneAndTheirText)
{
    // Storing a wrong password succeeds, as the login is not tried here; the error 535 comes with
    // the first mail.
    ASSERT_EQ(run({"mail-account", "set", "--host", server.host(), "--user", "me@x.cn", "--password-stdin"}, "bad\n").code, 0);
    const struct {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"mail", "--record", "5"}, "发送失败！\n失败原因：认证失败：535"},
        {{"mail", "--record", "6"}, "当前公司没有电子邮件信息"},
        {{"mail", "--record", "5", "--to", "zhang.san@cn"}, "收件人地址格式不正确！"},
        {{"mail", "--record", "5", "--attach", "/no/such/file"}, "附件/no/such/file不存在"},
        {{"mail", "--record", "99"}, "no record 99"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
    }
    // No case may get as far as delivering a message, whichever step refused it.
    EXPECT_TRUE(server.events("message").isEmpty());
    // Refused command lines exit with 2, unlike the failures above, which exit with 1.
    EXPECT_EQ(run({"mail-account", "set", "--host", "a/b", "--user", "u"}).code, 2);
    EXPECT_EQ(run({"mail"}).code, 2);
}
