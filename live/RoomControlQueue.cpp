// The room-control worker: one request at a time, in the order they came, repeats
// scheduled after the request backoff.

#include "live/RoomControlQueue.h"

#include <algorithm>
#include <chrono>

#include "base/ReconnectSchedule.h"

// Submit appends jobs to a deque and starts the worker thread on first use; Run takes out the
// first job that is due, calls its attempt with the lock released, then decides under the lock
// whether to put it back. Submit and Cancel cannot touch a job while its attempt runs, so they
// give its kind a new id in m_newest, and Run compares ids afterwards. After Stop, Submit is
// ignored until Restart, and the next accepted one starts a new thread.
CRoomControlQueue::CRoomControlQueue(const Clock& clock, std::vector<int> stepsMs)
    : m_clock(clock), m_stepsMs(stepsMs.empty() ? DefaultStepsMs() : std::move(stepsMs))
{
}

CRoomControlQueue::~CRoomControlQueue()
{
    Stop();
}

std::vector<int> CRoomControlQueue::DefaultStepsMs()
{
    return ReconnectSchedule::RequestStepsMs();
}

int64_t CRoomControlQueue::DelayAfter(int nFailures) const
{
    // Past the end of the list the last step repeats: with three steps, failure 1 uses index 0 and
    // failure 5 uses min(4, 2) = 2.
    const size_t i = std::min(static_cast<size_t>(std::max(nFailures, 1) - 1), m_stepsMs.size() - 1);
    return m_stepsMs[i];
}

void CRoomControlQueue::Submit(const std::string& szKind, bool bRepeat, Attempt attempt, Reporter report)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStopped)
        return;
    // Only a request waiting for its repeat is replaced: one not yet tried keeps its
    // place (a camera move goes out before its stop).
    std::erase_if(m_jobs, [&](const Job& job) { return job.szKind == szKind && job.nFailures > 0; });
    Job job;
    job.szKind = szKind;
    job.bRepeat = bRepeat;
    job.attempt = std::move(attempt);
    job.report = std::move(report);
    job.nId = m_nNextId++;
    job.nDueMs = m_clock.NowMs();
    m_newest[szKind] = job.nId;
    m_jobs.push_back(std::move(job));
    // Stop's join leaves the thread unjoinable, so this also starts a fresh worker after Restart.
    if (!m_thread.joinable())
        m_thread = std::thread(&CRoomControlQueue::Run, this);
    m_wake.notify_all();
}

void CRoomControlQueue::Cancel(const std::string& szKind)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_jobs, [&](const Job& job) { return job.szKind == szKind; });
    // No job carries this id, so Run finds a mismatch when the attempt returns.
    m_newest[szKind] = m_nNextId++; // an attempt in progress is not repeated either
}

void CRoomControlQueue::Stop()
{
    {
        // The lock must be released before the join, since Run needs it to see m_bStopped and
        // leave.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopped = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CRoomControlQueue::Restart()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bStopped = false;
}

void CRoomControlQueue::Wake()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_wake.notify_all();
}

size_t CRoomControlQueue::Pending() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_jobs.size();
}

bool CRoomControlQueue::Busy() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bRunning;
}

bool CRoomControlQueue::HasKind(const std::string& szKind) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A running job has been taken out of m_jobs, so the deque alone would miss it.
    return (m_bRunning && m_szRunningKind == szKind) ||
           std::any_of(m_jobs.begin(), m_jobs.end(), [&](const Job& job) { return job.szKind == szKind; });
}

void CRoomControlQueue::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bStopped) {
        const int64_t nNow = m_clock.NowMs();
        // Queue order decides among due jobs, and a repeat still waiting does not hold up those
        // behind it.
        auto due = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const Job& job) { return job.nDueMs <= nNow; });
        if (due == m_jobs.end()) {
            if (m_jobs.empty()) {
                m_wake.wait(lock);
            } else {
                int64_t nNext = m_jobs.front().nDueMs;
                for (const Job& job : m_jobs)
                    nNext = std::min(nNext, job.nDueMs);
                m_wake.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(nNext - nNow, 1)));
            }
            continue;
        }
        // Moved out before unlocking, because Submit or Cancel may change the deque during the
        // attempt and invalidate the iterator.
        Job job = std::move(*due);
        m_jobs.erase(due);
        m_bRunning = true;
        m_szRunningKind = job.szKind;
        lock.unlock();

        const bool bDone = job.attempt();
        Report report;
        report.nFailures = bDone ? job.nFailures : ++job.nFailures;

        lock.lock();
        m_bRunning = false;
        m_szRunningKind.clear();
        // A newer request of its kind came meanwhile, or the lesson ended: not repeated.
        const bool bReplaced = m_newest[job.szKind] != job.nId;
        if (bDone) {
            report.outcome = Outcome::Done;
        } else if (job.bRepeat && !bReplaced && !m_bStopped) {
            report.outcome = Outcome::Repeating;
            report.nNextDelayMs = DelayAfter(job.nFailures);
            // The delay counts from the end of the failed attempt, not from its start.
            job.nDueMs = m_clock.NowMs() + report.nNextDelayMs;
        } else {
            report.outcome = Outcome::Failed;
        }
        Reporter reporter = job.report;
        if (report.outcome == Outcome::Repeating)
            m_jobs.push_back(std::move(job));
        // The reporter runs unlocked so that it can call back into the queue; a job to be repeated
        // is already in m_jobs, where Cancel finds it.
        lock.unlock();
        // A replaced request that would have been repeated says nothing: its successor's
        // reports follow.
        if (reporter && !(bReplaced && job.bRepeat && !bDone))
            reporter(report);
        lock.lock();
    }
}
