// The course-server client: login, session, heartbeat and receive threads, dispatch of
// the server's messages as window messages, and the console's send operations.

#include "classroom/ClientManager.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/Log.h"
#include "base/TextConvert.h"
#include "base/TextValues.h"
#include "classroom/CourseWire.h"
#include "live/DisplayManager.h"
#include "platform/StartInfo.h"

using namespace course;

namespace {

std::mutex s_instanceLock; // guards s_pInstance
CClientManager* s_pInstance = nullptr;

constexpr int kRecvWaitMs = 200;
constexpr int kHeartFailLimit = 3;

const StartInfo& Info()
{
    static const StartInfo kNone = {};
    return g_StartInfo ? *g_StartInfo : kNone;
}

// Closes a socket on every path out of the login unless it was handed on.
class CSocketOwner
{
public:
    explicit CSocketOwner(SOCKET s) : m_sock(s) {}
    ~CSocketOwner() { stSocketClose(&m_sock); }
    CSocketOwner(const CSocketOwner&) = delete;
    CSocketOwner& operator=(const CSocketOwner&) = delete;
    SOCKET Get() const { return m_sock; }
    void Close() { stSocketClose(&m_sock); }
    SOCKET Release()
    {
        SOCKET s = m_sock;
        m_sock = INVALID_SOCKET;
        return s;
    }

private:
    SOCKET m_sock;
};

// connect() to a dotted IPv4 address; its result, with errno set on failure.
int ConnectTo(SOCKET s, const char* szAddr, int nPort)
{
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    if (nPort <= 0 || nPort > 65535 || inet_pton(AF_INET, szAddr, &addr.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    return connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
}

// 0 when the socket turned readable within iWaitMs, else ST_TIMEOUT or ST_TRANSFER_FAILED.
int WaitReadable(SOCKET s, int iWaitMs)
{
    pollfd pfd = {};
    pfd.fd = s;
    pfd.events = POLLIN;
    int ready;
    do {
        ready = poll(&pfd, 1, iWaitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return ST_TIMEOUT;
    return ready > 0 && !(pfd.revents & POLLNVAL) ? ST_OK : ST_TRANSFER_FAILED;
}

// A user ID for a window message: a new zero-filled buffer of 33 bytes holding at most
// 32 characters of pText (which ends at its first NUL or after iLen bytes).
std::unique_ptr<char[]> CopyUserId(const char* pText, int iLen)
{
    std::unique_ptr<char[]> pId(new char[kUserIdSize + 1]());
    std::memcpy(pId.get(), pText, static_cast<size_t>(BoundedLen(pText, iLen < kUserIdSize ? iLen : kUserIdSize)));
    return pId;
}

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

void ReleaseCourseMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_STUDENT_LIST:
    case WM_USER_JOINED:
    case WM_USER_LEFT:
    case WM_EMOTICON_RECEIVED:
    case WM_FLOWER_RECEIVED:
        delete[] reinterpret_cast<char*>(wParam);
        break;
    case WM_CHAT_RECEIVED:
        delete[] reinterpret_cast<char*>(wParam);
        delete[] reinterpret_cast<char16_t*>(lParam);
        break;
    case WM_PICTURE_RECEIVED:
        delete[] reinterpret_cast<char*>(wParam);
        delete[] reinterpret_cast<CoursePicture*>(lParam);
        break;
    default:
        break;
    }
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
        LOGE(kTag, "Client manager is runing!");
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
        LOGE(kTag, "Start RecvThread failed: %d", ret);
        LeaveWorker();
        SOCKET s = sockSession.exchange(INVALID_SOCKET);
        stSocketClose(&s);
        return ret;
    }
    EnterWorker();
    ret = stThreadCreate(HeartThreadProc, this);
    if (ret != 0) {
        LOGE(kTag, "Start HeartThread failed: %d", ret);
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
    LOGI(kTag, "Client manager have running,login course serv!");
    return 0;
}

int CClientManager::LoginCourseServ()
{
    const char* szAddr = Info().CourseServAddr;
    int nPort = 0;
    int ret = RequestSessionPort(szAddr, &nPort);
    if (ret != 0)
        return ret;
    return OpenSession(szAddr, nPort);
}

// First connection: the login record to the login port; the reply names the session port.
int CClientManager::RequestSessionPort(const char* szAddr, int* pPort)
{
    static const char* const kTag = "CClientManager::LoginCourseServ";
    SOCKET s = INVALID_SOCKET;
    int ret = stSocketCreate(&s);
    if (ret != 0) {
        LOGE(kTag, "stSocketCreate failed: %d", ret);
        return ret;
    }
    CSocketOwner owner(s);
    timeval tv = {5, 0};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));

    const int nLoginPort = m_tuning.nLoginPort;
    int rc = ConnectTo(s, szAddr, nLoginPort);
    if (rc != 0) {
        int err = errno;
        LOGE(kTag, "Conn to %s:%d failed: %d,errno: %d", szAddr, nLoginPort, rc, err);
        return 20;
    }

    uint8_t record[kLoginRecordSize];
    BuildLoginRecord(Info().MasterID, Info().LiveID, record);
    int iCount = 0;
    ret = stSocketWrite(s, reinterpret_cast<const char*>(record), kLoginRecordSize, &iCount);
    if (ret != 0) {
        LOGE(kTag, "stSocketWrite failed: %d", ret);
        return ret;
    }

    uint8_t reply[kLoginReplyMax] = {};
    ret = WaitReadable(s, m_tuning.iLoginReplyWaitMs);
    if (ret == 0)
        ret = stSocketRead(s, reinterpret_cast<char*>(reply), kLoginReplyMax, &iCount);
    // The result takes two bytes: a single byte is a short reply, not a port.
    if (ret == 0 && iCount < 2)
        ret = ST_SHORT_READ;
    if (ret != 0) {
        int err = errno;
        LOGE(kTag, "stSocketRead failed: %d,errno: %d", ret, err);
        return ret;
    }
    owner.Close();

    int nResult = DecodeLoginReply(reply, iCount);
    if (nResult < kFirstSessionPort) {
        LOGE(kTag, "Login failed,return code: %d", nResult);
        Post(WM_START_FAILURE, 0, 0);
        return 34;
    }
    LOGI(kTag, "Login success,get port: %d", nResult);
    *pPort = nResult;
    return 0;
}

// Second connection: the session, opened with a type-1 frame carrying the login record.
int CClientManager::OpenSession(const char* szAddr, int nPort)
{
    static const char* const kTag = "CClientManager::LoginCourseServ";
    SOCKET s = INVALID_SOCKET;
    int ret = stSocketCreate(&s);
    if (ret != 0) {
        LOGE(kTag, "stSocketCreate failed: %d", ret);
        return ret;
    }
    CSocketOwner owner(s);
    int rc = ConnectTo(s, szAddr, nPort);
    if (rc != 0) {
        int err = errno;
        LOGE(kTag, "connect CourseServ %s:%d failed: %d,errno: %d", szAddr, nPort, rc, err);
        return 20;
    }
    // Header and body go out as two writes: without Nagle the body never waits for
    // the server's delayed acknowledgement of the header.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    uint8_t record[kLoginRecordSize];
    BuildLoginRecord(Info().MasterID, Info().LiveID, record);
    ret = WriteFrame(s, OUT_LOGIN, record, kLoginRecordSize, nullptr);
    if (ret != 0) {
        // The master is known only by text here; its ID read as a number names it
        // (0 for an ID that is not numeric).
        const char* szMaster = Info().MasterID;
        LOGE(kTag, "Master %d Send login to course serv failed: %d",
             ParseDecimal(szMaster, BoundedLen(szMaster, sizeof(Info().MasterID))), ret);
        return ret;
    }

    bBroken = false;
    sockSession = owner.Release();
    bEverConnected = true;
    nSessionPort = nPort;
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
    LOGI(kTag, "Start HeartThreadProc!");
    int iFailed = 0;
    // At least one pass: a stop that comes before the first wait still gets its last
    // heartbeat out.
    do {
        if (iFailed >= kHeartFailLimit) {
            LOGE(kTag, "Have not send heart with three times,quit!");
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
            LOGE(kTag, "Master(%s) Send heart beat failed: %d", Info().MasterID, ret);
        } else {
            iFailed = 0;
        }
    } while (nRunFlag == 2);
    LOGI(kTag, "Quit HeartThreadProc!");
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
    LOGI(kTag, "Start RecvThreadProc!");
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
    LOGI(kTag, "Quit RecvThreadProc!");
    LeaveWorker();
}

// One receive of exactly iLen bytes: 23 when the read fails, 30 when fewer came.
int CClientManager::ReadExact(char* pBuf, int iLen, int* pGot)
{
    *pGot = 0;
    int iCount = 0;
    if (stSocketRead(sockSession, pBuf, iLen, &iCount) != ST_OK)
        return ST_READ_FULL_FAILED;
    *pGot = iCount;
    return iCount == iLen ? ST_OK : ST_SHORT_READ;
}

// Reads and drops iLen bytes, in as many reads as they take.
int CClientManager::DiscardBytes(int iLen)
{
    char scratch[1024];
    while (iLen > 0) {
        int iCount = 0;
        int iWant = iLen < static_cast<int>(sizeof(scratch)) ? iLen : static_cast<int>(sizeof(scratch));
        if (stSocketRead(sockSession, scratch, iWant, &iCount) != ST_OK)
            return ST_READ_FULL_FAILED;
        iLen -= iCount;
    }
    return ST_OK;
}

// A broken session is shut down, not closed: another thread may be writing to the
// descriptor right now, and a closed number could be reused by the next socket the
// process opens. StopClientManager closes it once no worker runs.
void CClientManager::BreakSession()
{
    bBroken = true;
    shutdown(sockSession, SHUT_RDWR);
}

int CClientManager::RecvUserMsg()
{
    static const char* const kTag = "CClientManager::RecvUserMsg";
    uint8_t head[kInHeaderSize];
    int iGot = 0;
    int ret = sockSession < 0 || bBroken ? ST_BAD_ARG : ReadExact(reinterpret_cast<char*>(head), kInHeaderSize, &iGot);
    if (ret != 0) {
        int err = errno;
        LOGE(kTag, "Recv msg head failed: %d,len: %d/%d,errno = %d", ret, iGot, kInHeaderSize, err);
        BreakSession();
        return ret;
    }
    const InHeader header = DecodeInHeader(head);

    // One byte more than the longest body keeps every text terminated.
    char body[kMaxInBody + 1] = {};
    const int iKeep = header.iLen < kMaxInBody ? header.iLen : kMaxInBody;
    if (iKeep > 0) {
        ret = ReadExact(body, iKeep, &iGot);
        if (ret != 0) {
            int err = errno;
            LOGE(kTag, "Recv msg body failed: %d,len: %d/%d,errno = %d", ret, iGot, header.iLen, err);
            BreakSession();
            return ret;
        }
    }
    if (header.iLen > kMaxInBody) {
        // Read through what does not fit so that the next header is read where it starts.
        ret = DiscardBytes(header.iLen - kMaxInBody);
        if (ret != 0) {
            int err = errno;
            LOGE(kTag, "Recv msg body failed: %d,len: %d/%d,errno = %d", ret, iKeep, header.iLen, err);
            BreakSession();
            return ret;
        }
        LOGW(kTag, "Recv msg %d with body of %d bytes, kept %d, discarded %d", header.nType, header.iLen, iKeep,
             header.iLen - iKeep);
    }

    DispatchMsg(header.nType, header.szUserId, body, iKeep);
    return 0;
}

void CClientManager::DispatchMsg(uint8_t nType, const char* szSender, const char* pBody, int iLen)
{
    static const char* const kTag = "CClientManager::RecvUserMsg";
    switch (nType) {
    case IN_STUD_LIST: {
        const int n = iLen / kUserIdSize;
        LOGI(kTag, "Recv stud list,count: %d\n", n);
        std::unique_ptr<char[]> pList(new char[iLen > 0 ? iLen : 1]());
        std::memcpy(pList.get(), pBody, static_cast<size_t>(iLen));
        if (Post(WM_STUDENT_LIST, reinterpret_cast<WPARAM>(pList.get()), n))
            pList.release();
        break;
    }
    case IN_PIC: {
        LOGI(kTag, "Recv pic data from: %s", szSender);
        std::unique_ptr<char[]> pSender = CopyUserId(szSender, kUserIdSize);
        std::unique_ptr<CoursePicture[]> pPicture(new CoursePicture[1]);
        pPicture[0].iLen = iLen;
        pPicture[0].pData = new unsigned char[iLen > 0 ? iLen : 1]();
        std::memcpy(pPicture[0].pData, pBody, static_cast<size_t>(iLen));
        if (Post(WM_PICTURE_RECEIVED, reinterpret_cast<WPARAM>(pSender.get()),
                 reinterpret_cast<LPARAM>(pPicture.get()))) {
            pSender.release();
            pPicture.release();
        }
        break;
    }
    case IN_PHIZ:
    case IN_ASES: {
        const int nValue = ParseDecimal(pBody, iLen);
        unsigned message;
        if (nType == IN_PHIZ) {
            LOGI(kTag, "Recv phiz %d from: %s", nValue, szSender);
            message = WM_EMOTICON_RECEIVED;
        } else {
            LOGI(kTag, "Recv ases: %d from %s", nValue, szSender);
            message = WM_FLOWER_RECEIVED;
        }
        std::unique_ptr<char[]> pSender = CopyUserId(szSender, kUserIdSize);
        if (Post(message, reinterpret_cast<WPARAM>(pSender.get()), nValue))
            pSender.release();
        break;
    }
    case IN_CHAT: {
        LOGI(kTag, "Recv chat data from: %s", szSender);
        std::unique_ptr<char[]> pSender = CopyUserId(szSender, kUserIdSize);
        // pBody is terminated (the buffer is one byte longer than any body): the text
        // ends at its first NUL or at the end of the body.
        std::unique_ptr<char16_t[]> pText(Utf8ToWide(pBody));
        if (Post(WM_CHAT_RECEIVED, reinterpret_cast<WPARAM>(pSender.get()), reinterpret_cast<LPARAM>(pText.get()))) {
            pSender.release();
            pText.release();
        }
        break;
    }
    case IN_ADD_USER:
    case IN_DEL_USER: {
        LOGI(kTag, nType == IN_ADD_USER ? "Recv add user msg!" : "Recv del user msg!");
        std::unique_ptr<char[]> pUser = CopyUserId(pBody, iLen);
        if (Post(nType == IN_ADD_USER ? WM_USER_JOINED : WM_USER_LEFT, reinterpret_cast<WPARAM>(pUser.get()), 0))
            pUser.release();
        break;
    }
    case IN_HEART:
        break;
    default:
        // Its body has been read: the stream stays in step.
        LOGW(kTag, "Recv unknow msg: %d", nType);
        break;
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

int CClientManager::WriteFrame(SOCKET s, uint8_t nType, const void* pBody, int iLen, FramePart* pFailed)
{
    FramePart unused;
    if (!pFailed)
        pFailed = &unused;
    *pFailed = FramePart::None;
    if (iLen < 0 || iLen > kMaxOutBody) {
        // The 16-bit length field cannot say it: nothing is sent.
        *pFailed = FramePart::Body;
        return ST_BAD_ARG;
    }
    uint8_t head[kOutHeaderSize];
    EncodeOutHeader(iLen, nType, head);

    std::lock_guard<std::mutex> guard(m_sendLock);
    if (s < 0) {
        // A closed session: fail at once instead of waiting on no descriptor.
        *pFailed = FramePart::Head;
        return ST_TRANSFER_FAILED;
    }
    int iCount = 0;
    int ret = stSocketWrite(s, reinterpret_cast<const char*>(head), kOutHeaderSize, &iCount);
    if (ret != 0) {
        *pFailed = FramePart::Head;
        return ret;
    }
    if (iLen > 0) {
        ret = stSocketWrite(s, static_cast<const char*>(pBody), iLen, &iCount);
        if (ret != 0) {
            *pFailed = FramePart::Body;
            return ret;
        }
    }
    return ST_OK;
}

namespace {

// A body length as WriteFrame takes it: beyond the length field's limit one more than
// the limit, so that WriteFrame refuses the body instead of a cast cutting it.
int BodyLen(size_t n)
{
    return n > static_cast<size_t>(kMaxOutBody) ? kMaxOutBody + 1 : static_cast<int>(n);
}

int LogSendFailed(const char* szTag, const char* szWhat, const char* szPart, int ret)
{
    LOGE(szTag, "Send %s %s failed: %d\n", szWhat, szPart, ret);
    return ret;
}

} // namespace

int CClientManager::SendFrame(const char* szTag, const char* szWhat, uint8_t nType, const void* pBody,
                              int iLen)
{
    FramePart failed;
    int ret = WriteFrame(sockSession, nType, pBody, iLen, &failed);
    if (failed == FramePart::Head)
        return LogSendFailed(szTag, szWhat, "head", ret);
    if (failed == FramePart::Body)
        return LogSendFailed(szTag, szWhat, "body", ret);
    return 0;
}

int CClientManager::SendText(const char* szTag, const char* szWhat, uint8_t nType, const char16_t* szText)
{
    if (!bEverConnected)
        return 0;
    std::unique_ptr<char[]> pText(szText ? WideToUtf8(szText) : nullptr);
    if (!pText)
        return LogSendFailed(szTag, szWhat, "body", ST_BAD_ARG);
    int ret = SendFrame(szTag, szWhat, nType, pText.get(), BodyLen(std::strlen(pText.get())));
    if (ret != 0)
        return ret;
    LOGI(szTag, "Send %s: %s", szWhat, pText.get());
    return 0;
}

int CClientManager::SendPalcard(const char16_t* szText)
{
    return SendText("CClientManager::SendPalcard", "palcard", OUT_PALCARD, szText);
}

int CClientManager::SendChat(const char16_t* szText)
{
    return SendText("CClientManager::SendChat", "chat", OUT_CHAT, szText);
}

int CClientManager::SendACInvalid(const char* szUserId, uint8_t bTalk)
{
    static const char* const kTag = "CClientManager::SendACInvalid";
    if (!bEverConnected)
        return 0;
    int ret = szUserId
                  ? SendFrame(kTag, "ac invalid", OUT_AC_INVALID, szUserId, BodyLen(std::strlen(szUserId) + 1))
                  : SendFrame(kTag, "ac invalid", OUT_AC_INVALID, &bTalk, 1);
    if (ret != 0)
        return ret;
    if (!szUserId)
        LOGI(kTag, "Send ac invalid(%d) to all stud!", bTalk);
    else
        LOGI(kTag, "Send ac invalid(%d) to %s", bTalk, szUserId);
    return 0;
}

int CClientManager::SendNamed(int32_t nNamedId)
{
    static const char* const kTag = "CClientManager::SendNamed";
    if (!bEverConnected)
        return 0;
    // The one little-endian field of the protocol.
    const uint32_t u = static_cast<uint32_t>(nNamedId);
    const uint8_t body[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                             static_cast<uint8_t>(u >> 24)};
    int ret = SendFrame(kTag, "named", OUT_NAMED, body, sizeof(body));
    if (ret != 0)
        return ret;
    LOGI(kTag, "Send named(%d) msg to course serv!", nNamedId);
    return 0;
}

int CClientManager::SendHomeWork(const char* szHomeWorkId)
{
    static const char* const kTag = "CClientManager::SendHomeWork";
    if (!bEverConnected)
        return 0;
    if (!szHomeWorkId)
        return LogSendFailed(kTag, "homework", "body", ST_BAD_ARG);
    int ret = SendFrame(kTag, "homework", OUT_HOMEWORK, szHomeWorkId, BodyLen(std::strlen(szHomeWorkId)));
    if (ret != 0)
        return ret;
    LOGI(kTag, "Send homework(%s) msg to course serv!", szHomeWorkId);
    return 0;
}

int CClientManager::SendCloseCourse()
{
    static const char* const kTag = "CClientManager::SendCloseCourse";
    if (!bEverConnected)
        return 0;
    int ret = WriteFrame(sockSession, OUT_CLOSE_COURSE, nullptr, 0, nullptr);
    if (ret != 0) {
        LOGE(kTag, "Send close msg failed: %d\n", ret);
        return ret;
    }
    LOGI(kTag, "Send close msg to course serv!");
    return 0;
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
    LOGI(kTag, "Stop client manager,send close course to serv!");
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
