// Sending against a real SMTP server on loopback: what arrives, how failures read, the checks
// that stop before any connection, AUTH LOGIN only when offered, and STARTTLS.
#include "mail/MailSender.h"
#include "support/SmtpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Runs SendMailMessage, ConnectMailServer and CheckMailMessage against an SMTP server on loopback
// and compares what they return with what the server recorded. Each test starts a server with the
// options it needs, sends through an account that names that server, then reads the server's
// events by kind, such as connect, auth and message. Events add up over a server's life, so the
// counts in a test include its earlier sends. The fixture's empty account fills whichever account
// parameter a call is not meant to use, so a send through the wrong one cannot succeed.
struct MailSend : ::testing::Test {
    LoopbackSmtpServer server;
    QTemporaryDir files;
    MailTransport transport;
    MailAccount none{"", "", ""};

    void SetUp() override
    {
        transport.connectTimeoutMs = 15000;
        transport.responseTimeoutMs = 15000;
    }
    // The assertion returns from this helper only; the test that called it carries on. The
    // server's own error text goes into the report.
    void startServer(const QStringList& options)
    {
        ASSERT_TRUE(server.start(options)) << server.error().toStdString();
    }
    // The file is closed when f goes out of scope, so its bytes are on disk before the caller uses
    // the path. The open is checked with EXPECT because ASSERT needs a function that returns void.
    QString file(const QString& name, const QByteArray& bytes)
    {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    MailMessage message(const QString& recipients = "a@x.cn") const
    {
        return {"me@x.cn", recipients, "subject", "body", QString()};
    }
    // A missing or non-array value turns into an empty list, so a comparison fails instead of the
    // test crashing.
    QStringList strings(const QJsonValue& v) const
    {
        QStringList out;
        for (const QJsonValue& e : v.toArray())
            out << e.toString();
        return out;
    }
};

// The tests that expect a login to succeed use this same user and password; the refused login
// differs in the password alone.
const QStringList kAuth{"--user", "me@x.cn", "--password", "pw"};

} // namespace

TEST_F(MailSend, MessageArrivesWholeAtEveryRecipient)
{
    startServer(kAuth);
    QByteArray binary;
    // 7 and 256 share no factor, so any 256 bytes in a row hold every byte value once, zero and
    // line ends included: i = 38 gives 266 % 256 = 10, a line feed. An attachment handled as text
    // would not come back equal.
    for (int i = 0; i < 3000; ++i)
        binary.append(char(i * 7 % 256));
    const QString attachment = file("报价单 2026.bin", binary);
    const MailAccount own{server.host(), "me@x.cn", "pw"};
    const MailMessage m{"me@x.cn", "a@x.cn, 李四 <b@y.cn>", "杭州甲公司 合作洽谈 COMPANY", "张三 您好：\n\n第二行\n",
                        attachment};
    // The true selects the first account; the other one is empty, so success shows which of the
    // two was used.
    const MailSendResult r = SendMailMessage(m, own, true, none, transport);
    ASSERT_TRUE(r.ok) << r.error.toStdString();

    const QList<QJsonObject> messages = server.events("message");
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject got = messages.first();
    EXPECT_EQ(got["mail_from"].toString(), "me@x.cn");
    EXPECT_EQ(strings(got["rcpt_tos"]), (QStringList{"a@x.cn", "b@y.cn"}));
    EXPECT_EQ(got["to"].toString(), "a@x.cn, b@y.cn");
    EXPECT_EQ(got["subject"].toString(), "杭州甲公司 合作洽谈 COMPANY");
    EXPECT_EQ(got["charset"].toString(), "gb2312");
    // Each "\n" of the typed body arrives as "\r\n", the line end that SMTP requires.
    EXPECT_EQ(got["body"].toString(), "张三 您好：\r\n\r\n第二行\r\n");
    EXPECT_EQ(got["x_priority"].toString(), "2 (High)");
    const QJsonArray attachments = got["attachments"].toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].toObject()["filename"].toString(), "报价单 2026.bin");
    EXPECT_EQ(QByteArray::fromBase64(attachments[0].toObject()["content_b64"].toString().toLatin1()), binary);
    // The charset is also looked for in the message as it was received, not just in the server's
    // parsed fields.
    const QByteArray raw = server.raw(got["file"].toString());
    EXPECT_TRUE(raw.contains("charset=gb2312")) << raw.left(600).constData();

    // The login went as AUTH LOGIN.
    const QList<QJsonObject> auths = server.events("auth");
    ASSERT_EQ(auths.size(), 1);
    EXPECT_EQ(auths[0]["mechanism"].toString(), "LOGIN");
    EXPECT_TRUE(auths[0]["ok"].toBool());

    // Built-in mode goes through the built-in account whatever the own one holds; a text GBK
    // cannot hold goes as UTF-8 rather than losing characters.
    const MailAccount builtin{server.host(), "me@x.cn", "pw"};
    const MailMessage emoji{"me@x.cn", "c@z.cn", "Grüße 😀", "Grüße 😀 中文", QString()};
    const MailSendResult r2 = SendMailMessage(emoji, {"no such host!", "x", "y"}, false, builtin, transport);
    ASSERT_TRUE(r2.ok) << r2.error.toStdString();
    ASSERT_EQ(server.events("message").size(), 2);
    const QJsonObject second = server.events("message").at(1);
    EXPECT_EQ(second["charset"].toString(), "utf-8");
    // This body has no final line break and none is added.
    EXPECT_EQ(second["body"].toString(), "Grüße 😀 中文");
    EXPECT_EQ(second["subject"].toString(), "Grüße 😀");
    EXPECT_TRUE(second["attachments"].toArray().isEmpty());
}

TEST_F(MailSend, WrongPasswordAndUnreachablePortGiveTheirReasons)
{
    startServer(kAuth);
    // The connection itself succeeds and the refusal comes at the login, so the failure is Send
    // and not Connect. LastMailError keeps the same text as the result.
    MailSendResult r = SendMailMessage(message(), {server.host(), "me@x.cn", "wrong"}, true, none, transport);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, MailFailure::Send);
    EXPECT_TRUE(r.error.startsWith("认证失败：535")) << r.error.toStdString();
    EXPECT_EQ(LastMailError(), r.error);
    EXPECT_TRUE(server.events("message").isEmpty());

    // The account's host may carry a port after a colon. Nothing is expected to listen on port 1,
    // so this attempt ends before any SMTP dialogue.
    r = SendMailMessage(message(), {"127.0.0.1:1", "me@x.cn", "pw"}, true, none, transport);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, MailFailure::Connect);
    EXPECT_TRUE(r.error.startsWith("无法连接到服务器：")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("connect", Qt::CaseInsensitive)) << r.error.toStdString();
    EXPECT_EQ(LastMailError(), r.error);

    const MailConnectResult c = ConnectMailServer({"", "", ""}, 25, true, none, transport);
    EXPECT_FALSE(c.ok);
    EXPECT_FALSE(c.error.isEmpty());
    // The wrong password does no harm here. The one auth event counted below is the refused login
    // of the first send, so a login by ConnectMailServer would make it two.
    const MailConnectResult up = ConnectMailServer({server.host(), "me@x.cn", "wrong"}, 25, true, none, transport);
    EXPECT_TRUE(up.ok) << up.error.toStdString();
    EXPECT_TRUE(up.server.authMechanisms.contains("LOGIN"));
    EXPECT_TRUE(server.events("auth").size() == 1); // the test connects without a login
}

TEST_F(MailSend, ChecksStopBeforeAnyConnection)
{
    startServer(kAuth);
    // Creating and then deleting the file gives a full path that is known to be absent.
    const QString gone = file("deleted.txt", "x");
    QFile::remove(gone);
    const QString missing = "附件" + gone + "不存在，请确认选择正确的邮件附件！";
    // For an address, the status text is the box text without its exclamation mark; for an
    // attachment both are the same and name the full path. The third row puts a line break inside
    // the recipient: sent as it stands, the rest would reach the server as a command line of its
    // own.
    const struct {
        MailMessage m;
        QString box, status;
    } cases[] = {
        {{"me.x@cn", "a@x.cn", "s", "b", ""}, "发件人地址格式不正确！", "发件人地址格式不正确"},
        {{"me@x.cn", "zhang.san@cn", "s", "b", ""}, "收件人地址格式不正确！", "收件人地址格式不正确"},
        {{"me@x.cn", "a@x.cn\r\nRCPT TO:<evil@x.cn>", "s", "b", ""}, "收件人地址格式不正确！", "收件人地址格式不正确"},
        {{"me@x.cn", "a@x.cn", "s", "b", gone}, missing, missing},
    };
    for (const auto& c : cases) {
        const MailCheck check = CheckMailMessage(c.m);
        EXPECT_EQ(check.box, c.box);
        EXPECT_EQ(check.status, c.status);
        // SendMailMessage makes the checks itself, so a caller that skips CheckMailMessage is
        // still stopped. The account is a working one, which leaves the message as the only cause.
        const MailSendResult r = SendMailMessage(c.m, {server.host(), "me@x.cn", "pw"}, true, none, transport);
        EXPECT_EQ(r.failure, MailFailure::Check);
    }
    EXPECT_TRUE(server.events("connect").isEmpty());
}

TEST_F(MailSend, LogsInOnlyWhenTheServerOffersLogin)
{
    const struct {
        QStringList options;
        bool sent;
    } cases[] = {
        {{"--user", "me@x.cn", "--password", "pw", "--exclude", "LOGIN"}, true},   // PLAIN only: no login
        {{}, true},                                                                  // no AUTH at all
        {{"--user", "me@x.cn", "--password", "pw", "--exclude", "LOGIN", "--auth-required"}, false},
    };
    for (const auto& c : cases) {
        // Each row has its own server because the options differ and the event counts must start
        // from zero.
        LoopbackSmtpServer s;
        ASSERT_TRUE(s.start(c.options)) << s.error().toStdString();
        const MailSendResult r = SendMailMessage(message(), {s.host(), "me@x.cn", "pw"}, true, none, transport);
        EXPECT_EQ(r.ok, c.sent) << c.options.join(' ').toStdString();
        // Holds for the refused row too: without LOGIN on offer the client tries no login, goes on
        // with the mail and reports the server's 530.
        EXPECT_TRUE(s.events("auth").isEmpty());
        EXPECT_EQ(s.events("message").size(), c.sent ? 1 : 0);
        if (!c.sent) {
            EXPECT_TRUE(r.error.startsWith("服务器要求先登录：530")) << r.error.toStdString();
        }
    }
}

TEST_F(MailSend, PasswordTravelsOnlyUnderTlsToAServerOfferingStartTls)
{
    QString cert, key;
    // The certificate must exist before the server starts, because its paths are part of the start
    // options.
    ASSERT_TRUE(server.makeCertificate(&cert, &key));
    startServer(kAuth + QStringList{"--tls", cert, key});
    const MailAccount own{server.host(), "me@x.cn", "pw"};

    // An untrusted certificate ends the attempt before any login or message.
    MailSendResult r = SendMailMessage(message(), own, true, none, transport);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, MailFailure::Connect);
    EXPECT_TRUE(r.error.startsWith("服务器证书验证失败：")) << r.error.toStdString();
    EXPECT_TRUE(server.events("auth").isEmpty());
    EXPECT_TRUE(server.events("message").isEmpty());

    // Trusted: the login and the message go under TLS.
    MailTransport trusting = transport;
    trusting.caFile = cert;
    r = SendMailMessage(message(), own, true, none, trusting);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QList<QJsonObject> auths = server.events("auth");
    // One login in all, since the attempt with the untrusted certificate added none.
    ASSERT_EQ(auths.size(), 1);
    EXPECT_TRUE(auths[0]["tls"].toBool());
    EXPECT_TRUE(auths[0]["ok"].toBool());
    ASSERT_EQ(server.events("message").size(), 1);
    EXPECT_TRUE(server.events("message")[0]["tls"].toBool());

    // A server that offers STARTTLS and then refuses it gets neither the password nor the mail.
    LoopbackSmtpServer refusing;
    ASSERT_TRUE(refusing.start(kAuth + QStringList{"--tls", cert, key, "--refuse-starttls"})) << refusing.error().toStdString();
    // The trusting transport is used again, so the refused STARTTLS is the only thing left that
    // can stop this send. There is no fallback to a plain connection.
    r = SendMailMessage(message(), {refusing.host(), "me@x.cn", "pw"}, true, none, trusting);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith("服务器拒绝加密连接：454")) << r.error.toStdString();
    EXPECT_TRUE(refusing.events("auth").isEmpty());
    EXPECT_TRUE(refusing.events("message").isEmpty());
}
