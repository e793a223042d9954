/*
 * Edits the stored mail template in a dialog of fixed size. The constructor builds the widgets and
 * then loads the template into them; OK goes through tryAccept, which saves both texts and closes
 * the window only if the database took them. Cancel leaves the table as it was, because nothing is
 * written before OK. The dialog holds a reference to the database, which must outlive it.
 */
#include "mail/ui/MailMBFrm.h"

#include "ui/MessageBox.h"
#include "mail/MailTemplate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

TfrmMailMB::TfrmMailMB(Database& company, QWidget* parent) : QDialog(parent), m_company(company)
{
    setObjectName(QStringLiteral("frmMailMB"));
    setWindowTitle(QStringLiteral("邮件模板"));
    setFixedSize(445, 423);

    auto* layout = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(QStringLiteral("邮件主题："), this));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("edtTitle"));
    titleRow->addWidget(m_title, 1);
    layout->addLayout(titleRow);
    layout->addWidget(new QLabel(QStringLiteral("邮件内容："), this));
    m_body = new QPlainTextEdit(this);
    m_body->setObjectName(QStringLiteral("mmoBody"));
    // Long lines wrap at the box's edge; the text itself keeps its own line breaks.
    m_body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks between words where it can and inside a long run without blanks where it must, so
    // such a run still fits the width.
    m_body->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_body, 1);
    layout->addWidget(new QLabel(QStringLiteral("提示："), this));
    layout->addWidget(new QLabel(QStringLiteral("您可以在这里插入常用变量。"), this));
    layout->addWidget(new QLabel(QStringLiteral("COMPANY_NAME代表公司名称，LINKNAME代表联系人。"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TfrmMailMB::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Loading comes last because both edits must exist by now; an empty table leaves them empty.
    const MailTemplate t = LoadMailTemplate(m_company);
    m_title->setText(t.title);
    m_body->setPlainText(t.body);
}

void TfrmMailMB::tryAccept()
{
    // The values follow the member order of MailTemplate, title then body. A failure returns
    // before accept(), so the typed texts stay for another try.
    if (!SaveMailTemplate(m_company, {m_title->text(), m_body->toPlainText()})) {
        WarnBox(this, QStringLiteral("邮件模板保存失败：") + m_company.lastError());
        return;
    }
    accept();
}

} // namespace torvane
