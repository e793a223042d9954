#pragma once
// The countdown before an after-run power action: the seconds count down once a second and the
// action follows when they run out, unless the user cancels. While it counts, the window cannot
// be closed any other way.

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace torvane {

class TfrmCloseSysHit : public QDialog {
    Q_OBJECT
public:
    TfrmCloseSysHit(int action, int seconds, QWidget* parent = nullptr);

    int secondsLeft() const { return m_seconds; }
    QTimer* timer() const { return m_timer; }
    // One second passed.
    void tick();
    void cancel();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_action;
    int m_seconds;
    QLabel* m_count;
    QTimer* m_timer;
};

// Shows the countdown modally (through the dialog runner) and performs the action at its end.
void CloseSys(int action, int seconds, QWidget* parent = nullptr);

} // namespace torvane
