/*
 * Sends one mail without blocking its window. sendMail checks the fields and, when they pass, sets
 * m_sending, locks the toolbar and starts a pause; startSending then copies the input and starts
 * the background job, whose returned function reports the result and unlocks the toolbar. reject
 * can come in during the pause or the job and takes that state back. The sending account follows
 * the stored mode, which readMode loads at the start and again after the settings were open.
 */
#include "mail/ui/SendMailFrm.h"

#include "ui/Dialogs.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "mail/MailAccount.h"
#include "mail/MailSender.h"
#include "mail/ui/MailSetFrm.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace torvane {

TFrm_SendMail::TFrm_SendMail(Database& company, const InstallConfig& config, const QString& programDir,
                             QWidget* parent)
    : QDialog(parent), m_company(company), m_config(config), m_programDir(programDir)
{
    setObjectName(QStringLiteral("Frm_SendMail"));
    setWindowTitle(QStringLiteral("发送邮件"));
    resize(727, 618);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbMail"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_btnSend = bar->addAction(style()->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("发送邮件(&S)"));
    m_btnSend->setObjectName(QStringLiteral("btnSend"));
    m_btnSet = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("邮箱设置(&M)"));
    m_btnSet->setObjectName(QStringLiteral("btnSet"));
    m_btnQuit = bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("退出(&Q)"));
    m_btnQuit->setObjectName(QStringLiteral("btnQuit"));
    layout->addWidget(bar);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(8, 4, 8, 4);
    auto field = [this, grid](int row, const QString& caption, const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    m_sender = field(0, QStringLiteral("发 件 人："), "edtSender");
    // The sender is the login of the chosen account, filled in by readMode, so it is not typed
    // here.
    m_sender->setReadOnly(true);
    m_to = field(1, QStringLiteral("收 件 人："), "edtTo");
    m_name = field(2, QStringLiteral("收件人昵称："), "edtName");
    m_title = field(3, QStringLiteral("邮件标题："), "edtTitle");
    m_attach = field(4, QStringLiteral("附    件："), "edtAttach");
    auto* attachButton = new QPushButton(QStringLiteral("附件"), this);
    attachButton->setObjectName(QStringLiteral("btnAttach"));
    grid->addWidget(attachButton, 4, 2);
    layout->addLayout(grid);
    m_body = new QTextEdit(this);
    m_body->setObjectName(QStringLiteral("reBody"));
    // Formatting is dropped when text is pasted, because the mail takes just the plain text.
    m_body->setAcceptRichText(false);
    layout->addWidget(m_body, 1);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("stbMail"));
    status->setSizeGripEnabled(false);
    // The index is also the stretch factor: panel 0 gets 0 and keeps the width of its text, panel
    // 1 gets 1 and takes the rest of the bar.
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(status);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        status->addWidget(m_panels[i], i);
    }
    layout->addWidget(status);

    connect(m_btnSend, &QAction::triggered, this, &TFrm_SendMail::sendMail);
    connect(m_btnSet, &QAction::triggered, this, &TFrm_SendMail::showSettings);
    connect(m_btnQuit, &QAction::triggered, this, &TFrm_SendMail::reject);
    connect(attachButton, &QPushButton::clicked, this, &TFrm_SendMail::chooseAttachment);

    readMode();
    m_to->setFocus();
}

TFrm_SendMail::~TFrm_SendMail()
{
    *m_cancel = true;
    // Covers a window destroyed without reject. The job has its own share of the flag and can
    // still read it after the members are gone.
    m_job.cancel();
}

void TFrm_SendMail::setDraft(const MailDraft& draft)
{
    m_to->setText(draft.recipient);
    m_name->setText(draft.recipientName);
    m_title->setText(draft.subject);
    m_body->setPlainText(draft.body);
}

QString TFrm_SendMail::statusText(int panel) const
{
    // A number outside 0..1, such as 2, gives an empty text instead of reading past the array.
    return panel >= 0 && panel < 2 ? m_panels[panel]->text() : QString();
}

void TFrm_SendMail::readMode()
{
    // startSending uses this stored value instead of reading the mode again, so the account that
    // sends is the one whose login is shown as sender.
    m_ownMode = OwnMailAccountMode(m_company);
    m_panels[0]->setText(m_ownMode ? QStringLiteral("使用自己设置的邮箱发送") : QStringLiteral("使用系统附带邮箱发送"));
    m_sender->setText(SendingMailAccount(m_company, m_config, m_ownMode).login);
}

void TFrm_SendMail::showSettings()
{
    TFrm_MailSet settings(m_company, m_config, m_programDir, this);
    ExecDialog(&settings);
    // Read again whatever the dialog returned: its save leaves it open and it closes through
    // reject, so the result would not tell whether something changed.
    readMode();
}

void TFrm_SendMail::chooseAttachment()
{
    const QString path = GetOpenFileName(this, QStringLiteral("选择附件"), QStringLiteral("所有文件 (*)"));
    // An empty path keeps the attachment already entered.
    if (!path.isEmpty())
        m_attach->setText(path);
}

void TFrm_SendMail::setButtonsEnabled(bool on)
{
    for (QAction* a : {m_btnSend, m_btnSet, m_btnQuit})
        a->setEnabled(on);
}

void TFrm_SendMail::sendMail()
{
    // The locked toolbar stops a second click; this test also covers a direct call of the slot
    // while a send waits or runs.
    if (m_sending)
        return;
    // The online indicator is not asked: a network where its check addresses do not answer may
    // still reach the mail server, and a send that cannot reports its own error.
    m_panels[1]->setText(QStringLiteral("邮件正在发送，请稍侯。。。 。。。"));
    const MailCheck check = CheckMailMessage({m_sender->text(), m_to->text(), m_title->text(), m_body->toPlainText(),
                                              m_attach->text()});
    if (!check.ok()) {
        InfoBox(this, check.box);
        m_panels[1]->setText(check.status);
        return;
    }
    // Set before the pause, so that startSending can tell a send still wanted from one that reject
    // has ended meanwhile.
    m_sending = true;
    setButtonsEnabled(false);
    // The pause runs through the event loop, which lets the window paint the new status text. With
    // the window as context object, the call is dropped if the window is destroyed first.
    QTimer::singleShot(m_sendDelayMs, this, &TFrm_SendMail::startSending);
}

void TFrm_SendMail::startSending()
{
    if (!m_sending)
        return; // closed during the pause
    // The fields stay editable during the pause, so this text may differ from what sendMail
    // checked; SendMailMessage checks it again. All input is copied here because the worker must
    // not touch the widgets.
    const MailMessage message{m_sender->text(), m_to->text(), m_title->text(), m_body->toPlainText(), m_attach->text()};
    const bool own = m_ownMode;
    const MailAccount ownAccount = ReadOwnMailAccount(m_company, m_config);
    const MailAccount builtin = BuiltinMailAccount(m_config);
    MailTransport transport = MailTransportFor(m_config, m_programDir);
    // Copied before the job starts: reject replaces m_cancel, and a worker reading the member
    // later could get the new flag, which is false.
    auto cancel = m_cancel;
    m_job.start(this, [this, message, own, ownAccount, builtin, transport, cancel]() mutable -> std::function<void()> {
        transport.cancel = cancel.get();
        const MailSendResult r = SendMailMessage(message, ownAccount, own, builtin, transport);
        return [this, r] {
            if (r.ok) {
                InfoBox(this, QStringLiteral("发送完成！"));
            } else {
                // A failed connection shows two boxes in turn, this one and the general one below,
                // with the same error text.
                if (r.failure == MailFailure::Connect)
                    InfoBox(this, QStringLiteral("连接失败，错误信息：") + r.error);
                InfoBox(this, QStringLiteral("发送失败！\n失败原因：") + r.error);
            }
            setButtonsEnabled(true);
            m_panels[1]->setText(QStringLiteral("发送完成"));
            m_sending = false;
            Q_EMIT sendFinished(r.ok);
        };
    });
}

void TFrm_SendMail::reject()
{
    // Closing while a send runs ends it: the attempt stops at once and reports nothing.
    if (m_sending) {
        *m_cancel = true;
        // Also reached during the pause, before a job exists; clearing m_sending below then makes
        // startSending return.
        m_job.cancel();
        // A later send from this window needs a flag that is still false. The ended job keeps the
        // old one, which stays true, so the exchange does not revive it.
        m_cancel = std::make_shared<std::atomic<bool>>(false);
        m_sending = false;
        setButtonsEnabled(true);
    }
    QDialog::reject();
}

} // namespace torvane
