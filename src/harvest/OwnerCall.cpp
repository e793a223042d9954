#include "harvest/OwnerCall.h"

#include <QThread>

#include <algorithm>

namespace torvane {

std::shared_ptr<OwnerChannel> OwnerChannel::create(QObject* context)
{
    return std::shared_ptr<OwnerChannel>(new OwnerChannel(context));
}

bool OwnerChannel::call(std::function<void()> f)
{
    QObject* context = m_context.data();
    if (!context || released())
        return false;
    if (QThread::currentThread() == context->thread()) {
        f();
        return true;
    }
    auto w = std::make_shared<Waiter>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_released)
            return false;
        m_waiters.push_back(w);
    }
    auto self = shared_from_this();
    const bool posted = QMetaObject::invokeMethod(
        context,
        [self, w, f = std::move(f)] {
            if (self->released()) {
                self->forget(w);
                return;
            }
            std::exception_ptr error;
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
            self->forget(w);
        },
        Qt::QueuedConnection);
    if (!posted) {
        forget(w);
        return false;
    }
    std::unique_lock<std::mutex> lock(w->m);
    w->cv.wait(lock, [&] { return w->done || w->cancelled; });
    if (w->done && w->error)
        std::rethrow_exception(w->error);
    return w->done;
}

void OwnerChannel::post(std::function<void()> f)
{
    QObject* context = m_context.data();
    if (!context)
        return;
    {
        // One queued turn of the owner's loop runs every post made until it runs: a busy run
        // wakes the owner once for many pages instead of once for each.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_released)
            return;
        m_posted.push_back(std::move(f));
        if (m_posted.size() > 1)
            return;
    }
    auto self = shared_from_this();
    QMetaObject::invokeMethod(context, [self] { self->runPosted(); }, Qt::QueuedConnection);
}

void OwnerChannel::runPosted()
{
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
        waiting.swap(m_waiters);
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
