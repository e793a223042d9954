#include "updater/TorvupFrm.h"

#include "base/QtTranslations.h"
#include "version.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <future>

namespace torvane::updater {

// Forwards what the worker shows to the window's thread. Reports of a run that was stopped
// (or of an older run) are dropped there.
class TfrmTorvup::WindowUi : public UpgradeUi {
public:
    WindowUi(TfrmTorvup* w, int runId, std::shared_ptr<std::atomic<bool>> cancel)
        : m_window(w), m_runId(runId), m_cancel(std::move(cancel))
    {
    }
    void status(const QString& text) override
    {
        post([text](TfrmTorvup* w) { w->m_status->setText(text); });
    }
    void progress(int position) override
    {
        if (position >= 0)
            post([position](TfrmTorvup* w) { w->m_progress->setValue(position); });
    }
    void message(const QString& text) override
    {
        post([text](TfrmTorvup* w) { w->showMessage(text); });
    }
    bool ask(const QString& text) override
    {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> result = answer->get_future();
        const bool posted = post([text, answer](TfrmTorvup* w) { answer->set_value(w->askQuestion(text)); });
        if (!posted)
            return false;
        // The stop command is not blocked by the question: the worker gives up waiting.
        while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            if (m_cancel->load())
                return false;
        return result.get();
    }

private:
    template <typename Fn>
    bool post(Fn fn)
    {
        QPointer<TfrmTorvup> w = m_window;
        const int id = m_runId;
        return QMetaObject::invokeMethod(
            m_window,
            [w, id, fn] {
                if (w && w->m_runId == id && w->m_busy)
                    fn(w.data());
            },
            Qt::QueuedConnection);
    }
    TfrmTorvup* m_window;
    int m_runId;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

void PrepareTorvupApplication(QCoreApplication* app, const QString& programDir)
{
    InstallChineseTranslations(app, programDir);
}

TfrmTorvup::TfrmTorvup(const QString& programDir, QWidget* parent)
    : QWidget(parent), m_programDir(programDir)
{
    if (!m_programDir.endsWith(QLatin1Char('/')))
        m_programDir += QLatin1Char('/');
    setObjectName(QStringLiteral("frmTorvup"));
    setWindowTitle(QStringLiteral("Torvane在线升级"));
    setFixedSize(407, 180);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setGeometry(12, 8, 384, 24);
    m_progress->setRange(0, 10000);
    m_progress->setValue(0);
    m_status = new QLabel(QStringLiteral("就绪"), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setGeometry(12, 38, 384, 72);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_btnUpgrade = new QPushButton(QStringLiteral("立即升级"), this);
    m_btnUpgrade->setObjectName(QStringLiteral("btnUpgrade"));
    m_btnUpgrade->setGeometry(216, 130, 85, 28);
    m_btnStop = new QPushButton(QStringLiteral("停止"), this);
    m_btnStop->setObjectName(QStringLiteral("btnStop"));
    m_btnStop->setGeometry(310, 130, 85, 28);
    connect(m_btnUpgrade, &QPushButton::clicked, this, &TfrmTorvup::upgradeNow);
    connect(m_btnStop, &QPushButton::clicked, this, &TfrmTorvup::stop);

    showMessage = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    askQuestion = [this](const QString& text) {
        return QMessageBox::question(this, QStringLiteral("提示："), text, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
}

TfrmTorvup::~TfrmTorvup()
{
    if (m_cancel)
        m_cancel->store(true);
    joinWorker();
}

bool TfrmTorvup::busy() const
{
    return m_busy;
}

void TfrmTorvup::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void TfrmTorvup::upgradeNow()
{
    m_btnUpgrade->setEnabled(false);
    // A stopped run ends by itself within moments; the new one starts after it.
    joinWorker();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const int id = ++m_runId;
    m_busy = true;

    UpgradeOptions o;
    o.programDir = m_programDir;
    o.config = UpdaterConfig::load(m_programDir);
    o.download.maxBytes = o.config.maxDownloadBytes;
    o.download.lowSpeedTimeMs = o.config.stallSeconds * 1000;
    o.builtRelease = TORVANE_RELEASE;
    o.builtVersion = QStringLiteral(TORVANE_VERSION);
    o.download.cancel = m_cancel.get();
    o.endProgram = endProgram;
    auto cancel = m_cancel;
    QPointer<TfrmTorvup> self = this;
    m_worker = std::thread([this, o, id, cancel, self] {
        WindowUi ui(this, id, cancel);
        const UpgradeResult r = RunUpgrade(o, ui);
        QMetaObject::invokeMethod(
            this, [self, id, r] { if (self) self->finish(id, r); }, Qt::QueuedConnection);
    });
}

void TfrmTorvup::finish(int runId, UpgradeResult result)
{
    if (runId != m_runId || !m_busy)
        return;
    m_busy = false;
    // Up to date or failed: the button is offered again; after an installed upgrade the user
    // closes the window.
    m_btnUpgrade->setEnabled(result != UpgradeResult::Installed);
    Q_EMIT finished(int(result));
}

void TfrmTorvup::stop()
{
    if (m_cancel)
        m_cancel->store(true);
    const bool wasBusy = m_busy;
    m_busy = false;
    m_btnUpgrade->setEnabled(true);
    m_status->setText(QStringLiteral("就绪"));
    if (wasBusy)
        Q_EMIT finished(int(UpgradeResult::Stopped));
}

} // namespace torvane::updater
