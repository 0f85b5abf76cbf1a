// The roll call's state and poll schedule.

#include "ui/RollCall.h"

#include "base/Log.h"

namespace {

constexpr char kPollTag[] = "CWndUserList::InquireThreadProc";

} // namespace

CRollCall::CRollCall(const Clock& clock)
    : m_clock(clock)
{
}

bool CRollCall::Start(int nMemberCount)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bRunning)
        return false;
    m_bRunning = true;
    m_nAnswers = 0;
    m_nExpected = nMemberCount - 1; // the teacher's row does not answer
    m_iStampMs = m_clock.NowMs();
    m_nFailures = 0;
    return true;
}

bool CRollCall::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bRunning;
}

int CRollCall::NamedId() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nNamedId;
}

int CRollCall::ExpectedAnswers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nExpected;
}

CRollCall::Outcome CRollCall::Poll(const Fetch& fetch)
{
    Outcome out;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A stamp in the future (after a failure) is not due yet.
        if (!m_bRunning || m_clock.NowMs() - m_iStampMs <= kPollDelayMs)
            return out;
        out.nNamedId = m_nNamedId;
    }

    // Only this thread ends a running roll call, and the GUI thread starts one only while
    // none runs, so the roll call stays the same while the lock is not held.
    int nAnswers = 0;
    const int nResult = fetch ? fetch(out.nNamedId, &nAnswers) : 70;

    std::lock_guard<std::mutex> lock(m_lock);
    const int64_t iNowMs = m_clock.NowMs();
    out.nNumber = NumberOf(out.nNamedId);
    out.nExpected = m_nExpected;
    if (nResult != 0) {
        out.nFailures = ++m_nFailures;
        LOGE(kPollTag, "Get named result(%d times) failed,namedID: %d", m_nFailures, m_nNamedId);
        if (m_nFailures >= kMaxFailures) {
            m_bRunning = false;
            ++m_nNamedId;
            out.kind = Outcome::Failed;
        } else {
            out.kind = Outcome::Retry;
        }
        m_iStampMs = iNowMs + kRetryShiftMs; // the next poll 20 s after this one
        return out;
    }
    m_nAnswers = nAnswers;
    out.nAnswers = nAnswers;
    out.nFailures = m_nFailures;
    ++m_nNamedId;
    m_bRunning = false;
    m_iStampMs = iNowMs;
    out.kind = Outcome::Succeeded;
    LOGI(kPollTag, "Get named result success!");
    return out;
}
