#pragma once
// A blocking hand-off from a worker thread to the thread that owns a QObject: the call runs
// there, between that thread's other events, while the worker waits. An exception thrown by the
// call is rethrown in the worker. Releasing the channel frees every waiting worker at once and
// refuses later calls, so a stopping run never leaves a worker hanging on its owner.

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace torvane {

class OwnerChannel : public std::enable_shared_from_this<OwnerChannel> {
public:
    static std::shared_ptr<OwnerChannel> create(QObject* context);

    // Runs f on the context's thread and waits for it (directly when called on that thread).
    // False when the channel was released before f ran; f then never runs.
    bool call(std::function<void()> f);
    // Queues f to run on the context's thread without waiting for it; dropped when the channel
    // is released before it runs. An exception thrown by f is swallowed there. Posts made while
    // earlier ones still wait run in one turn of the owner's event loop, in their order.
    void post(std::function<void()> f);
    // Frees every waiting caller and refuses every later call.
    void release();
    bool released() const;

private:
    explicit OwnerChannel(QObject* context) : m_context(context) {}
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool cancelled = false;
        std::exception_ptr error;
    };
    void forget(const std::shared_ptr<Waiter>& w);
    void runPosted();

    QPointer<QObject> m_context;
    mutable std::mutex m_mutex;
    bool m_released = false;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    std::vector<std::function<void()>> m_posted; // posts whose turn is queued
};

} // namespace torvane
