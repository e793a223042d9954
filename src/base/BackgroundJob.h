#pragma once
// Work that a window starts off its own thread (fetching a page, analysing it): the window
// stays usable, and the result is applied on the window's thread when it arrives. Cancelling
// (or destroying the job) ends fetches in flight at once and never applies a late result.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace torvane {

class BackgroundJob {
public:
    BackgroundJob() = default;
    ~BackgroundJob() { cancel(); }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Cancels a job still running, then runs work on a thread of its own. work returns what is
    // to be done with its result; that runs on context's thread, unless the job was cancelled
    // or context is gone by then.
    void start(QObject* context, std::function<std::function<void()>()> work);
    // Ends the job: its fetches stop, its result is dropped; returns once its thread has ended.
    void cancel();
    // True from start() until the result has been applied (or the job was cancelled).
    bool running() const { return m_state && !m_state->finished; }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
    };
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace torvane
