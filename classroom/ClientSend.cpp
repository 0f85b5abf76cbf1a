// The course-server client's sending side: the one writer of the outgoing frame and
// one send operation per message type of the console.

#include "classroom/ClientManager.h"

#include <cstring>
#include <memory>

#include "base/TextConvert.h"
#include "classroom/ClientManagerInternal.h"
#include "classroom/CourseWire.h"

using namespace course;

// Takes the socket from the caller, for a frame that need not go to sockSession. The lock spans
// header and body, so frames of two threads cannot mix on the wire. A caller must not already hold
// m_sendLock: std::mutex is not recursive.
int CClientManager::WriteFrame(SOCKET s, uint8_t nType, const void* pBody, int iLen, FramePart* pFailed)
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    return WriteFrameLocked(s, nType, pBody, iLen, pFailed);
}

int CClientManager::WriteSessionFrame(uint8_t nType, const void* pBody, int iLen, FramePart* pFailed)
{
    // Lock first, load second: a sender that had to wait uses the session socket as it is when its
    // turn comes, not the one from before the wait.
    std::lock_guard<std::mutex> guard(m_sendLock);
    return WriteFrameLocked(sockSession.load(), nType, pBody, iLen, pFailed);
}

// The caller holds m_sendLock. Each non-zero return comes with *pFailed set to Head or Body, and
// ST_OK with None; SendFrame depends on that pairing. pFailed may be null.
int CClientManager::WriteFrameLocked(SOCKET s, uint8_t nType, const void* pBody, int iLen, FramePart* pFailed)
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
    // A frame without a body is the header alone, so pBody may be null when iLen is 0, as
    // SendCloseCourse passes it.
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
    // 65535 passes unchanged; 70000 becomes 65536, which WriteFrameLocked answers with ST_BAD_ARG
    // before a byte is sent.
    return n > static_cast<size_t>(kMaxOutBody) ? kMaxOutBody + 1 : static_cast<int>(n);
}

// Hands ret back so that a caller can log and return the failure in one statement.
int LogSendFailed(const char* szTag, const char* szWhat, const char* szPart, int ret)
{
    CM_LOGE(szTag, "Send %s %s failed: %d\n", szWhat, szPart, ret);
    return ret;
}

} // namespace

int CClientManager::SendFrame(const char* szTag, const char* szWhat, uint8_t nType, const void* pBody,
                              int iLen)
{
    // Needs no initial value: WriteFrameLocked sets it to None before anything can fail. The part,
    // not ret, then decides which failure is logged.
    FramePart failed;
    int ret = WriteSessionFrame(nType, pBody, iLen, &failed);
    if (failed == FramePart::Head)
        return LogSendFailed(szTag, szWhat, "head", ret);
    if (failed == FramePart::Body)
        return LogSendFailed(szTag, szWhat, "body", ret);
    return 0;
}

// Converts to UTF-8 and sends the text without its terminator; the frame's length field marks the
// end. A null szText or a null conversion result is logged as a body failure and gives ST_BAD_ARG.
int CClientManager::SendText(const char* szTag, const char* szWhat, uint8_t nType, const char16_t* szText)
{
    // While bEverConnected is false, the send operations do nothing and report 0, so a result of 0
    // alone does not prove that a frame went out.
    if (!bEverConnected)
        return 0;
    std::unique_ptr<char[]> pText(szText ? WideToUtf8(szText) : nullptr);
    if (!pText)
        return LogSendFailed(szTag, szWhat, "body", ST_BAD_ARG);
    int ret = SendFrame(szTag, szWhat, nType, pText.get(), BodyLen(std::strlen(pText.get())));
    if (ret != 0)
        return ret;
    CM_LOGI(szTag, "Send %s: %s", szWhat, pText.get());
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

int CClientManager::SendPicture(const uint8_t* pData, int iLen)
{
    static const char* const kTag = "CClientManager::SendPicture";
    if (!bEverConnected)
        return 0;
    // Accepts 1 to 1400 bytes, far below the frame's own limit of 65535, and refuses the rest
    // before the header is written.
    if (!pData || iLen <= 0 || iLen > kMaxPictureBody)
        return LogSendFailed(kTag, "pic", "body", ST_BAD_ARG);
    int ret = SendFrame(kTag, "pic", OUT_PIC, pData, iLen);
    if (ret != 0)
        return ret;
    CM_LOGI(kTag, "Send pic: %d bytes", iLen);
    return 0;
}

// The body has two forms. With a user ID it is the ID and its terminating NUL, so "ab" sends three
// bytes, and bTalk appears only in the log. With a null ID it is the single byte bTalk, meant for
// all students.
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
        CM_LOGI(kTag, "Send ac invalid(%d) to all stud!", bTalk);
    else
        CM_LOGI(kTag, "Send ac invalid(%d) to %s", bTalk, szUserId);
    return 0;
}

int CClientManager::SendNamed(int32_t nNamedId)
{
    static const char* const kTag = "CClientManager::SendNamed";
    if (!bEverConnected)
        return 0;
    // The one little-endian field of the protocol.
    const uint32_t u = static_cast<uint32_t>(nNamedId);
    // Shifting the unsigned copy fixes the byte order on any host: 258 goes out as 02 01 00 00,
    // and -1 as four FF bytes.
    const uint8_t body[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                             static_cast<uint8_t>(u >> 24)};
    int ret = SendFrame(kTag, "named", OUT_NAMED, body, sizeof(body));
    if (ret != 0)
        return ret;
    CM_LOGI(kTag, "Send named(%d) msg to course serv!", nNamedId);
    return 0;
}

int CClientManager::SendHomeWork(const char* szHomeWorkId)
{
    static const char* const kTag = "CClientManager::SendHomeWork";
    if (!bEverConnected)
        return 0;
    if (!szHomeWorkId)
        return LogSendFailed(kTag, "homework", "body", ST_BAD_ARG);
    // Unlike the ID in SendACInvalid, this one travels without its NUL; an empty ID gives a frame
    // with length 0.
    int ret = SendFrame(kTag, "homework", OUT_HOMEWORK, szHomeWorkId, BodyLen(std::strlen(szHomeWorkId)));
    if (ret != 0)
        return ret;
    CM_LOGI(kTag, "Send homework(%s) msg to course serv!", szHomeWorkId);
    return 0;
}

int CClientManager::SendCloseCourse()
{
    static const char* const kTag = "CClientManager::SendCloseCourse";
    if (!bEverConnected)
        return 0;
    // No failed part is asked for: without a body only the header can fail.
    int ret = WriteSessionFrame(OUT_CLOSE_COURSE, nullptr, 0, nullptr);
    if (ret != 0) {
        CM_LOGE(kTag, "Send close msg failed: %d\n", ret);
        return ret;
    }
    CM_LOGI(kTag, "Send close msg to course serv!");
    return 0;
}
