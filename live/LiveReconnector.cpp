/*
 * Runs a link's retries on one worker thread, which Trigger starts when needed and which then
 * parks on m_wake between losses. For each try, Run takes the next delay from the schedule,
 * reports it, sleeps, and calls the attempt. Flags and schedule are shared under m_lock. A session
 * ends with Cancel, then Join; Arm comes after both.
 */
#include "live/LiveReconnector.h"

#include <chrono>

#include "live/DisplayManagerLog.h"

namespace {
constexpr char kTag[] = "CLiveReconnector::Run";
}

CLiveReconnector::CLiveReconnector(const char* szLink, Attempt attempt, Waiting waiting)
    : m_szLink(szLink), m_attempt(std::move(attempt)), m_waiting(std::move(waiting))
{
}

CLiveReconnector::~CLiveReconnector()
{
    Cancel();
    Join();
}

void CLiveReconnector::SetDelays(std::vector<int64_t> delaysMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_delaysMs.assign(delaysMs.begin(), delaysMs.end());
}

void CLiveReconnector::Arm()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bCancelled = false;
}

void CLiveReconnector::Trigger()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bCancelled)
        return;
    if (m_bRunning) {
        // Lost again while an attempt was bringing it up: the attempts go on.
        m_bLostAgain = true;
        return;
    }
    m_bRunning = true;
    m_bTriggered = true;
    m_backoff = ReconnectSchedule(m_delaysMs);
    // After a success the thread is parked, still joinable, and is only woken. An ended thread
    // also stays joinable until Join, so re-arming without Join would leave no thread to serve
    // this trigger.
    if (!m_thread.joinable())
        m_thread = std::thread(&CLiveReconnector::Run, this);
    m_wake.notify_all();
}

void CLiveReconnector::Cancel()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bCancelled = true;
    }
    m_wake.notify_all();
}

void CLiveReconnector::Join()
{
    // Joined without m_lock, which Run needs in order to finish.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    m_bRunning = false;
    m_bTriggered = false;
    m_bLostAgain = false;
    m_backoff.Reset();
}

int CLiveReconnector::Attempts() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_backoff.AttemptsMade();
}

void CLiveReconnector::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bCancelled) {
        m_wake.wait(lock, [this] { return m_bCancelled || m_bTriggered; });
        if (m_bCancelled)
            break;
        const ReconnectSchedule::Attempt next = m_backoff.Next();
        const int64_t nDelayMs = next.iDelayMs;
        const int nAttempt = next.nAttempt;
        // Released for both callbacks: StartLive calls Attempts, which takes this non-recursive
        // mutex, and Cancel must get in during a long attempt.
        lock.unlock();
        DM_LOGI(kTag, "Reconnect %s link: attempt %d in %lld ms", m_szLink, nAttempt, static_cast<long long>(nDelayMs));
        m_waiting(nAttempt, nDelayMs);
        lock.lock();
        // True only on cancel; a timeout yields false and goes on to the attempt.
        if (m_wake.wait_for(lock, std::chrono::milliseconds(nDelayMs), [this] { return m_bCancelled; }))
            break;
        lock.unlock();
        const bool bUp = m_attempt();
        lock.lock();
        if (m_bCancelled)
            break;
        if (bUp) {
            DM_LOGI(kTag, "Reconnect %s link: up again after attempt %d", m_szLink, nAttempt);
            m_backoff.Reset();
            // If the link dropped again meanwhile, m_bTriggered stays set, so the next pass
            // retries at once from the reset schedule.
            if (!m_bLostAgain) {
                m_bTriggered = false;
                m_bRunning = false;
            }
        }
        m_bLostAgain = false;
    }
}
