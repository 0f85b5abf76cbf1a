#pragma once
// The live session: control connection to the live server (TCP 30002, framed XML),
// the media receiver (two UDP sockets, one thread), and the room-control requests
// (HTTP 30005-30008) sent to the same host.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/SocketHelper.h"
#include "live/LiveReconnector.h"
#include "live/PacketData.h"
#include "live/RoomControlQueue.h"
#include "live/RtpReorder.h"
#include "live/VideoMeter.h"
#include "platform/LinkState.h"
#include "platform/WindowMessage.h"
#include "player/SmartPlayer.h"

namespace tinyxml2 {
class XMLElement;
}
class XmlReply;
struct WebTimeouts;

class CDisplayManager
{
public:
    static CDisplayManager* Instance();
    // Destroys the process-wide object (exit path); does not stop a running session.
    static void DestroyInstance();

    void SetShowRect(int nIndex, HWND hWnd, RECT rc);
    // GUI thread. Whether a session is up on that source now.
    bool IsLiveOn(const char* szAddr) const;
    // 1 when the session is up. Blocks the caller for the whole start sequence. With
    // Reconnect on, a failed start is retried in the background, and a session whose
    // control link is lost starts again by itself (same source, player and surface).
    int StartPlay(const char* szAddr);
    // Ends the session within about a second whatever the server does; cancels a
    // pending reconnection.
    int StopLive();

    // WM_LINK_STATE for LinkId::Live and LinkId::RoomControl goes to this window.
    void SetStateWindow(WindowHandle hWnd);
    // The steps between reconnection attempts (tests); empty: 1, 2, 4, 8, 16, 30 s.
    void SetReconnectDelays(std::vector<int64_t> delaysMs);

    // Room control (1 / layout / 1 / -1 as documented in RoomControl.cpp).
    int FarCtrl(int nTiltType, int nStrmId, int nSpeed);
    int GetMergeMode();
    int DirectLayout(int nLayout);
    // The course session's wish to push (on when its session is up, off at its stop):
    // every source whose session comes up meanwhile is pushed; off goes where on went.
    int SetPushStreamUrl(uint8_t bOn);

    // The room the requests go to: the source's host and room ID as they are now (GUI
    // thread). A queued request keeps the room of the moment it was made.
    struct RoomTarget {
        std::string strHost;
        std::string strConf;
    };
    RoomTarget CurrentRoom() const;
    // The same requests to a given room within the given time-outs (any thread).
    int FarCtrlAt(const RoomTarget& room, int nTiltType, int nStrmId, int nSpeed, const WebTimeouts& timeouts);
    int GetMergeModeAt(const RoomTarget& room, const WebTimeouts& timeouts);
    int DirectLayoutAt(const RoomTarget& room, int nLayout, const WebTimeouts& timeouts);

    // The panels' requests, on the room-control worker in order (see RoomControlQueue.h);
    // the reporter runs on the worker after each attempt. A camera command is repeated
    // only when bRepeat (its stop, a preset recall); the layout query and a layout
    // switch are repeated until done or replaced by the next of their kind.
    using RoomReporter = CRoomControlQueue::Reporter;
    void QueueFarCtrl(int nTiltType, int nStrmId, int nSpeed, bool bRepeat, RoomReporter report);
    // nLayout: the layout in effect once the query is done, else -1.
    void QueueGetMergeMode(std::function<void(const CRoomControlQueue::Report&, int nLayout)> report);
    void QueueDirectLayout(int nLayout, RoomReporter report);
    CRoomControlQueue& RoomControlQueue() { return m_roomQueue; }
    // The lesson ends: waiting requests are dropped, the one in progress is cut short.
    void StopRoomControl();

    static constexpr int kControlPort = 30002;
    static constexpr int kMediaPortBase[2] = {15000, 30000};
    // Replies and session ids that do not fit these are rejected, never truncated.
    static constexpr int kRecvBufSize = 1024;
    static constexpr int kSessionIdSize = 128;

    // The live video's figures as they are now (any thread, cheap); 0, or -1 when there
    // are none to give.
    int GetVideoFigures(VideoFigures* pFigures) const;

    // A copy of the session id as it is now (any thread).
    std::string SessionId() const;

private:
    CDisplayManager();
    ~CDisplayManager();
    CDisplayManager(const CDisplayManager&) = delete;
    CDisplayManager& operator=(const CDisplayManager&) = delete;

    friend class CDisplayManagerTest;

    // How a control message was received: usable, consumed but dropped (too long), or
    // the link is broken (nothing is in step any more).
    enum class RecvResult { Ok, Dropped, Broken };

    // Session (DisplayManager.cpp)
    int StartLive();
    int ConnectServer(const char* szAddr, int nPort);
    int Release();
    static void* HeartMsgThread(void* pParam);
    static void* LoopRecvMsgThread(void* pParam);
    void LoopSendHeart();
    void LoopRecvMsg();
    void CloseCtrlSocket();
    // Shuts the control socket down both ways: wakes every wait on it (the receive
    // thread's, a connect or a read of a reconnection attempt).
    void ShutdownCtrlSocket();

    // Reconnection (LiveRestart.cpp)
    // The control link is lost (receive thread): reconnect, or end the session.
    void OnControlLinkLost();
    // One reconnection attempt (the reconnector's thread): the old control threads
    // ended, the start sequence again on the media ports and player in use.
    bool RestartLive();
    void PostLinkState(LinkId link, LinkPhase phase, int nAttempt = 0, int64_t nDelayMs = 0) const;
    // The room-control service answered (or not): posted when that changes.
    void NoteRoomControlResult(bool bAnswered) const;

    // Control messages (ControlMessages.cpp)
    int SendMsg(const std::string& strText);
    int RecvMsg(char* pBuf);
    RecvResult RecvMsgChecked(char* pBuf);
    bool DiscardBytes(uint32_t nBytes);
    // Reads MsgHead (MsgCode, ReturnCode, SessionId) and returns MsgBody or null.
    const tinyxml2::XMLElement* ParseMsgHead(const XmlReply& reply, int* pMsgCode, int* pReturnCode);
    void SetSessionId(const char* szText);
    std::string FormRequest(int nMsgCode, int nAction = 0) const;
    std::string FormPortList() const;
    // One request of the start sequence: sends it, reads the reply and hands it to
    // pCheck; when the check passes, logs strSuccess under szTag. 1 then, else 0.
    int RequestStep(int nMsgCode, int nAction, int (CDisplayManager::*pCheck)(const char*), const char* szTag,
                    const std::string& strSuccess);
    int LoginServer();
    int AnalysisLoginResp(const char* szReply);
    int GetConfParam();
    int AnalysisConfParamResp(const char* szReply);
    int GetLiveServerDataPort();
    int AnalysisLiveServerDataPortResp(const char* szReply);
    int SendUserData();
    int StartLivePlay(int nAction);
    int AnalysisStartPlayResp(const char* szReply);

    // Media receiver (MediaReceiver.cpp)
    // 0 when a media port could not be bound (another program holds it): then neither
    // socket is kept and no thread started.
    int InitUDP(int nPortChoice);
    static void* LoopRecvDataThread(void* pParam);
    void LoopRecvData();
    // One datagram, in sequence, to its assembler and the player.
    void HandDatagram(int i, uint8_t* pBuf, int iLen);

    // Room control replies (RoomControl.cpp)
    int AnalysisFarCtrl(const char* szReply);
    int AnalysisMergeModeResponse(const char* szReply, int* pLayout);
    // "http://%s/http/basic.action", with ":port" when the room-control port is not 80.
    void FormRoomControlUrl(char* szUrl, int iSize) const;
    // Posts one room-control request (30005-30008) with that body to a host; strLogged
    // is the body as the log shows it; the web-service client's result (0 when a reply
    // came).
    int PostRoomControlTo(const std::string& strHost, int nMsgCode, const std::string& strBody,
                          const std::string& strLogged, std::string& strResp, const WebTimeouts& timeouts) const;
    // 30008 to that host and room (an "on" through the worker), recorded as where pushing
    // is on (or no longer); m_pushLock held.
    void PostPushLocked(const std::string& strHost, const std::string& strConf, uint8_t bOn);
    // The session is up on this source (pushing follows when wanted) / has ended.
    void SourceUp();
    void SourceDown();
    // 30008 off where pushing was switched on, if it was.
    void StopPushing();

public:
    // Fields in the documented order. Those that several threads use are atomic or
    // guarded by m_sessionLock; the rest belong to the GUI thread.
    std::thread hRecvDataThread;
    std::thread hHeartThread;
    std::thread hRecvMsgThread;
    std::atomic<int> bStop{0};
    // Written only while no media-receive thread runs; the thread reads them.
    SOCKET sockMedia[2] = {INVALID_SOCKET, INVALID_SOCKET};
    int nMediaPort[2] = {0, 0};
    // Stays open until every thread that uses it has ended: the receive thread only
    // shuts it down when the link is lost, Release closes it after the joins.
    std::atomic<SOCKET> sockCtrl{INVALID_SOCKET};
    HWND hShowWnd = nullptr;
    RECT rcShow;
    int nPlayType = 0;
    std::atomic<int> bConnect{0};
    char szSessionId[kSessionIdSize] = {}; // guarded by m_sessionLock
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
    std::mutex m_heartLock; // only for the heartbeat's timed wait (with m_heartCond)
    std::condition_variable m_heartCond;
    int nUniType = 4;
    int nPortToggle = 0;

    mutable std::mutex m_sessionLock; // guards szSessionId
    std::mutex m_sendLock;            // keeps each message's header and text together on sockCtrl

    // Serialises closing sockCtrl against a shutdown from another thread, so that no
    // shutdown reaches a descriptor number that has been reused.
    std::mutex m_ctrlLock; // guards the close of sockCtrl and its shutdowns

    // Set when the control link is lost and a reconnection will follow: the heartbeat
    // ends, the media keep coming.
    std::atomic<int> m_bLinkLost{0};
    // Asks the media-receive thread to forget the stream's order (a new session).
    std::atomic<bool> m_bResyncMedia{false};
    CLiveReconnector m_reconnector;
    CRtpReorder m_reorder[2]; // the media-receive thread's own
    CVideoMeter m_figures;
    std::atomic<WindowHandle> m_hStateWnd{nullptr};
    mutable std::atomic<int> m_nRoomControlPhase{-1}; // the LinkPhase last posted, -1 none
    mutable std::atomic<int> m_nRoomControlFailures{0}; // failed requests since the last answer
    std::atomic<bool> m_bRoomControlAbort{false};       // cuts the worker's request short
    CRoomControlQueue m_roomQueue;

    // Pushing: wanted since the course session asked for it, and where it went.
    std::mutex m_pushLock;       // guards the five below; held through each 30008
    bool m_bPushWanted = false;
    std::string m_strSourceHost; // the source whose session is up, else empty
    std::string m_strSourceConf;
    std::string m_strPushHost;   // where pushing was switched on, else empty
    std::string m_strPushConf;

    // Lets Release wait a bounded time for the control-receive thread.
    std::mutex m_recvDoneLock; // guards m_bRecvMsgDone (with m_recvDoneCond)
    std::condition_variable m_recvDoneCond;
    bool m_bRecvMsgDone = true;
};
