/*
 * Runs the analysis of a web page in a background job and shows its log, progress and final check.
 * browse starts a run, startJob hands the wizard's step to the job, and stepEnded either shows the
 * check or asks for the next list page and starts another job that resumes the same wizard. Each
 * job has its own cancel flag, read by the worker and by the queued log and progress calls. A new
 * browse, closing the window and destroying it go through stop, which raises that flag and puts
 * the controls back.
 */
#include "engines/ui/TaskGuidFrm.h"

#include "ui/Dialogs.h"
#include "ui/MessageBox.h"
#include "engines/ui/DialogParts.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

// ---------------------------------------------------------------- TfrmInput

TfrmInput::TfrmInput(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInput"));
    setWindowTitle(QStringLiteral("手工输入"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(NextPagePrompt(), this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edtInput"));
    m_edit->setMinimumWidth(360);
    layout->addWidget(m_edit);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &TfrmInput::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmInput::address() const
{
    return m_edit->text().trimmed();
}

// The OK button closes the dialog only with a non-blank address, so an empty string in stepEnded
// means that the input was cancelled.
void TfrmInput::tryAccept()
{
    if (address().isEmpty()) {
        InfoBox(this, NextPageEmptyMessage());
        m_edit->setFocus();
        return;
    }
    accept();
}

// ---------------------------------------------------------------- TfrmTaskGuid

TfrmTaskGuid::TfrmTaskGuid(const QList<TCom>& fields, const WizardKeywords& keywords, QWidget* parent)
    : QDialog(parent), m_wizard(fields, keywords)
{
    setObjectName(QStringLiteral("frmTaskGuid"));
    setWindowTitle(QStringLiteral("添加引擎向导"));
    resize(640, 600);
    auto* layout = new QVBoxLayout(this);
    QHBoxLayout* top = AddUrlRow(this, layout, &m_url);
    m_browse = DialogButton(this, "btnBrowse", QStringLiteral("浏览"));
    top->addWidget(m_browse);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("mmoLog"));
    m_log->setReadOnly(true);
    layout->addWidget(m_log, 1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbWizard"));
    m_progress->setRange(0, 100);
    m_progress->setVisible(false);
    layout->addWidget(m_progress);
    m_checkText = new QLabel(this);
    m_checkText->setObjectName(QStringLiteral("lblCheck"));
    m_checkText->setWordWrap(true);
    m_checkText->setVisible(false);
    layout->addWidget(m_checkText);
    m_checkTable = new QTableWidget(0, 2, this);
    m_checkTable->setObjectName(QStringLiteral("tblCheck"));
    m_checkTable->setHorizontalHeaderLabels({QStringLiteral("字段"), QStringLiteral("找到值的样本页面")});
    m_checkTable->horizontalHeader()->setStretchLastSection(true);
    m_checkTable->verticalHeader()->setVisible(false);
    m_checkTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_checkTable->setSelectionMode(QAbstractItemView::NoSelection);
    // Compact rows: the six fields and the list pages fit without scrolling.
    m_checkTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The cap is eleven row heights, header included: with a font 16 pixels high a row takes 22
    // and the table at most 242. The log above has the stretch and gets the rest.
    m_checkTable->setMaximumHeight(11 * (fontMetrics().height() + 6));
    m_checkTable->setVisible(false);
    layout->addWidget(m_checkTable);
    auto* bottom = new QHBoxLayout;
    m_debug = new QCheckBox(QStringLiteral("调试模式"), this);
    m_debug->setObjectName(QStringLiteral("chkDebug"));
    m_referer = new QCheckBox(QStringLiteral("启用Referer支持"), this);
    m_referer->setObjectName(QStringLiteral("chkReferer"));
    m_ok = DialogButton(this, "btnOK", QStringLiteral("确定(&C)"));
    QPushButton* ok = m_ok;
    bottom->addWidget(m_debug);
    bottom->addWidget(m_referer);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    layout->addLayout(bottom);
    connect(m_browse, &QPushButton::clicked, this, &TfrmTaskGuid::browse);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmTaskGuid::~TfrmTaskGuid()
{
    // Members are destroyed in reverse order of declaration, so m_job goes before the m_wizard its
    // step works on. Keep m_wizard declared above m_job.
    stop();
}

QString TfrmTaskGuid::logText() const
{
    return m_log->toPlainText();
}

void TfrmTaskGuid::stop()
{
    // The pointer is null until the first run. The worker and the calls already waiting in the
    // event queue share this flag, so raising it reaches both.
    if (m_cancel)
        *m_cancel = true;
    m_job.cancel();
    // A stopped run does not count on stepEnded to reset the window, so the controls are put back
    // here as well.
    m_progress->setVisible(false);
    m_browse->setEnabled(true);
    m_ok->setEnabled(true);
}

void TfrmTaskGuid::done(int result)
{
    // Closing the window in any way ends an analysis still running.
    stop();
    QDialog::done(result);
}

void TfrmTaskGuid::browse()
{
    const QString address = m_url->text().trimmed();
    if (address.isEmpty()) {
        WarnBox(this, QStringLiteral("请先输入网址"));
        return;
    }
    // Comes before the log is cleared: with the old flag raised, late lines of the previous run
    // cannot land in the fresh log.
    stop();
    m_log->clear();
    m_checkText->setVisible(false);
    m_checkTable->setVisible(false);
    // The check boxes are read here, on the window's thread, and travel as a copy, because the
    // step runs off that thread and must not touch widgets.
    WizardOptions options;
    options.debug = m_debug->isChecked();
    options.referer = m_referer->isChecked();
    startJob([this, address, options](const WizardHooks& hooks) { return m_wizard.run(address, options, hooks); });
}

void TfrmTaskGuid::startJob(std::function<TEngineWizard::Outcome(const WizardHooks&)> step)
{
    // Each job gets a new flag instead of a reset one. Calls still queued from an earlier run hold
    // the old flag, which stays true, so starting again cannot revive them. The lambdas capture
    // the shared pointer by value and keep their flag alive after m_cancel has moved on.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    m_browse->setEnabled(false);
    // The results are handed over only once the analysis has ended.
    m_ok->setEnabled(false);
    m_progress->setValue(0);
    m_progress->setVisible(true);
    // Log lines and progress are handed to the window's thread as they come; those of a run
    // that was stopped are dropped.
    WizardHooks hooks;
    hooks.cancelled = [cancel] { return cancel->load(); };
    hooks.log = [this, cancel](const QString& line) {
        QMetaObject::invokeMethod(this, [this, cancel, line] {
            if (!*cancel)
                m_log->appendPlainText(line);
        }, Qt::QueuedConnection);
    };
    hooks.progress = [this, cancel](int percent) {
        QMetaObject::invokeMethod(this, [this, cancel, percent] {
            if (!*cancel)
                m_progress->setValue(percent);
        }, Qt::QueuedConnection);
    };
    // The worker only runs the step. Its outcome comes back wrapped in a second function, because
    // stepEnded changes widgets and may open a dialog, which belongs on the window's thread.
    m_job.start(this, [this, step, hooks]() -> std::function<void()> {
        const TEngineWizard::Outcome outcome = step(hooks);
        return [this, outcome] { stepEnded(outcome); };
    });
}

// The controls are reset for every outcome; when a next page is needed, startJob disables the
// buttons again. An outcome other than Done or NeedNextPage ends here with no check shown.
void TfrmTaskGuid::stepEnded(TEngineWizard::Outcome outcome)
{
    m_progress->setVisible(false);
    m_browse->setEnabled(true);
    m_ok->setEnabled(true);
    if (outcome == TEngineWizard::Outcome::Done)
        showCheck();
    if (outcome != TEngineWizard::Outcome::NeedNextPage)
        return;
    TfrmInput input(this);
    // Cancelling the input does not end the analysis: resume is called with an empty address and
    // settles how to go on without a next page.
    const QString next = ExecDialog(&input) == QDialog::Accepted ? input.address() : QString();
    startJob([this, next](const WizardHooks& hooks) { return m_wizard.resume(next, hooks); });
}

void TfrmTaskGuid::showCheck()
{
    const WizardCheck& check = m_wizard.check();
    m_checkTable->setRowCount(0);
    auto addRow = [this](const QString& field, const QString& count) {
        const int row = m_checkTable->rowCount();
        m_checkTable->insertRow(row);
        m_checkTable->setItem(row, 0, new QTableWidgetItem(field));
        m_checkTable->setItem(row, 1, new QTableWidgetItem(count));
    };
    // The count reads as pages with a value over sample pages: a field found on 2 of 3 samples
    // shows "2 / 3". A field without a caption is listed under its field name.
    for (const WizardFieldCount& f : check.fields)
        addRow(f.caption.isEmpty() ? f.fieldname : f.caption,
               QStringLiteral("%1 / %2").arg(f.pagesWithValue).arg(check.samplePages));
    for (qsizetype i = 0; i < check.lists.size(); ++i)
        addRow(i == 0 ? QStringLiteral("列表页面链接") : QStringLiteral("第二个列表页面链接"),
               QStringLiteral("找到 %1 个，页面上有 %2 个").arg(check.lists.at(i).found).arg(check.lists.at(i).shown));
    m_checkTable->resizeColumnToContents(0);
    m_checkTable->setVisible(true);
    if (check.passed()) {
        // Removes the red that a failed check of an earlier run may have left on the label.
        m_checkText->setStyleSheet(QString());
        m_checkText->setText(QStringLiteral("引擎模板检查通过，点击“确定”将模板填入引擎编辑器。"));
    } else {
        m_checkText->setStyleSheet(QStringLiteral("color: #b00000;"));
        // The two endings promise what TfrmTesk::openWizard does on OK: a failed list keeps all
        // the editor's templates, otherwise only the company name template is held back. Change
        // the texts and that method together.
        m_checkText->setText(QStringLiteral("引擎模板检查未通过：") + check.failures().join(QStringLiteral("；"))
                             + (check.listFailed ? QStringLiteral("。点击“确定”不会改动引擎编辑器中的模板，请手工修改。")
                                                 : QStringLiteral("。点击“确定”不会改动引擎编辑器中的企业名称模板，请手工修改。")));
    }
    m_checkText->setVisible(true);
}

} // namespace torvane
