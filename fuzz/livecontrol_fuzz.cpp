// The live server's replies as the control connection receives them: the 8-byte
// framing (text and attachment lengths), then ParseMsgHead and the two analysis steps
// on every text that arrives. The first byte picks the form of the rest:
//   even: the rest is one reply text, handed to the parsers as RecvMsg leaves it
//         (at most 1023 bytes behind a zero fill);
//   odd:  the rest is the byte stream of the control connection, read message by
//         message from a socket pair until the stream breaks.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "base/SocketHelper.h"
#include "fuzz/FuzzKit.h"
#include "live/DisplayManager.h"
#include "web/XmlReader.h"

// Friend of CDisplayManager: the private reply steps.
class CDisplayManagerTest
{
public:
    static void ParseAll(CDisplayManager& dm, const char* szReply)
    {
        {
            XmlReply reply(szReply);
            int nMsgCode = 0;
            int nReturnCode = 0;
            dm.ParseMsgHead(reply, &nMsgCode, &nReturnCode);
        }
        // A session id always fits its field, terminated.
        CHECK(strnlen(dm.szSessionId, sizeof dm.szSessionId) < sizeof dm.szSessionId);

        if (dm.AnalysisConfParamResp(szReply)) {
            CHECK(dm.nStrmIndex == 0);
        } else {
            // A failed step leaves nothing half learned.
            CHECK(dm.nStrmId == -1 && dm.nAudSmpRate == -1 && dm.nStrmIndex == -1);
        }
        if (!dm.AnalysisLiveServerDataPortResp(szReply))
            CHECK(dm.nSndPort[0] == 0 && dm.nSndPort[1] == 0);
        // The request that follows is formed from what the replies left behind.
        dm.nStrmId = 0;
        dm.nAudSmpRate = 48000;
        CHECK(!dm.FormRequest(34103).empty());
    }

    static void Stream(CDisplayManager& dm, const uint8_t* data, size_t size)
    {
        int fds[2];
        fuzzkit::StreamPair(data, size, fds);

        dm.sockCtrl = fds[0];
        dm.bConnect = 1;
        for (int i = 0; i < 64; ++i) {
            char buf[CDisplayManager::kRecvBufSize] = {};
            const CDisplayManager::RecvResult r = dm.RecvMsgChecked(buf);
            if (r == CDisplayManager::RecvResult::Broken)
                break;
            // The zero fill that terminates the text is never overwritten.
            CHECK(buf[sizeof buf - 1] == '\0');
            if (r == CDisplayManager::RecvResult::Ok)
                ParseAll(dm, buf);
        }
        dm.bConnect = 0;
        dm.sockCtrl = INVALID_SOCKET;
        close(fds[0]);
        close(fds[1]);
    }

    static void Text(CDisplayManager& dm, const uint8_t* data, size_t size)
    {
        char buf[CDisplayManager::kRecvBufSize] = {};
        memcpy(buf, data, size < sizeof buf - 1 ? size : sizeof buf - 1);
        ParseAll(dm, buf);
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CDisplayManager* dm = [] {
        stSocketStartup();
        CDisplayManager* p = CDisplayManager::Instance();
        // As after StartPlay: the room and the stream the replies are judged against.
        strcpy(p->szConfID, "CLSRM_1");
        return p;
    }();
    if (size == 0 || size > 65536)
        return 0;
    dm->nStrmId = -1;
    if (data[0] & 1)
        CDisplayManagerTest::Stream(*dm, data + 1, size - 1);
    else
        CDisplayManagerTest::Text(*dm, data + 1, size - 1);
    return 0;
}
