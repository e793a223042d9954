/*
 * Lets the user choose the sending account, edit the own account and try a connection. The
 * constructor fills the fields from the database and save writes them back, while testConnection
 * uses what is typed at that moment and stores nothing. The test runs as a background job on
 * copies of its input and returns a function that reports the result through the widgets. Job and
 * dialog share one cancel flag, which the destructor sets so that a running test ends with the
 * dialog.
 */
#include "mail/ui/MailSetFrm.h"

#include "ui/MessageBox.h"
#include "mail/MailAccount.h"
#include "mail/MailSender.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace torvane {

TFrm_MailSet::TFrm_MailSet(Database& company, const InstallConfig& config, const QString& programDir, QWidget* parent)
    : QDialog(parent), m_company(company), m_config(config), m_programDir(programDir)
{
    setObjectName(QStringLiteral("Frm_MailSet"));
    setWindowTitle(QStringLiteral("邮件发送设置"));
    // CustomizeWindowHint drops the default title bar buttons, which leaves the title and the
    // close button named here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(667, 509);

    auto* layout = new QVBoxLayout(this);
    auto* mode = new QGroupBox(QStringLiteral("发送方式"), this);
    mode->setObjectName(QStringLiteral("grpMode"));
    auto* modeLayout = new QVBoxLayout(mode);
    // Both radio buttons have the group box as parent, which makes them exclude each other;
    // checking one is enough to set the mode.
    m_builtin = new QRadioButton(QStringLiteral("系统自带的邮箱账号"), mode);
    m_builtin->setObjectName(QStringLiteral("rbBuiltin"));
    m_own = new QRadioButton(QStringLiteral("使用自己设置的邮箱账号（如下设置）"), mode);
    m_own->setObjectName(QStringLiteral("rbOwn"));
    modeLayout->addWidget(m_builtin);
    modeLayout->addWidget(m_own);
    layout->addWidget(mode);

    auto* server = new QGroupBox(QStringLiteral("邮箱服务器"), this);
    server->setObjectName(QStringLiteral("grpServer"));
    auto* form = new QFormLayout(server);
    m_host = new QLineEdit(server);
    m_host->setObjectName(QStringLiteral("edtHost"));
    m_user = new QLineEdit(server);
    m_user->setObjectName(QStringLiteral("edtUser"));
    m_pass = new QLineEdit(server);
    m_pass->setObjectName(QStringLiteral("edtPass"));
    m_pass->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("邮箱服务器："), m_host);
    form->addRow(QStringLiteral("邮箱登录名："), m_user);
    form->addRow(QStringLiteral("邮箱登录密码："), m_pass);
    m_btnTest = new QPushButton(QStringLiteral("测试连接"), server);
    m_btnTest->setObjectName(QStringLiteral("btnTest"));
    form->addRow(QString(), m_btnTest);
    layout->addWidget(server, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确定(&Y)"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* quit = new QPushButton(QStringLiteral("退出(&Q)"), this);
    quit->setObjectName(QStringLiteral("btnQuit"));
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    connect(m_btnTest, &QPushButton::clicked, this, &TFrm_MailSet::testConnection);
    connect(ok, &QPushButton::clicked, this, &TFrm_MailSet::save);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);

    const MailAccount own = ReadOwnMailAccount(m_company, m_config);
    m_host->setText(own.host);
    m_user->setText(own.login);
    m_pass->setText(own.password);
    (OwnMailAccountMode(m_company) ? m_own : m_builtin)->setChecked(true);
}

TFrm_MailSet::~TFrm_MailSet()
{
    *m_cancel = true;
    // The flag goes up before this call, so a connection attempt under way can notice it and end.
    m_test.cancel();
}

void TFrm_MailSet::testConnection()
{
    // Stays off until the result function turns it on again, so a second click cannot start a test
    // over a running one.
    m_btnTest->setEnabled(false);
    const MailAccount given{m_host->text(), m_user->text(), m_pass->text()};
    const MailAccount builtin = BuiltinMailAccount(m_config);
    MailTransport transport = MailTransportFor(m_config, m_programDir);
    // The job holds its own share of the flag. transport.cancel is a bare pointer, so this copy
    // keeps the flag alive if the dialog goes first.
    auto cancel = m_cancel;
    m_test.start(this, [this, given, builtin, transport, cancel]() mutable -> std::function<void()> {
        transport.cancel = cancel.get();
        // The true selects the typed account whichever radio button is checked. 25 applies when
        // the host names no port: "host:2525" goes to 2525, "host" to 25.
        const MailConnectResult r = ConnectMailServer(given, 25, true, builtin, transport);
        // Message boxes and widgets belong to the window's thread, so the worker just returns this
        // function. It copies r, which ends with the worker's call.
        return [this, r] {
            if (r.ok)
                InfoBox(this, QStringLiteral("连接邮件服务器成功!"));
            else
                InfoBox(this, QStringLiteral("连接失败，错误信息：") + r.error);
            m_btnTest->setEnabled(true);
            Q_EMIT testFinished(r.ok);
        };
    });
}

void TFrm_MailSet::save()
{
    const bool stored = WriteOwnMailAccount(m_company, m_config, {m_host->text(), m_user->text(), m_pass->text()});
    // The mode is the built-in button's state inverted: built-in checked writes false, own checked
    // writes true.
    WriteMailMode(m_company, !m_builtin->isChecked());
    // The password is never stored in the clear: without a usable key it is not stored at all.
    QString probe;
    if (!stored && !SealSecret(QString(), m_config.mailKey, &probe)) {
        WarnBox(this, QStringLiteral("邮箱密码无法加密保存：密钥文件 %1 不可用").arg(InstallConfig::mailKeyFile()));
        return;
    }
    InfoBox(this, QStringLiteral("设置完成!"));
}

} // namespace torvane
