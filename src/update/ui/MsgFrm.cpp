/*
 * Implements a notice window that slides in, waits and slides out, driven by three timers. The
 * caller runs setup, which fixes the texts, colours, size and background, and then start, which
 * places the window and starts the slide-in timer. That timer hands over to the single-shot delay,
 * whose end, like a click on the window, leads to beginFadeOut; the last slide-out tick closes the
 * window, which deletes it. Both slides share m_steps, counted up on the way in and down on the
 * way out. A locked list holds the windows that exist, so those left at program end can be freed.
 */
#include "update/ui/MsgFrm.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace torvane {

namespace {

// Every open notice window. Windows are created and destroyed on the window thread, but the list
// is also read by whoever asks for it, so it has its own lock.
QMutex g_listLock;
QList<TMsgForm*> g_windows;

// Windows still open when the program ends are freed then, before the application goes away.
void freeOpenWindowsAtExit()
{
    static bool hooked = false;
    if (hooked || !qApp)
        return;
    hooked = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        // openWindows returns a copy and has released the lock by the time the loop runs, so each
        // destructor can take the lock and change the list without disturbing the loop.
        for (TMsgForm* w : TMsgForm::openWindows())
            delete w;
    });
}

// The message covers y 48 to 128 and the link, 6 pixels below it, 134 to 154, which fits the basic
// height of 161.
constexpr int kMessageTop = 48;
constexpr int kMessageHeight = 80;
constexpr int kTickMs = 15;

} // namespace

TMsgForm::TMsgForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("MsgForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kClientWidth, kClientHeight);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("imgKind"));
    m_icon->setGeometry(10, 8, 32, 32);
    m_kindLabel = new QLabel(this);
    m_kindLabel->setObjectName(QStringLiteral("lblKind"));
    m_kindLabel->setGeometry(48, 14, 170, 20);
    QFont bold = m_kindLabel->font();
    bold.setBold(true);
    m_kindLabel->setFont(bold);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMsg"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setGeometry(16, kMessageTop, kTextWidth, kMessageHeight);
    m_link = new QLabel(QStringLiteral("点击查看新功能提示"), this);
    m_link->setObjectName(QStringLiteral("lblLink"));
    QFont underlined = m_link->font();
    underlined.setUnderline(true);
    m_link->setFont(underlined);
    QPalette linkPalette = m_link->palette();
    linkPalette.setColor(QPalette::WindowText, palette().color(QPalette::Link));
    m_link->setPalette(linkPalette);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setGeometry(16, kMessageTop + kMessageHeight + 6, kTextWidth, 20);
    m_link->hide();
    m_link->installEventFilter(this);
    // Clicks on the icon, the kind label and the message reach the window itself.
    for (QLabel* l : {m_icon, m_kindLabel, m_message})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_fadeIn = new QTimer(this);
    m_fadeIn->setInterval(kTickMs);
    connect(m_fadeIn, &QTimer::timeout, this, &TMsgForm::fadeInTick);
    m_fadeOut = new QTimer(this);
    m_fadeOut->setInterval(kTickMs);
    connect(m_fadeOut, &QTimer::timeout, this, &TMsgForm::fadeOutTick);
    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(5000);
    connect(m_delay, &QTimer::timeout, this, &TMsgForm::beginFadeOut);

    // The lock also guards the hooked flag inside freeOpenWindowsAtExit. That function must not
    // call openWindows directly, only from the later callback, because QMutex is not recursive and
    // would deadlock here.
    QMutexLocker lock(&g_listLock);
    g_windows.append(this);
    freeOpenWindowsAtExit();
}

TMsgForm::~TMsgForm()
{
    QMutexLocker lock(&g_listLock);
    g_windows.removeAll(this);
}

QList<TMsgForm*> TMsgForm::openWindows()
{
    QMutexLocker lock(&g_listLock);
    return g_windows;
}

QRect TMsgForm::workArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

void TMsgForm::setup(const QString& text, int kind, int seconds, bool showLink)
{
    m_message->setText(text);
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    int iconSize = 24;
    switch (kind) {
    case Error:
        icon = QStyle::SP_MessageBoxCritical;
        iconSize = 32;
        m_kindLabel->setText(QStringLiteral("错误"));
        m_right = QColor(0xF0, 0x80, 0x80);
        break;
    case Warning:
        icon = QStyle::SP_MessageBoxWarning;
        iconSize = 32;
        m_kindLabel->setText(QStringLiteral("警告"));
        m_right = QColor(0xE0, 0xF0, 0x80);
        break;
    default:
        m_kindLabel->setText(QStringLiteral("提示"));
        m_right = QColor(0x80, 0xE0, 0xF0);
        break;
    }
    m_icon->setPixmap(style()->standardIcon(icon).pixmap(iconSize, iconSize));
    // Replaces the constructor's 5 seconds; a negative time counts as 0.
    m_delay->setInterval(qMax(0, seconds) * 1000);

    // A text longer than the label grows the label and the window downwards by the difference.
    const QRect needed = m_message->fontMetrics().boundingRect(
        QRect(0, 0, kTextWidth, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    // A text 130 pixels high gives extra = 50: the label becomes 130 high, the link moves to y 184
    // and the window grows to 211. Everything is computed from the constants, so a second setup
    // does not add to the first.
    const int extra = qMax(0, needed.height() - kMessageHeight);
    m_message->resize(kTextWidth, kMessageHeight + extra);
    m_link->move(m_link->x(), kMessageTop + kMessageHeight + extra + 6);
    setFixedSize(kClientWidth, kClientHeight + extra);
    m_link->setVisible(showLink);
    // Must follow setFixedSize, since the image takes the window's current size.
    paintBackground();
}

void TMsgForm::start()
{
    // Just below the bottom edge of the work area, at its right edge.
    const QRect area = workArea();
    // Uses the final width, so setup has to come first. One pixel row already lies inside the work
    // area.
    move(area.x() + area.width() - width(), area.y() + area.height() - 1);
    show();
    m_fadeIn->start();
}

void TMsgForm::paintBackground()
{
    // Horizontal gradient from white to the kind's colour, with a 1-pixel grey frame.
    m_background = QImage(size(), QImage::Format_RGB888);
    QPainter p(&m_background);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, m_left);
    g.setColorAt(1, m_right);
    p.fillRect(m_background.rect(), g);
    // drawRect with a one-pixel pen reaches one pixel past the given size, hence the - 1.
    p.setPen(QColor(0x77, 0x77, 0x77));
    p.drawRect(0, 0, width() - 1, height() - 1);
}

void TMsgForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_background);
}

void TMsgForm::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    beginFadeOut();
}

bool TMsgForm::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the press here: it does not reach mousePressEvent, so following the link
    // leaves the notice up.
    if (watched == m_link && event->type() == QEvent::MouseButtonPress) {
        Q_EMIT linkClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMsgForm::fadeInTick()
{
    ++m_steps;
    // Integer arithmetic makes the slide accelerate: tick 1 moves 1 pixel, tick 4 moves 2, tick 11
    // moves 4.
    const int step = m_steps * 3 / 11 + 1;
    const QRect area = workArea();
    // Tested before moving, so the window may end slightly higher than the edge. With a work area
    // of height 600 at y 0 and a 161-pixel window, it starts at 599, stands at 438 after 32 moves
    // and stops on tick 33.
    if (y() + height() <= area.y() + area.height()) {
        m_fadeIn->stop();
        m_delay->start();
        return;
    }
    move(x(), y() - step);
}

void TMsgForm::beginFadeOut()
{
    // A click can come during the slide-in or the delay; with their timers left running, the
    // window would be pushed both ways or sent out a second time.
    m_fadeIn->stop();
    m_delay->stop();
    m_fadeOut->start(kTickMs);
}

void TMsgForm::fadeOutTick()
{
    if (m_steps > 0)
        --m_steps;
    // Runs the slide-in's steps backwards, fast first. The + 1 still moves the window one pixel
    // per tick once m_steps is 0, so it gets out even when a click cut the slide-in short.
    const int step = m_steps * 3 / 11 + 1;
    move(x(), y() + step);
    const QRect area = workArea();
    if (y() >= area.y() + area.height()) {
        m_fadeOut->stop();
        close();
    }
}

} // namespace torvane
