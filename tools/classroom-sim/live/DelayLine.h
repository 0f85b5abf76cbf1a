#pragma once
// A network's jitter for the media: each datagram is held for its own random delay
// (mean ± spread, uniform) and then sent, so that datagrams overtake each other as they
// do on a busy Wi-Fi. One thread of its own sends them when they are due.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

namespace sim {

class DelayLine
{
public:
    // Sends one datagram (on the delay line's thread).
    using Sender = std::function<void(const std::vector<uint8_t>& datagram, bool bVideo)>;

    DelayLine(int meanMs, int spreadMs, Sender send);
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // Any thread: the datagram leaves after its delay.
    void Push(const uint8_t* data, size_t size, bool bVideo);
    // What is still held is dropped, as a link that goes down drops it.
    void Stop();

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Held {
        TimePoint due;
        uint64_t order = 0; // equal delays keep their order
        bool bVideo = false;
        std::vector<uint8_t> data;
        bool operator>(const Held& other) const { return due != other.due ? due > other.due : order > other.order; }
    };

    void Run();

    const int m_meanMs;
    const int m_spreadMs;
    Sender m_send;
    std::mutex m_lock; // guards every field below (with m_wake)
    std::condition_variable m_wake;
    std::priority_queue<Held, std::vector<Held>, std::greater<Held>> m_held;
    std::mt19937 m_random{4711};
    uint64_t m_nOrder = 0;
    bool m_bStopping = false;
    std::thread m_thread;
};

} // namespace sim
