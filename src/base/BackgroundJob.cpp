/*
 * Runs work on its own thread and queues the function it returns to the context's thread. Both
 * sides hold the State through a shared_ptr, so a queued call can still read its flags after the
 * job object is gone.
 */
#include "base/BackgroundJob.h"

#include "base/DownUrl.h"

namespace torvane {

void BackgroundJob::start(QObject* context, std::function<std::function<void()>()> work)
{
    cancel();
    auto state = std::make_shared<State>();
    m_state = state;
    QPointer<QObject> target(context);
    m_thread = std::thread([state, target, work = std::move(work)] {
        std::function<void()> apply;
        {
            FetchCancelScope scope(&state->cancelled);
            try {
                apply = work();
            } catch (...) {
                // An exception leaving the thread's function would end the whole program.
                apply = nullptr;
            }
        }
        if (state->cancelled || !target) {
            state->finished = true;
            return;
        }
        const bool posted = QMetaObject::invokeMethod(
            target.data(),
            [state, apply] {
                // Tested again because cancel() may have come after the result was queued.
                if (!state->cancelled && apply)
                    apply();
                state->finished = true;
            },
            Qt::QueuedConnection);
        if (!posted)
            state->finished = true;
    });
}

void BackgroundJob::cancel()
{
    if (m_state)
        m_state->cancelled = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_state)
        m_state->finished = true;
}

} // namespace torvane
