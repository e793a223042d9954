/*
 * Carries steps from worker threads to the thread of a context object. A step goes into a locked
 * queue first, then a queued invocation makes the receiver run it on the owner's thread. call()
 * blocks on a Waiter until the step reports back, while post() only leaves its step in a batch.
 * release() sets a flag that is never reset, drops the waiting calls and wakes their workers.
 */
#include "harvest/OwnerCall.h"

#include <QThread>

#include <algorithm>

namespace torvane {

OwnerChannelReceiver::OwnerChannelReceiver(std::weak_ptr<OwnerChannel> channel, QObject* parent)
    : QObject(parent), m_channel(std::move(channel))
{
}

void OwnerChannelReceiver::runCall()
{
    if (auto channel = m_channel.lock())
        channel->runCall();
}

void OwnerChannelReceiver::runPosted()
{
    if (auto channel = m_channel.lock())
        channel->runPosted();
}

std::shared_ptr<OwnerChannel> OwnerChannel::create(QObject* context)
{
    // The receiver gets only a weak pointer, so a queued turn that arrives after the channel is
    // gone does nothing.
    auto channel = std::shared_ptr<OwnerChannel>(new OwnerChannel(context));
    if (!context)
        return channel;
    if (QThread::currentThread() == context->thread()) {
        // A child of the context: it goes when the context goes, and with it every queued turn.
        channel->m_receiver = new OwnerChannelReceiver(channel, context);
    } else {
        // A QObject cannot have a parent on another thread, so this receiver has none and is tied
        // to the context's end by the destroyed signal instead.
        auto* receiver = new OwnerChannelReceiver(channel, nullptr);
        receiver->moveToThread(context->thread());
        QObject::connect(context, &QObject::destroyed, receiver, &QObject::deleteLater);
        channel->m_receiver = receiver;
    }
    return channel;
}

bool OwnerChannel::call(std::function<void()> f)
{
    QObject* context = m_context.data();
    OwnerChannelReceiver* receiver = m_receiver.data();
    if (!context || !receiver || released())
        return false;
    // On the owner's own thread, waiting would block the very loop that has to run the step.
    if (QThread::currentThread() == context->thread()) {
        f();
        return true;
    }
    auto w = std::make_shared<Waiter>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested again under the lock that adds the waiter: release() either finds the waiter in
        // the list or has already set the flag seen here.
        if (m_released)
            return false;
        m_waiters.push_back(w);
        m_calls.emplace_back(w, std::move(f));
    }
    if (!QMetaObject::invokeMethod(receiver, "runCall", Qt::QueuedConnection)) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                                         [&](const auto& call) { return call.first == w; }),
                          m_calls.end());
        }
        forget(w);
        return false;
    }
    std::unique_lock<std::mutex> lock(w->m);
    // The condition is tested before sleeping, so a step that finished before this line is not
    // missed.
    w->cv.wait(lock, [&] { return w->done || w->cancelled; });
    if (w->done && w->error)
        std::rethrow_exception(w->error);
    return w->done;
}

void OwnerChannel::runCall()
{
    std::shared_ptr<Waiter> w;
    std::function<void()> f;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_calls.empty()) // released meanwhile: its waiter has been freed
            return;
        w = std::move(m_calls.front().first);
        f = std::move(m_calls.front().second);
        m_calls.pop_front();
    }
    if (released()) {
        forget(w);
        return;
    }
    std::exception_ptr error;
    // The exception is kept for call() to rethrow in the worker and does not escape into the
    // owner's event loop.
    try {
        f();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(w->m);
        w->done = true;
        w->error = error;
    }
    w->cv.notify_one();
    forget(w);
}

void OwnerChannel::post(std::function<void()> f)
{
    OwnerChannelReceiver* receiver = m_receiver.data();
    if (!m_context || !receiver)
        return;
    {
        // One queued turn of the owner's loop runs every post made until it runs: a busy run
        // wakes the owner once for many pages instead of once for each.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_released)
            return;
        m_posted.push_back(std::move(f));
        // Three posts before the owner's turn queue one runPosted: the first brings the size to 1,
        // the others find it already waiting.
        if (m_posted.size() > 1)
            return;
    }
    QMetaObject::invokeMethod(receiver, "runPosted", Qt::QueuedConnection);
}

void OwnerChannel::runPosted()
{
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Emptying the list before running lets a post made by one of these steps see size 1 and
        // queue a new turn. The steps run without the mutex, so they can use the channel
        // themselves.
        batch.swap(m_posted);
    }
    for (auto& f : batch) {
        if (released())
            return;
        try {
            f();
        } catch (...) {
            // The step failed on the owner's side; the worker has moved on.
        }
    }
}

void OwnerChannel::release()
{
    std::vector<std::shared_ptr<Waiter>> waiting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        // The waiters are taken out first and woken after m_mutex is let go; the two kinds of lock
        // are never held together.
        waiting.swap(m_waiters);
        m_calls.clear();
    }
    for (const auto& w : waiting) {
        {
            std::lock_guard<std::mutex> lock(w->m);
            w->cancelled = true;
        }
        w->cv.notify_one();
    }
}

bool OwnerChannel::released() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released;
}

void OwnerChannel::forget(const std::shared_ptr<Waiter>& w)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), w), m_waiters.end());
}

} // namespace torvane
