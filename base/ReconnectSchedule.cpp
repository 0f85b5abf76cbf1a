// The reconnection backoff: doubling from one second, capped at thirty.

#include "base/ReconnectSchedule.h"

#include <cstddef>
#include <utility>

// Hands out retry delays from a list of steps: a count of attempts picks the step, and Reset()
// zeroes that count.
std::vector<int> ReconnectSchedule::DefaultStepsMs()
{
    return {1000, 2000, 4000, 8000, 16000, 30000};
}

std::vector<int> ReconnectSchedule::RequestStepsMs()
{
    std::vector<int> steps = {500, 1000, 2000};
    // Skips 1000 and 2000, already covered, so 4000 follows 2000.
    for (int iStep : DefaultStepsMs())
        if (iStep > steps.back())
            steps.push_back(iStep);
    return steps;
}

ReconnectSchedule::ReconnectSchedule(std::vector<int> stepsMs) : m_stepsMs(std::move(stepsMs))
{
    // Next() indexes size() - 1, which would wrap on an empty list.
    if (m_stepsMs.empty())
        m_stepsMs = DefaultStepsMs();
}

ReconnectSchedule::Attempt ReconnectSchedule::Next()
{
    const size_t index = static_cast<size_t>(m_nDone) < m_stepsMs.size() ? static_cast<size_t>(m_nDone)
                                                                          : m_stepsMs.size() - 1;
    // Raised after the index is taken: the first call returns attempt 1 with step 0.
    ++m_nDone;
    return {m_nDone, m_stepsMs[index]};
}
