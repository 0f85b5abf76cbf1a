// The course-server client's lifecycle: the process-wide object, the start and stop
// sequences, and the heartbeat and receive threads that keep the session.

#include "classroom/ClientManager.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "classroom/ClientManagerInternal.h"
#include "classroom/CourseWire.h"
#include "live/DisplayManager.h"

using namespace course;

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

    int ret = LoginCourseServ();
    if (ret != 0)
        return ret;

    // Each worker is counted before it is started, so that a stop issued at once still
    // waits for a thread that has not reached its first line yet.
    nRunFlag = 2;
    EnterWorker();
    ret = stThreadCreate(RecvThreadProc, this);
    if (ret != 0) {
        CM_LOGE(kTag, "Start RecvThread failed: %d", ret);
        LeaveWorker();
        SOCKET s = sockSession.exchange(INVALID_SOCKET);
        stSocketClose(&s);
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
        while (nRunFlag != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        SOCKET s = sockSession.exchange(INVALID_SOCKET);
        stSocketClose(&s);
        return ret;
    }

    nState = 2;
    SwitchPush(1);
    CM_LOGI(kTag, "Client manager have running,login course serv!");
    return 0;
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
    // soon as it reads 0, so nothing of it is touched afterwards.
    if (iLeft == 0)
        nRunFlag = 0;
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
    // At least one pass: a stop that comes before the first wait still gets its last
    // heartbeat out.
    do {
        if (iFailed >= kHeartFailLimit) {
            CM_LOGE(kTag, "Have not send heart with three times,quit!");
            break;
        }
        {
            std::unique_lock<std::mutex> lock(m_waitLock);
            m_waitCond.wait_until(lock, HeartDeadline(m_tuning.iHeartIntervalMs), [this] { return nRunFlag != 2; });
        }
        // Woken by the period or by a stop: either way one heartbeat goes out.
        int ret = WriteFrame(sockSession, OUT_HEART, nullptr, 0, nullptr);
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
        if (RecvUserMsg() != 0)
            break;
    }
    CM_LOGI(kTag, "Quit RecvThreadProc!");
    LeaveWorker();
}


// A broken session is shut down, not closed: another thread may be writing to the
// descriptor right now, and a closed number could be reused by the next socket the
// process opens. StopClientManager closes it once no worker runs.
void CClientManager::BreakSession()
{
    bBroken = true;
    shutdown(sockSession, SHUT_RDWR);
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
    int expected = 2;
    if (nRunFlag.compare_exchange_strong(expected, 1) || expected == 1) {
        {
            std::lock_guard<std::mutex> guard(m_waitLock);
            m_waitCond.notify_all();
        }
        // The last worker to end clears the flag; the receive thread sees the request
        // within its 200 ms wait, the heartbeat thread at once.
        while (nRunFlag != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CM_LOGI(kTag, "Stop client manager,send close course to serv!");
    if (bEverConnected) {
        SendCloseCourse();
        SOCKET s = sockSession.exchange(INVALID_SOCKET);
        if (s != INVALID_SOCKET) {
            shutdown(s, SHUT_WR);
            stSocketClose(&s);
        }
    }
    SwitchPush(0);
    nState = 0;
    return 0;
}
