// The live session: start sequence, heartbeat and control-receive threads, stop.

#include "live/DisplayManager.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/Log.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "player/AudioOutGain.h"
#include "player/PlayerStats.h"
#include "web/XmlReader.h"

namespace {

CDisplayManager* s_pInstance = nullptr;

constexpr int kCtrlRecvTimeoutMs = 3000;
// Bounds the connect so that an unreachable data source cannot hang the GUI thread.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kRecvThreadWaitMs = 5000;
constexpr int kHeartIntervalS = 3;

void CopyText(char* dst, size_t size, const char* src)
{
    snprintf(dst, size, "%s", src ? src : "");
}

} // namespace

CDisplayManager* CDisplayManager::Instance()
{
    // The first call comes from the GUI thread before any other thread uses the object.
    if (!s_pInstance)
        s_pInstance = new CDisplayManager();
    return s_pInstance;
}

void CDisplayManager::DestroyInstance()
{
    delete s_pInstance;
    s_pInstance = nullptr;
}

CDisplayManager::CDisplayManager()
    : m_reconnector(
          "live", [this] { return RestartLive(); },
          [this](int nAttempt, int64_t nDelayMs) {
              // The attempts made so far since the link was up: the first wait is 0's.
              PostLinkState(LinkId::Live, LinkPhase::Reconnecting, nAttempt - 1, nDelayMs);
          })
{
    Smart_SysInit();
}

CDisplayManager::~CDisplayManager()
{
    // The room-control worker's requests use this object: it ends first.
    m_roomQueue.Stop();
    // The exit path calls StopLive first; a thread still running here would outlive
    // the object it uses, so end whatever is left instead of aborting in ~thread.
    if (hRecvDataThread.joinable() || hHeartThread.joinable() || hRecvMsgThread.joinable())
        StopLive();
}

std::string CDisplayManager::SessionId() const
{
    std::lock_guard<std::mutex> guard(m_sessionLock);
    return szSessionId;
}

int CDisplayManager::GetVideoFigures(VideoFigures* pFigures) const
{
    if (m_figures.Get(pFigures, GetTickCountMs()) != 0)
        return -1;
    pFigures->nDatagramsLost = m_reorder[0].Lost() + m_reorder[1].Lost();
    pFigures->nDatagramsLate = m_reorder[0].Late() + m_reorder[1].Late();
    pFigures->dJitterMs = m_reorder[1].JitterMs();
    pFigures->nDatagramsReordered = m_reorder[0].Reordered() + m_reorder[1].Reordered();
    SmartPlayerStats stats;
    const int nAudio = Smart_GetStats(hPlayer, &stats) == 0 ? stats.nAudioState : 0;
    if (nAudio < 0)
        pFigures->sound = SoundState::NoDevice;
    else if (nAudio > 0)
        pFigures->sound = AudioGainOf(GetAudioVolume()) > 0 ? SoundState::Playing : SoundState::Muted;
    return 0;
}

void CDisplayManager::SetShowRect(int nIndex, HWND hWnd, RECT rc)
{
    if (nIndex < 0)
        return;
    hShowWnd = hWnd;
    rcShow = rc;
    if (hPlayer != 0)
        Smart_SetShowRect(hPlayer, hWnd, rc);
}

bool CDisplayManager::IsLiveOn(const char* szAddr) const
{
    return nPlayType == 2 && bConnect == 1 && szAddr && std::strcmp(szServerIP, szAddr) == 0;
}

int CDisplayManager::StartPlay(const char* szAddr)
{
    // At most one session: whatever an earlier start left running (the media-receive
    // thread after a failed start, or a whole session) is released first.
    if (nPlayType != 0 || hRecvDataThread.joinable())
        StopLive();

    m_reconnector.Arm();
    PostLinkState(LinkId::Live, LinkPhase::Connecting);
    bConnect = 0;
    LOGI("CDisplayManager::StartPlay", "PlayType:%d,Addr:%s, ConfID:%s, FileName:%s", 2, szAddr ? szAddr : "",
         "CLSRM_1", "");
    packet[0].Reset();
    packet[1].Reset();
    if (hPlayer != 0) {
        LOGI("CDisplayManager::StartPlay", "Smart_UnInit %d", 0);
        Smart_UnInit(hPlayer);
        hPlayer = 0;
    }
    hPlayer = Smart_Init();
    Smart_SetShowRect(hPlayer, hShowWnd, RECT{});

    if (szAddr) {
        // A text that does not fit is no IPv4 address: leave the field empty so the
        // connect fails instead of reaching a truncated address.
        if (strlen(szAddr) < sizeof(szServerIP))
            CopyText(szServerIP, sizeof(szServerIP), szAddr);
        else
            szServerIP[0] = '\0';
    }
    CopyText(szConfID, sizeof(szConfID), "CLSRM_1");
    nPlayType = 2;
    nUniType = 4;
    szFileName[0] = '\0';

    nServerPort = kControlPort;
    int c = nPortToggle;
    nPortToggle = (c + 1) % 2;
    if (!InitUDP(c)) {
        // Trying again in the background would not free another program's port.
        PostLinkState(LinkId::Live, LinkPhase::Lost);
        return 0;
    }
    const int nRet = StartLive();
    if (nRet == 0) {
        // The caller hears of the failure at once; the retries run in the background.
        if (GetSettings().Reconnect)
            m_reconnector.Trigger();
        else
            PostLinkState(LinkId::Live, LinkPhase::Lost);
    }
    return nRet;
}

int CDisplayManager::StartLive()
{
    const char* tag = "CDisplayManager::StartLive";
    auto fail = [this]() {
        CloseCtrlSocket();
        return 0;
    };
    if (!ConnectServer(szServerIP, nServerPort)) {
        LOGE(tag, "Connect Server IP:%s Port:%d Error", szServerIP, nServerPort);
        return fail();
    }
    if (!LoginServer()) {
        LOGE(tag, "Login Server IP:%s Port:%d Error", szServerIP, nServerPort);
        return fail();
    }
    if (!GetConfParam()) {
        LOGE(tag, "Get ConfParam CongID:%s Error", szConfID);
        return fail();
    }
    if (!GetLiveServerDataPort()) {
        LOGE(tag, "Get Server Data Port Error");
        return fail();
    }
    SendUserData();
    if (!StartLivePlay(1)) {
        LOGE(tag, "StartPlay Error");
        return fail();
    }

    {
        std::lock_guard<std::mutex> guard(m_recvDoneLock);
        m_bRecvMsgDone = false;
    }
    hHeartThread = std::thread(HeartMsgThread, this);
    hRecvMsgThread = std::thread(LoopRecvMsgThread, this);
    LOGI(tag, "StartLive success!");
    PostLinkState(LinkId::Live, LinkPhase::Up, m_reconnector.Attempts());
    SourceUp();
    return 1;
}

int CDisplayManager::ConnectServer(const char* szAddr, int nPort)
{
    const char* tag = "CDisplayManager::ConnectServer";
    bConnect = 0;
    SOCKET s = INVALID_SOCKET;
    if (stSocketCreate(&s) != ST_OK) {
        LOGE(tag, "stSocketCreate failed: %d", errno);
        return 0;
    }
    timeval tv = {kCtrlRecvTimeoutMs / 1000, (kCtrlRecvTimeoutMs % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    // Small requests and replies: each goes out at once, the stop's 34104 included,
    // instead of waiting behind an unacknowledged heartbeat.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Published before the connect, so that StopLive's shutdown cuts a connect short.
    {
        std::lock_guard<std::mutex> guard(m_ctrlLock);
        sockCtrl = s;
    }
    if (bStop != 0) {
        CloseCtrlSocket();
        return 0;
    }

    if (stSocketConnect(s, szAddr, nPort, kConnectTimeoutMs, [this] { return bStop != 0; }) != 0) {
        LOGE(tag, "Connect %s:%d failed: %d", szAddr, nPort, errno);
        CloseCtrlSocket();
        return 0;
    }

    sockaddr_in local = {};
    socklen_t len = sizeof(local);
    szLocalIP[0] = '\0';
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0)
        inet_ntop(AF_INET, &local.sin_addr, szLocalIP, sizeof(szLocalIP));
    bConnect = 1;
    LOGI(tag, "Connect %s:%d success!", szAddr, nPort);
    return 1;
}

void CDisplayManager::CloseCtrlSocket()
{
    // Not under a send of the heartbeat or the GUI thread, nor under a shutdown.
    std::lock_guard<std::mutex> sending(m_sendLock);
    std::lock_guard<std::mutex> guard(m_ctrlLock);
    SOCKET s = sockCtrl.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) {
        shutdown(s, SHUT_RDWR);
        stSocketDrain(s); // so that no reset discards the stop's 34104
        close(s);
    }
}

void CDisplayManager::ShutdownCtrlSocket()
{
    std::lock_guard<std::mutex> guard(m_ctrlLock);
    SOCKET s = sockCtrl;
    if (s != INVALID_SOCKET)
        shutdown(s, SHUT_RDWR);
}

void* CDisplayManager::HeartMsgThread(void* pParam)
{
    auto* self = static_cast<CDisplayManager*>(pParam);
    LOGI("CDisplayManager::HeartMsgThread", "Start HeartMsgThread!");
    self->LoopSendHeart();
    LOGI("CDisplayManager::HeartMsgThread", "Quit HeartMsgThread!");
    return nullptr;
}

void CDisplayManager::LoopSendHeart()
{
    const std::string strHeart = FormRequest(34101);
    LOGI("CDisplayManager::LoopSendHeart", "Start LoopSendHeart!");
    while (bStop == 0 && m_bLinkLost == 0) {
        SendMsg(strHeart);
        // The deadline is taken in whole seconds, as the server expects a beat at
        // least every 3 s; StopLive cuts the wait short.
        auto now = std::chrono::system_clock::now();
        auto deadline = std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(kHeartIntervalS);
        std::unique_lock<std::mutex> lock(m_heartLock);
        m_heartCond.wait_until(lock, deadline, [this] { return bStop != 0 || m_bLinkLost != 0; });
    }
    LOGI("CDisplayManager::LoopSendHeart", "Quit LoopSendHeart!");
}

void* CDisplayManager::LoopRecvMsgThread(void* pParam)
{
    auto* self = static_cast<CDisplayManager*>(pParam);
    LOGI("CDisplayManager::LoopRecvMsgThread", "Start LoopRecvMsgThread!");
    self->LoopRecvMsg();
    LOGI("CDisplayManager::LoopRecvMsgThread", "Quit LoopRecvMsgThread!");
    {
        std::lock_guard<std::mutex> guard(self->m_recvDoneLock);
        self->m_bRecvMsgDone = true;
    }
    self->m_recvDoneCond.notify_all();
    return nullptr;
}

void CDisplayManager::LoopRecvMsg()
{
    while (bStop == 0) {
        char buf[kRecvBufSize] = {};
        RecvResult result = RecvMsgChecked(buf);
        if (result == RecvResult::Broken) {
            if (bStop == 0 && GetSettings().Reconnect) {
                OnControlLinkLost();
                return;
            }
            if (bStop == 0)
                PostLinkState(LinkId::Live, LinkPhase::Lost);
            // The heartbeat may still be writing: shut the link down here and leave the
            // close to Release, after every thread that uses the socket has ended.
            if (bConnect == 1)
                ShutdownCtrlSocket();
            bStop = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Replies read here carry nothing but a possibly renewed session id.
        XmlReply reply(buf[0] ? buf : nullptr);
        int nMsgCode = 0;
        int nReturnCode = 0;
        ParseMsgHead(reply, &nMsgCode, &nReturnCode);
    }
}

int CDisplayManager::StopLive()
{
    bStop = 1;
    {
        std::lock_guard<std::mutex> guard(m_heartLock);
    }
    m_heartCond.notify_all();
    // A pending reconnection ends here; one in progress at the shutdown below.
    m_reconnector.Cancel();

    // The server learns that play stopped before the link closes.
    if (nPlayType == 2 && bConnect == 1 && sockCtrl != INVALID_SOCKET)
        StartLivePlay(0);
    // Both ways: the receive thread must not wait for a server that keeps its side open.
    ShutdownCtrlSocket();
    m_reconnector.Join();
    bConnect = 0;
    Release();
    PostLinkState(LinkId::Live, LinkPhase::Idle);
    // The source's pushing ends with its session (after the bounded stop); the course
    // session's wish stays for the next source.
    StopPushing();
    return 1;
}

int CDisplayManager::Release()
{
    const char* tag = "CDisplayManager::Release";
    bStop = 1;
    nServerPort = 0;

    LOGI(tag, "Wait For HeartThread!");
    if (hHeartThread.joinable())
        hHeartThread.join();

    // The thread sees bStop when its wait ends: shutting the sockets down ends the wait
    // at once (they are closed only after the join, so no descriptor is closed under it).
    if (hRecvDataThread.joinable()) {
        for (SOCKET s : sockMedia) {
            if (s != INVALID_SOCKET)
                shutdown(s, SHUT_RD);
        }
        hRecvDataThread.join();
    }
    stSocketClose(&sockMedia[0]);
    stSocketClose(&sockMedia[1]);

    LOGI(tag, "Wait For RecvMsgThread!");
    bConnect = 2;
    if (hRecvMsgThread.joinable()) {
        std::unique_lock<std::mutex> lock(m_recvDoneLock);
        bool bDone = m_recvDoneCond.wait_for(lock, std::chrono::milliseconds(kRecvThreadWaitMs),
                                             [this] { return m_bRecvMsgDone; });
        lock.unlock();
        // A server that keeps the link open without a word would hold the receive for
        // up to 5 s more: cut it off so the thread cannot outlive the session.
        if (!bDone) {
            SOCKET s = sockCtrl;
            if (s != INVALID_SOCKET)
                shutdown(s, SHUT_RDWR);
        }
        hRecvMsgThread.join();
    }
    CloseCtrlSocket();
    SourceDown();
    m_bLinkLost = 0;

    // Cleared once no thread can refill them.
    {
        std::lock_guard<std::mutex> guard(m_sessionLock);
        szSessionId[0] = '\0';
    }
    szConfID[0] = '\0';
    szFileName[0] = '\0';
    packet[0].nSampleRate = 0;
    nSndPort[0] = nSndPort[1] = 0;
    szServerIP[0] = '\0';

    nPlayType = 0;
    if (hPlayer != 0) {
        Smart_UnInit(hPlayer);
        hPlayer = 0;
    }
    bStop = 0;
    LOGI(tag, "Release Display!");
    return 1;
}
