/*
 * Collects the wanted output formats for telephone, fax, e-mail and homepage values, runs the
 * formatting over the chosen scope and reports the outcome. The constructor builds the form around
 * m_scope; tryAccept() turns the controls into options and the scope into a condition, and checks
 * for engines in use before the records are worked on. The main database serves the scope and the
 * engine check, while the company database is the one handed to the formatting. The run happens
 * inside the OK click, so its callback has to paint the counter and the bar itself.
 */
#include "companies/ui/FormatFrm.h"

#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"
#include "companies/ui/CleanupScopeBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace torvane {

TfrmFormat::TfrmFormat(Database& main, Database& company, int engineId, int tradeId, int regionId, QWidget* parent)
    : QDialog(parent), m_mainDb(main), m_company(company)
{
    setObjectName(QStringLiteral("frmFormat"));
    setWindowTitle(QStringLiteral("格式化记录"));
    // The ids have to be in m_scope before BuildCleanupScopeBox() receives it further down.
    m_scope.engineId = engineId;
    m_scope.tradeId = tradeId;
    m_scope.regionId = regionId;

    auto* note = new QLabel(QStringLiteral("格式化记录将通过修补操作对采集到的企业名录进行格式化处理。"), this);
    note->setWordWrap(true);

    auto* fields = new QGroupBox(QStringLiteral("字段输出格式"), this);
    auto* grid = new QGridLayout(fields);
    auto layoutBox = [fields](const char* name) {
        auto* box = new QComboBox(fields);
        box->setObjectName(QLatin1String(name));
        box->addItems(TelLayouts());
        // addItems() on an empty box selects the first entry, so the selection is taken back
        // afterwards. Index -1 stands for no layout chosen, and tryAccept() turns it into an empty
        // layout.
        box->setCurrentIndex(-1);
        return box;
    };
    auto lowerBox = [fields](const char* name) {
        auto* box = new QCheckBox(QStringLiteral("全部转化为小写字母"), fields);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    m_tel = layoutBox("cboTel");
    m_fax = layoutBox("cboFax");
    m_email = lowerBox("chkEmail");
    m_url = lowerBox("chkUrl");
    grid->addWidget(new QLabel(QStringLiteral("电话格式"), fields), 0, 0);
    grid->addWidget(m_tel, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("传真格式"), fields), 1, 0);
    grid->addWidget(m_fax, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Email格式"), fields), 2, 0);
    grid->addWidget(m_email, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("网址格式"), fields), 3, 0);
    grid->addWidget(m_url, 3, 1);

    QGroupBox* scopeGroup = BuildCleanupScopeBox(QStringLiteral("数据范围"), m_scope, m_scopes, this);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_ok, &QPushButton::clicked, this, &TfrmFormat::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The counter and the bar stay out of sight until formatting starts.
    m_progressPanel = new QWidget(this);
    m_progressPanel->setObjectName(QStringLiteral("pnlProgress"));
    auto* progress = new QHBoxLayout(m_progressPanel);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->addWidget(new QLabel(QStringLiteral("正在处理："), m_progressPanel));
    m_counter = new QLabel(QStringLiteral("0/0"), m_progressPanel);
    m_counter->setObjectName(QStringLiteral("lblCount"));
    progress->addWidget(m_counter);
    m_bar = new QProgressBar(m_progressPanel);
    m_bar->setObjectName(QStringLiteral("pbFormat"));
    m_bar->setValue(0);
    progress->addWidget(m_bar, 1);
    m_progressPanel->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(fields);
    layout->addWidget(scopeGroup);
    layout->addWidget(buttons);
    layout->addWidget(m_progressPanel);
}

void TfrmFormat::tryAccept()
{
    FormatOptions options;
    options.telLayout = m_tel->currentIndex() >= 0 ? m_tel->currentText() : QString();
    options.faxLayout = m_fax->currentIndex() >= 0 ? m_fax->currentText() : QString();
    options.lowerEmail = m_email->isChecked();
    options.lowerUrl = m_url->isChecked();
    // With nothing chosen the dialog stays open and neither database has been asked yet.
    if (!options.any()) {
        WarnBox(this, QStringLiteral("请至少选择一个格式化条件"));
        return;
    }
    m_scope.range = CheckedCleanupScope(m_scopes, m_scope.range);
    const QString condition = CleanupCondition(m_mainDb, m_scope);
    // An empty list of held engines counts as permission to run only when read is true as well;
    // otherwise the query itself failed.
    bool read = false;
    const QList<EngineHold> held = HeldEnginesInCleanup(m_mainDb, m_scope, &read);
    if (!read || !held.isEmpty()) {
        // A harvest stores records of its engine meanwhile: nothing is formatted.
        WarnBox(this, read ? HeldEnginesMessage(held) : QStringLiteral("格式化记录失败：") + m_mainDb.lastError());
        return;
    }

    m_ok->setEnabled(false);
    m_progressPanel->setVisible(true);
    // The progress panel was hidden until now, so the dialog is resized to make room for it.
    adjustSize();
    {
        WaitCursor wait;
        m_result = FormatRecords(m_company, options, condition, [this](qint64 position, qint64 count) {
            // QProgressBar takes int while the counts are qint64, so both are capped: a count of
            // 3000000000 gives a maximum of 2147483647. The label below shows the uncapped
            // numbers.
            m_bar->setRange(0, int(qMin<qint64>(count, INT_MAX)));
            m_bar->setValue(int(qMin<qint64>(position, INT_MAX)));
            m_counter->setText(QStringLiteral("%1/%2").arg(position).arg(count));
            // setText() and setValue() merely schedule painting, and the event loop does not get
            // control back during the run. Without repaint() the display could stand still until
            // the end.
            m_counter->repaint();
            m_bar->repaint();
        });
    }
    // A failure stops the run and changes no record; the user is told.
    if (m_result.ok)
        InfoBox(this, QStringLiteral("格式化记录完成\n已修改%1个值，%2个值保持原样")
                          .arg(m_result.changedValues)
                          .arg(m_result.keptValues));
    else
        WarnBox(this, QStringLiteral("格式化记录失败，没有修改任何记录：") + m_result.error);
    m_ok->setEnabled(true);
    // The dialog also closes as accepted after a failed run, so the caller has to read
    // formatResult().ok to learn how it went.
    accept();
}

} // namespace torvane
