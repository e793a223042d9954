#include "companies/ui/BrowserFrm.h"

#include "base/DownUrl.h"
#include "base/TextUtil.h"

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Pages that declare UTF-8 are decoded as UTF-8, everything else as GB18030.
bool declaresUtf8(const QByteArray& page)
{
    static const QRegularExpression re(QStringLiteral("charset\\s*=\\s*[\"']?\\s*utf-?8"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(QString::fromLatin1(page.left(4096))).hasMatch();
}

} // namespace

TfrmBrowser::TfrmBrowser(const QString& address, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmBrowser"));
    setWindowTitle(QStringLiteral("浏览器"));
    resize(900, 650);
    auto* layout = new QVBoxLayout(this);
    m_address = new QLineEdit(address, this);
    m_address->setObjectName(QStringLiteral("edtAddress"));
    layout->addWidget(m_address);
    m_view = new QTextBrowser(this);
    m_view->setObjectName(QStringLiteral("wbView"));
    m_view->setOpenLinks(false);
    layout->addWidget(m_view, 1);
    connect(m_address, &QLineEdit::returnPressed, this, [this] { load(m_address->text()); });
    connect(m_view, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QString target = JoinUrl(m_address->text(), url.toString());
        if (target.isEmpty())
            return; // a script or mail link leads to no page
        m_address->setText(target);
        load(target);
    });
    load(address);
}

TfrmBrowser::~TfrmBrowser() = default;

QString TfrmBrowser::address() const
{
    return m_address->text();
}

void TfrmBrowser::load(const QString& address)
{
    m_view->setPlainText(address);
    QPointer<QTextBrowser> view = m_view;
    // The page is fetched off the window's thread; the result is shown when it arrives. A new
    // address cancels the fetch of the previous one.
    m_job.start(this, [address, view]() -> std::function<void()> {
        const QByteArray page = GetHtml(address);
        const QString html = DecodePage(page, declaresUtf8(page));
        return [view, html] {
            if (view && !html.isEmpty())
                view->setHtml(html);
        };
    });
}

} // namespace torvane
