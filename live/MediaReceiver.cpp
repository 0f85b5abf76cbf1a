// Media receiver: two UDP sockets (audio on the base port, video on base + 1) and one
// thread that feeds their RTP datagrams, put back in sequence, to the frame assemblers
// and the player.

#include "live/DisplayManager.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "live/DisplayManagerLog.h"
#include "platform/Clock.h"
#include "player/PlayerStats.h"

namespace {

constexpr int kDatagramSize = CRtpReorder::kMaxDatagram;
constexpr int kWaitMs = 500;

// One datagram into buf; 0 when the receive failed or the datagram did not fit (it is
// dropped whole rather than handed on cut short).
int ReceiveDatagram(SOCKET s, uint8_t* buf)
{
    ssize_t n;
    do {
        n = recv(s, buf, kDatagramSize, MSG_TRUNC | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 || n > kDatagramSize)
        return 0;
    return static_cast<int>(n);
}

} // namespace

int CDisplayManager::InitUDP(int nPortChoice)
{
    const char* tag = "CDisplayManager::InitUDP";
    const int nBase = kMediaPortBase[nPortChoice != 0 ? 1 : 0];
    bool bBound = true;
    for (int i = 0; i < 2; ++i) {
        const int nPort = nBase + i;
        SOCKET s = INVALID_SOCKET;
        if (stSocketBindUdp(nPort, &s) == ST_OK) {
            sockMedia[i] = s;
        } else {
            const int err = errno;
            DM_LOGE(tag, "Create Sock(%d) failed: %d", nPort, err);
            if (err == EADDRINUSE)
                DM_LOGE(tag, "Media port %d is in use by another program, start failed", nPort);
            bBound = false;
        }
        nMediaPort[i] = nPort;
    }
    // A session without both ports would be up with no picture or no sound: it fails
    // here instead, and no port is shared with whoever holds it.
    if (!bBound) {
        stSocketClose(&sockMedia[0]);
        stSocketClose(&sockMedia[1]);
        return 0;
    }
    m_figures.Reset(GetTickCountMs());
    // A new session counts its datagrams from 0; a resync within one (below) does not.
    for (CRtpReorder& reorder : m_reorder) {
        reorder.Reset();
        reorder.ResetCounters();
    }
    hRecvDataThread = std::thread(LoopRecvDataThread, this);
    return 1;
}

void* CDisplayManager::LoopRecvDataThread(void* pParam)
{
    auto* self = static_cast<CDisplayManager*>(pParam);
    DM_LOGI("CDisplayManager::LoopRecvDataThread", "Start LoopRecvDataThread!");
    self->LoopRecvData();
    DM_LOGI("CDisplayManager::LoopRecvDataThread", "Quit LoopRecvDataThread!");
    return nullptr;
}

void CDisplayManager::HandDatagram(int i, uint8_t* pBuf, int iLen)
{
    CPacketData& pd = packet[i];
    if (i == 0) {
        const int nRate = nAudSmpRate;
        pd.nSampleRate = nRate;
        if (pd.PacketData(pBuf, iLen, 1)) {
            const int nLen = pd.nAudioLen;
            pd.nAudioLen = 0;
            if (nLen > 0)
                Smart_SetAudioData(hPlayer, pd.pAudioBuf.get(), nLen, nRate);
        }
        return;
    }
    if (!pd.PacketData(pBuf, iLen, 0))
        return;
    do {
        const int nLen = pd.nVideoLen;
        pd.nVideoLen = 0;
        if (nLen > 0) {
            Smart_SetVideoData(hPlayer, pd.pVideoBuf.get(), nLen, pd.nWidth, pd.nHeight);
            m_figures.Picture(GetTickCountMs());
        }
    } while (pd.NextFrame());
}

void CDisplayManager::LoopRecvData()
{
    uint8_t buf[kDatagramSize];
    while (bStop == 0) {
        // A new session of the same source numbers its datagrams afresh.
        if (m_bResyncMedia.exchange(false)) {
            for (int i = 0; i < 2; ++i) {
                m_reorder[i].Reset();
                packet[i].Reset();
            }
        }
        // A socket that could not be bound stays out of the wait.
        pollfd fds[2];
        int index[2];
        nfds_t nFds = 0;
        for (int i = 0; i < 2; ++i) {
            if (sockMedia[i] != INVALID_SOCKET) {
                fds[nFds] = {sockMedia[i], POLLIN, 0};
                index[nFds++] = i;
            }
        }
        // Held datagrams are let go when their wait is over, even if nothing arrives.
        int64_t nWaitMs = kWaitMs;
        const int64_t nowMs = GetTickCountMs();
        for (const CRtpReorder& reorder : m_reorder) {
            const int64_t nLeft = reorder.MsUntilExpiry(nowMs);
            if (nLeft >= 0)
                nWaitMs = std::min(nWaitMs, nLeft);
        }
        int nReady = poll(fds, nFds, static_cast<int>(nWaitMs));
        if (bStop != 0)
            break; // woken by Release: the sockets are shut down
        if (nReady < 0) {
            if (errno == EINTR)
                continue;
            DM_LOGI("CDisplayManager::LoopRecvData", "Select Error, Error Code is %d", errno);
            break;
        }
        bool bInvalid = false;
        for (nfds_t k = 0; k < nFds && nReady > 0; ++k)
            bInvalid = bInvalid || (fds[k].revents & POLLNVAL);
        if (bInvalid) {
            DM_LOGI("CDisplayManager::LoopRecvData", "Select Error, Error Code is %d", EBADF);
            break;
        }

        // Audio is served before video; one datagram per readable socket per pass.
        for (nfds_t k = 0; k < nFds && nReady > 0; ++k) {
            if (!fds[k].revents)
                continue;
            const int i = index[k];
            const int iLen = ReceiveDatagram(fds[k].fd, buf);
            if (iLen > 12)
                m_figures.Payload(iLen - 12);
            m_reorder[i].SetClockRate(i == 0 ? nAudSmpRate.load() : 90000); // RTP clocks: audio's rate, H.264's 90 kHz
            m_reorder[i].Push(buf, iLen, GetTickCountMs(),
                              [this, i](uint8_t* pData, int nLen) { HandDatagram(i, pData, nLen); });
        }
        const int64_t nAfterMs = GetTickCountMs();
        for (int i = 0; i < 2; ++i)
            m_reorder[i].Expire(nAfterMs, [this, i](uint8_t* pData, int nLen) { HandDatagram(i, pData, nLen); });
        if (m_figures.PeriodDue(nAfterMs)) {
            SmartPlayerStats stats;
            m_figures.Publish(nAfterMs, Smart_GetStats(hPlayer, &stats) == 0 ? stats.nPicturesPresented : -1);
        }
    }
}
