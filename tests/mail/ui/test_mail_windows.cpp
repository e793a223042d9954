// The mail windows: the template window, starting a mail from the mail commands, the sender window
// with its checks and its send off the window's thread, and the mail settings dialog.
#include "ui/Dialogs.h"
#include "app/MainFrm.h"
#include "companies/ui/ResultList.h"
#include "mail/MailAccount.h"
#include "mail/MailTemplate.h"
#include "mail/ui/MailCommands.h"
#include "mail/ui/MailMBFrm.h"
#include "mail/ui/MailSetFrm.h"
#include "mail/ui/SendMailFrm.h"
#include "support/Recorders.h"
#include "support/SmtpServer.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"
#include "support/Widgets.h"
#include "system/OnlineStatus.h"
#include "system/ui/OnlineIndicator.h"
#include "system/ui/SystemView.h"
#include "loopback/LoopbackHttp.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Drives the mail windows by the object names of their widgets and checks the texts shown, the
// rows stored and the mails a loopback SMTP server received. A send or connection test finishes
// through the event loop, so the tests trigger it and then call waitFor, which processes events
// until a condition holds or the time runs out. Message boxes are recorded as "kind: text", and a
// dialog handler stands in for running a dialog and supplies its result. The fixture shares one
// temporary database, so an account or template has to be stored before the window or send that
// reads it.
template <typename Pred>
bool waitFor(Pred done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A missing field reads as an empty string, so the comparison fails instead of the test crashing.
QString text(QObject* parent, const char* name)
{
    auto* e = child<QLineEdit>(parent, name);
    return e ? e->text() : QString();
}

// Replaces the whole content of the field; does nothing if no line edit has that name.
void type(QObject* parent, const char* name, const QString& value)
{
    if (auto* e = child<QLineEdit>(parent, name))
        e->setText(value);
}

// Members are destroyed in reverse order, so the connections in db go before the directory that
// holds their files.
struct MailWindows : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    InstallConfig config;
    RecordingMessages msgs;
    LoopbackSmtpServer server;

    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        config = InstallConfig::load(dir.path());
    }
    // The handlers capture locals of a test by reference, so none may stay installed once the test
    // body has ended.
    void TearDown() override { SetDialogHandler({}); }
    // Storing the account is not enough: the mode must also be switched, or the built-in account
    // stays in use. A window that is already open picks up the change at its next send.
    void useOwnAccount(const QString& host, const QString& password = "pw")
    {
        ASSERT_TRUE(WriteOwnMailAccount(db.company, config, {host, "me@x.cn", password}));
        ASSERT_TRUE(WriteMailMode(db.company, true));
    }
    // Returns a window with a complete draft and no delay before the send. The draft's order is
    // address, contact name, subject, body.
    std::unique_ptr<TFrm_SendMail> sender()
    {
        auto w = std::make_unique<TFrm_SendMail>(db.company, config, dir.path());
        w->setSendDelay(0);
        w->setDraft({"a@x.cn", "张三", "主题 甲公司", "正文"});
        return w;
    }
    // Presses send and waits for the window to finish; false when it never started or ended.
    bool send(TFrm_SendMail& w)
    {
        child<QAction>(&w, "btnSend")->trigger();
        return waitFor([&] { return !w.sending(); });
    }
};

} // namespace

TEST_F(MailWindows, TemplateWindowEditsTheStoredRow)
{
    {
        TfrmMailMB w(db.company);
        EXPECT_EQ(text(&w, "edtTitle"), "COMPANY_NAME 合作洽谈");
        EXPECT_TRUE(child<QPlainTextEdit>(&w, "mmoBody")->toPlainText().startsWith("LINKNAME 您好："));
        type(&w, "edtTitle", "新主题");
        child<QPlainTextEdit>(&w, "mmoBody")->setPlainText("新内容");
        // Both fields were changed before the cancel, and the stored title read below is still the
        // first one.
        child<QPushButton>(&w, "btnCancel")->click();
    }
    EXPECT_EQ(LoadMailTemplate(db.company).title, "COMPANY_NAME 合作洽谈");
    {
        TfrmMailMB w(db.company);
        type(&w, "edtTitle", "新主题");
        child<QPlainTextEdit>(&w, "mmoBody")->setPlainText("新内容\n第二行");
        child<QPushButton>(&w, "btnOK")->click();
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
    EXPECT_EQ(LoadMailTemplate(db.company).body, "新内容\n第二行");
    // Saving replaces the stored template; it does not add a second row.
    EXPECT_EQ(db.company.scalar("select count(*) from mailmb").toInt(), 1);

    // A row the database refuses is reported and the typed text stays in the open window.
    TfrmMailMB w(db.company);
    // The table goes only after the window has loaded its template, so the save is the step that
    // fails.
    ASSERT_TRUE(db.company.exec("drop table mailmb"));
    type(&w, "edtTitle", "留下");
    child<QPushButton>(&w, "btnOK")->click();
    EXPECT_NE(w.result(), QDialog::Accepted);
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_TRUE(msgs.shown[0].startsWith("warning: 邮件模板保存失败")) << msgs.shown[0].toStdString();
    EXPECT_EQ(text(&w, "edtTitle"), "留下");
}

TEST_F(MailWindows, CommandsStartAMailFromTheDetailTabAndTheRowMenu)
{
    // The spaces around the address are deliberate: the sender window must show it trimmed. The
    // engineid of 7 is what LoadResultPage asks for below.
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,lxr,email,engineid) values('杭州甲公司','张三',' a@x.cn ',7)"));
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,lxr,email,engineid) values('无邮件公司','李四','',7)"));
    ASSERT_TRUE(SaveMailTemplate(db.company, {"致COMPANY_NAME", "LINKNAME 您好"}));
    // The result list and the mail commands on a stand-in for the main window.
    TStandInHost main(dir.path());
    ASSERT_TRUE(main.started());
    auto* results = new TResultList(&main);
    main.follow(results);
    new TMailCommands(&main, results);
    results->LoadResultPage(7, 1, QString(), 0);
    results->setCustomerMode(true);
    QTreeWidget* list = main.parts().lsvResult;

    QStringList seen;
    // Takes the place of running the dialog: it notes what the window was filled with and closes
    // it as rejected, so no mail is sent.
    SetDialogHandler([&](QDialog* d) {
        auto* w = qobject_cast<TFrm_SendMail*>(d);
        EXPECT_NE(w, nullptr);
        if (w)
            seen << text(w, "edtTo") + "|" + text(w, "edtName") + "|" + text(w, "edtTitle") + "|"
                        + child<QTextEdit>(w, "reBody")->toPlainText() + "|" + text(w, "edtSender") + "|"
                        + w->statusText(0);
        return int(QDialog::Rejected);
    });
    // The template's placeholders are filled from the selected row: "致COMPANY_NAME" becomes
    // "致杭州甲公司" and "LINKNAME 您好" becomes "张三 您好". No own account is stored in this test, so the
    // sender is the configured mailUser and the status names the built-in mailbox.
    const QString expected = "a@x.cn|张三|致杭州甲公司|张三 您好|" + config.mailUser + "|使用系统附带邮箱发送";
    list->setCurrentItem(list->topLevelItem(0));
    child<QPushButton>(&main, "btnSendMail")->click();
    child<QAction>(&main, "dxmiSendMail")->trigger();
    EXPECT_EQ(seen, (QStringList{expected, expected}));

    // A company without an e-mail address gets the box and no window.
    list->setCurrentItem(list->topLevelItem(1));
    child<QPushButton>(&main, "btnSendMail")->click();
    // Still the two entries from before, so the handler was not called a third time.
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(msgs.shown, (QStringList{"info: 当前公司没有电子邮件信息"}));

    // The template window hangs in the tools menu.
    bool opened = false;
    SetDialogHandler([&](QDialog* d) {
        opened = qobject_cast<TfrmMailMB*>(d) != nullptr;
        return int(QDialog::Rejected);
    });
    child<QAction>(&main, "dxmiMailMB")->trigger();
    EXPECT_TRUE(opened);
}

TEST_F(MailWindows, MailIsSentWhileTheOnlineCheckSaysOffline)
{
    // The check addresses answer nothing on this network, the mail server does: the window shows
    // offline, and a mail still goes out without a question.
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    useOwnAccount(server.host());
    // Starting and stopping a server yields a well-formed address with a port that nothing listens
    // on any more.
    LoopbackHttpServer silent;
    ASSERT_TRUE(silent.start());
    const QString deadAddress = silent.url("/");
    silent.stop();
    // Must be stored before startup, which is when the monitor is expected to take its addresses.
    ASSERT_TRUE(WriteSetting(db.company, "OnlineCheckUrls", deadAddress));
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,lxr,email,engineid) values('杭州甲公司','张三','a@x.cn',7)"));
    Settings settings;
    TfrmMain main(dir.path(), &settings);
    ASSERT_TRUE(main.startup());
    TOnlineMonitor* monitor = main.systemView()->onlineMonitor();
    ASSERT_EQ(monitor->addresses(), QStringList{deadAddress});
    // Waits for the checker to be idle before each tick, so the checks do not overlap. The offline
    // state is then awaited separately, because the last check may still be running when the loop
    // ends.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitFor([&] { return !monitor->checker()->busy(); }));
        monitor->tick();
    }
    ASSERT_TRUE(waitFor([&] { return !monitor->online(); }));
    EXPECT_FALSE(main.systemView()->onlineIndicator()->online());

    main.resultList()->LoadResultPage(7, 1, QString(), 0);
    main.lsvResult()->setCurrentItem(main.lsvResult()->topLevelItem(0));
    // Drops whatever startup reported, so the comparison below covers the mail alone.
    msgs.shown.clear();
    SetDialogHandler([&](QDialog* d) {
        auto* w = qobject_cast<TFrm_SendMail*>(d);
        EXPECT_NE(w, nullptr);
        if (w) {
            // The main window created this sender, not the fixture's helper, so the delay has to
            // be switched off here.
            w->setSendDelay(0);
            // The whole send runs inside the handler, with waitFor processing the events, and is
            // over before the dialog returns.
            EXPECT_TRUE(send(*w));
        }
        return int(QDialog::Rejected);
    });
    child<QAction>(&main, "dxmiSendMail")->trigger();
    // Exactly one box: a question about being offline would appear here as a second entry.
    EXPECT_EQ(msgs.shown, QStringList{"info: 发送完成！"});
    ASSERT_EQ(server.events("message").size(), 1);
}

TEST_F(MailWindows, SenderWindowSendsWithoutBlockingAndReportsEitherWay)
{
    ASSERT_TRUE(server.start({"--user", "me@x.cn", "--password", "pw"})) << server.error().toStdString();
    useOwnAccount(server.host());
    auto w = sender();
    EXPECT_EQ(w->statusText(0), "使用自己设置的邮箱发送");
    EXPECT_EQ(text(w.get(), "edtSender"), "me@x.cn");

    // The trigger returns while the send is still running. No events are processed before waitFor,
    // so the checks in between see the window in its sending state.
    child<QAction>(w.get(), "btnSend")->trigger();
    // The window is free while the send runs: its buttons are off until the end.
    EXPECT_TRUE(w->sending());
    EXPECT_FALSE(child<QAction>(w.get(), "btnQuit")->isEnabled());
    EXPECT_EQ(w->statusText(1), "邮件正在发送，请稍侯。。。 。。。");
    ASSERT_TRUE(waitFor([&] { return !w->sending(); }));
    EXPECT_EQ(msgs.shown, (QStringList{"info: 发送完成！"}));
    EXPECT_EQ(w->statusText(1), "发送完成");
    EXPECT_TRUE(child<QAction>(w.get(), "btnSend")->isEnabled());
    ASSERT_EQ(server.events("message").size(), 1);
    EXPECT_EQ(server.events("message")[0]["subject"].toString(), "主题 甲公司");

    // A wrong password: the server's refusal. An unreachable server: the connection box first.
    msgs.shown.clear();
    // The same window is used again; it reads the stored account anew for each send.
    useOwnAccount(server.host(), "wrong");
    ASSERT_TRUE(send(*w));
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_TRUE(msgs.shown[0].startsWith("info: 发送失败！\n失败原因：认证失败：535")) << msgs.shown[0].toStdString();
    msgs.shown.clear();
    useOwnAccount("127.0.0.1:1");
    ASSERT_TRUE(send(*w));
    ASSERT_EQ(msgs.shown.size(), 2);
    // Cuts the fixed prefix off the first box. What remains must be the connection error, and the
    // second box must repeat it word for word.
    const QString reason = msgs.shown[0].mid(QString("info: 连接失败，错误信息：").size());
    EXPECT_TRUE(msgs.shown[0].startsWith("info: 连接失败，错误信息：")) << msgs.shown[0].toStdString();
    EXPECT_TRUE(reason.startsWith("无法连接到服务器：")) << reason.toStdString();
    EXPECT_EQ(msgs.shown[1], "info: 发送失败！\n失败原因：" + reason);
    EXPECT_EQ(w->statusText(1), "发送完成");
    // Only the first send was delivered; neither failed attempt left a message.
    EXPECT_EQ(server.events("message").size(), 1);
}

TEST_F(MailWindows, SenderChecksStopBeforeAnyConnection)
{
    ASSERT_TRUE(server.start({"--user", "me@x.cn", "--password", "pw"})) << server.error().toStdString();
    useOwnAccount(server.host());
    // Opening for writing creates the file, and it is then removed, so the path is valid but
    // nothing is there.
    QFile gone(dir.file("gone.txt"));
    ASSERT_TRUE(gone.open(QIODevice::WriteOnly));
    gone.close();
    gone.remove();
    // Each row spoils one field of a good draft: field is the object name of the line edit, value
    // what is typed into it.
    const struct {
        const char* field;
        QString value;
        QString box;
        QString status;
    } cases[] = {
        {"edtTo", "zhang.san@cn", "收件人地址格式不正确！", "收件人地址格式不正确"},
        {"edtAttach", gone.fileName(), "附件" + gone.fileName() + "不存在，请确认选择正确的邮件附件！",
         "附件" + gone.fileName() + "不存在，请确认选择正确的邮件附件！"},
    };
    for (const auto& c : cases) {
        // A new window for each row, or the bad recipient of the first row would still be there
        // and hide the attachment check.
        auto w = sender();
        type(w.get(), c.field, c.value);
        msgs.shown.clear();
        child<QAction>(w.get(), "btnSend")->trigger();
        // No waiting is needed: the checks run within the trigger itself, before a send is
        // started.
        EXPECT_FALSE(w->sending());
        EXPECT_EQ(msgs.shown, (QStringList{"info: " + c.box}));
        EXPECT_EQ(w->statusText(1), c.status);
        // The rejected value stays in its field, so the user can correct it.
        EXPECT_EQ(text(w.get(), c.field), c.value);
    }
    EXPECT_TRUE(server.events("connect").isEmpty());
}

TEST_F(MailWindows, SettingsDialogShowsPresetsStoresSealedAndTestsTheConnection)
{
    ASSERT_TRUE(server.start({"--user", "me@x.cn", "--password", "pw"})) << server.error().toStdString();
    TFrm_MailSet d(db.company, config, dir.path());
    // Nothing is stored yet, so the fields show the presets from the configuration and the
    // built-in mode is selected.
    EXPECT_EQ(text(&d, "edtHost"), config.mailPresetHost);
    EXPECT_EQ(text(&d, "edtUser"), config.mailPresetUser);
    EXPECT_TRUE(child<QRadioButton>(&d, "rbBuiltin")->isChecked());
    EXPECT_EQ(child<QLineEdit>(&d, "edtPass")->echoMode(), QLineEdit::Password);

    // The connection test: an empty host fails with the connection box, the server answers.
    auto test = [&] {
        bool done = false;
        QObject::connect(&d, &TFrm_MailSet::testFinished, &d, [&] { done = true; });
        child<QPushButton>(&d, "btnTest")->click();
        // The button is off from the click until the result is in, which prevents a second test
        // from starting meanwhile.
        EXPECT_FALSE(child<QPushButton>(&d, "btnTest")->isEnabled());
        EXPECT_TRUE(waitFor([&] { return done; }));
        EXPECT_TRUE(child<QPushButton>(&d, "btnTest")->isEnabled());
    };
    type(&d, "edtHost", "");
    test();
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_TRUE(msgs.shown[0].startsWith("info: 连接失败，错误信息：")) << msgs.shown[0].toStdString();
    msgs.shown.clear();
    // The login for this server is typed only further down; the test needs just the host, because
    // it connects without logging in.
    type(&d, "edtHost", server.host());
    test();
    EXPECT_EQ(msgs.shown, (QStringList{"info: 连接邮件服务器成功!"}));

    msgs.shown.clear();
    type(&d, "edtUser", "me@x.cn");
    type(&d, "edtPass", "pw-秘密");
    child<QRadioButton>(&d, "rbOwn")->setChecked(true);
    child<QPushButton>(&d, "btnOK")->click();
    // The second click stores the same values again and must overwrite them: the count of
    // yhSMailHost rows below stays at 1.
    child<QPushButton>(&d, "btnOK")->click();
    EXPECT_EQ(msgs.shown, (QStringList{"info: 设置完成!", "info: 设置完成!"}));
    EXPECT_TRUE(OwnMailAccountMode(db.company));
    // The password is kept sealed in the table, and ReadOwnMailAccount gives it back as typed,
    // non-ASCII characters included.
    EXPECT_TRUE(db.company.scalar("select ZFCS from XTCS where CSMC='yhSMailPass'").toString().startsWith("sealed:"));
    EXPECT_EQ(db.company.scalar("select count(*) from XTCS where CSMC='yhSMailHost'").toInt(), 1);
    EXPECT_EQ(ReadOwnMailAccount(db.company, config).password, "pw-秘密");

    // The sender window's settings button opens the dialog and reads the mode again.
    ASSERT_TRUE(WriteMailMode(db.company, false));
    auto w = sender();
    EXPECT_EQ(w->statusText(0), "使用系统附带邮箱发送");
    // Presses OK inside the dialog, so the settings are stored, yet returns Rejected: the sender
    // window must read the mode again whatever the dialog's result.
    SetDialogHandler([&](QDialog* dlg) {
        EXPECT_EQ(text(dlg, "edtPass"), "pw-秘密");
        child<QRadioButton>(dlg, "rbOwn")->setChecked(true);
        child<QPushButton>(dlg, "btnOK")->click();
        return int(QDialog::Rejected);
    });
    child<QAction>(w.get(), "btnSet")->trigger();
    EXPECT_EQ(w->statusText(0), "使用自己设置的邮箱发送");
    EXPECT_EQ(text(w.get(), "edtSender"), "me@x.cn");
}

TEST_F(MailWindows, ClosingTheSenderEndsASendThatHangs)
{
    // A server that takes the connection and never answers: closing the window ends the attempt
    // at once instead of waiting for the time-out.
    ASSERT_TRUE(server.start({"--silent"})) << server.error().toStdString();
    useOwnAccount(server.host());
    auto w = sender();
    child<QAction>(w.get(), "btnSend")->trigger();
    // Waits until the server has seen the connection, so the close hits a send that is already
    // waiting for an answer.
    ASSERT_TRUE(waitFor([&] { return !server.events("connect").isEmpty(); }));
    EXPECT_TRUE(w->sending());
    QElapsedTimer t;
    t.start();
    // Closing and destroying the window are timed together, so a wait for the send in either one
    // counts.
    w->reject();
    w.reset();
    EXPECT_LT(t.elapsed(), 20000); // the server's answer is waited for 50 s
    // Gives a late result the chance to arrive after the window is gone; it must not bring up a
    // box.
    QCoreApplication::processEvents();
    EXPECT_TRUE(msgs.shown.isEmpty());
}
