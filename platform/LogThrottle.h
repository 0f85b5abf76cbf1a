#pragma once
// Repeated identical log lines of a busy path (a bad datagram in every frame, a peer
// that floods a queue): the first is written, the repeats are counted, and at most one
// "(repeated N times)" line per interval follows while they go on. Nothing is allocated
// per line.

#include <cstdint>
#include <mutex>

#include "base/Log.h"
#include "platform/Clock.h"

class CLogThrottle
{
public:
    static constexpr int64_t kIntervalMs = 10000;
    static constexpr int kTextSize = 256;

    explicit CLogThrottle(const Clock& clock = SystemClock(), int64_t nIntervalMs = kIntervalMs);

    void Log(LogLevel level, const char* file, const char* tag, int line, const char* fmt, ...)
        __attribute__((format(printf, 6, 7)));

private:
    struct Entry {
        const char* szTag = nullptr; // null: free
        char szText[kTextSize] = {};
        int64_t nLastWrittenMs = 0;
        int64_t nRepeats = 0;
    };
    static constexpr int kEntries = 8;

    const Clock& m_clock;
    const int64_t m_nIntervalMs;
    std::mutex m_lock; // guards m_entries and m_nNextVictim
    Entry m_entries[kEntries];
    int m_nNextVictim = 0;
};

#define THROTTLED_LOGE(throttle, tag, ...) (throttle).Log(LOG_LEVEL_ERROR, __FILE__, tag, __LINE__, __VA_ARGS__)
#define THROTTLED_LOGW(throttle, tag, ...) (throttle).Log(LOG_LEVEL_WARN, __FILE__, tag, __LINE__, __VA_ARGS__)
