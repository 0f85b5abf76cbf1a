// The course-server client's receiving side: one incoming frame read whole, then
// dispatched to the main window as the window message of its type.

#include "classroom/ClientManager.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/TextConvert.h"
#include "base/TextValues.h"
#include "classroom/ClientManagerInternal.h"
#include "classroom/CourseWire.h"

using namespace course;

namespace {

// A user ID for a window message: a new zero-filled buffer of 33 bytes holding at most
// 32 characters of pText (which ends at its first NUL or after iLen bytes).
std::unique_ptr<char[]> CopyUserId(const char* pText, int iLen)
{
    std::unique_ptr<char[]> pId(new char[kUserIdSize + 1]());
    std::memcpy(pId.get(), pText, static_cast<size_t>(BoundedLen(pText, iLen < kUserIdSize ? iLen : kUserIdSize)));
    return pId;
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

// Exactly iLen bytes, in as many receives as they come in: 23 when nothing came, 30
// when the peer closed or a wait ran out with part of them in. A stop ends the wait.
int CClientManager::ReadExact(char* pBuf, int iLen, int* pGot)
{
    return stSocketReadFullUntil(sockSession, pBuf, iLen, pGot, [this] { return Stopping(); });
}

// Reads and drops iLen bytes; a stop ends it like any read.
int CClientManager::DiscardBytes(int iLen)
{
    char scratch[1024];
    while (iLen > 0) {
        int iGot = 0;
        const int iWant = iLen < static_cast<int>(sizeof(scratch)) ? iLen : static_cast<int>(sizeof(scratch));
        int ret = ReadExact(scratch, iWant, &iGot);
        if (ret != ST_OK)
            return ret;
        iLen -= iWant;
    }
    return ST_OK;
}

int CClientManager::RecvUserMsg()
{
    static const char* const kTag = "CClientManager::RecvUserMsg";
    // A read cut short by the stop sequence is no failure of the session: neither logged
    // nor broken, since the stop still sends its close-course frame on it.
    auto failed = [this](int ret, const char* szPart, int iGot, int iLen) {
        if (Stopping())
            return ret;
        CM_LOGE(kTag, "Recv msg %s failed: %d,len: %d/%d,errno = %d", szPart, ret, iGot, iLen, errno);
        BreakSession();
        return ret;
    };
    uint8_t head[kInHeaderSize];
    int iGot = 0;
    int ret = sockSession < 0 || bBroken ? ST_BAD_ARG : ReadExact(reinterpret_cast<char*>(head), kInHeaderSize, &iGot);
    if (ret != 0)
        return failed(ret, "head", iGot, kInHeaderSize);
    const InHeader header = DecodeInHeader(head);

    // One byte more than the longest body keeps every text terminated.
    char body[kMaxInBody + 1] = {};
    std::unique_ptr<char[]> pWhole; // a student list, read whole
    char* pBody = body;
    int iRoom = kMaxInBody;
    if (header.nType == IN_STUD_LIST) {
        static_assert(kMaxStudListBody >= 0xFFFF, "the length field must never cut a student list");
        pWhole.reset(new char[static_cast<size_t>(header.iLen) + 1]());
        pBody = pWhole.get();
        iRoom = kMaxStudListBody;
    }
    const int iKeep = header.iLen < iRoom ? header.iLen : iRoom;
    if (iKeep > 0) {
        ret = ReadExact(pBody, iKeep, &iGot);
        if (ret != 0)
            return failed(ret, "body", iGot, header.iLen);
    }
    if (header.iLen > iRoom) {
        // Read through what does not fit so that the next header is read where it starts.
        ret = DiscardBytes(header.iLen - iRoom);
        if (ret != 0)
            return failed(ret, "body", iKeep, header.iLen);
        CM_LOGW(kTag, "Recv msg %d with body of %d bytes, kept %d, discarded %d", header.nType, header.iLen, iKeep,
                header.iLen - iKeep);
    }

    DispatchMsg(header.nType, header.szUserId, pBody, iKeep);
    return 0;
}

void CClientManager::DispatchMsg(uint8_t nType, const char* szSender, const char* pBody, int iLen)
{
    static const char* const kTag = "CClientManager::RecvUserMsg";
    switch (nType) {
    case IN_STUD_LIST: {
        const int n = iLen / kUserIdSize;
        CM_LOGI(kTag, "Recv stud list,count: %d\n", n);
        std::unique_ptr<char[]> pList(new char[iLen > 0 ? iLen : 1]());
        std::memcpy(pList.get(), pBody, static_cast<size_t>(iLen));
        if (Post(WM_STUDENT_LIST, reinterpret_cast<WPARAM>(pList.get()), n))
            pList.release();
        break;
    }
    case IN_PIC: {
        CM_LOGI(kTag, "Recv pic data from: %s", szSender);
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
            CM_LOGI(kTag, "Recv phiz %d from: %s", nValue, szSender);
            message = WM_EMOTICON_RECEIVED;
        } else {
            CM_LOGI(kTag, "Recv ases: %d from %s", nValue, szSender);
            message = WM_FLOWER_RECEIVED;
        }
        std::unique_ptr<char[]> pSender = CopyUserId(szSender, kUserIdSize);
        if (Post(message, reinterpret_cast<WPARAM>(pSender.get()), nValue))
            pSender.release();
        break;
    }
    case IN_CHAT: {
        CM_LOGI(kTag, "Recv chat data from: %s", szSender);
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
        CM_LOGI(kTag, nType == IN_ADD_USER ? "Recv add user msg!" : "Recv del user msg!");
        std::unique_ptr<char[]> pUser = CopyUserId(pBody, iLen);
        if (Post(nType == IN_ADD_USER ? WM_USER_JOINED : WM_USER_LEFT, reinterpret_cast<WPARAM>(pUser.get()), 0))
            pUser.release();
        break;
    }
    case IN_HEART:
        break;
    default:
        // Its body has been read: the stream stays in step.
        CM_LOGW(kTag, "Recv unknow msg: %d", nType);
        break;
    }
}
