#pragma once
// Brings a lost link back: after a loss (or a first start that failed) it waits the
// backoff's next delay and runs the attempt, again and again until one succeeds or it
// is cancelled. One thread of its own; the wait ends at once on Cancel.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ReconnectSchedule.h"

class CLiveReconnector
{
public:
    // Runs on the reconnector's thread; true when the link is up again.
    using Attempt = std::function<bool()>;
    // Told before each wait: the attempt's number and the delay.
    using Waiting = std::function<void(int nAttempt, int64_t nDelayMs)>;

    CLiveReconnector(const char* szLink, Attempt attempt, Waiting waiting);
    ~CLiveReconnector();
    CLiveReconnector(const CLiveReconnector&) = delete;
    CLiveReconnector& operator=(const CLiveReconnector&) = delete;

    // Steps of the schedule for the sessions that follow (tests); empty: the default.
    void SetDelays(std::vector<int64_t> delaysMs);

    // Lets Trigger work again after Cancel (a new session).
    void Arm();
    // The link is lost: attempts begin. Nothing while attempts run or after Cancel.
    void Trigger();
    // Ends a pending wait at once and keeps further triggers out; Join waits for an
    // attempt in progress, which the caller must have woken (its socket shut down).
    void Cancel();
    void Join();
    // The number of the attempt in progress or last made (1 = the first).
    int Attempts() const;

private:
    void Run();

    const char* m_szLink;
    Attempt m_attempt;
    Waiting m_waiting;

    mutable std::mutex m_lock; // guards every field below (with m_wake)
    std::condition_variable m_wake;
    std::vector<int> m_delaysMs; // empty: the schedule's own steps
    ReconnectSchedule m_backoff;
    bool m_bCancelled = false;
    bool m_bTriggered = false;
    bool m_bRunning = false; // attempts in progress (triggered and not yet up)
    bool m_bLostAgain = false; // a trigger came while an attempt ran
    std::thread m_thread;
};
