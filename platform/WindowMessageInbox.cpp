/*
 * Keeps messages in arrival order in a deque under one mutex. Push decides whether a message joins
 * the queue, replaces the waiting student list or is refused, and Pop takes from the front. Both
 * must keep two records in step with the deque: the count of peer messages, and the running number
 * of the waiting list, which finds that list without a search.
 */
#include "platform/WindowMessageInbox.h"

#include <utility>

namespace {
constexpr char kTag[] = "CWindowInbox::Push";
}

CWindowInbox::CWindowInbox(size_t nMaxPeerMessages, const Clock& clock)
    : m_nMaxPeer(nMaxPeerMessages)
    , m_log(clock)
{
}

// Takes no lock, so no other thread may still be using the inbox. What the releaser refers to must
// still exist here.
CWindowInbox::~CWindowInbox()
{
    for (const Message& m : m_queue)
        Release(m);
}

void CWindowInbox::SetReleaser(Releaser releaser)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_releaser = std::move(releaser);
}

bool CWindowInbox::IsPeerMessage(unsigned message)
{
    switch (message) {
    case WM_STUDENT_LIST:
    case WM_USER_JOINED:
    case WM_USER_LEFT:
    case WM_CHAT_RECEIVED:
    case WM_EMOTICON_RECEIVED:
    case WM_PICTURE_RECEIVED:
    case WM_FLOWER_RECEIVED:
        return true;
    default:
        return false;
    }
}

CWindowInbox::Outcome CWindowInbox::Push(unsigned message, WPARAM wParam, LPARAM lParam)
{
    const Message incoming{message, wParam, lParam};
    Message replaced;
    Releaser release;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (message == WM_STUDENT_LIST && m_nListAt >= 0) {
            // Running number minus the front's number is the index: list 12 with front 10 sits at
            // index 2. The new list takes over that place in the order, and the peer count stays
            // as it is.
            Message& waiting = m_queue[static_cast<size_t>(static_cast<uint64_t>(m_nListAt) - m_nFront)];
            replaced = std::exchange(waiting, incoming);
            // Copied under the lock but called after it is given up, so the releaser may use the
            // inbox itself and does not hold up other threads.
            release = m_releaser;
        } else if (IsPeerMessage(message) && message != WM_STUDENT_LIST && m_nPeer >= m_nMaxPeer) {
            // Lists skip this limit. As at most one waits, the peer count can reach m_nMaxPeer + 1
            // and no more.
            THROTTLED_LOGW(m_log, kTag, "Course server message %u refused: %d of its messages wait already",
                           message, static_cast<int>(m_nMaxPeer));
            return Outcome::Refused;
        } else {
            // The number the list is about to get, so it must be worked out before push_back
            // changes the size.
            if (message == WM_STUDENT_LIST)
                m_nListAt = static_cast<int64_t>(m_nFront + m_queue.size());
            if (IsPeerMessage(message))
                ++m_nPeer;
            m_queue.push_back(incoming);
            return Outcome::Queued;
        }
    }
    THROTTLED_LOGW(m_log, kTag, "A student list replaces the one still waiting");
    if (release)
        release(replaced.message, replaced.wParam, replaced.lParam);
    return Outcome::Merged;
}

bool CWindowInbox::Pop(Message* pMessage)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_queue.empty())
        return false;
    *pMessage = m_queue.front();
    m_queue.pop_front();
    // Compared before m_nFront moves on. Once the list is popped the mark must go, or the next
    // list would be merged into an entry that has left the queue.
    if (static_cast<int64_t>(m_nFront) == m_nListAt)
        m_nListAt = -1;
    ++m_nFront;
    if (IsPeerMessage(pMessage->message))
        --m_nPeer;
    return true;
}

size_t CWindowInbox::Size() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

void CWindowInbox::Release(const Message& m) const
{
    if (m_releaser)
        m_releaser(m.message, m.wParam, m.lParam);
}
