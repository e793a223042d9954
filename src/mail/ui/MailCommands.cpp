/*
 * Connects menu entries and a button to the mail windows and runs those windows as dialogs. Both
 * ways of mailing a company, from the detail fields or from the current record, end in startMail,
 * which builds the draft first and opens the sender window only when that succeeds. The result
 * list is optional: without it just the template command is connected.
 */
#include "mail/ui/MailCommands.h"

#include "ui/Dialogs.h"
#include "ui/WindowHost.h"
#include "ui/MessageBox.h"
#include "companies/ui/ResultList.h"
#include "mail/MailTemplate.h"
#include "mail/ui/MailMBFrm.h"
#include "mail/ui/SendMailFrm.h"
#include "store/CompanyRecord.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace torvane {

TMailCommands::TMailCommands(TWindowHost* main, TResultList* results)
    : QObject(main->hostWindow()), m_main(main), m_results(results)
{
    setObjectName(QStringLiteral("mailCommands"));
    auto* mailMB = new QAction(QStringLiteral("邮件模板(&M)"), main->hostWindow());
    mailMB->setObjectName(QStringLiteral("dxmiMailMB"));
    connect(mailMB, &QAction::triggered, this, &TMailCommands::showMailTemplate);
    // Without a tools menu the action is attached to the window itself, so it still belongs to a
    // widget.
    if (QMenu* tools = main->hostMenu(HostMenu::Tools))
        tools->addAction(mailMB);
    else
        main->hostWindow()->addAction(mailMB);

    if (m_results && m_results->sendMailButton())
        connect(m_results->sendMailButton(), &QPushButton::clicked, this, &TMailCommands::mailDetailCompany);
    if (m_results && m_results->rowMenu()) {
        QMenu* rows = m_results->rowMenu();
        rows->addSeparator();
        QAction* sendRow = rows->addAction(QStringLiteral("发送邮件(&M)"));
        sendRow->setObjectName(QStringLiteral("dxmiSendMail"));
        connect(sendRow, &QAction::triggered, this, &TMailCommands::mailSelectedRow);
    }
}

void TMailCommands::showMailTemplate()
{
    TfrmMailMB window(m_main->connections().company, m_main->hostWindow());
    ExecDialog(&window);
}

void TMailCommands::mailDetailCompany()
{
    // Needs a result list; the constructor connects this slot only when there is one. The names in
    // the next line are keys for detailText and must stay in step with it.
    auto text = [this](const char* name) { return m_results->detailText(QLatin1String(name)); };
    startMail(text("edtName"), text("edtLxr"), text("edtEmail"));
}

void TMailCommands::mailSelectedRow()
{
    // Without a current record nothing opens and no message appears.
    if (const std::optional<CompanyRecord> r = m_main->currentRecord())
        startMail(r->name, r->lxr, r->email);
}

void TMailCommands::startMail(const QString& companyName, const QString& linkName, const QString& email)
{
    MailDraft draft;
    if (!StartMailDraft(m_main->connections().company, companyName, linkName, email, &draft)) {
        InfoBox(m_main->hostWindow(), QStringLiteral("当前公司没有电子邮件信息"));
        return;
    }
    TFrm_SendMail window(m_main->connections().company, m_main->config(), m_main->programDir(), m_main->hostWindow());
    // The draft goes in before the window runs. The window is a local object and ends with this
    // call.
    window.setDraft(draft);
    ExecDialog(&window);
}

} // namespace torvane
