#pragma once
// When the homework page asks again for what it could not fetch: the list (20002), a
// question's details (20004) or its statistics (20003) are asked for again after the
// request backoff (0.5, 1, 2 s, then the links' schedule) until they come, the teacher
// asks for them anew, or the lesson ends. GUI thread; times from an injectable clock,
// looked at a few times a second.

#include <QObject>

#include <functional>
#include <map>
#include <utility>

#include "base/ReconnectSchedule.h"
#include "platform/Clock.h"

class QTimer;
struct HomeWorkItem;

class CHomeWorkRetry final : public QObject
{
public:
    // Runs when a repeat is due: the message code and the question (null for the list).
    using Resend = std::function<void(int nCode, HomeWorkItem* pRecord)>;

    CHomeWorkRetry(QObject* pParent, const Clock& clock, Resend resend);

    // That request failed: it is sent again after the next step of its backoff. The
    // delay in milliseconds.
    int64_t Failed(int nCode, HomeWorkItem* pRecord);
    // It was fetched, or asked for anew: no repeat, its backoff starts over.
    void Forget(int nCode, HomeWorkItem* pRecord);
    // The lesson ends: nothing is repeated any more.
    void Clear();
    bool Pending(int nCode, const HomeWorkItem* pRecord) const;
    // Looks at the clock now (tests move it by hand).
    void Poll();

    static constexpr int kPollMs = 100;

private:
    using Key = std::pair<int, const HomeWorkItem*>;
    struct Repeat {
        HomeWorkItem* pRecord = nullptr;
        ReconnectSchedule backoff{ReconnectSchedule::RequestStepsMs()};
        int64_t nDueMs = -1; // -1: not waiting
    };

    const Clock& m_clock;
    Resend m_resend;
    std::map<Key, Repeat> m_repeats;
    QTimer* m_pTimer = nullptr; // child; runs while a repeat waits
};
