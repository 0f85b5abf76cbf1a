#pragma once
// The live session: control connection to the live server (TCP 30002, framed XML),
// the media receiver (two UDP sockets, one thread), and the room-control requests
// (HTTP 30005-30008) sent to the same host.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/SocketHelper.h"
#include "live/PacketData.h"
#include "player/SmartPlayer.h"

namespace tinyxml2 {
class XMLElement;
}

class CDisplayManager
{
public:
    static CDisplayManager* Instance();
    // Destroys the process-wide object (exit path); does not stop a running session.
    static void DestroyInstance();

    void SetShowRect(int nIndex, HWND hWnd, RECT rc);
    int StartPlay(const char* szAddr);
    int StopLive();

    // Room control (1 / layout / 1 / -1 as documented in RoomControl.cpp).
    int FarCtrl(int nTiltType, int nStrmId, int nSpeed);
    int GetMergeMode();
    int DirectLayout(int nLayout);
    int SetPushStreamUrl(uint8_t bOn);

    // The live-server control port and the media port bases; tests move them off the
    // fixed values only where two sessions must run side by side.
    static constexpr int kControlPort = 30002;

private:
    CDisplayManager();
    ~CDisplayManager();
    CDisplayManager(const CDisplayManager&) = delete;
    CDisplayManager& operator=(const CDisplayManager&) = delete;

    friend class CDisplayManagerTest;

    // Session (DisplayManager.cpp)
    int StartLive();
    int ConnectServer(const char* szAddr, int nPort);
    int Release();
    static void* HeartMsgThread(void* pParam);
    static void* LoopRecvMsgThread(void* pParam);
    void LoopSendHeart();
    void LoopRecvMsg();

    // Control messages (DisplayManager.cpp or a file of its own)
    int SendMsg(const char* szText, int iLen);
    int RecvMsg(char* pBuf);
    tinyxml2::XMLElement* ParseMsgHead(const char* szText, void* pDoc, int* pMsgCode, int* pReturnCode);
    int LoginServer();
    int GetConfParam();
    int AnalysisConfParamResp(tinyxml2::XMLElement* pBody);
    int GetLiveServerDataPort();
    int AnalysisLiveServerDataPortResp(tinyxml2::XMLElement* pBody);
    int SendUserData();
    int StartLivePlay(int nAction);

    // Media receiver (MediaReceiver.cpp)
    int InitUDP(int nPortChoice);
    static void* LoopRecvDataThread(void* pParam);
    void LoopRecvData();

    // Room control replies (RoomControl.cpp)
    int AnalysisFarCtrl(const char* szReply);
    int AnalysisMergeModeResponse(const char* szReply, int* pLayout);
    // "http://%s/http/basic.action", with ":port" when the room-control port is not 80.
    void FormRoomControlUrl(char* szUrl, int iSize) const;

public:
    // Fields in the documented order. Those read by several threads are atomic or
    // guarded by m_sessionLock.
    std::thread hRecvDataThread;
    std::thread hHeartThread;
    std::thread hRecvMsgThread;
    std::atomic<int> bStop{0};
    SOCKET sockMedia[2] = {INVALID_SOCKET, INVALID_SOCKET};
    int nMediaPort[2] = {0, 0};
    std::atomic<SOCKET> sockCtrl{INVALID_SOCKET};
    HWND hShowWnd = nullptr;
    RECT rcShow;
    int nPlayType = 0;
    std::atomic<int> bConnect{0};
    char szSessionId[128] = {}; // guarded by m_sessionLock
    char szConfID[128] = {};
    char szFileName[512] = {};
    std::atomic<int> nAudSmpRate{-1};
    int nSndPort[2] = {0, 0};
    std::atomic<int> hPlayer{0};
    CPacketData packet[2];
    int nStrmId = -1;
    int nStrmIndex = -1;
    char szServerIP[16] = {};
    char szLocalIP[16] = {};
    int nServerPort = 0;
    std::mutex m_heartLock; // only for the heartbeat's timed wait
    std::condition_variable m_heartCond;
    int nUniType = 4;
    int nPortToggle = 0;

    mutable std::mutex m_sessionLock; // guards szSessionId
};
