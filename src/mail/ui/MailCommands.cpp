#include "mail/ui/MailCommands.h"

#include "ui/Dialogs.h"
#include "app/MainFrm.h"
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
#include <QTreeWidget>

namespace torvane {

TMailCommands::TMailCommands(TfrmMain* main) : QObject(main), m_main(main)
{
    setObjectName(QStringLiteral("mailCommands"));
    auto* mailMB = new QAction(QStringLiteral("邮件模板(&M)"), main);
    mailMB->setObjectName(QStringLiteral("dxmiMailMB"));
    connect(mailMB, &QAction::triggered, this, &TMailCommands::showMailTemplate);
    if (QMenu* tools = main->menu(QStringLiteral("mnuTools")))
        tools->addAction(mailMB);
    else
        main->addAction(mailMB);

    if (auto* send = main->findChild<QPushButton*>(QStringLiteral("btnSendMail")))
        connect(send, &QPushButton::clicked, this, &TMailCommands::mailDetailCompany);
    if (main->resultList() && main->resultList()->rowMenu()) {
        QMenu* rows = main->resultList()->rowMenu();
        rows->addSeparator();
        QAction* sendRow = rows->addAction(QStringLiteral("发送邮件(&M)"));
        sendRow->setObjectName(QStringLiteral("dxmiSendMail"));
        connect(sendRow, &QAction::triggered, this, &TMailCommands::mailSelectedRow);
    }
}

void TMailCommands::showMailTemplate()
{
    TfrmMailMB window(m_main->connections().company, m_main);
    ExecDialog(&window);
}

void TMailCommands::mailDetailCompany()
{
    auto text = [this](const char* name) {
        const auto* edit = m_main->findChild<QLineEdit*>(QLatin1String(name));
        return edit ? edit->text() : QString();
    };
    startMail(text("edtName"), text("edtLxr"), text("edtEmail"));
}

void TMailCommands::mailSelectedRow()
{
    const QTreeWidgetItem* row = m_main->lsvResult()->currentItem();
    if (!row)
        return;
    const CompanyRecord r = row->data(0, Qt::UserRole).value<CompanyRecord>();
    startMail(r.name, r.lxr, r.email);
}

void TMailCommands::startMail(const QString& companyName, const QString& linkName, const QString& email)
{
    MailDraft draft;
    if (!StartMailDraft(m_main->connections().company, companyName, linkName, email, &draft)) {
        InfoBox(m_main, QStringLiteral("当前公司没有电子邮件信息"));
        return;
    }
    TFrm_SendMail window(m_main->connections().company, m_main->config(), m_main->programDir(), m_main);
    window.setDraft(draft);
    ExecDialog(&window);
}

} // namespace torvane
