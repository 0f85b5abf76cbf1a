// The course-server client's lifecycle: the process-wide object, the start and stop
// sequences, and the heartbeat and receive threads that keep the session.

#include "classroom/ClientManager.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "base/ReconnectSchedule.h"
#include "classroom/ClientManagerInternal.h"
#include "classroom/CourseWire.h"
#include "live/DisplayManager.h"
#include "platform/Settings.h"

using namespace course;
using classroom_detail::kLoginRefused;

namespace {

std::mutex s_instanceLock; // guards s_pInstance
CClientManager* s_pInstance = nullptr;

constexpr int kRecvWaitMs = 200;
constexpr int kHeartFailLimit = 3;

// The heartbeat's deadline: the interval after now, from a whole second when the
// interval is in whole seconds (so the 5 s beat falls between 4 and 5 s).
std::chrono::system_clock::time_point HeartDeadline(int iIntervalMs)
{
    auto now = std::chrono::system_clock::now();
    auto interval = std::chrono::milliseconds(iIntervalMs);
    if (iIntervalMs % 1000 == 0)
        return std::chrono::floor<std::chrono::seconds>(now) + interval;
    return now + interval;
}

} // namespace

const StartInfo& classroom_detail::Info()
{
    static const StartInfo kNone = {};
    return g_StartInfo ? *g_StartInfo : kNone;
}

CClientManager* CClientManager::Instance()
{
    std::lock_guard<std::mutex> guard(s_instanceLock);
    if (!s_pInstance)
        s_pInstance = new CClientManager();
    return s_pInstance;
}

void CClientManager::DestroyInstance()
{
    CClientManager* pManager = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_instanceLock);
        pManager = s_pInstance;
        s_pInstance = nullptr;
    }
    delete pManager;
}

CClientManager::CClientManager() = default;

CClientManager::~CClientManager()
{
    if (nState != 0 || nRunFlag != 0)
        StopClientManager();
    WaitWorkersEnded(); // one that ended on its own may still be inside LeaveWorker's lock
    SOCKET s = sockSession.exchange(INVALID_SOCKET);
    stSocketClose(&s);
}

void CClientManager::SetTuning(const ClientManagerTuning& tuning)
{
    m_tuning = tuning;
}

int CClientManager::ThreadCount() const
{
    std::lock_guard<std::mutex> guard(m_countLock);
    return nThreadCount;
}

int CClientManager::SetServInfo(WindowHandle hWnd)
{
    static const char* const kTag = "CClientManager::SetServInfo";
    if (nState != 0) {
        // A second session over the same fields would leave two receive threads on one
        // socket: the running one is kept.
        CM_LOGE(kTag, "Client manager is runing!");
        return ST_BAD_ARG;
    }
    hMainWnd = hWnd;
    m_bReconnect = m_tuning.iReconnect < 0 ? GetSettings().Reconnect : m_tuning.iReconnect != 0;
    bLinkStop = false;

    // The first try runs here, inside the window's creation, bounded by the connect and
    // reply waits; further tries run on the reconnection thread.
    PostLinkState(LinkPhase::Connecting, 0, 0);
    int ret = LoginCourseServ();
    if (ret == 0)
        ret = StartWorkers();
    if (ret != 0) {
        if (m_bReconnect && ret != kLoginRefused) {
            nState = 2;
            m_linkThread = std::thread(&CClientManager::KeepLinkUp, this, false);
        } else {
            PostLinkState(LinkPhase::Lost, 0, 0);
        }
        return ret;
    }

    nState = 2;
    SwitchPush(1);
    CM_LOGI(kTag, "Client manager have running,login course serv!");
    PostLinkState(LinkPhase::Up, 0, 0);
    if (m_bReconnect)
        m_linkThread = std::thread(&CClientManager::KeepLinkUp, this, true);
    return 0;
}

int CClientManager::StartWorkers()
{
    static const char* const kTag = "CClientManager::SetServInfo";
    // Each worker is counted before it is started, so that a stop issued at once still
    // waits for a thread that has not reached its first line yet.
    nRunFlag = 2;
    EnterWorker();
    int ret = stThreadCreate(RecvThreadProc, this);
    if (ret != 0) {
        CM_LOGE(kTag, "Start RecvThread failed: %d", ret);
        LeaveWorker();
        CloseSession();
        return ret;
    }
    EnterWorker();
    ret = stThreadCreate(HeartThreadProc, this);
    if (ret != 0) {
        CM_LOGE(kTag, "Start HeartThread failed: %d", ret);
        LeaveWorker();
        // The receive thread is running: let it end before the session is closed.
        int expected = 2;
        nRunFlag.compare_exchange_strong(expected, 1);
        WaitWorkersEnded();
        CloseSession();
        return ret;
    }
    return 0;
}

void CClientManager::KeepLinkUp(bool bUp)
{
    static const char* const kTag = "CClientManager::Reconnect";
    ReconnectSchedule schedule(m_tuning.reconnectStepsMs);
    for (;;) {
        if (bUp) {
            std::unique_lock<std::mutex> lock(m_linkLock);
            m_linkCond.wait(lock, [this] { return bLinkStop.load() || nRunFlag.load() == 0; });
            if (bLinkStop)
                return;
            lock.unlock();
            // No worker is left: the broken session can be closed.
            CloseSession();
            bUp = false;
        }
        const ReconnectSchedule::Attempt next = schedule.Next();
        CM_LOGI(kTag, "Course serv link lost, attempt %d to reconnect in %d ms", next.nAttempt, next.iDelayMs);
        // The window counts the attempts made before this wait (0 for the first).
        PostLinkState(LinkPhase::Reconnecting, next.nAttempt - 1, next.iDelayMs);
        if (!WaitLinkDelay(next.iDelayMs))
            return;
        PostLinkState(LinkPhase::Connecting, next.nAttempt, 0);
        int ret = LoginCourseServ();
        if (ret == 0)
            ret = StartWorkers();
        if (ret == 0) {
            CM_LOGI(kTag, "Course serv link up again after %d attempts", next.nAttempt);
            SwitchPush(1);
            PostLinkState(LinkPhase::Up, next.nAttempt, 0);
            schedule.Reset();
            bUp = true;
        } else if (ret == kLoginRefused || LinkStopping()) {
            // The server said no: asking again would only be refused again.
            if (!LinkStopping())
                PostLinkState(LinkPhase::Lost, next.nAttempt, 0);
            return;
        }
    }
}

bool CClientManager::WaitLinkDelay(int iMs)
{
    std::unique_lock<std::mutex> lock(m_linkLock);
    return !m_linkCond.wait_for(lock, std::chrono::milliseconds(iMs), [this] { return bLinkStop.load(); });
}

SOCKET CClientManager::TakeSession()
{
    // Not under a send of another thread.
    std::lock_guard<std::mutex> guard(m_sendLock);
    return sockSession.exchange(INVALID_SOCKET);
}

void CClientManager::CloseSession()
{
    SOCKET s = TakeSession();
    stSocketClose(&s);
}

void CClientManager::PostLinkState(LinkPhase phase, int nAttempt, int iDelayMs)
{
    Post(WM_LINK_STATE, LinkStateParam(LinkId::Course, phase, nAttempt), iDelayMs);
}

void CClientManager::EnterWorker()
{
    std::lock_guard<std::mutex> guard(m_countLock);
    ++nThreadCount;
}

void CClientManager::LeaveWorker()
{
    int iLeft;
    {
        std::lock_guard<std::mutex> guard(m_countLock);
        iLeft = --nThreadCount;
    }
    // The last worker clears the run flag; StopClientManager may destroy the object as
    // soon as it has read 0 and taken m_linkLock once, so nothing of it is touched
    // after the lock is released.
    if (iLeft == 0) {
        std::lock_guard<std::mutex> guard(m_linkLock);
        nRunFlag = 0;
        m_linkCond.notify_all();
    }
}

void CClientManager::WaitWorkersEnded()
{
    // Returns having held m_linkLock after the flag went to 0: the last worker is out of
    // LeaveWorker by then.
    std::unique_lock<std::mutex> lock(m_linkLock);
    m_linkCond.wait(lock, [this] { return nRunFlag.load() == 0; });
}

void* CClientManager::HeartThreadProc(void* pParam)
{
    static_cast<CClientManager*>(pParam)->LoopSendHeart();
    return nullptr;
}

void CClientManager::LoopSendHeart()
{
    static const char* const kTag = "CClientManager::HeartThreadProc";
    CM_LOGI(kTag, "Start HeartThreadProc!");
    int iFailed = 0;
    // With reconnection a broken session ends the beat at once: the session is about
    // to be replaced. Without it the beat goes on until three writes have failed.
    auto broken = [this] { return m_bReconnect && bBroken.load(); };
    // At least one pass: a stop that comes before the first wait still gets its last
    // heartbeat out.
    do {
        if (iFailed >= kHeartFailLimit) {
            CM_LOGE(kTag, "Have not send heart with three times,quit!");
            if (m_bReconnect)
                BreakSession();
            break;
        }
        {
            std::unique_lock<std::mutex> lock(m_waitLock);
            m_waitCond.wait_until(lock, HeartDeadline(m_tuning.iHeartIntervalMs),
                                  [&] { return nRunFlag != 2 || broken(); });
        }
        if (broken() && nRunFlag == 2)
            break;
        // Woken by the period or by a stop: either way one heartbeat goes out.
        int ret = WriteSessionFrame(OUT_HEART, nullptr, 0, nullptr);
        if (ret != 0) {
            ++iFailed;
            CM_LOGE(kTag, "Master(%s) Send heart beat failed: %d", classroom_detail::Info().MasterID, ret);
        } else {
            iFailed = 0;
        }
    } while (nRunFlag == 2);
    CM_LOGI(kTag, "Quit HeartThreadProc!");
    LeaveWorker();
}

void* CClientManager::RecvThreadProc(void* pParam)
{
    static_cast<CClientManager*>(pParam)->LoopRecvMsg();
    return nullptr;
}

void CClientManager::LoopRecvMsg()
{
    static const char* const kTag = "CClientManager::RecvThreadProc";
    CM_LOGI(kTag, "Start RecvThreadProc!");
    while (nRunFlag == 2) {
        pollfd pfd = {};
        pfd.fd = sockSession;
        pfd.events = POLLIN;
        int ready = poll(&pfd, 1, kRecvWaitMs);
        if (ready <= 0 || !(pfd.revents & (POLLIN | POLLHUP | POLLERR))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (nRunFlag != 2)
            break;
        if (RecvUserMsg() != 0) {
            // Without reconnection the session is gone for the rest of the lesson; with
            // it the reconnection thread says what comes next.
            if (!m_bReconnect && nRunFlag == 2)
                PostLinkState(LinkPhase::Lost, 0, 0);
            break;
        }
    }
    CM_LOGI(kTag, "Quit RecvThreadProc!");
    LeaveWorker();
}

// A broken session is shut down, not closed: another thread may be writing to the
// descriptor right now, and a closed number could be reused by the next socket the
// process opens. It is closed once no worker runs (CloseSession, StopClientManager).
void CClientManager::BreakSession()
{
    bBroken = true;
    shutdown(sockSession, SHUT_RDWR);
    if (m_bReconnect) {
        std::lock_guard<std::mutex> guard(m_waitLock);
        m_waitCond.notify_all();
    }
}

bool CClientManager::Post(unsigned message, WPARAM wParam, LPARAM lParam)
{
    return PostWindowMessage(hMainWnd.load(), message, wParam, lParam);
}

void CClientManager::SwitchPush(uint8_t bOn)
{
    if (m_tuning.pushSwitch)
        m_tuning.pushSwitch(bOn);
    else
        CDisplayManager::Instance()->SetPushStreamUrl(bOn);
}

int CClientManager::StopClientManager()
{
    static const char* const kTag = "CClientManager::StopClientManager";
    // A pending or running reconnection attempt is cancelled first, so that no new
    // session comes up behind the stop.
    if (m_linkThread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(m_linkLock);
            bLinkStop = true;
            m_linkCond.notify_all();
        }
        m_linkThread.join();
    }
    int expected = 2;
    if (nRunFlag.compare_exchange_strong(expected, 1) || expected == 1) {
        {
            std::lock_guard<std::mutex> guard(m_waitLock);
            m_waitCond.notify_all();
        }
    }
    // The last worker to end clears the flag; the receive thread sees the request within
    // its 200 ms wait or its read's 100 ms slice, the heartbeat thread at once.
    WaitWorkersEnded();
    CM_LOGI(kTag, "Stop client manager,send close course to serv!");
    if (bEverConnected) {
        SendCloseCourse();
        SOCKET s = TakeSession();
        if (s != INVALID_SOCKET) {
            shutdown(s, SHUT_WR);
            stSocketDrain(s); // so that no reset discards the close-course frame
            stSocketClose(&s);
        }
    }
    SwitchPush(0);
    nState = 0;
    PostLinkState(LinkPhase::Idle, 0, 0);
    return 0;
}
