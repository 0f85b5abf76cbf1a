#include "record/ReportThreads.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Plain threads with a mutex and condition variables: what the jobs did is ordered
// before the caller goes on, as the thread checker can see (Qt's pools hand back
// through locks it cannot).
class CReportThreads
{
public:
    ~CReportThreads()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bQuit = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    void ForEach(size_t n, const std::function<void(size_t)>& job)
    {
        std::unique_lock<std::mutex> mine(m_inUse, std::try_to_lock);
        if (!mine.owns_lock() || n < 2) {
            for (size_t i = 0; i < n; ++i)
                job(i);
            return;
        }
        if (m_threads.empty()) {
            const int nHelpers = std::max(1, QThread::idealThreadCount()) - 1;
            for (int k = 0; k < nHelpers; ++k)
                m_threads.emplace_back([this] { ThreadProc(); });
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_pJob = &job;
            m_n = n;
            m_next = 0;
            m_nBusy = m_threads.size();
            ++m_nRound;
        }
        m_wake.notify_all();
        Work();
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, [this] { return m_nBusy == 0; });
        m_pJob = nullptr;
    }

private:
    void Work()
    {
        for (size_t i = m_next++; i < m_n; i = m_next++)
            (*m_pJob)(i);
    }

    void ThreadProc()
    {
        uint64_t nSeen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [&] { return m_bQuit || m_nRound != nSeen; });
                if (m_bQuit)
                    return;
                nSeen = m_nRound;
            }
            Work();
            std::lock_guard<std::mutex> lock(m_lock);
            if (--m_nBusy == 0)
                m_done.notify_one();
        }
    }

    std::mutex m_inUse; // held by the report whose jobs run now
    std::mutex m_lock;  // guards what follows, but m_next
    std::condition_variable m_wake, m_done;
    const std::function<void(size_t)>* m_pJob = nullptr;
    size_t m_n = 0;
    std::atomic<size_t> m_next{0};
    size_t m_nBusy = 0;   // helpers not yet through this round
    uint64_t m_nRound = 0; // one per ForEach
    bool m_bQuit = false;
    std::vector<std::thread> m_threads; // used by the holder of m_inUse
};

} // namespace

void ForEachOnAllCores(size_t n, const std::function<void(size_t)>& job)
{
    static CReportThreads threads;
    threads.ForEach(n, job);
}
