/*
 * Holds each pushed datagram for a random time and hands it to the sender on a thread of its own;
 * Push fills a queue ordered by due time, Run empties it and Stop ends both.
 */
#include "live/DelayLine.h"

namespace sim {

DelayLine::DelayLine(int meanMs, int spreadMs, Sender send)
    : m_meanMs(meanMs), m_spreadMs(spreadMs < 0 ? 0 : spreadMs), m_send(std::move(send))
{
    m_thread = std::thread(&DelayLine::Run, this);
}

DelayLine::~DelayLine()
{
    Stop();
}

void DelayLine::Push(const uint8_t* data, size_t size, bool bVideo)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStopping)
        return;
    std::uniform_int_distribution<int> spread(-m_spreadMs * 1000, m_spreadMs * 1000);
    // Mean 20 and spread 5 give 15 to 25 ms; a negative result becomes 0.
    const auto delay = std::chrono::microseconds(std::max(0, m_meanMs * 1000 + spread(m_random)));
    m_held.push({std::chrono::steady_clock::now() + delay, m_nOrder++, bVideo, std::vector<uint8_t>(data, data + size)});
    m_wake.notify_one();
}

void DelayLine::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopping = true;
        m_held = {};
    }
    m_wake.notify_all();
    // Joined without the lock, which Run needs in order to finish.
    if (m_thread.joinable())
        m_thread.join();
}

void DelayLine::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bStopping) {
        if (m_held.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const TimePoint due = m_held.top().due;
        if (std::chrono::steady_clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        Held held = m_held.top();
        m_held.pop();
        // Unlocked while sending, so Push and Stop are not held up by the sender.
        lock.unlock();
        m_send(held.data, held.bVideo);
        lock.lock();
    }
}

} // namespace sim
