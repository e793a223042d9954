#pragma once
// The online indicator of the status bar: an animated picture with "网络已连接" while the network
// is reachable, a still offline picture with "网络已断开" when it is not.

#include <QWidget>

class QLabel;
class QTimer;

namespace torvane {

class TOnlineIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TOnlineIndicator(QWidget* parent = nullptr);

    void setOnline(bool online);
    bool online() const { return m_online; }
    QLabel* animator() const { return m_animator; }
    QLabel* offlinePicture() const { return m_offline; }
    QLabel* text() const { return m_text; }

private:
    void nextFrame();

    bool m_online = true;
    int m_frame = 0;
    QLabel* m_animator;
    QLabel* m_offline;
    QLabel* m_text;
    QTimer* m_animation;
};

} // namespace torvane
