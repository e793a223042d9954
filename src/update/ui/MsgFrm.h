#pragma once
// The notice window behind ShowNotice: a small borderless window with an icon, a kind label, a
// word-wrapped message and, when asked, the link to the new-features window. It slides up out of
// the bottom edge of the screen's work area, stays its seconds, and slides down again; a click
// anywhere on it starts the slide-out at once. It takes no focus and frees itself when gone.

#include <QImage>
#include <QList>
#include <QWidget>

class QLabel;
class QTimer;

namespace torvane {

class TMsgForm : public QWidget {
    Q_OBJECT
public:
    enum Kind { Error = 0, Information = 1, Warning = 2 };
    static constexpr int kClientWidth = 231;
    static constexpr int kClientHeight = 161;
    static constexpr int kTextWidth = 200;

    TMsgForm();
    ~TMsgForm() override;

    // Fills the window: text, kind (0 error, 2 warning, anything else information), seconds
    // shown before sliding out, and whether the new-features link is shown.
    void setup(const QString& text, int kind, int seconds, bool showLink);
    // Shows the window without activating it below the work area and starts the slide-in.
    void start();

    QLabel* messageLabel() const { return m_message; }
    QLabel* kindLabel() const { return m_kindLabel; }
    QLabel* linkLabel() const { return m_link; }
    QTimer* fadeInTimer() const { return m_fadeIn; }
    QTimer* fadeOutTimer() const { return m_fadeOut; }
    QTimer* delayTimer() const { return m_delay; }
    // The gradient's colours at its left and right edge.
    QColor gradientLeft() const { return m_left; }
    QColor gradientRight() const { return m_right; }
    // The work area the window slides against.
    static QRect workArea();

    // Every notice window open at this moment.
    static QList<TMsgForm*> openWindows();

Q_SIGNALS:
    void linkClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fadeInTick();
    void fadeOutTick();
    void beginFadeOut();
    void paintBackground();

    QLabel* m_icon = nullptr;
    QLabel* m_kindLabel = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_link = nullptr;
    QTimer* m_fadeIn = nullptr;
    QTimer* m_fadeOut = nullptr;
    QTimer* m_delay = nullptr;
    int m_steps = 0;
    QColor m_left = Qt::white;
    QColor m_right;
    QImage m_background;
};

} // namespace torvane
