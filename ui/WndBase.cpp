// The page base: page element creation and the inquiry queue.

#include "ui/WndBase.h"

#include <algorithm>
#include <system_error>

#include "base/Log.h"
#include "platform/LogThrottle.h"
#include "platform/WindowMessage.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitWindow.h"

// Runs a page's background requests: the GUI thread pushes commands into a bounded queue, and one
// inquiry thread takes them out in order. The queue has its own lock and signal, while an atomic
// state tells the thread whether to go on. A stop changes that state, wakes the waiter and joins.
CWndBase::CWndBase() = default;

// Commands still queued are released with the queue. The page's thread has normally
// been stopped by the page's own destructor; this is the last stop.
CWndBase::~CWndBase()
{
    StopInquiry();
}

bool CWndBase::StartInquiry(const char* szTag)
{
    // Set before the thread exists: its body may run at once, and WaitCmd(int) takes any state but
    // 2 as a stop.
    m_nThreadState.store(2);
    if (StartInquireThread([this] {
            InquireThreadProc();
            m_nThreadState.store(0);
        }))
        return true;
    LOGE(szTag, "Start InquireThread failed!");
    m_nThreadState.store(0);
    PostWindowMessage(KitWindowHandle(m_hMainWnd), WM_START_FAILURE, 0, 0);
    return false;
}

bool CWndBase::StartInquireThread(std::function<void()> body)
{
    try {
        // The member must not be joinable here, or the assignment ends the process. A body that
        // returned by itself still needs StopInquiry's join before another start.
        m_inquireThread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CWndBase::StopInquiry()
{
    if (!m_inquireThread.joinable())
        return;
    m_nThreadState.store(1);
    m_bAbortRequests.store(true);
    // Comes after the state change: taking the queue lock here means the waiter either sees the
    // stop in its predicate or is already waiting for the signal.
    WakeInquiry();
    m_inquireThread.join();
    m_nThreadState.store(0);
    // Cleared only after the join, so that a later thread's requests do not start out aborted.
    m_bAbortRequests.store(false);
}

bool CWndBase::PushCmd(std::unique_ptr<InquiryCmd> pCmd)
{
    if (!pCmd)
        return false;
    static CLogThrottle s_log; // the pages' queues fill together when the service hangs
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_queue.size() < kMaxQueuedCmds) {
            m_queue.push_back(std::move(pCmd));
            m_queueSignal.notify_one();
            return true;
        }
        // Full: the same request waiting already, or one the page folds this one into,
        // covers it; anything else is refused.
        const bool bSame = std::any_of(m_queue.begin(), m_queue.end(), [&pCmd](const auto& pQueued) {
            // Commands that own their data never count as the same, even with equal codes and
            // counts.
            return !pQueued->pfnRelease && !pCmd->pfnRelease && pQueued->nCode == pCmd->nCode &&
                   pQueued->pData == pCmd->pData && pQueued->nCount == pCmd->nCount;
        });
        if (bSame || MergeCmd(*m_queue.back(), *pCmd)) {
            THROTTLED_LOGW(s_log, "CWndBase::PushCmd", "Inquiry %d merged into the full queue of %d requests",
                           pCmd->nCode, static_cast<int>(kMaxQueuedCmds));
            return true;
        }
    }
    THROTTLED_LOGW(s_log, "CWndBase::PushCmd", "Inquiry %d refused: %d requests wait already", pCmd->nCode,
                   static_cast<int>(kMaxQueuedCmds));
    return false;
}

std::unique_ptr<InquiryCmd> CWndBase::WaitCmd(int iWaitMs, const std::function<bool()>& stopRequested)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    const auto ready = [&] { return !m_queue.empty() || (stopRequested && stopRequested()); };
    if (!m_queueSignal.wait_for(lock, std::chrono::milliseconds(iWaitMs), ready))
        return nullptr;
    // A stop wins over waiting work: with three commands queued the result is still null, and the
    // three stay in the queue.
    if (stopRequested && stopRequested())
        return nullptr;
    std::unique_ptr<InquiryCmd> pCmd = std::move(m_queue.front());
    m_queue.pop_front();
    return pCmd;
}

void CWndBase::WakeInquiry()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queueSignal.notify_all();
}

size_t CWndBase::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.size();
}

CKitPicture* CWndBase::CreatePageElement(QWidget* hMainWnd, const QRect& rcPage, bool bVisible)
{
    m_hMainWnd = hMainWnd;
    m_rcPage = rcPage;
    m_hEle = new CKitPicture(hMainWnd);
    m_hEle->setGeometry(rcPage);
    m_hEle->SetImage(CKitImage::Adaptive(QStringLiteral("image/background/background.png"), 5, 42, 10, 60));
    m_hEle->SetTransparent(true);
    m_hEle->setVisible(bVisible);
    return m_hEle;
}
