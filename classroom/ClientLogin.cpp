// The course-server client's login: the login port names the session port, the
// session is opened with a type-1 frame carrying the login record.

#include "classroom/ClientManager.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "base/TextValues.h"
#include "classroom/ClientManagerInternal.h"
#include "classroom/CourseWire.h"

using namespace course;
using classroom_detail::Info;

namespace {

// Closes a socket on every path out of the login unless it was handed on.
class CSocketOwner
{
public:
    explicit CSocketOwner(SOCKET s) : m_sock(s) {}
    ~CSocketOwner() { stSocketClose(&m_sock); }
    CSocketOwner(const CSocketOwner&) = delete;
    CSocketOwner& operator=(const CSocketOwner&) = delete;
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

} // namespace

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
        CM_LOGE(kTag, "stSocketCreate failed: %d", ret);
        return ret;
    }
    CSocketOwner owner(s);
    timeval tv = {5, 0};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));

    const int nLoginPort = m_tuning.nLoginPort;
    auto stopping = [this] { return Stopping(); };
    int rc = stSocketConnect(s, szAddr, nLoginPort, m_tuning.iConnectTimeoutMs, stopping);
    if (rc != 0) {
        int err = errno;
        CM_LOGE(kTag, "Conn to %s:%d failed: %d,errno: %d", szAddr, nLoginPort, rc, err);
        return 20;
    }

    uint8_t record[kLoginRecordSize];
    BuildLoginRecord(Info().MasterID, Info().LiveID, record);
    int iCount = 0;
    ret = stSocketWrite(s, reinterpret_cast<const char*>(record), kLoginRecordSize, &iCount);
    if (ret != 0) {
        CM_LOGE(kTag, "stSocketWrite failed: %d", ret);
        return ret;
    }

    // The result takes two bytes, which may come apart; what follows them is not read.
    uint8_t reply[kLoginResultSize] = {};
    ret = stSocketWaitReadable(s, m_tuning.iLoginReplyWaitMs, stopping);
    if (ret == 0)
        ret = stSocketReadFullUntil(s, reinterpret_cast<char*>(reply), kLoginResultSize, &iCount, stopping);
    if (ret != 0) {
        int err = errno;
        CM_LOGE(kTag, "stSocketRead failed: %d,errno: %d", ret, err);
        return ret;
    }
    owner.Close();

    int nResult = DecodeLoginReply(reply, kLoginResultSize);
    if (nResult < kFirstSessionPort) {
        CM_LOGE(kTag, "Login failed,return code: %d", nResult);
        Post(WM_START_FAILURE, 0, 0);
        return classroom_detail::kLoginRefused;
    }
    CM_LOGI(kTag, "Login success,get port: %d", nResult);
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
        CM_LOGE(kTag, "stSocketCreate failed: %d", ret);
        return ret;
    }
    CSocketOwner owner(s);
    int rc = stSocketConnect(s, szAddr, nPort, m_tuning.iConnectTimeoutMs, [this] { return Stopping(); });
    if (rc != 0) {
        int err = errno;
        CM_LOGE(kTag, "connect CourseServ %s:%d failed: %d,errno: %d", szAddr, nPort, rc, err);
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
        CM_LOGE(kTag, "Master %d Send login to course serv failed: %d",
             ParseDecimal(szMaster, BoundedLen(szMaster, sizeof(Info().MasterID))), ret);
        return ret;
    }

    {
        // The workers of an earlier session have ended (reconnection), but a send on the
        // GUI thread may be looking at sockSession.
        std::lock_guard<std::mutex> guard(m_sendLock);
        bBroken = false;
        sockSession = owner.Release();
    }
    bEverConnected = true;
    nSessionPort = nPort;
    return 0;
}
