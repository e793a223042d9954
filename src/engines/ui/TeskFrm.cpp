/*
 * Edits one engine on three tabs: its addresses and options, one template per field, and a test of
 * those templates on a page. openNew or openEdit sets the mode, form gathers the controls, and
 * tryAccept checks and stores them. The third column of the template list is the working copy of
 * the templates: loading, saving, the automatic setup and the wizard write it, and the test, the
 * copy dialog and form read it. Row i of both trees belongs to field i of m_fields. The test and
 * the automatic setup share one background job.
 */
#include "engines/ui/TeskFrm.h"

#include "ui/Dialogs.h"
#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"
#include "base/Database.h"
#include "base/DownUrl.h"
#include "base/PublicSys.h"
#include "base/TextUtil.h"
#include "engines/ui/CookiesFrm.h"
#include "engines/ui/CopyFrm.h"
#include "engines/ui/DialogParts.h"
#include "engines/ui/PlUrlFrm.h"
#include "engines/ui/TaskGuidFrm.h"
#include "harvest/Match.h"
#include "harvest/MatchTest.h"
#include "harvest/TemplateTools.h"
#include "store/Settings.h"
#include "system/Shell.h"

#include <QApplication>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace torvane {

namespace {

// A Chinese character takes two bytes in GBK, so a 30-byte name holds 15 of them.
constexpr int kNameBytes = 30;
constexpr int kNoteBytes = 250;
constexpr int kAddressBytes = 250;
constexpr int kCookieBytes = 250;
constexpr int kTemplateBytes = 1500;

// Typing limits count GBK bytes, like every other length of the program.
void limitBytes(QLineEdit* edit, int maxBytes)
{
    // textEdited fires for the user's edits and not for setText. Cutting the text here therefore
    // does not call the handler again, and values set by loadEngine are not cut.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, maxBytes](const QString& text) {
        if (GbkLength(text) > maxBytes)
            edit->setText(GbkLeft(text, maxBytes));
    });
}

// Texts the program sets itself (setWhole) arrive whole; only typing is limited.
const char kSettingWhole[] = "torvaneSettingWhole";

// QPlainTextEdit has no signal for typing alone, so a dynamic property marks the program's own
// changes. textChanged is emitted inside setPlainText, while the mark is still on, and the limit
// handler sees it and returns.
void setWhole(QPlainTextEdit* edit, const QString& text)
{
    edit->setProperty(kSettingWhole, true);
    edit->setPlainText(text);
    edit->setProperty(kSettingWhole, false);
}

void limitBytes(QPlainTextEdit* edit, int maxBytes)
{
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxBytes] {
        if (edit->property(kSettingWhole).toBool())
            return;
        const QString text = edit->toPlainText();
        if (GbkLength(text) <= maxBytes)
            return;
        // setPlainText would emit textChanged and enter this handler again. It also puts the
        // cursor at the start, so the cursor is moved to the end for typing to go on there.
        const QSignalBlocker block(edit);
        edit->setPlainText(GbkLeft(text, maxBytes));
        edit->moveCursor(QTextCursor::End);
    });
}

// Hands the widget back with its own type, so a control can be created, named and assigned in one
// expression.
template <typename T>
T* named(T* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TfrmTesk::TfrmTesk(const Context& context, QWidget* parent) : QDialog(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("frmTesk"));
    setWindowTitle(QStringLiteral("引擎管理"));
    resize(720, 560);
    m_tabs = named(new QTabWidget(this), "pgcTesk");
    // The order of these calls fixes the tab numbers: 0 engine, 1 templates, 2 test. The index 2
    // below and the setCurrentIndex(0) in failCheck depend on it.
    buildEngineTab();
    buildTemplateTab();
    buildTestTab();

    auto* bottom = new QHBoxLayout;
    QPushButton* autoSet = DialogButton(this, "btnAuto", QStringLiteral("自动设置所有对应"));
    QPushButton* wizard = DialogButton(this, "btnWizard", QStringLiteral("向导(&X)"));
    QPushButton* ok = DialogButton(this, "btnOK", QStringLiteral("确定(&O)"));
    QPushButton* cancel = DialogButton(this, "btnCancel", QStringLiteral("取消(&C)"));
    QPushButton* help = DialogButton(this, "btnHelp", QStringLiteral("帮助(&H)"));
    bottom->addWidget(autoSet);
    bottom->addWidget(wizard);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    bottom->addWidget(help);
    m_autoButton = autoSet;
    connect(autoSet, &QPushButton::clicked, this, &TfrmTesk::autoSetup);
    connect(wizard, &QPushButton::clicked, this, &TfrmTesk::openWizard);
    connect(ok, &QPushButton::clicked, this, &TfrmTesk::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TfrmTesk::showHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(bottom);

    // Connected once the tabs exist, so adding them does not trigger it. Each switch to the test
    // tab brings over the templates as they are then.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 2)
            testTabShown();
    });

    // Without a database m_fields stays empty, both trees get no rows, and the loops over fields
    // and rows elsewhere have nothing to do.
    if (m_ctx.main)
        m_fields = LoadTemplateFields(*m_ctx.main);
    fillTemplateRows();
    // Copy and clear-all of the templates belong to the debug mode.
    m_copy->setVisible(m_ctx.debugMode);
    m_clearAll->setVisible(m_ctx.debugMode);
    // Needs the widgets of the engine tab, and puts the dialog into a definite state before
    // openNew or openEdit chooses the kind.
    setKind(0);
}

void TfrmTesk::buildEngineTab()
{
    auto* page = named(new QWidget(m_tabs), "tabEngine");
    auto* grid = new QGridLayout(page);
    int r = 0;
    // r is the next free grid row, captured by reference, so the order of the calls is the order
    // on screen. The label is returned because two rows need it later: setKind rewords the page
    // count label and setCookieText hides or shows the cookie label.
    auto addRow = [&](const QString& label, QWidget* w, QWidget* extra = nullptr) {
        auto* l = new QLabel(label, page);
        grid->addWidget(l, r, 0);
        if (extra) {
            auto* box = new QHBoxLayout;
            box->addWidget(w, 1);
            box->addWidget(extra);
            grid->addLayout(box, r, 1);
        } else {
            grid->addWidget(w, r, 1);
        }
        ++r;
        return l;
    };

    auto* kinds = new QWidget(page);
    auto* kindRow = new QHBoxLayout(kinds);
    kindRow->setContentsMargins(0, 0, 0, 0);
    m_rbCategory = named(new QRadioButton(QStringLiteral("按分类搜索"), kinds), "rbCategory");
    m_rbKeyword = named(new QRadioButton(QStringLiteral("按关键字搜索"), kinds), "rbKeyword");
    kindRow->addWidget(m_rbCategory);
    kindRow->addWidget(m_rbKeyword);
    kindRow->addStretch(1);
    addRow(QStringLiteral("引 擎  类 别："), kinds);
    // clicked comes from the user and not from setChecked, so setKind can set the buttons without
    // being called again.
    connect(m_rbCategory, &QRadioButton::clicked, this, [this] { setKind(0); });
    connect(m_rbKeyword, &QRadioButton::clicked, this, [this] { setKind(1); });

    m_name = named(new QLineEdit(page), "edtName");
    limitBytes(m_name, kNameBytes);
    addRow(QStringLiteral("引 擎  名 称："), m_name);

    // The item's index is the encoding number that is stored and that the page decoding compares
    // with: 1 is UTF-8 throughout, 2 for list pages only, 3 for company pages only. Reordering the
    // items would change what stored engines mean. The index -1 stands for no choice yet.
    m_encoding = named(new QComboBox(page), "cbxEncoding");
    m_encoding->addItems({QStringLiteral("简体中文"), QStringLiteral("UTF-8"), QStringLiteral("列表UTF-8"),
                          QStringLiteral("页面UTF-8"), QStringLiteral("繁体中文")});
    m_encoding->setCurrentIndex(-1);
    addRow(QStringLiteral("网站编码："), m_encoding);

    m_note = named(new QPlainTextEdit(page), "mmoNote");
    m_note->setMaximumHeight(60);
    limitBytes(m_note, kNoteBytes);
    addRow(QStringLiteral("引 擎  说 明："), m_note);

    m_indexUrl = named(new QLineEdit(page), "edtIndexUrl");
    limitBytes(m_indexUrl, kAddressBytes);
    addRow(QStringLiteral("网站分类页面："), m_indexUrl);

    m_listUrl = named(new QLineEdit(page), "edtListUrl");
    QPushButton* batch = DialogButton(page, "btnBatch", QStringLiteral("批量设置"));
    connect(batch, &QPushButton::clicked, this, &TfrmTesk::batchUrls);
    addRow(QStringLiteral("企业列表模板："), m_listUrl, batch);

    m_tableTemplate = named(new QLineEdit(page), "edtTableTemplate");
    addRow(QStringLiteral("企业页面模板："), m_tableTemplate);

    // Empty: list pages follow the page numbers of the list address. Set: the list is walked by
    // the next-page link this template cuts out of each list page.
    m_nextUrl = named(new QLineEdit(page), "edtNextUrl");
    addRow(QStringLiteral("下一页模板："), m_nextUrl);

    // The page count and the page parameters share one row of the grid; setKind shows the box that
    // fits the kind and hides the other.
    auto* pages = new QWidget(page);
    auto* pageRow = new QHBoxLayout(pages);
    pageRow->setContentsMargins(0, 0, 0, 0);
    // A box that can be empty: the automatic setup detects the page count only then, and the
    // check for an empty page count can fire.
    m_pageCount = named(new QLineEdit(pages), "spnPageCount");
    // Accepts zero to eight digits: the largest count, 99999999, fits an int and equals the upper
    // bound of the start page.
    m_pageCount->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,8}")), m_pageCount));
    m_pageParams = named(new QLineEdit(pages), "edtPageParams");
    pageRow->addWidget(m_pageCount, 1);
    pageRow->addWidget(m_pageParams, 1);
    m_pageLabel = addRow(QStringLiteral("页面数量："), pages);
    m_pageLabel->setObjectName(QStringLiteral("lblPageCount"));

    m_startPage = named(new QSpinBox(page), "spnStartPage");
    m_startPage->setRange(0, 99999999);
    addRow(QStringLiteral("起始页面："), m_startPage);

    auto* flags = new QWidget(page);
    auto* flagRow = new QHBoxLayout(flags);
    flagRow->setContentsMargins(0, 0, 0, 0);
    m_referer = named(new QCheckBox(QStringLiteral("启用Referer支持"), flags), "chkReferer");
    m_pageNoReferer = named(new QCheckBox(QStringLiteral("页面不启用"), flags), "chkPageNoReferer");
    QPushButton* login = DialogButton(flags, "btnLogin", QStringLiteral("网站登录"));
    flagRow->addWidget(m_referer);
    flagRow->addWidget(m_pageNoReferer);
    flagRow->addStretch(1);
    flagRow->addWidget(login);
    // This row has no label and bypasses addRow, so r is advanced by hand; otherwise the cookie
    // row would land in the same grid row.
    grid->addWidget(flags, r++, 1);
    connect(login, &QPushButton::clicked, this, &TfrmTesk::siteLogin);

    m_cookie = named(new QPlainTextEdit(page), "mmoCookie");
    m_cookie->setMaximumHeight(60);
    limitBytes(m_cookie, kCookieBytes);
    m_cookieLabel = addRow(QStringLiteral("Cookies:"), m_cookie);
    // The cookie row stays hidden until setCookieText gets a text that is not empty.
    m_cookieLabel->setVisible(false);
    m_cookie->setVisible(false);
    grid->setRowStretch(r, 1);
    m_tabs->addTab(page, QStringLiteral("引擎"));
}

void TfrmTesk::buildTemplateTab()
{
    auto* page = named(new QWidget(m_tabs), "tabTemplates");
    auto* layout = new QVBoxLayout(page);
    m_lsvTemplates = named(new QTreeWidget(page), "lsvTemplates");
    m_lsvTemplates->setRootIsDecorated(false);
    m_lsvTemplates->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("字段名称"), QStringLiteral("采集模板")});
    layout->addWidget(m_lsvTemplates, 1);
    layout->addWidget(new QLabel(QStringLiteral("采集模板："), page));
    m_template = named(new QPlainTextEdit(page), "mmoTemplate");
    m_template->setMaximumHeight(110);
    limitBytes(m_template, kTemplateBytes);
    layout->addWidget(m_template);
    auto* buttons = new QHBoxLayout;
    QPushButton* save = DialogButton(page, "btnSaveTemplate", QStringLiteral("保存(&S)"));
    QPushButton* sp = DialogButton(page, "btnSP", QStringLiteral("(:SP:)(&A)"));
    m_copy = DialogButton(page, "btnCopyTemplates", QStringLiteral("复制"));
    m_clearAll = DialogButton(page, "btnClearTemplates", QStringLiteral("全清"));
    buttons->addWidget(save);
    buttons->addWidget(sp);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_clearAll);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &TfrmTesk::saveTemplate);
    connect(sp, &QPushButton::clicked, this, &TfrmTesk::insertSp);
    connect(m_clearAll, &QPushButton::clicked, this, &TfrmTesk::clearTemplates);
    connect(m_copy, &QPushButton::clicked, this, &TfrmTesk::copyTemplates);
    // Selecting a row copies its template into the box, whole even above the typing limit. Text
    // typed there reaches the row only through saveTemplate; selecting another row replaces it.
    // The current item is null when the list has none, and the box then keeps its text.
    connect(m_lsvTemplates, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur) {
        if (cur)
            setWhole(m_template, cur->text(2));
    });
    m_tabs->addTab(page, QStringLiteral("采集模板设定"));
}

void TfrmTesk::buildTestTab()
{
    auto* page = named(new QWidget(m_tabs), "tabTest");
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("网址："), page));
    m_testUrl = named(new QLineEdit(page), "edtTestUrl");
    row->addWidget(m_testUrl, 1);
    QPushButton* test = DialogButton(page, "btnTest", QStringLiteral("测试(&T)"));
    row->addWidget(test);
    layout->addLayout(row);
    m_lsvTest = named(new QTreeWidget(page), "lsvTest");
    m_lsvTest->setRootIsDecorated(false);
    m_lsvTest->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("字段名称"), QStringLiteral("采集模板"),
                                QStringLiteral("匹配结果")});
    layout->addWidget(m_lsvTest, 1);
    m_testResult = named(new QPlainTextEdit(page), "mmoTestResult");
    m_testResult->setReadOnly(true);
    m_testResult->setMaximumHeight(110);
    layout->addWidget(m_testResult);
    m_testButton = test;
    connect(test, &QPushButton::clicked, this, &TfrmTesk::runTest);
    connect(m_lsvTest, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur) {
        if (cur)
            m_testResult->setPlainText(cur->text(3));
    });
    m_tabs->addTab(page, QStringLiteral("匹配测试"));
}

// Fills both trees in one pass over m_fields. The other methods use the same index for field,
// template row and test row, so the trees must not be sorted or filled separately.
void TfrmTesk::fillTemplateRows()
{
    m_lsvTemplates->clear();
    m_lsvTest->clear();
    int n = 0;
    for (const TCom& c : m_fields) {
        ++n;
        auto* t = new QTreeWidgetItem({QString::number(n), c.caption, QString()});
        m_lsvTemplates->addTopLevelItem(t);
        auto* test = new QTreeWidgetItem({QString::number(n), c.caption, QString(), QString()});
        m_lsvTest->addTopLevelItem(test);
    }
}

// A kind other than 1 counts as category search. The box that gets hidden keeps its text, and form
// still reads both boxes.
void TfrmTesk::setKind(int kind)
{
    const bool keyword = kind == 1;
    m_rbKeyword->setChecked(keyword);
    m_rbCategory->setChecked(!keyword);
    m_pageLabel->setText(keyword ? QStringLiteral("页面参数：") : QStringLiteral("页面数量："));
    m_pageCount->setVisible(!keyword);
    m_pageParams->setVisible(keyword);
}

int TfrmTesk::kind() const
{
    return m_rbKeyword->isChecked() ? 1 : 0;
}

// Prepares for storing a new row at the given target. Both kinds are enabled again because an
// earlier openEdit may have disabled one.
void TfrmTesk::openNew(const NewEngineTarget& target, int kind)
{
    m_isNew = true;
    m_engineId = 0;
    m_target = target;
    m_openedKind = kind;
    setKind(kind);
    m_rbCategory->setEnabled(true);
    m_rbKeyword->setEnabled(true);
}

void TfrmTesk::openEdit(int engineId, int kind)
{
    m_isNew = false;
    m_engineId = engineId;
    m_openedKind = kind;
    setKind(kind);
    // An engine keeps its kind.
    (kind == 1 ? m_rbCategory : m_rbKeyword)->setEnabled(false);
    (kind == 1 ? m_rbKeyword : m_rbCategory)->setEnabled(true);
    // Comes last, because it reads the row named by m_engineId. The fields it fills templates for
    // were loaded by the constructor.
    loadEngine();
}

void TfrmTesk::loadEngine()
{
    if (!m_ctx.main)
        return;
    const std::optional<EngineForm> f = LoadEngineForm(*m_ctx.main, m_engineId, m_fields, m_ctx.templateKey);
    // When the engine cannot be loaded, the controls stay as they are.
    if (!f)
        return;
    m_name->setText(f->name);
    // With signals blocked the byte limit's handler does not run, so opening an engine never cuts
    // a stored note.
    m_note->blockSignals(true);
    m_note->setPlainText(f->note);
    m_note->blockSignals(false);
    m_indexUrl->setText(f->indexUrl);
    m_tableTemplate->setText(f->tableTemplate);
    m_nextUrl->setText(f->nextUrl);
    m_cookie->blockSignals(true);
    setCookieText(f->cookie);
    m_cookie->blockSignals(false);
    m_startPage->setValue(f->startPage);
    m_referer->setChecked(f->referer);
    m_pageNoReferer->setChecked(f->pageNoReferer);
    m_pageCount->setText(QString::number(f->pageCount));
    m_pageParams->setText(f->pageParams);
    // A stored number outside the list leaves the choice as it was, which is -1 in a newly made
    // dialog.
    if (f->encoding >= 0 && f->encoding < m_encoding->count())
        m_encoding->setCurrentIndex(f->encoding);
    m_listUrl->setText(f->listUrl);
    // value() gives an empty string for a field with no stored template, so a text left in that
    // row by an earlier engine is cleared too.
    for (int i = 0; i < m_fields.size(); ++i)
        m_lsvTemplates->topLevelItem(i)->setText(2, f->templates.value(m_fields.at(i).fieldname));
}

// Used for stored cookies and for those of a site login. An empty text hides the row together with
// its label.
void TfrmTesk::setCookieText(const QString& text)
{
    setWhole(m_cookie, text);
    const bool shown = !text.isEmpty();
    m_cookie->setVisible(shown);
    m_cookieLabel->setVisible(shown);
}

// topLevelItem returns null for an index outside the list, which counts here as an empty template.
QString TfrmTesk::templateText(int row) const
{
    QTreeWidgetItem* item = m_lsvTemplates->topLevelItem(row);
    return item ? item->text(2) : QString();
}

EngineForm TfrmTesk::form() const
{
    EngineForm f;
    f.kind = kind();
    f.name = m_name->text();
    f.encoding = m_encoding->currentIndex();
    f.note = m_note->toPlainText();
    f.indexUrl = m_indexUrl->text();
    f.listUrl = m_listUrl->text();
    f.tableTemplate = m_tableTemplate->text();
    f.nextUrl = m_nextUrl->text();
    // An empty box becomes 0 here. tryAccept therefore passes the box's text to the check as well,
    // since the number alone cannot tell empty from 0.
    f.pageCount = m_pageCount->text().toInt();
    f.pageParams = m_pageParams->text();
    f.startPage = m_startPage->value();
    f.referer = m_referer->isChecked();
    f.pageNoReferer = m_pageNoReferer->isChecked();
    f.cookie = m_cookie->toPlainText();
    for (int i = 0; i < m_fields.size(); ++i)
        f.templates.insert(m_fields.at(i).fieldname, templateText(i));
    return f;
}

void TfrmTesk::failCheck(const QString& message, QWidget* field)
{
    InfoBox(this, message);
    // The fields passed in are on the first tab. It is brought to the front before setFocus, so
    // that the user sees the cursor in the field the message is about.
    m_tabs->setCurrentIndex(0);
    field->setFocus();
}

void TfrmTesk::tryAccept()
{
    const EngineForm f = form();
    const EngineFormCheck check = CheckEngineForm(f, m_openedKind == 0, m_pageCount->text());
    if (check != EngineFormCheck::Ok) {
        // The name field takes the focus for check results that the chain below does not list.
        QWidget* field = m_name;
        if (check == EngineFormCheck::ListUrlEmpty || check == EngineFormCheck::ListUrlNotWeb)
            field = m_listUrl;
        else if (check == EngineFormCheck::CompanyUrlNotWeb)
            field = m_tableTemplate;
        else if (check == EngineFormCheck::StartPageTooLarge)
            field = m_startPage;
        else if (check == EngineFormCheck::PageCountEmpty)
            field = m_pageCount;
        failCheck(EngineFormCheckMessage(check), field);
        return;
    }
    if (!m_ctx.main)
        return;
    int id = 0;
    {
        // The block limits the wait cursor to the save, so it is gone before the dialog closes or
        // stays open for another try.
        WaitCursor wait;
        // Id 0 asks for a new row; otherwise the engine opened by openEdit is written. The return
        // value is the id of the stored engine.
        id = SaveEngineForm(*m_ctx.main, f, m_isNew ? 0 : m_engineId, m_target, m_ctx.templateKey);
    }
    if (id <= 0)
        return; // the database refused the row: nothing was stored, the dialog stays open
    m_engineId = id;
    accept();
}

// Changes only the list; the database is written by tryAccept. Without a selected row nothing
// happens.
void TfrmTesk::saveTemplate()
{
    if (QTreeWidgetItem* row = m_lsvTemplates->currentItem())
        row->setText(2, m_template->toPlainText());
}

void TfrmTesk::insertSp()
{
    m_template->insertPlainText(QStringLiteral("(:SP:)"));
}

void TfrmTesk::clearTemplates()
{
    for (int i = 0; i < m_lsvTemplates->topLevelItemCount(); ++i)
        m_lsvTemplates->topLevelItem(i)->setText(2, QString());
}

void TfrmTesk::testTabShown()
{
    // The old results are blanked along with the copy, so a result does not stand next to a
    // template it was not made with.
    for (int i = 0; i < m_lsvTest->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_lsvTest->topLevelItem(i);
        row->setText(2, templateText(i));
        row->setText(3, QString());
    }
}

void TfrmTesk::runTest()
{
    const QString address = m_testUrl->text();
    if (address.trimmed().isEmpty()) {
        InfoBox(this, QStringLiteral("网址不能为空!"));
        m_testUrl->setFocus();
        return;
    }
    // The raw fetch needs the referer option on and the exception for pages off. With both boxes
    // checked, the page comes through GetHtml.
    const bool raw = m_referer->isChecked() && !m_pageNoReferer->isChecked();
    const int bm = m_encoding->currentIndex();
    // The worker must not touch widgets, so the address, the options and the templates are copied
    // out of them before the job starts.
    QStringList templates;
    for (int i = 0; i < m_lsvTest->topLevelItemCount(); ++i)
        templates << m_lsvTest->topLevelItem(i)->text(2);
    // The page is fetched and matched off the window's thread; the results fill the list when
    // they arrive.
    setJobRunning(true);
    m_job.start(this, [this, address, raw, bm, templates]() -> std::function<void()> {
        const QByteArray bytes = raw ? GetHtmlRaw(address, false) : GetHtml(address);
        // The tested address is treated as a company page. Encodings 1 and 3 therefore decode as
        // UTF-8, while 2, which covers list pages only, does not.
        const QString page = bm == kBig5Site ? DecodeSitePage(bytes, bm, true) : DecodePage(bytes, bm == 1 || bm == 3);
        QStringList results;
        // A template with a broken expression shows why in its result column.
        for (const QString& t : templates) {
            const QString invalid = InvalidTemplateText(t, true);
            results << (invalid.isEmpty() ? TestMatchResult(page, t) : invalid);
        }
        // The returned function updates the widgets. Results go back by position, and the second
        // bound keeps at() inside the results if the two counts differ.
        return [this, results] {
            setJobRunning(false);
            for (int i = 0; i < m_lsvTest->topLevelItemCount() && i < results.size(); ++i)
                m_lsvTest->topLevelItem(i)->setText(3, results.at(i));
            InfoBox(this, QStringLiteral("测试完成"));
        };
    });
}

// Both buttons start work on the same m_job, so they are switched together: a test cannot be
// started by button during an automatic setup, nor the other way round.
void TfrmTesk::setJobRunning(bool on)
{
    if (m_testButton)
        m_testButton->setEnabled(!on);
    if (m_autoButton)
        m_autoButton->setEnabled(!on);
}

void TfrmTesk::autoSetup()
{
    if (TrimControls(m_listUrl->text()).isEmpty()) {
        failCheck(QStringLiteral("企业列表页面不能为空，请重新输入"), m_listUrl);
        return;
    }
    if (TrimControls(m_tableTemplate->text()).isEmpty()) {
        failCheck(QStringLiteral("企业页面不能为空，请重新输入"), m_tableTemplate);
        return;
    }
    // Reset at the start, so a run that stops early does not leave the mark of an earlier
    // successful one.
    m_templatesGenerated = false;
    AutoSetupInput in;
    in.listUrl = TrimControls(m_listUrl->text());
    in.indexUrl = TrimControls(m_indexUrl->text());
    in.tableTemplate = m_tableTemplate->text();
    // Only a blank page count asks for one to be detected. The maxpagecs setting is read in that
    // case alone, and stays empty without a company database.
    in.pageCountEmpty = m_pageCount->text().trimmed().isEmpty();
    if (in.pageCountEmpty && m_ctx.company)
        in.maxpagecs = ReadSetting(*m_ctx.company, QStringLiteral("maxpagecs"), QString());
    in.fields = m_fields;
    for (int i = 0; i < m_fields.size(); ++i)
        in.templates << templateText(i);
    const int bm = m_encoding->currentIndex();
    // Company pages come as the test tab fetches them, so a kept template cuts there what the
    // test shows.
    const bool raw = m_referer->isChecked() && !m_pageNoReferer->isChecked();
    // The pages are fetched off the window's thread; the results fill the form when they arrive.
    setJobRunning(true);
    m_job.start(this, [this, in, bm, raw]() -> std::function<void()> {
        // RunAutoSetup calls this function for both sorts of page, and detail tells them apart.
        // List pages come through GetHtml whatever raw says; the decoding also depends on the sort
        // of page, because a site may use UTF-8 for only one of them.
        const AutoSetupResult r = RunAutoSetup(in, [bm, raw](const QString& address, bool detail) {
            const QByteArray bytes = detail && raw ? GetHtmlRaw(address, false) : GetHtml(address);
            if (bm == kBig5Site)
                return DecodeSitePage(bytes, bm, detail);
            return DecodePage(bytes, detail ? DetailPageIsUtf8(bm) : ListPageIsUtf8(bm));
        });
        return [this, r] {
            setJobRunning(false);
            // A stopped run shows its reason and leaves the page count and the templates
            // untouched.
            if (r.stopped) {
                InfoBox(this, r.failure);
                return;
            }
            // The count is optional: when none was found, the box keeps its text.
            if (r.pageCount)
                m_pageCount->setText(QString::number(*r.pageCount));
            // Unlike in openWizard, rows take whatever came back, empty strings included. The
            // present templates went in through in.templates, so the run can hand back those it
            // keeps.
            for (int i = 0; i < m_fields.size() && i < r.templates.size(); ++i)
                m_lsvTemplates->topLevelItem(i)->setText(2, r.templates.at(i));
            m_templatesGenerated = r.generated;
            // Nothing made, or made templates that other company pages refuted: say why.
            if (!r.failure.isEmpty())
                InfoBox(this, r.failure);
            else if (!r.dropped.isEmpty())
                InfoBox(this, DroppedTemplatesText(r, m_fields));
        };
    });
}

void TfrmTesk::siteLogin()
{
    TfrmCookies dlg(this);
    ExecDialog(&dlg);
    // How the dialog was closed does not matter, only whether it holds cookies; without any, the
    // editor's present ones stay.
    if (!dlg.cookieText().isEmpty())
        setCookieText(dlg.cookieText());
}

void TfrmTesk::openWizard()
{
    const WizardKeywords keywords = m_ctx.main ? LoadWizardKeywords(*m_ctx.main) : WizardKeywords();
    TfrmTaskGuid wizard(m_fields, keywords, this);
    if (ExecDialog(&wizard) != QDialog::Accepted)
        return;
    // Only what the wizard found and checked replaces the editor's values: a template the
    // editor had stays when the wizard found nothing for that field. An engine that failed its
    // check leaves the failed template as the editor had it, so the user can mend it there; a
    // failed table template leaves every template, since the field templates were made from
    // the pages its links led to.
    const WizardCheck& check = wizard.check();
    // ran is tested too, so a failure mark counts only when a check took place.
    if (check.ran && check.listFailed)
        return;
    // The two address templates and the encoding are taken over only from a verified analysis; the
    // field templates below do not wait for that. An encoding outside the list, such as -1, leaves
    // the present choice.
    if (wizard.verified()) {
        m_listUrl->setText(wizard.listTemplate());
        m_tableTemplate->setText(wizard.detailPattern());
        if (wizard.siteEncoding() >= 0 && wizard.siteEncoding() < m_encoding->count())
            m_encoding->setCurrentIndex(wizard.siteEncoding());
    }
    // Results are matched to rows by position, as the wizard was given the same m_fields. value(i)
    // yields an empty string past the end, which leaves the row alone.
    const QStringList results = wizard.fieldResults();
    for (int i = 0; i < m_lsvTemplates->topLevelItemCount(); ++i) {
        // A failed company name check holds back the comname row only; the other fields still take
        // their new templates.
        if (check.nameFailed && m_fields.value(i).fieldname.compare(QStringLiteral("comname"), Qt::CaseInsensitive) == 0)
            continue;
        if (!results.value(i).isEmpty())
            m_lsvTemplates->topLevelItem(i)->setText(2, results.value(i));
    }
}

void TfrmTesk::batchUrls()
{
    TfrmplUrl dlg(m_listUrl->text(), this);
    ExecDialog(&dlg);
    // The list comes back however the dialog was closed.
    m_listUrl->setText(dlg.listText());
}

void TfrmTesk::copyTemplates()
{
    if (!m_ctx.main)
        return;
    // The templates come from the list and not from the database, so changes since opening are
    // copied as well. Text still in the editing box is not included until saveTemplate has put it
    // in its row.
    QList<QPair<QString, QString>> templates;
    for (int i = 0; i < m_fields.size(); ++i)
        templates.append({m_fields.at(i).fieldname, templateText(i)});
    TfrmCopy dlg(*m_ctx.main, m_name->text(), templates, this);
    ExecDialog(&dlg);
    // Adds up over repeated openings of the copy dialog instead of keeping just the last.
    m_copiedTo += dlg.copiedTo();
}

void TfrmTesk::showHelp()
{
    // The file name is appended directly, so programDir has to end with a separator.
    Shell().open(m_ctx.programDir + QStringLiteral("help.url"));
}

} // namespace torvane
