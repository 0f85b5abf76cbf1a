#pragma once
// The base of the three tabbed pages (talk, members, homework): the page element, the
// main window, the page rectangle, and the inquiry thread with the queue that feeds it.

#include <QObject>
#include <QRect>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/HandOver.h"
#include "web/ConnWebService.h"

class QWidget;
class CKitPicture;

// One queued command of a page's inquiry thread: the web-service message code it
// requests (20001 to 20004), its data and a count. When pfnRelease is set the command
// owns pData and releases it with itself.
struct InquiryCmd {
    int nCode = 0;
    void* pData = nullptr;
    int nCount = 0;
    void (*pfnRelease)(void*) = nullptr;

    InquiryCmd() = default;
    InquiryCmd(int code, void* data, int count, void (*release)(void*) = nullptr)
        : nCode(code), pData(data), nCount(count), pfnRelease(release) {}
    ~InquiryCmd()
    {
        if (pfnRelease && pData)
            pfnRelease(pData);
    }
    InquiryCmd(const InquiryCmd&) = delete;
    InquiryCmd& operator=(const InquiryCmd&) = delete;

    // A command that owns an array (for example the 32-byte user IDs of a 20001).
    template <class T>
    static std::unique_ptr<InquiryCmd> Owning(int code, std::unique_ptr<T[]> data, int count)
    {
        return std::make_unique<InquiryCmd>(code, data.release(), count,
                                            [](void* p) { delete[] static_cast<T*>(p); });
    }
};

class CWndBase : public QObject
{
    Q_OBJECT

public:
    CWndBase();
    ~CWndBase() override;
    CWndBase(const CWndBase&) = delete;
    CWndBase& operator=(const CWndBase&) = delete;

    // Creates the page's elements as children of the page element.
    virtual void CreateElements() {}
    // Computes the rectangles of the page's elements from the page rectangle.
    virtual void CalcLayout() {}

    CKitPicture* PageElement() const { return m_hEle; }
    QWidget* MainWindow() const { return m_hMainWnd; }
    const QRect& PageRect() const { return m_rcPage; }

    // At most this many commands wait: a peer that floods the page (joins by the
    // thousand) or a web service that hangs must not grow the queue without end.
    static constexpr size_t kMaxQueuedCmds = 64;
    // Producer side (GUI thread): appends at the back under the lock and signals. A
    // full queue takes a command only when the same request waits already or MergeCmd
    // folds it into the last one (true); else it is released unrun (false). Either
    // writes a throttled log line.
    bool PushCmd(std::unique_ptr<InquiryCmd> pCmd);
    // Inquiry-thread side: the command at the front, waiting at most iWaitMs while the
    // queue is empty; null after the wait, or at once when stopRequested() holds.
    // stopRequested is evaluated under the queue lock.
    std::unique_ptr<InquiryCmd> WaitCmd(int iWaitMs, const std::function<bool()>& stopRequested);
    // Wakes the inquiry thread (a stop request): signals under the lock.
    void WakeInquiry();
    // Number of queued commands.
    size_t QueuedCount() const;
    // 2 running, 1 stop requested, 0 stopped (or never started).
    int ThreadState() const { return m_nThreadState.load(); }

    // The course-server link is down: what the page would send through it is refused
    // (GUI thread).
    virtual void SetCourseLinkDown(bool bDown) { m_bCourseLinkDown = bDown; }
    bool CourseLinkDown() const { return m_bCourseLinkDown; }

protected:
    // Starts the page's inquiry thread, which runs InquireThreadProc while the state is
    // 2; when it cannot start, logs it under szTag and posts WM_START_FAILURE to the
    // main window. false then.
    bool StartInquiry(const char* szTag);
    // Requests the stop, wakes the thread and waits for it (at most one request away).
    // A page whose thread uses its own members calls it in its destructor at the latest.
    void StopInquiry();
    bool InquiryRunning() const { return m_nThreadState.load() == 2; }
    // The time-outs of the inquiry thread's requests: long enough to survive a lost SYN
    // (the GUI never waits on them), cut short when the thread is asked to stop.
    WebTimeouts InquiryTimeouts() const { return {kWorkerTimeouts.nConnectS, kWorkerTimeouts.nTotalS, &m_bAbortRequests}; }
    // WaitCmd until the stop is requested.
    std::unique_ptr<InquiryCmd> WaitCmd(int iWaitMs)
    {
        return WaitCmd(iWaitMs, [this] { return !InquiryRunning(); });
    }
    // The thread's body.
    virtual void InquireThreadProc() {}
    // Folds incoming into queued, the last command of a full queue, when one request
    // can do the work of both (called under the queue lock). false: not done.
    virtual bool MergeCmd(InquiryCmd& queued, InquiryCmd& incoming)
    {
        (void)queued;
        (void)incoming;
        return false;
    }
    // Creates the thread running body; false when it cannot be started.
    virtual bool StartInquireThread(std::function<void()> body);

    // The part of every page's CreateWnd: remembers the main window and the rectangle
    // and creates the page element, a transparent picture with the adaptive image
    // "image/background/background.png" (5, 42, 10, 60); hidden unless bVisible.
    CKitPicture* CreatePageElement(QWidget* hMainWnd, const QRect& rcPage, bool bVisible);

    // What the inquiry thread hands to the GUI thread (results, outcomes), in order.
    CHandOver m_toGui;
    CKitPicture* m_hEle = nullptr; // page element, owned by the main window's widget tree
    QWidget* m_hMainWnd = nullptr;
    QRect m_rcPage;
    bool m_bCourseLinkDown = false; // GUI thread

private:
    std::atomic<int> m_nThreadState{0}; // see ThreadState
    std::atomic<bool> m_bAbortRequests{false}; // set while StopInquiry waits for the thread
    std::thread m_inquireThread;
    mutable std::mutex m_queueLock; // guards m_queue
    std::condition_variable m_queueSignal; // a command queued or a stop requested
    std::deque<std::unique_ptr<InquiryCmd>> m_queue;
};
