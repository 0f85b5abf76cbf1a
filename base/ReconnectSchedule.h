#pragma once
// The delays between the attempts to bring a lost link back: 1, 2, 4, 8, 16 s, then
// 30 s for every further attempt, until the link is up again (Reset) or the lesson ends.
// Only the arithmetic lives here; the link's owner waits the delay (on its own
// condition, so that a stop cancels the wait at once). Tests give shorter steps.

#include <vector>

class ReconnectSchedule
{
public:
    // The console's steps, in milliseconds; the last one repeats.
    static std::vector<int> DefaultStepsMs();
    // A failed request that reads or sets a state: 0.5, 1, 2 s, then on as the links'
    // schedule goes (4, 8, 16, then every 30 s).
    static std::vector<int> RequestStepsMs();

    explicit ReconnectSchedule(std::vector<int> stepsMs = DefaultStepsMs());

    // The next attempt: its number (1 for the first after a loss) and its delay.
    struct Attempt {
        int nAttempt = 0;
        int iDelayMs = 0;
    };
    Attempt Next();
    // The link is up: the next loss starts from the first step again.
    void Reset() { m_nDone = 0; }
    int AttemptsMade() const { return m_nDone; }

private:
    std::vector<int> m_stepsMs; // never empty
    int m_nDone = 0;
};
