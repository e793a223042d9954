/*
 * Builds the options dialog, fills it from the settings and writes it back when confirmed. The
 * constructor creates the three pages and then calls fill(), which sets controls on each of them.
 * The scheduled engines live in m_engineIds, a comma-separated text; the list widget is a sorted
 * view of it, rebuilt after an addition or deletion, and its rows carry their place in the text.
 * Nothing is saved while the user edits: confirm() checks the values first and then store() writes
 * them and brings the scheduler and the autostart entry in line.
 */
#include "system/ui/XTCSFrm.h"

#include "ui/Dialogs.h"
#include "ui/FileDialogs.h"
#include "ui/WindowHost.h"
#include "ui/MessageBox.h"
#include "engines/ui/TaskListFrm.h"
#include "store/AutoStart.h"
#include "store/SettingRules.h"
#include "store/Settings.h"
#include "system/Schedule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace torvane {

namespace {

QSpinBox* spinBox(QWidget* parent, const char* name, int min, int max, int initial)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The range comes before the value, because setValue() cuts to the range in force: with the
    // default 0 to 99 an initial 200 would become 99.
    box->setRange(min, max);
    box->setValue(initial);
    return box;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QTimeEdit* timePicker(QWidget* parent, const char* name)
{
    auto* t = new QTimeEdit(parent);
    t->setObjectName(QLatin1String(name));
    // Minutes are enough, as the scheduler ignores seconds when it compares the start time.
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    return t;
}

// The stored form of a check box; fill() reads AutoStart back by comparing with "1".
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Without a parent of its own the dialog belongs to the main window.
TfrmXTCS::TfrmXTCS(TWindowHost* main, TScheduler* scheduler, QWidget* parent)
    : QDialog(parent ? parent : main->hostWindow()), m_main(main), m_scheduler(scheduler)
{
    setObjectName(QStringLiteral("frmXTCS"));
    setWindowTitle(QStringLiteral("选项"));
    setFixedSize(424, 360);
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pgcXTCS"));
    auto* general = new QWidget(m_pages);
    general->setObjectName(QStringLiteral("tabGeneral"));
    buildGeneralPage(general);
    // confirm() opens pages by number, 0 for this one and 2 for the sites page, so a change in the
    // tab order must be made there too.
    m_pages->addTab(general, QStringLiteral(" 常规选项 "));
    auto* schedule = new QWidget(m_pages);
    schedule->setObjectName(QStringLiteral("tabSchedule"));
    buildSchedulePage(schedule);
    m_pages->addTab(schedule, QStringLiteral(" 计划任务 "));
    auto* sites = new QWidget(m_pages);
    sites->setObjectName(QStringLiteral("tabSites"));
    buildSitesPage(sites);
    m_pages->addTab(sites, QStringLiteral(" 网站访问 "));
    layout->addWidget(m_pages, 1);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Goes to confirm() and not to accept(), so the dialog can stay open when a value is refused.
    connect(ok, &QPushButton::clicked, this, &TfrmXTCS::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Comes last, since it writes to controls of all three pages.
    fill();
}

// How hard a harvest may press one site: requests in flight and the time between two of them.
void TfrmXTCS::buildSitesPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    int row = 0;
    m_seSiteConnections = spinBox(page, "seSiteConnections", 0, 32, 0);
    // Shown in place of the number at the minimum, so 0 reads as "no limit".
    m_seSiteConnections->setSpecialValueText(QStringLiteral("不限制"));
    grid->addWidget(new QLabel(QStringLiteral("同一网站最大连接数："), page), row, 0);
    grid->addWidget(m_seSiteConnections, row++, 1);
    m_seSiteDelayMs = spinBox(page, "seSiteDelayMs", 0, 60000, 0);
    // The arrows move by 100 ms; a typed value may be anything from 0 to 60000.
    m_seSiteDelayMs->setSingleStep(100);
    grid->addWidget(new QLabel(QStringLiteral("同一网站请求间隔："), page), row, 0);
    grid->addWidget(m_seSiteDelayMs, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("毫秒"), page), row++, 2);
    // Certificates of https sites the system does not trust (a PEM bundle); empty: the system's.
    m_edtCaFile = new QLineEdit(page);
    m_edtCaFile->setObjectName(QStringLiteral("edtCaFile"));
    auto* browse = new QPushButton(QStringLiteral("浏览"), page);
    browse->setObjectName(QStringLiteral("btnCaFile"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = GetOpenFileName(this, QStringLiteral("可信证书文件"),
                                             QStringLiteral("证书文件 (*.pem *.crt *.cer);;所有文件 (*)"));
        // An empty result leaves the path entered before as it was.
        if (!file.isEmpty())
            m_edtCaFile->setText(file);
    });
    grid->addWidget(new QLabel(QStringLiteral("可信证书文件："), page), row, 0);
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(m_edtCaFile, 1);
    caRow->addWidget(browse);
    // Spans columns 1 to 3, so the path gets the width that the short fields above leave unused.
    grid->addLayout(caRow, row++, 1, 1, 3);
    // row now points past the last used row; stretching it pushes the fields to the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);
}

void TfrmXTCS::buildGeneralPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    int row = 0;
    m_chkAutoStart = checkBox(page, "chkAutoStart", QStringLiteral("开机自动运行本软件"));
    grid->addWidget(m_chkAutoStart, row++, 0, 1, 4);

    m_chkAutoGJ = checkBox(page, "chkAutoGJ", QStringLiteral("搜索完成后"));
    m_cbAutoGJIndex = new QComboBox(page);
    m_cbAutoGJIndex->setObjectName(QStringLiteral("cbAutoGJIndex"));
    // The index is what gets stored, so the order must match PowerAction: 0 shuts down, 4 turns
    // the monitor off.
    m_cbAutoGJIndex->addItems({QStringLiteral("关机"), QStringLiteral("重启"), QStringLiteral("休眠"),
                               QStringLiteral("待机"), QStringLiteral("关闭显示器")});
    grid->addWidget(m_chkAutoGJ, row, 0);
    grid->addWidget(m_cbAutoGJIndex, row++, 1);

    m_chkQYSLXZ = checkBox(page, "chkQYSLXZ", QStringLiteral("同一网站搜索"));
    // The initial numbers here and below show only until fill() replaces them with the settings.
    m_seSearchSLXZ = spinBox(page, "seSearchSLXZ", 10, 100000, 100);
    m_seSearchTopSecond = spinBox(page, "seSearchTopSecond", 1, 32, 20);
    // The five parts form one sentence with two numbers in it, so they share a row layout instead
    // of the grid's columns.
    auto* pause = new QHBoxLayout;
    pause->addWidget(m_chkQYSLXZ);
    pause->addWidget(m_seSearchSLXZ);
    pause->addWidget(new QLabel(QStringLiteral("条数据后暂停"), page));
    pause->addWidget(m_seSearchTopSecond);
    pause->addWidget(new QLabel(QStringLiteral("秒"), page));
    pause->addStretch(1);
    grid->addLayout(pause, row++, 0, 1, 4);

    m_seMaxThread = spinBox(page, "seMaxThread", 1, 32, 10);
    grid->addWidget(new QLabel(QStringLiteral("搜索时最大线程："), page), row, 0);
    grid->addWidget(m_seMaxThread, row++, 1);
    m_seMaxSearch = spinBox(page, "seMaxSearch", 1, 5, 5);
    grid->addWidget(new QLabel(QStringLiteral("同时搜索网站数："), page), row, 0);
    grid->addWidget(m_seMaxSearch, row++, 1);
    m_seSearchTimeOut = spinBox(page, "seSearchTimeOut", 1, 20, 8);
    grid->addWidget(new QLabel(QStringLiteral("搜索超时时间："), page), row, 0);
    grid->addWidget(m_seSearchTimeOut, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("秒"), page), row++, 2);

    m_cbAutoSave = new QComboBox(page);
    m_cbAutoSave->setObjectName(QStringLiteral("cbAutoSave"));
    // The setting holds the index in this list and not a record count: 0 is no limit, 1 is 100
    // records, 2 is 200, 4 is 500. Inserting or reordering entries would change the meaning of
    // values already saved.
    m_cbAutoSave->addItem(QStringLiteral("不限制"));
    for (const char* n : {"100", "200", "300", "500", "800", "1000", "2000"})
        m_cbAutoSave->addItem(QLatin1String(n) + QStringLiteral("条记录"));
    grid->addWidget(new QLabel(QStringLiteral("搜索时自动保存："), page), row, 0);
    grid->addWidget(m_cbAutoSave, row++, 1);

    m_seMaxPerPage = spinBox(page, "seMaxPerPage", 10, 10000, 200);
    grid->addWidget(new QLabel(QStringLiteral("搜索结果分页："), page), row, 0);
    grid->addWidget(m_seMaxPerPage, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("条记录/页"), page), row++, 2);

    // Address and port stay editable while the box is off, so they can be kept for later; the
    // check in confirm() is told the state of the box.
    m_chkPory = checkBox(page, "chkPory", QStringLiteral("使用代理服务器"));
    m_edtPoryAddress = new QLineEdit(page);
    m_edtPoryAddress->setObjectName(QStringLiteral("edtPoryAddress"));
    m_edtPoryPort = new QLineEdit(page);
    m_edtPoryPort->setObjectName(QStringLiteral("edtPoryPort"));
    m_edtPoryPort->setMaximumWidth(70);
    grid->addWidget(m_chkPory, row++, 0, 1, 4);
    auto* proxy = new QHBoxLayout;
    proxy->addWidget(new QLabel(QStringLiteral("地址："), page));
    proxy->addWidget(m_edtPoryAddress, 1);
    proxy->addWidget(new QLabel(QStringLiteral("端口："), page));
    proxy->addWidget(m_edtPoryPort);
    grid->addLayout(proxy, row++, 0, 1, 4);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);
}

void TfrmXTCS::buildSchedulePage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    m_chkTeskAuto = checkBox(page, "chkTeskAuto", QStringLiteral("启用计划任务"));
    layout->addWidget(m_chkTeskAuto);

    auto* times = new QHBoxLayout;
    m_dtpStartTime = timePicker(page, "dtpStartTime");
    m_chkTeskAutoEnd = checkBox(page, "chkTeskAutoEnd", QStringLiteral("停止搜索于"));
    m_dtpEndTime = timePicker(page, "dtpEndTime");
    times->addWidget(new QLabel(QStringLiteral("开始时间："), page));
    times->addWidget(m_dtpStartTime);
    times->addSpacing(12);
    times->addWidget(m_chkTeskAutoEnd);
    times->addWidget(m_dtpEndTime);
    times->addStretch(1);
    layout->addLayout(times);

    // Two rows of week days, so each caption is seen whole in the fixed dialog.
    auto* days = new QGridLayout;
    // Monday first: element i goes with element i of the day array in fill() and store().
    static const char* const names[7] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期天"};
    for (int i = 0; i < 7; ++i) {
        m_chkWeek[i] = checkBox(page, "", QString::fromUtf8(names[i]));
        // Object names count from 1, so Sunday, i = 6, is chkWeek7.
        m_chkWeek[i]->setObjectName(QStringLiteral("chkWeek%1").arg(i + 1));
        m_chkWeek[i]->setChecked(true);
        // Four days in the first row and three in the second: Saturday, i = 5, lands in row 1,
        // column 1.
        days->addWidget(m_chkWeek[i], i / 4, i % 4);
    }
    // Column 4 holds no box; it takes the spare width and keeps the days together on the left.
    days->setColumnStretch(4, 1);
    layout->addLayout(days);

    auto* group = new QGroupBox(QStringLiteral("搜索以下引擎"), page);
    group->setObjectName(QStringLiteral("grpEngines"));
    auto* groupLayout = new QHBoxLayout(group);
    m_lsvEngine = new QTreeWidget(group);
    m_lsvEngine->setObjectName(QStringLiteral("lsvEngine"));
    m_lsvEngine->setRootIsDecorated(false);
    m_lsvEngine->setUniformRowHeights(true);
    m_lsvEngine->setSelectionBehavior(QAbstractItemView::SelectRows);
    // deleteEngine() removes one entry at a time and relies on a single selected row.
    m_lsvEngine->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lsvEngine->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lsvEngine->setHeaderLabels({QStringLiteral("编号"), QStringLiteral("引擎名称")});
    m_lsvEngine->setColumnWidth(1, 300);
    groupLayout->addWidget(m_lsvEngine, 1);
    auto* buttons = new QVBoxLayout;
    // Takes the slot as a member pointer, so the three buttons differ in name, caption and handler
    // alone. The captured locals are used just while the page is being built.
    auto addButton = [&](const char* name, const QString& caption, void (TfrmXTCS::*slot)()) {
        auto* b = new QPushButton(caption, group);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    addButton("btnAdd", QStringLiteral("添加(&A)"), &TfrmXTCS::addEngines);
    addButton("btnDel", QStringLiteral("删除(&D)"), &TfrmXTCS::deleteEngine);
    addButton("btnClear", QStringLiteral("清空(&L)"), &TfrmXTCS::clearEngines);
    buttons->addStretch(1);
    groupLayout->addLayout(buttons);
    layout->addWidget(group, 1);
}

// Most values come from the settings in memory; the saving threshold, the engine ids and the
// autostart flag are read from the company database.
void TfrmXTCS::fill()
{
    const Settings& s = m_main->settings();
    Database& company = m_main->connections().company;
    // Spin boxes cut a value to their range: a setting of 50 threads appears as 32, and confirming
    // the dialog then saves 32.
    m_seMaxThread->setValue(s.maxThread);
    m_seMaxPerPage->setValue(s.maxPerPage);
    m_chkPory->setChecked(s.pory);
    m_edtPoryAddress->setText(s.poryAddress.get());
    m_edtPoryPort->setText(s.poryPort.get());
    m_chkTeskAuto->setChecked(s.teskAuto);
    m_chkTeskAutoEnd->setChecked(s.teskAutoEnd);
    m_dtpStartTime->setTime(s.teskStartTime.get());
    m_dtpEndTime->setTime(s.teskEndTime.get());
    m_chkAutoGJ->setChecked(s.autoGJTX);
    // An action outside the list selects nothing instead of a wrong entry; store() then keeps the
    // action it finds in the settings.
    m_cbAutoGJIndex->setCurrentIndex(s.autoGJIndex >= 0 && s.autoGJIndex < m_cbAutoGJIndex->count() ? s.autoGJIndex.load() : -1);
    m_seMaxSearch->setValue(s.maxSearch);
    m_seSiteConnections->setValue(s.siteConnections);
    m_seSiteDelayMs->setValue(s.siteDelayMs);
    m_edtCaFile->setText(s.caFile.get());
    m_seSearchTimeOut->setValue(s.searchTimeOut);
    m_chkQYSLXZ->setChecked(s.qyslxz);
    m_seSearchSLXZ->setValue(s.searchSLXZ);
    m_seSearchTopSecond->setValue(s.searchTopSecond);

    // The saving threshold is read again as the list's index; an index outside the list selects
    // nothing.
    const int autoSave = IntegerOr(ReadSetting(company, QStringLiteral("AutoSave"), QStringLiteral("2")), 2);
    m_cbAutoSave->setCurrentIndex(autoSave >= 0 && autoSave < m_cbAutoSave->count() ? autoSave : -1);

    // The text is kept as stored and is the master copy; the list is derived from it.
    m_engineIds = ReadSetting(company, QStringLiteral("TeskEngineId"), QString());
    loadEngineList();

    const std::array<bool, 7> days = WeekDaysOf(s.teskAutoZone.get());
    for (int i = 0; i < 7; ++i)
        m_chkWeek[i]->setChecked(days[size_t(i)]);

    m_chkAutoStart->setChecked(ReadSetting(company, QStringLiteral("AutoStart"), QStringLiteral("0")) == QLatin1String("1"));
}

// Looks up each id of the text in the engine table and shows the hits sorted by engine columns. A
// row keeps its place in the text, because after sorting its row number says nothing about where
// the id stands.
void TfrmXTCS::loadEngineList()
{
    struct Row {
        qint64 bz, dq, hy;
        // Index among the non-empty parts of the text, counted before unusable ids are skipped: in
        // "9,x,4" the 9 has 0 and the 4 has 2.
        int position;
        int id;
        QString name;
    };
    QList<Row> rows;
    Database& db = m_main->connections().main;
    // Empty parts are dropped and take no position, so a doubled or trailing comma does no harm.
    const QStringList ids = m_engineIds.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < ids.size(); ++i) {
        bool ok = false;
        const int id = ids[i].trimmed().toInt(&ok);
        if (!ok)
            continue;
        // An id whose engine is gone is not listed; it stays in the text until the list is edited.
        Query q(db, QStringLiteral("select bz, dq, hy, name from engine where id=?"), {id});
        if (q.next())
            rows.append({q.integer(0), q.integer(1), q.integer(2), i, id, q.text(3)});
    }
    // Stable, so engines with equal keys stay in the order of the text; an id entered twice gives
    // two rows, each with its own position.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Compares bz first, then dq, then hy; tie() builds references and copies nothing.
        return std::tie(a.bz, a.dq, a.hy) < std::tie(b.bz, b.dq, b.hy);
    });
    m_lsvEngine->clear();
    for (const Row& r : rows) {
        auto* item = new QTreeWidgetItem(m_lsvEngine, {QString::number(r.id), r.name});
        // Read back by deleteEngine() to find the id in the text.
        item->setData(0, Qt::UserRole, r.position);
    }
}

void TfrmXTCS::addEngines()
{
    TfrmTaskList dialog(m_main->connections().main, this);
    ExecDialog(&dialog);
    // Asked for however the dialog was closed; an empty text is what marks that there is nothing
    // to add.
    const QString picked = dialog.result();
    if (picked.isEmpty())
        return;
    // No comma in front of a first entry: "3,5" and "8" give "3,5,8", an empty text and "8" give
    // "8". Ids already present are not filtered out here.
    m_engineIds = m_engineIds.isEmpty() ? picked : m_engineIds + QLatin1Char(',') + picked;
    loadEngineList();
}

void TfrmXTCS::deleteEngine()
{
    QTreeWidgetItem* item = m_lsvEngine->currentItem();
    // A row can be current, and so have the focus, without being selected; deletion asks for both.
    if (!item || !item->isSelected())
        return;
    m_engineIds = RemoveIdAt(m_engineIds, item->data(0, Qt::UserRole).toInt());
    // Reloading renumbers the rows: ids behind a removed one move up a place, and their old
    // positions would point at the wrong entry.
    loadEngineList();
}

void TfrmXTCS::clearEngines()
{
    m_lsvEngine->clear();
    // The text must go with the rows, or the next reload would bring them back. The stored value
    // changes on confirmation.
    m_engineIds.clear();
}

// Finds the field to blame for a failed check. The four fields are on the general page, which is
// why confirm() opens page 0 for them; another key gives null, and then the message stands alone.
QWidget* TfrmXTCS::controlOf(const QString& key) const
{
    if (key == QLatin1String("MaxThread"))
        return m_seMaxThread;
    if (key == QLatin1String("MaxPerPage"))
        return m_seMaxPerPage;
    if (key == QLatin1String("PoryAddress"))
        return m_edtPoryAddress;
    if (key == QLatin1String("PoryPort"))
        return m_edtPoryPort;
    return nullptr;
}

void TfrmXTCS::confirm()
{
    // A harvest in progress shuts the dialog with nothing stored, so the settings do not change
    // under it; the edits are lost.
    if (m_main->isRunning()) {
        InfoBox(this, QStringLiteral("正在搜索中，不能进行系统设置，请先停止搜索"));
        reject();
        return;
    }
    const SettingCheck check = CheckDialogValues(m_seMaxThread->value(), m_seMaxPerPage->value(), m_chkPory->isChecked(),
                                                 m_edtPoryAddress->text(), m_edtPoryPort->text());
    if (!check.ok) {
        WarnBox(this, check.message);
        if (QWidget* control = controlOf(check.key)) {
            // The page comes to the front before the focus is set, as a field on a hidden page
            // cannot show it.
            m_pages->setCurrentIndex(0);
            control->setFocus();
        }
        return;
    }
    // Checked apart from the others because the field is on the sites page, number 2.
    const SettingCheck ca = CheckSetting(QStringLiteral("CaFile"), m_edtCaFile->text(), [](const QString&) { return QString(); });
    if (!ca.ok) {
        WarnBox(this, ca.message);
        m_pages->setCurrentIndex(2);
        m_edtCaFile->setFocus();
        return;
    }
    // The check may hand back an altered text; store() reads the field, so it is put there first.
    m_edtCaFile->setText(ca.text);
    // Reached after the checks have passed, so a refused value leaves nothing half saved.
    store();
    accept();
}

void TfrmXTCS::store()
{
    Settings& s = m_main->settings();
    Database& company = m_main->connections().company;
    // Passes both the database and the settings in memory, so that the saved value and the one in
    // use move together.
    auto put = [&](const char* key, const QString& text) { StoreSetting(company, s, QLatin1String(key), text); };

    put("MaxThread", QString::number(m_seMaxThread->value()));
    // No selection writes its index but leaves the threshold in memory as it is.
    if (m_cbAutoSave->currentIndex() >= 0)
        put("AutoSave", QString::number(m_cbAutoSave->currentIndex()));
    else
        WriteSetting(company, QStringLiteral("AutoSave"), QString::number(m_cbAutoSave->currentIndex()));
    put("MaxPerPage", QString::number(m_seMaxPerPage->value()));
    put("PoryAddress", m_edtPoryAddress->text());
    put("PoryPort", m_edtPoryPort->text());
    put("Pory", flag(m_chkPory->isChecked()));
    put("TeskEngineId", m_engineIds);
    put("TeskAuto", flag(m_chkTeskAuto->isChecked()));
    put("TeskAutoEnd", flag(m_chkTeskAutoEnd->isChecked()));
    // The leading hour has no padding zero: five past eight is written as "8:05:00".
    put("TeskStartTime", m_dtpStartTime->time().toString(QStringLiteral("H:mm:ss")));
    put("TeskEndTime", m_dtpEndTime->time().toString(QStringLiteral("H:mm:ss")));
    // Element i is the box chkWeek(i + 1), the same pairing that fill() uses.
    std::array<bool, 7> days{};
    for (int i = 0; i < 7; ++i)
        days[size_t(i)] = m_chkWeek[i]->isChecked();
    put("TeskAutoZone", WeekDaysText(days));
    // Must follow the schedule values above, because applySettings() reads TeskAuto from the
    // settings to start or stop the timer. Clearing the mark lets a due minute ask for a run
    // again. The scheduler may be null; then just the values are saved.
    if (m_scheduler) {
        m_scheduler->clearMark();
        m_scheduler->applySettings();
    }
    // Without a selection (a stored action outside the list) the action stays as it is: its
    // index -1 would read back as action 1, a restart.
    put("AutoGJIndex", QString::number(m_cbAutoGJIndex->currentIndex() >= 0 ? m_cbAutoGJIndex->currentIndex()
                                                                             : s.autoGJIndex.load()));
    put("AutoGJTX", flag(m_chkAutoGJ->isChecked()));
    const bool autoStart = m_chkAutoStart->isChecked();
    put("AutoStart", flag(autoStart));
    // The setting records the choice, this call acts on it. The path is joined without a
    // separator, so programDir() has to end with one.
    SetAutoStart(autoStart, m_main->programDir() + QStringLiteral("torvane"));
    put("MaxSearch", QString::number(m_seMaxSearch->value()));
    put("SearchTimeOut", QString::number(m_seSearchTimeOut->value()));
    put("SearchSLXZ", QString::number(m_seSearchSLXZ->value()));
    put("SearchTopSecond", QString::number(m_seSearchTopSecond->value()));
    put("QYSLXZ", flag(m_chkQYSLXZ->isChecked()));
    put("SiteConnections", QString::number(m_seSiteConnections->value()));
    put("SiteDelayMs", QString::number(m_seSiteDelayMs->value()));
    // Holds the text that confirm() put back after its check.
    put("CaFile", m_edtCaFile->text());
}

} // namespace torvane
