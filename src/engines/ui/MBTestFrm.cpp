/*
 * Tries one extraction template on a subject text and shows what it matches. runTest checks the
 * input on the window's thread, then either matches the typed text at once or hands the download
 * to m_job. The job's work returns a second function, which puts the page into the input box and
 * shows the outcome. Both ways end in showResult unless the download reports a failure.
 */
#include "engines/ui/MBTestFrm.h"

#include "ui/MessageBox.h"
#include "ui/WindowHost.h"
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "harvest/MatchTest.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace torvane {

// Qt::Window makes this a window of its own although it has a parent; the parent still owns and
// deletes it.
TfrmMBTest::TfrmMBTest(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmMBTest"));
    setWindowTitle(QStringLiteral("采集模板匹配测试"));
    resize(620, 560);
    auto* layout = new QVBoxLayout(this);

    auto* modeBox = new QGroupBox(QStringLiteral("测试方式："), this);
    auto* modeRow = new QHBoxLayout(modeBox);
    m_textMode = new QRadioButton(QStringLiteral("测试字符匹配"), modeBox);
    m_textMode->setObjectName(QStringLiteral("rbText"));
    m_textMode->setChecked(true);
    m_pageMode = new QRadioButton(QStringLiteral("测试网站页面匹配"), modeBox);
    m_pageMode->setObjectName(QStringLiteral("rbPage"));
    m_url = new QLineEdit(modeBox);
    m_url->setObjectName(QStringLiteral("edtUrl"));
    modeRow->addWidget(m_textMode);
    modeRow->addWidget(m_pageMode);
    modeRow->addWidget(m_url, 1);
    layout->addWidget(modeBox);

    // Radio buttons exclude each other among siblings of one parent, so a box per question keeps
    // the test mode and the fetch method independent.
    auto* openBox = new QGroupBox(QStringLiteral("打开网页方式"), this);
    auto* openRow = new QHBoxLayout(openBox);
    m_inet = new QRadioButton(QStringLiteral("Wininet方式"), openBox);
    m_inet->setObjectName(QStringLiteral("rbInet"));
    m_inet->setChecked(true);
    m_socket = new QRadioButton(QStringLiteral("socket方式"), openBox);
    m_socket->setObjectName(QStringLiteral("rbSocket"));
    m_utf8 = new QCheckBox(QStringLiteral("UTF-8 编码"), openBox);
    m_utf8->setObjectName(QStringLiteral("chkUtf8"));
    openRow->addWidget(m_inet);
    openRow->addWidget(m_socket);
    openRow->addWidget(m_utf8);
    openRow->addStretch(1);
    layout->addWidget(openBox);

    // Adds a label and its editor straight to the layout, so the order of the three calls is the
    // order on screen. The stretches 3, 1 and 1 give the input box about three fifths of the spare
    // height.
    auto memo = [this, layout](const QString& label, const char* name, int stretch) {
        layout->addWidget(new QLabel(label, this));
        auto* m = new QPlainTextEdit(this);
        m->setObjectName(QLatin1String(name));
        layout->addWidget(m, stretch);
        return m;
    };
    m_input = memo(QStringLiteral("输入字符："), "mmoInput", 3);
    m_template = memo(QStringLiteral("采集模板："), "mmoTemplate", 1);
    m_result = memo(QStringLiteral("测试结果："), "mmoResult", 1);

    auto* row = new QHBoxLayout;
    m_test = new QPushButton(QStringLiteral("测试(&T)"), this);
    m_test->setObjectName(QStringLiteral("btnTest"));
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    row->addStretch(1);
    row->addWidget(m_test);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(m_test, &QPushButton::clicked, this, &TfrmMBTest::runTest);
    // Hiding leaves a running fetch alone; its outcome is written into the hidden window and is
    // there when the window is shown again.
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
}

TfrmMBTest::~TfrmMBTest()
{
    // The job's functions hold this window's pointer, so the job is cancelled here, while the
    // child widgets still exist; QWidget's destructor deletes them after this body.
    m_job.cancel();
}

void TfrmMBTest::showResult(const QString& subject, const QString& templ)
{
    m_result->setPlainText(TemplateMatchTest(subject, templ));
}

void TfrmMBTest::runTest()
{
    // In page mode an empty input box is no obstacle, because the fetched page will fill it.
    const bool pageMode = m_pageMode->isChecked();
    if (!pageMode && m_input->toPlainText().trimmed().isEmpty()) {
        InfoBox(this, QStringLiteral("输入字符不能为空"));
        return;
    }
    // Only the emptiness test trims. A template of blanks is refused, but the blanks around a real
    // template are passed on as part of it.
    const QString templ = m_template->toPlainText();
    if (templ.trimmed().isEmpty()) {
        InfoBox(this, QStringLiteral("采集模板不能为空"));
        return;
    }
    // A broken expression would only ever give "匹配失败"; say what is wrong with it instead.
    if (const QString invalid = InvalidTemplateText(templ, false); !invalid.isEmpty()) {
        // The text also goes into the result box so that it can still be read after the message is
        // closed.
        m_result->setPlainText(invalid);
        InfoBox(this, invalid);
        return;
    }
    if (!pageMode) {
        showResult(m_input->toPlainText(), templ);
        return;
    }
    // The page is fetched off the window's thread; the window stays usable meanwhile.
    const QString address = m_url->text().trimmed();
    // The widgets are read here and captured by value, since the work below runs on another thread
    // and must not touch them.
    const bool raw = m_socket->isChecked();
    const bool utf8 = m_utf8->isChecked();
    // Stays disabled until the returned function runs, so the button can't start a second fetch
    // meanwhile.
    m_test->setEnabled(false);
    m_job.start(this, [this, address, raw, utf8, templ]() -> std::function<void()> {
        FetchStatus status;
        // An empty address skips the download and is treated as an empty page. The socket choice
        // takes GetHtmlRaw, the other one GetHtml; both results go through DecodePage with the
        // UTF-8 setting.
        const QString page = address.isEmpty()
            ? QString()
            : DecodePage(raw ? GetHtmlRaw(address, true, &status) : GetHtml(address, QString(), &status), utf8);
        // The status is local to the work, so only its text is carried over to the window.
        const QString failure = FetchFailureText(status);
        return [this, page, templ, failure] {
            m_test->setEnabled(true);
            // Replaces typed text, also after a failure. With the page now in the box, switching
            // to text mode tries further templates on it without another download.
            m_input->setPlainText(page);
            // A page refused for its certificate is named as such, not shown as a failed match.
            if (!failure.isEmpty())
                m_result->setPlainText(failure);
            else
                showResult(page, templ);
        };
    });
}

TfrmMBTest* InstallTemplateTestTool(TCommandHost* host)
{
    auto* window = new TfrmMBTest(host->hostWindow());
    auto* action = new QAction(QStringLiteral("采集模板匹配测试(&T)"), host->hostWindow());
    action->setObjectName(QStringLiteral("dxmiMBTest"));
    // The window is the connection's context object, so the connection ends with it. On a window
    // that is already visible show() changes nothing; raise() and activateWindow() bring it
    // forward.
    QObject::connect(action, &QAction::triggered, window, [window] {
        window->show();
        window->raise();
        window->activateWindow();
    });
    // Without a tools menu the action still exists as a child of the host window, only with no
    // menu entry.
    if (QMenu* tools = host->hostMenu(HostMenu::Tools))
        tools->addAction(action);
    return window;
}

} // namespace torvane
