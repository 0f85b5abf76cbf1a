#pragma once
// The room-control requests of the panels and of pushing, run one after another on a
// worker of their own, so that no caller waits on the network. A request that reads or
// sets a state is repeated on failure after the request backoff (0.5, 1, 2 s, then the
// links' schedule) until it is done, a newer request of the same kind replaces it, or
// the queue stops at the lesson's end. Requests run in the order they came; a repeat
// goes to the back. A request that must not be repeated (a camera
// move) is tried once.
//
// Times come from an injectable clock: a test moves it and calls Wake.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"

class CRoomControlQueue
{
public:
    enum class Outcome {
        Done,      // the attempt succeeded
        Repeating, // it failed; the next attempt follows after nextDelayMs
        Failed,    // it failed and is not repeated
    };
    struct Report {
        Outcome outcome = Outcome::Done;
        int nFailures = 0;        // failed attempts of this request so far
        int64_t nNextDelayMs = 0; // Repeating: until the next attempt
    };
    // Both run on the worker: the attempt (true when the request is done) and the
    // report after each attempt.
    using Attempt = std::function<bool()>;
    using Reporter = std::function<void(const Report&)>;

    explicit CRoomControlQueue(const Clock& clock = SystemClock(),
                               std::vector<int> stepsMs = DefaultStepsMs());
    ~CRoomControlQueue();
    CRoomControlQueue(const CRoomControlQueue&) = delete;
    CRoomControlQueue& operator=(const CRoomControlQueue&) = delete;

    static std::vector<int> DefaultStepsMs();

    // Queues a request behind the others. A request of the same kind that waits for its
    // repeat is dropped unreported, and one in progress is not repeated: this one
    // replaces them.
    void Submit(const std::string& szKind, bool bRepeat, Attempt attempt, Reporter report = {});
    // Drops a waiting request of that kind (its state is being set otherwise).
    void Cancel(const std::string& szKind);
    // The lesson ends: what waits is dropped, the attempt in progress ends as it will,
    // then the worker ends. Submit does nothing afterwards until Restart.
    void Stop();
    void Restart();
    // The clock moved (tests): the worker looks at its schedule again.
    void Wake();
    // Requests queued or waiting for a repeat, and whether an attempt is running.
    size_t Pending() const;
    bool Busy() const;
    // Whether a request of that kind is queued, waiting or running.
    bool HasKind(const std::string& szKind) const;

private:
    struct Job {
        std::string szKind;
        bool bRepeat = false;
        Attempt attempt;
        Reporter report;
        uint64_t nId = 0;
        int64_t nDueMs = 0;
        int nFailures = 0;
    };

    void Run();
    int64_t DelayAfter(int nFailures) const;

    const Clock& m_clock;
    const std::vector<int> m_stepsMs;

    mutable std::mutex m_lock; // guards every field below (with m_wake)
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::map<std::string, uint64_t> m_newest; // the newest request of each kind
    std::string m_szRunningKind;               // the kind of the attempt in progress
    bool m_bRunning = false;
    bool m_bStopped = false;
    uint64_t m_nNextId = 1;
    std::thread m_thread;
};
