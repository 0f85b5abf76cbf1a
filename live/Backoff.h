#pragma once
// The waits between reconnection attempts: 1, 2, 4, 8, 16 s, then 30 s for every
// further attempt. Tests give shorter steps; the last step repeats.

#include <cstdint>
#include <utility>
#include <vector>

class CBackoff
{
public:
    CBackoff() : m_delaysMs{1000, 2000, 4000, 8000, 16000, 30000} {}
    explicit CBackoff(std::vector<int64_t> delaysMs) : m_delaysMs(std::move(delaysMs)) {}

    // The wait before the next attempt; counts the attempt.
    int64_t Next()
    {
        const size_t i = m_nAttempts < m_delaysMs.size() ? m_nAttempts : m_delaysMs.size() - 1;
        ++m_nAttempts;
        return m_delaysMs.empty() ? 0 : m_delaysMs[i];
    }
    void Reset() { m_nAttempts = 0; }
    // Attempts counted since the last Reset.
    int Attempts() const { return static_cast<int>(m_nAttempts); }

private:
    std::vector<int64_t> m_delaysMs;
    size_t m_nAttempts = 0;
};
