#pragma once
// The posted window messages on their way to one window's thread, bounded against peers
// that send faster than the window handles them. What the course server's students
// send (chat, emoticons, pictures, flowers, joins, leaves) is refused once
// kMaxPeerMessages of it wait; a student list takes the place of one still waiting, as
// it is the whole set again. The console's own messages (link states, a start failure,
// a source connected, mute all) are always taken. Each policy, when it acts, writes
// one throttled log line. Thread-safe.
//
// Ownership: a refused message stays with its sender; a list that a newer one replaces,
// and whatever is left when the inbox goes, is released here by the releaser.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/Clock.h"
#include "platform/LogThrottle.h"
#include "platform/WindowMessage.h"

class CWindowInbox
{
public:
    static constexpr size_t kMaxPeerMessages = 4096;
    using Releaser = std::function<void(unsigned message, WPARAM wParam, LPARAM lParam)>;
    enum class Outcome { Queued, Merged, Refused };
    struct Message {
        unsigned message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };

    explicit CWindowInbox(size_t nMaxPeerMessages = kMaxPeerMessages, const Clock& clock = SystemClock());
    ~CWindowInbox();
    CWindowInbox(const CWindowInbox&) = delete;
    CWindowInbox& operator=(const CWindowInbox&) = delete;

    void SetReleaser(Releaser releaser);
    // Any thread. Queued: one more message waits; Merged: it replaced the list that
    // waited (no more messages wait than before); Refused: the sender keeps it.
    Outcome Push(unsigned message, WPARAM wParam, LPARAM lParam);
    // The oldest message, handed over; false when none waits.
    bool Pop(Message* pMessage);
    size_t Size() const;

    // Sent by the students through the course server (and so bounded).
    static bool IsPeerMessage(unsigned message);

private:
    void Release(const Message& m) const;

    const size_t m_nMaxPeer;
    mutable std::mutex m_lock; // guards every field below
    std::deque<Message> m_queue;
    size_t m_nPeer = 0;        // peer messages in m_queue
    uint64_t m_nFront = 0;     // the number of the message at the front (counting all ever queued)
    int64_t m_nListAt = -1;    // the number of the list waiting, -1 for none
    Releaser m_releaser;
    CLogThrottle m_log;
};
