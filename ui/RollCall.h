#pragma once
// The roll call's state and poll schedule, without widgets. The GUI thread starts a
// roll call; the member list page's inquiry thread polls for its result more than 15 s
// after the start, retries a failed poll 20 s later and gives up after the third
// failure. Every roll call that ends, with a result or without, uses up its ID.

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/Clock.h"

class CRollCall
{
public:
    static constexpr int kFirstNamedId = 1000;
    static constexpr int64_t kPollDelayMs = 15000; // a poll is due once more than this has passed
    static constexpr int64_t kRetryShiftMs = 5000; // a failed poll moves the stamp this far ahead
    static constexpr int kMaxFailures = 3;

    // What one poll step did.
    struct Outcome {
        enum Kind {
            NotDue,   // no roll call running, or its poll is not due yet
            Retry,    // the poll failed; another one is due 20 s later
            Failed,   // the third poll failed: the roll call has ended without a result
            Succeeded // the result came: the roll call has ended
        };
        Kind kind = NotDue;
        int nNamedId = 0;  // the roll call polled
        int nNumber = 0;   // as shown to the teacher: nNamedId - 999
        int nAnswers = 0;
        int nExpected = 0;
        int nFailures = 0; // failed polls of this roll call so far
    };

    // Fetches the result of roll call nNamedId into *pAnswers; 0 on success.
    using Fetch = std::function<int(int nNamedId, int* pAnswers)>;

    explicit CRollCall(const Clock& clock = SystemClock());

    // GUI thread. Starts roll call NamedId() with member count - 1 expected answers;
    // false (nothing changes) while one is running.
    bool Start(int nMemberCount);
    bool IsRunning() const;
    // The ID of the running roll call, or of the next one.
    int NamedId() const;
    int ExpectedAnswers() const;

    // Inquiry thread: the poll step. When a poll is due it calls fetch without holding
    // the lock (the request takes up to a second) and then applies the result.
    Outcome Poll(const Fetch& fetch);

    // The number shown to the teacher for a roll-call ID.
    static int NumberOf(int nNamedId) { return nNamedId - 999; }

private:
    const Clock& m_clock;

    mutable std::mutex m_lock; // guards every field below (GUI and inquiry thread)
    bool m_bRunning = false;
    int m_nNamedId = kFirstNamedId;
    int m_nExpected = 0;
    int m_nAnswers = 0;
    int64_t m_iStampMs = 0; // time base of the poll schedule, on the clock's tick
    int m_nFailures = 0;
};
