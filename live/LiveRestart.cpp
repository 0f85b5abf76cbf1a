// The live session's reconnection: a lost control link starts the session again
// against the same source, on the media ports, player and surface already in use, so
// the picture resumes by itself. And the link states the window shows.

#include "live/DisplayManager.h"

#include "live/DisplayManagerLog.h"

void CDisplayManager::SetStateWindow(WindowHandle hWnd)
{
    m_hStateWnd = hWnd;
}

void CDisplayManager::SetReconnectDelays(std::vector<int64_t> delaysMs)
{
    m_reconnector.SetDelays(std::move(delaysMs));
}

void CDisplayManager::PostLinkState(LinkId link, LinkPhase phase, int nAttempt, int64_t nDelayMs) const
{
    const WindowHandle hWnd = m_hStateWnd;
    if (hWnd)
        PostWindowMessage(hWnd, WM_LINK_STATE, LinkStateParam(link, phase, nAttempt), static_cast<LPARAM>(nDelayMs));
}

// Room control has no connection of its own: it is up while requests are answered. A
// failed one is repeated (or the layout query is), so the link is "reconnecting", its
// attempt the failures in a row; the window turns it red once that has lasted.
void CDisplayManager::NoteRoomControlResult(bool bAnswered) const
{
    if (bAnswered) {
        m_nRoomControlFailures = 0;
        const int nPhase = static_cast<int>(LinkPhase::Up);
        if (m_nRoomControlPhase.exchange(nPhase) != nPhase)
            PostLinkState(LinkId::RoomControl, LinkPhase::Up);
        return;
    }
    m_nRoomControlPhase = static_cast<int>(LinkPhase::Reconnecting);
    PostLinkState(LinkId::RoomControl, LinkPhase::Reconnecting, ++m_nRoomControlFailures);
}

void CDisplayManager::OnControlLinkLost()
{
    DM_LOGW("CDisplayManager::LoopRecvMsg", "Live control link lost: %s", szServerIP);
    // The heartbeat ends; the media-receive thread and the player stay.
    m_bLinkLost = 1;
    {
        std::lock_guard<std::mutex> guard(m_heartLock);
    }
    m_heartCond.notify_all();
    ShutdownCtrlSocket();
    bConnect = 0;
    m_reconnector.Trigger();
}

bool CDisplayManager::RestartLive()
{
    // The lost session's control threads: the receive thread has returned, the
    // heartbeat ends within its wait.
    if (hHeartThread.joinable())
        hHeartThread.join();
    if (hRecvMsgThread.joinable())
        hRecvMsgThread.join();
    CloseCtrlSocket();
    if (bStop != 0)
        return false;
    m_bLinkLost = 0;
    m_bResyncMedia = true;
    PostLinkState(LinkId::Live, LinkPhase::Connecting, m_reconnector.Attempts());
    return StartLive() == 1;
}
