#pragma once
// The countdown before an after-run power action: it says that the harvest ended and what will
// happen ("搜索已完成，20 秒后将关机"), the seconds count down once a second and the action
// follows when they run out. The cancel button, Esc and the window's close button all cancel it.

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
    // The sentence shown now.
    QString text() const;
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
    QLabel* m_text;
    QTimer* m_timer;
};

// The name of an after-run action as the system parameters dialog lists it ("关机" ...); an
// unknown index gives a general name.
QString PowerActionName(int action);

// Shows the countdown modally (through the dialog runner) and performs the action at its end.
void CloseSys(int action, int seconds, QWidget* parent = nullptr);

} // namespace torvane
