#pragma once
// The floating search-progress window: a small frameless window above all others that shows the
// run's record count and elapsed time. It remembers its place and text colour when it hides.

#include <QColor>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace torvane {

class Database;

// Colour texts as stored: a colour constant name (clWhite ...) or "$" and eight hex digits
// (00BBGGRR).
QString ColorToText(const QColor& c);
QColor TextToColor(const QString& text, bool* ok = nullptr);

class TfrmTip : public QWidget {
    Q_OBJECT
public:
    TfrmTip(Database& company, QWidget* mainWindow);

    void setCaption(const QString& text);
    QString caption() const;
    void setAnimating(bool on);
    bool animating() const;
    QColor textColor() const { return m_color; }
    void setTextColor(const QColor& c);
    // Shows the window at its stored place (or the default one).
    void showTip();

Q_SIGNALS:
    // The window hid itself (its check button is released).
    void hidden();

protected:
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    Database& m_company;
    QWidget* m_mainWindow;
    QLabel* m_label;
    QProgressBar* m_busy;
    QColor m_color = Qt::white;
    QPoint m_dragOffset;
};

} // namespace torvane
