/*
 * Shows a small floating strip with a busy bar and a text, and carries its place and text colour
 * from one showing to the next through the company settings. showTip reads the three settings,
 * checks them and applies colour and place before the window appears; hideEvent writes the same
 * three back and then emits hidden. The mouse handlers move the strip and bring back the main
 * window, and the context menu changes the colour or hides the strip. A colour picked there
 * reaches the settings at the next hide, because setTextColor just updates m_color and the label.
 */
#include "harvest/ui/TipFrm.h"

#include "store/Settings.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>

namespace torvane {

namespace {

// The value is 0xRRGGBB with a zero top byte, so a QRgb must lose its alpha before it is compared
// with it.
struct NamedColor {
    const char* name;
    QRgb rgb;
};
const NamedColor kNamed[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x800000}, {"clGreen", 0x008000}, {"clOlive", 0x808000},
    {"clNavy", 0x000080},  {"clPurple", 0x800080}, {"clTeal", 0x008080},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000},   {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
    {"clBlue", 0x0000FF},  {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF}, {"clWhite", 0xFFFFFF},
};

} // namespace

// A colour of the table becomes its name, any other the hex form with blue first. Orange, red FF
// and green 80, gives $000080FF.
QString ColorToText(const QColor& c)
{
    // QColor::rgb() sets the alpha byte to FF; unmasked, it would match no entry of the table.
    const QRgb rgb = c.rgb() & 0xFFFFFF;
    for (const NamedColor& n : kNamed)
        if (n.rgb == rgb)
            return QString::fromLatin1(n.name);
    return QStringLiteral("$00%1%2%3")
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Reverses ColorToText: names match in any letter case, and the lowest hex byte is red. $000080FF
// gives red FF, green 80, blue 0. Unreadable text gives white with *ok false, which is how a
// caller tells it from a stored white.
QColor TextToColor(const QString& text, bool* ok)
{
    if (ok)
        *ok = true;
    for (const NamedColor& n : kNamed)
        if (text.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return QColor::fromRgb(n.rgb);
    // Nine characters are the dollar sign and eight digits. The top byte is required but then
    // ignored.
    if (text.startsWith(QLatin1Char('$')) && text.size() == 9) {
        bool hex = false;
        const uint v = text.mid(1).toUInt(&hex, 16);
        if (hex)
            return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    }
    if (ok)
        *ok = false;
    return QColor(Qt::white);
}

TfrmTip::TfrmTip(Database& company, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_company(company), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frmTip"));
    // The strip appears without taking the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The selector is the object name set above; the two must change together.
    setStyleSheet(QStringLiteral("#frmTip { background: #1f3b5a; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("pbBusy"));
    m_busy->setFixedWidth(40);
    m_busy->setTextVisible(false);
    // With a range of 0..1 and no progress set, the bar stands still.
    m_busy->setRange(0, 1);
    layout->addWidget(m_busy);
    m_label = new QLabel(QStringLiteral("已搜索:0  搜索用时:0:0:0"), this);
    m_label->setObjectName(QStringLiteral("lblTip"));
    layout->addWidget(m_label);
    setTextColor(Qt::white);
    adjustSize();
    // The height is frozen at what the label and bar need, so the resize below changes just the
    // width.
    setFixedHeight(sizeHint().height());
    resize(260, height());
}

void TfrmTip::setCaption(const QString& text)
{
    m_label->setText(text);
}

QString TfrmTip::caption() const
{
    return m_label->text();
}

void TfrmTip::setAnimating(bool on)
{
    // A range of 0..0 makes the bar run its busy animation.
    m_busy->setRange(0, on ? 0 : 1);
}

bool TfrmTip::animating() const
{
    // The bar itself holds the state: setAnimating(true) is what sets the maximum to 0.
    return m_busy->maximum() == 0;
}

void TfrmTip::setTextColor(const QColor& c)
{
    // m_color is kept beside the style sheet because hideEvent stores it and the colour dialog
    // starts from it.
    m_color = c;
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
}

void TfrmTip::showTip()
{
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1024, 768);
    bool okLeft = false, okTop = false, okColor = false;
    const int left = ReadSetting(m_company, QStringLiteral("tipleft"), QString()).toInt(&okLeft);
    const int top = ReadSetting(m_company, QStringLiteral("tipTop"), QString()).toInt(&okTop);
    const QColor color = TextToColor(ReadSetting(m_company, QStringLiteral("fontcolor"), QString()), &okColor);
    // The default place is the top right corner with a margin of 20: a strip 260 wide on a screen
    // of 1024 starts at 744.
    int x = screen.width() - width() - 20;
    int y = 10;
    QColor c = Qt::white;
    // A stored place counts only inside the screen; any unreadable value gives the defaults.
    if (okLeft && okTop && okColor) {
        // Each coordinate is judged alone, so a left edge off the screen still leaves a usable top
        // in force. Zero counts as outside.
        if (left > 0 && left < screen.width())
            x = left;
        if (top > 0 && top < screen.height())
            y = top;
        c = color;
    }
    setTextColor(c);
    move(x, y);
    show();
}

// Saving hangs on the event and not on the menu entry, so a hide() called from elsewhere stores
// the place as well. The settings are written before hidden is emitted, so its receivers find the
// new values. The database must still be usable whenever the strip hides.
void TfrmTip::hideEvent(QHideEvent* e)
{
    WriteSetting(m_company, QStringLiteral("tipleft"), QString::number(x()));
    WriteSetting(m_company, QStringLiteral("tipTop"), QString::number(y()));
    WriteSetting(m_company, QStringLiteral("fontcolor"), ColorToText(m_color));
    QWidget::hideEvent(e);
    Q_EMIT hidden();
}

void TfrmTip::mousePressEvent(QMouseEvent* e)
{
    // The offset is the pointer's distance from the window's corner. Pressed at (500,40) with the
    // window at (480,10) it is (20,30); a move to (600,100) then puts the window at (580,70).
    if (e->button() == Qt::LeftButton)
        m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfrmTip::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        move(e->globalPosition().toPoint() - m_dragOffset);
}

void TfrmTip::mouseDoubleClickEvent(QMouseEvent*)
{
    // A main window that is already visible is left alone; Qt counts a minimized one as visible.
    if (m_mainWindow && !m_mainWindow->isVisible()) {
        m_mainWindow->showMaximized();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
}

void TfrmTip::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    QMenu* settings = menu.addMenu(QStringLiteral("设置(&S)"));
    QAction* color = settings->addAction(QStringLiteral("字体颜色(&F)..."));
    QAction* hideIt = menu.addAction(QStringLiteral("隐藏该窗口(&H)"));
    // exec returns null when the menu is dismissed, which matches neither action.
    QAction* chosen = menu.exec(e->globalPos());
    if (chosen == color) {
        const QColor c = QColorDialog::getColor(m_color, this);
        // A cancelled dialog returns an invalid colour, and the old one stays.
        if (c.isValid())
            setTextColor(c);
    } else if (chosen == hideIt) {
        hide();
    }
}

} // namespace torvane
