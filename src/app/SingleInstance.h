#pragma once
// One desktop program per program directory. The first program started on a directory holds an
// exclusive lock on window.lock there for its whole life and listens on a local socket named
// after the directory's canonical path; a later start finds the lock taken, asks the first
// program through the socket to bring its window to the front, and ends without opening the
// databases. The kernel drops the lock when a program ends in any way, so a crashed program
// never blocks the next start, and the socket file it left behind is replaced. The command-line
// program does not take part.

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace torvane {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,     // this program holds the directory: it opens its window
        Second,    // another program holds it: ask it to come to the front, then end
        Unguarded, // the lock file cannot be made (a directory that cannot be written)
    };

    explicit TSingleInstance(const QString& programDir, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Takes the directory's lock; the first program also starts listening.
    Role start();
    Role role() const { return m_role; }
    // A second program: asks the first to bring its window to the front, trying for up to
    // timeoutMs while the first is still starting. True when the first confirmed it.
    bool askFirstToShow(int timeoutMs = 10000);

    // The local socket's name for a program directory (the same for every spelling of it).
    static QString serverName(const QString& programDir);
    static QString lockFileName() { return QStringLiteral("window.lock"); }

Q_SIGNALS:
    // A later start asked for the window.
    void showRequested();

private:
    void answer(QLocalSocket* socket);

    QString m_dir;
    int m_fd = -1;
    Role m_role = Role::Unguarded;
    QLocalServer* m_server = nullptr;
};

} // namespace torvane
