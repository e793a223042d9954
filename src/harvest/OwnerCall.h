#pragma once
// A blocking hand-off from a worker thread to the thread that owns a QObject: the call runs
// there, between that thread's other events, while the worker waits. An exception thrown by the
// call is rethrown in the worker. Releasing the channel frees every waiting worker at once and
// refuses later calls, so a stopping run never leaves a worker hanging on its owner.
//
// The steps themselves wait in the channel's own locked queue; the owner's event queue carries
// only a "run the next one" to a small receiver object on the owner's thread. So everything a
// worker hands over passes under the channel's mutex, where the thread sanitizer sees the
// hand-off (it cannot see into Qt's own event queue), and none of it is built inside Qt's posting.

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace torvane {

class OwnerChannel;

// Lives on the owner's thread (a child of the channel's context) and runs the channel's queued
// steps there when the owner's event loop reaches them.
class OwnerChannelReceiver : public QObject {
    Q_OBJECT
public:
    OwnerChannelReceiver(std::weak_ptr<OwnerChannel> channel, QObject* parent);
public slots:
    void runCall();
    void runPosted();

private:
    std::weak_ptr<OwnerChannel> m_channel;
};

class OwnerChannel {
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
    friend class OwnerChannelReceiver;
    explicit OwnerChannel(QObject* context) : m_context(context) {}
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool cancelled = false;
        std::exception_ptr error;
    };
    void forget(const std::shared_ptr<Waiter>& w);
    void runCall();
    void runPosted();

    QPointer<QObject> m_context;
    QPointer<OwnerChannelReceiver> m_receiver;
    mutable std::mutex m_mutex;
    bool m_released = false;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    std::vector<std::function<void()>> m_posted; // posts whose turn is queued
    // Calls waiting for their turn, oldest first; each has one queued runCall of the receiver.
    std::deque<std::pair<std::shared_ptr<Waiter>, std::function<void()>>> m_calls;
};

} // namespace torvane
