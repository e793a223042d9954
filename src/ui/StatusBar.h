#pragma once
// The main window's status bar: a left button panel, four text panels and a right panel for the
// online indicator. Panel 1 is drawn by the program and remembers its rectangle, where the saving
// progress bar is placed.

#include <QLabel>
#include <QStatusBar>

class QProgressBar;

namespace torvane {

class TPanelOne : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QRect lastRect() const { return m_rect; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QRect m_rect;
};

class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);

    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;
    int panelWidth(int panel) const;
    void setPanelWidth(int panel, int width);
    // Wider than 500 pixels: panels 2 and 3 get 120 pixels and panel 1 what remains after
    // panels 0, 2 and 3. 500 pixels or less keeps the widths.
    void applyResizeRule(int barWidth);

    // A progress bar over panel 1 (the saving and loading progress); one at a time.
    QProgressBar* beginProgress(int maximum);
    void endProgress();
    QProgressBar* progress() const { return m_progress; }

    TPanelOne* panelOne() const { return m_one; }
    QWidget* leftPanel() const { return m_left; }
    QLabel* onlinePanel() const { return m_online; }

private:
    QWidget* m_left = nullptr;
    QLabel* m_texts[4] = {nullptr, nullptr, nullptr, nullptr};
    TPanelOne* m_one = nullptr;
    QLabel* m_online = nullptr;
    QWidget* m_panels[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_widths[4] = {160, 50, 50, 50};
    QProgressBar* m_progress = nullptr;
};

} // namespace torvane
