/*
 * Pairs a locked queue with one posted event per entry; each event takes at most one entry from
 * the front.
 */
#include "platform/HandOver.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
const QEvent::Type kWakeUp = static_cast<QEvent::Type>(QEvent::registerEventType());
}

void CHandOver::Post(std::function<void()> work)
{
    {
        // Released before the event is posted, with the work already queued for it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(std::move(work));
    }
    // One wake-up per piece of work keeps its place among the thread's other events.
    QCoreApplication::postEvent(this, new QEvent(kWakeUp));
}

void CHandOver::customEvent(QEvent* pEvent)
{
    if (pEvent->type() != kWakeUp)
        return;
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.empty())
            return;
        work = std::move(m_pending.front());
        m_pending.pop_front();
    }
    // Run outside the lock, so the work can itself call Post without deadlock.
    work();
}
