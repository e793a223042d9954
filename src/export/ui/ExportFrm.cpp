/*
 * Collects a file name, a field choice and a record selection, then runs the export and reports
 * how it ended. OK leads to runExport(), which checks the input and turns it into an SQL condition
 * and a column list. exportTo() then counts the records, asks before splitting, and drives the
 * progress bar from the callback it gives ExportRecords(). The handed-in choice decides which
 * option groups are visible. ReportExportDone() also serves the quick list exports.
 */
#include "export/ui/ExportFrm.h"

#include "ui/Dialogs.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"
#include "base/Database.h"
#include "engines/ui/TaskListFrm.h"
#include "export/Excel.h"
#include "export/ui/ExportFieldFrm.h"
#include "system/Shell.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace torvane {

namespace {

// Must equal the number of entries buildDialog() puts into the field box: indexes 0 to 5 are built
// in, and from 6 on they are custom lists.
constexpr int kBuiltInFieldChoices = 6;
constexpr int kWidth = 430;

// The first entry, *.xls, agrees with the extension browse() adds to a bare name.
const QString kFilter = QStringLiteral(
    "公司信息Excel文件(*.xls);;公司信息数据库文件(*.db);;公司信息文本文件(*.txt);;"
    "公司信息CSV文件(*.csv);;公司信息Excel 2007文件(*.xlsx)");

// Creates a child widget with its object name and, for the types listed, its caption. The branches
// must be "if constexpr": QGroupBox has no setText(), so an ordinary if would not compile. For
// other types the text is ignored.
template <class T>
T* named(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    if constexpr (std::is_same_v<T, QRadioButton> || std::is_same_v<T, QPushButton> || std::is_same_v<T, QLabel>)
        w->setText(text);
    else if constexpr (std::is_same_v<T, QGroupBox>)
        w->setTitle(text);
    return w;
}

} // namespace

TfrmExport::TfrmExport(Database& main, Database& company, const ExportChoice& handed, QWidget* parent)
    : QDialog(parent), m_mainDb(main), m_company(company), m_handed(handed)
{
    setObjectName(QStringLiteral("frmExport"));
    setWindowTitle(QStringLiteral("导出数据"));
    buildDialog();
}

void TfrmExport::buildDialog()
{
    // Fixed positions: the dialog shrinks when the query group replaces the other two, and the
    // progress bar lies below the visible area until an export starts.
    named<QLabel>(this, "lblFile", QStringLiteral("导出文件："))->setGeometry(15, 15, 75, 24);
    m_edtFile = named<QLineEdit>(this, "edtFile");
    // The path arrives through browse() or setFileName(), not by typing.
    m_edtFile->setReadOnly(true);
    m_edtFile->setGeometry(90, 15, 240, 24);
    auto* browseButton = named<QPushButton>(this, "btnBrowse", QStringLiteral("浏览"));
    browseButton->setGeometry(335, 15, 80, 24);

    named<QLabel>(this, "lblField", QStringLiteral("导出字段："))->setGeometry(15, 47, 75, 24);
    m_cboField = named<QComboBox>(this, "cboField");
    m_cboField->addItems({QStringLiteral("全部字段"), QStringLiteral("公司名称"), QStringLiteral("联系电话"),
                          QStringLiteral("手机号码"), QStringLiteral("传真号码"), QStringLiteral("邮件地址")});
    m_cboField->setCurrentIndex(0);
    m_cboField->setGeometry(90, 47, 240, 24);
    auto* customButton = named<QPushButton>(this, "btnCustom", QStringLiteral("自定义"));
    customButton->setGeometry(335, 47, 80, 24);

    m_grpEngines = named<QGroupBox>(this, "grpEngines", QStringLiteral("导出网站："));
    m_grpEngines->setGeometry(15, 82, 400, 95);
    m_rbAllEngines = named<QRadioButton>(m_grpEngines, "rbAllEngines", QStringLiteral("全部引擎"));
    m_rbAllEngines->setGeometry(12, 25, 110, 22);
    m_rbCategory = named<QRadioButton>(m_grpEngines, "rbCategory", QStringLiteral("当前分类"));
    m_rbCategory->setGeometry(137, 25, 110, 22);
    m_rbEngine = named<QRadioButton>(m_grpEngines, "rbEngine", QStringLiteral("当前引擎"));
    m_rbEngine->setGeometry(262, 25, 110, 22);
    m_rbSpecified = named<QRadioButton>(m_grpEngines, "rbSpecified", QStringLiteral("指定引擎"));
    m_rbSpecified->setGeometry(12, 58, 90, 22);
    m_edtSpecified = named<QLineEdit>(m_grpEngines, "edtSpecified");
    m_edtSpecified->setReadOnly(true);
    m_edtSpecified->setGeometry(105, 57, 200, 24);
    // A read-only box still receives focus and mouse presses, which eventFilter() relies on.
    m_edtSpecified->installEventFilter(this);
    m_btnChoose = named<QPushButton>(m_grpEngines, "btnChoose", QStringLiteral("选择"));
    m_btnChoose->setGeometry(312, 57, 75, 24);

    m_grpRange = named<QGroupBox>(this, "grpRange", QStringLiteral("数据范围："));
    m_grpRange->setGeometry(15, 185, 400, 55);
    m_rbAllData = named<QRadioButton>(m_grpRange, "rbAllData", QStringLiteral("全部数据"));
    m_rbAllData->setGeometry(12, 25, 110, 22);
    m_rbNewest = named<QRadioButton>(m_grpRange, "rbNewest", QStringLiteral("最新数据"));
    m_rbNewest->setGeometry(137, 25, 110, 22);
    m_rbToday = named<QRadioButton>(m_grpRange, "rbToday", QStringLiteral("当天搜索数据"));
    m_rbToday->setGeometry(262, 25, 125, 22);

    m_grpQuery = named<QGroupBox>(this, "grpQuery", QStringLiteral("导出范围："));
    // Same top left corner as grpEngines, so one of the two has to be hidden.
    m_grpQuery->setGeometry(15, 82, 400, 55);
    m_rbQueryResult = named<QRadioButton>(m_grpQuery, "rbQueryResult", QStringLiteral("查询结果"));
    m_rbQueryResult->setGeometry(12, 25, 110, 22);
    m_rbFavourites = named<QRadioButton>(m_grpQuery, "rbFavourites", QStringLiteral("当前收藏夹"));
    m_rbFavourites->setGeometry(137, 25, 110, 22);

    m_btnOK = named<QPushButton>(this, "btnOK", QStringLiteral("确定(&O)"));
    m_btnCancel = named<QPushButton>(this, "btnCancel", QStringLiteral("取消(&C)"));
    m_btnOK->setDefault(true);
    m_progress = named<QProgressBar>(this, "pbExport");

    // Defaults: the current category, all data; the current engine when one was handed over.
    m_rbCategory->setChecked(true);
    // Radio buttons exclude each other within their parent, so each group box keeps its own
    // checked button.
    m_rbAllData->setChecked(true);
    m_rbQueryResult->setChecked(true);
    // An engine id of 0 or less means that no engine was handed over, and the button cannot be
    // chosen.
    m_rbEngine->setEnabled(m_handed.engineId > 0);
    if (m_handed.engineId > 0)
        m_rbEngine->setChecked(true);
    // toggled fires only on a change, and rbSpecified starts unchecked, so the first state is set
    // by hand.
    m_btnChoose->setEnabled(false);
    connect(m_rbSpecified, &QRadioButton::toggled, m_btnChoose, &QPushButton::setEnabled);

    int bottom;
    // QRect::bottom() is top + height - 1, hence the + 1. In query mode the group ends at 82 + 55
    // = 137 and the dialog is 212 high; otherwise the range group ends at 185 + 55 = 240 and the
    // height is 315.
    if (queryMode()) {
        m_grpEngines->hide();
        m_grpRange->hide();
        bottom = m_grpQuery->geometry().bottom() + 1;
        setFixedSize(kWidth, bottom + 75);
    } else {
        m_grpQuery->hide();
        bottom = m_grpRange->geometry().bottom() + 1;
        setFixedSize(kWidth, bottom + 75);
    }
    m_btnOK->setGeometry(245, bottom + 15, 80, 28);
    m_btnCancel->setGeometry(335, bottom + 15, 80, 28);
    // Five pixels below the lower edge: with bottom at 240 the bar starts at 320 in a dialog 315
    // high. runExport() enlarges the dialog to show it.
    m_progress->setGeometry(15, bottom + 80, 400, 20);

    connect(browseButton, &QPushButton::clicked, this, &TfrmExport::browse);
    connect(customButton, &QPushButton::clicked, this, &TfrmExport::customFields);
    connect(m_btnChoose, &QPushButton::clicked, this, &TfrmExport::chooseEngines);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmExport::runExport);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmExport::eventFilter(QObject* watched, QEvent* event)
{
    // Entering the specified-engines box chooses "指定引擎".
    if (watched == m_edtSpecified && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress))
        m_rbSpecified->setChecked(true);
    // The event is passed on, so the box still takes the focus or the click. Checking the button
    // has also enabled btnChoose through its toggled signal.
    return QDialog::eventFilter(watched, event);
}

// Takes the path as it is: no extension is added, and the checks wait until runExport().
void TfrmExport::setFileName(const QString& path)
{
    m_edtFile->setText(path);
}

void TfrmExport::browse()
{
    QString path = GetSaveFileName(this, QStringLiteral("导出数据"), m_edtFile->text(), kFilter);
    if (path.isEmpty())
        return;
    // "firms" becomes "firms.xls" and "firms.csv" is kept. The extension matters because
    // exportTo() derives the format from the path, not from the filter picked in the dialog.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xls");
    m_edtFile->setText(path);
}

void TfrmExport::customFields()
{
    // A custom list is opened again for editing, while a built-in entry starts the field dialog
    // with nothing chosen.
    const QString current = m_cboField->currentIndex() >= kBuiltInFieldChoices ? m_cboField->currentText() : QString();
    TfrmExportField dialog(current, this);
    if (ExecDialog(&dialog) != QDialog::Accepted)
        return;
    const QString chosen = dialog.result();
    // An unchanged list is not added a second time. A new one goes to the end, which keeps the
    // built-in entries at their indexes.
    if (chosen.isEmpty() || chosen == current)
        return;
    m_cboField->addItem(chosen);
    m_cboField->setCurrentIndex(m_cboField->count() - 1);
}

void TfrmExport::chooseEngines()
{
    TfrmTaskList dialog(m_mainDb, this);
    ExecDialog(&dialog);
    // The result itself is tested, not the dialog's return code; an empty one leaves the earlier
    // engines in place.
    if (!dialog.result().isEmpty())
        m_edtSpecified->setText(dialog.result());
}

ExportChoice TfrmExport::choice() const
{
    // Starts from the handed-in choice, so the engine, trade, region and query condition pass
    // through unchanged while the controls supply the rest.
    ExportChoice c = m_handed;
    if (m_rbAllEngines->isChecked())
        c.engines = ExportChoice::AllEngines;
    else if (m_rbEngine->isChecked())
        c.engines = ExportChoice::CurrentEngine;
    else if (m_rbSpecified->isChecked())
        c.engines = ExportChoice::SpecifiedEngines;
    else
        c.engines = ExportChoice::CurrentCategory;
    // Newest is tested first, then today; with neither checked, all data is taken.
    c.range = m_rbNewest->isChecked() ? ExportChoice::NewestData
              : m_rbToday->isChecked() ? ExportChoice::TodayData
                                       : ExportChoice::AllData;
    c.specified = m_edtSpecified->text();
    return c;
}

QString TfrmExport::fieldChoice() const
{
    // Either a built-in name or a custom caption list joined by commas; ExportColumnsFor() takes
    // both.
    return m_cboField->currentText();
}

void TfrmExport::runExport()
{
    // The checks, in their order; a failed one names its field and ends the command.
    if (m_edtFile->text().trimmed().isEmpty()) {
        InfoBox(this, QStringLiteral("导出文件不能为空!"));
        m_edtFile->setFocus();
        return;
    }
    if (m_cboField->currentText().trimmed().isEmpty()) {
        InfoBox(this, QStringLiteral("导出字段不能为空，请重新输入"));
        m_cboField->setFocus();
        return;
    }
    // Skipped in query mode, where the engine group is hidden and the user could not correct it.
    if (!queryMode() && m_rbSpecified->isChecked() && m_edtSpecified->text().trimmed().isEmpty()) {
        InfoBox(this, QStringLiteral("您选择了按指定引擎导出，请选择您要导出的引擎"));
        return;
    }

    QString condition, columns, error;
    // The columns are worked out only when the condition succeeded, so error belongs to the step
    // that failed first.
    if (!BuildExportCondition(m_mainDb, choice(), &condition, &error)
        || !ExportColumnsFor(m_cboField->currentText(), &columns, &error)) {
        WarnBox(this, QStringLiteral("数据导出操作失败：") + error);
        return;
    }

    // The progress bar comes into view.
    m_progress->reset();
    // With the bar at 320, 320 + 75 is not below 315, so the height becomes 390 and the bar is
    // visible. Another run sets 390 again, which changes nothing.
    if (m_progress->geometry().top() + 75 >= height())
        setFixedHeight(m_progress->geometry().top() + 70);
    // exportTo() processes events while it works, so the button is off until it returns.
    m_btnOK->setEnabled(false);
    exportTo(m_edtFile->text(), columns, condition);
    m_btnOK->setEnabled(true);
}

void TfrmExport::exportTo(const QString& path, const QString& columns, const QString& condition)
{
    const ExportFormat format = ExportFormatOf(path);
    if (format == ExportFormat::Unknown)
        return; // only the offered extensions, in lower case, are written

    WaitCursor wait;
    qint64 records = 0;
    {
        // The condition is placed directly after "where", so it must be a complete SQL expression;
        // an empty one would leave the statement broken. The block closes this query before the
        // export begins.
        Query count(m_company, QStringLiteral("select count(*) from cominfo where ") + condition);
        // count(*) without grouping gives one row even when nothing matches, so a missing row
        // means that the query failed.
        if (!count.next()) {
            WarnBox(this, QStringLiteral("数据导出操作失败：") + m_company.lastError());
            return;
        }
        records = count.integer(0);
    }
    // The bar counts in int, so a larger number is capped: 3000000000 records give a maximum of
    // 2147483647.
    m_progress->setRange(0, int(qMin<qint64>(records, std::numeric_limits<int>::max())));
    m_progress->setValue(0);
    // The question is asked for the Excel format alone, before any file is written, so declining
    // leaves nothing behind.
    if (format == ExportFormat::Excel && ExcelFileCount(records) > 0) {
        // Gives the question box a normal pointer. The wait cursor is set again before either way
        // on, so the override that "wait" stands for is back in place when it ends.
        QApplication::restoreOverrideCursor();
        const bool split = ConfirmBox(this, QStringLiteral("系统检测到您导出的数据超过60000条, 将自动分成多个文件导出"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (!split)
            return;
    }

    int done = 0;
    // The callback holds a reference to the local done, so it must not be called after this
    // function has returned.
    const ExportResult r = ExportRecords(m_company, path, columns, condition, [this, &done] {
        // Redrawing on each call would slow the export, so the bar moves every 256 calls and at
        // the maximum: for 600 records at 256, 512 and 600. User input is held back, so a click
        // cannot close the dialog in the middle of the export.
        if (++done % 256 == 0 || done == m_progress->maximum()) {
            m_progress->setValue(done);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }, ExportColumnCaptions(m_mainDb));
    // Fills the bar after success and failure alike, also when the calls did not add up to the
    // count taken beforehand.
    m_progress->setValue(m_progress->maximum());

    // The file is complete but its records are not marked: "最新数据" would give them again, so
    // the user is told, with the database's reason.
    if (r.ok && !r.markError.isEmpty()) {
        WarnBox(this, QStringLiteral("数据导出操作完成，但未能记录已导出的数据：") + r.markError
                          + QStringLiteral("\n选择“最新数据”时，这些数据会再次导出。"));
        return;
    }
    // ReportExportDone() receives the files actually written, which may be several after a split.
    // A failure gets a fixed text chosen by format.
    if (r.ok)
        ReportExportDone(this, r.files, r.records);
    else if (format == ExportFormat::Database)
        InfoBox(this, QStringLiteral("导出数据失败! 请检查该文件是否正在使用中"));
    else
        InfoBox(this, QStringLiteral("数据导出操作失败，请检查该文件是否正在使用中"));
}

QString ExportDoneText(const QStringList& files, qint64 records)
{
    QStringList names;
    for (const QString& f : files)
        names << QDir::toNativeSeparators(QFileInfo(f).absoluteFilePath());
    // The number goes in first and the names last, so a file name that contains "%1" or "%2" is
    // not taken for a placeholder.
    return QStringLiteral("数据导出操作完成，共导出 %1 条记录到：\n%2\n\n是否打开文件所在的文件夹？")
        .arg(records)
        .arg(names.join(QLatin1Char('\n')));
}

void ReportExportDone(QWidget* owner, const QStringList& files, qint64 records)
{
    // With no file there is no folder to offer, and the user sees no message.
    if (files.isEmpty())
        return;
    // A yes opens the folder of the first file, not the file itself.
    if (ConfirmBox(owner, ExportDoneText(files, records)))
        Shell().open(QFileInfo(files.first()).absolutePath());
}

} // namespace torvane
