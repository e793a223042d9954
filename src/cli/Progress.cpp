#include "cli/Progress.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <thread>

#include <sys/ioctl.h>
#include <unistd.h>

namespace torvane::cli {

ProgressMode ProgressModeOf(const CliArgs& args, bool ownLines)
{
    if (args.has(QStringLiteral("quiet")))
        return ProgressMode::Quiet;
    if (ownLines && args.has(QStringLiteral("verbose")))
        return ProgressMode::Verbose;
    return ::isatty(STDERR_FILENO) ? ProgressMode::InPlace : ProgressMode::Periodic;
}

QString ClockText(qint64 seconds)
{
    seconds = qMax<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

ProgressLine::ProgressLine(ProgressMode mode, std::function<QString()> status, int periodMs)
    : m_mode(mode), m_status(std::move(status)), m_periodMs(periodMs)
{
    m_clock.start();
}

ProgressLine::~ProgressLine()
{
    endLine();
}

void ProgressLine::clearLine()
{
    if (m_lineOpen) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        m_lineOpen = false;
    }
}

void ProgressLine::tick(bool force)
{
    m_finished = false;
    if (m_mode == ProgressMode::Verbose || m_mode == ProgressMode::Quiet)
        return;
    const qint64 now = m_clock.elapsed();
    const int period = m_mode == ProgressMode::InPlace ? 200 : m_periodMs;
    if (!force && (m_lastShown < 0 ? now < period : now - m_lastShown < period))
        return;
    m_lastShown = now;
    QString status = m_status();
    if (m_mode == ProgressMode::InPlace) {
        // A line wider than the terminal would wrap, and going back to its start would leave the
        // wrapped part standing: the line is cut to the width.
        winsize size{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && status.size() >= size.ws_col)
            status.truncate(size.ws_col - 1);
    }
    const QByteArray text = status.toUtf8();
    if (m_mode == ProgressMode::InPlace) {
        std::fputs("\r\x1b[K", stderr);
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        m_lineOpen = true;
        std::fflush(stderr);
    } else {
        Err(QString::fromUtf8(text));
    }
}

void ProgressLine::message(const QString& text)
{
    if (m_mode == ProgressMode::Quiet)
        return;
    clearLine();
    Err(text);
    if (m_mode == ProgressMode::InPlace)
        tick(true);
}

void ProgressLine::detail(const QString& text)
{
    if (m_mode == ProgressMode::Verbose)
        Err(text);
}

void ProgressLine::result(const QString& text)
{
    // Only a terminal shared by both outputs needs the status line out of the way; elsewhere the
    // result is written exactly as without a status line.
    const bool shared = m_lineOpen && ::isatty(STDOUT_FILENO);
    if (shared)
        clearLine();
    Out(text);
    if (shared) {
        std::fflush(stdout);
        tick(true);
    }
}

void ProgressLine::finish()
{
    if (m_mode == ProgressMode::InPlace && !m_finished)
        tick(true);
    m_finished = true;
    endLine();
}

void ProgressLine::endLine()
{
    if (m_lineOpen) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
        m_lineOpen = false;
    }
}

void RunWithProgress(ProgressLine& progress, const std::function<void()>& work)
{
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&progress] { progress.tick(); });
    timer.start(250);
    // The end is posted behind everything the work posted before it, so all of that is handled
    // before the loop stops.
    std::thread worker([&work, &loop] {
        work();
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    timer.stop();
}

} // namespace torvane::cli
