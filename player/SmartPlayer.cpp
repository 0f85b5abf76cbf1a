// The six library functions over a table of players, plus the diagnostics.

#include "player/SmartPlayer.h"

#include <map>
#include <memory>
#include <mutex>

#include "player/Player.h"
#include "player/PlayerStats.h"

namespace {

struct PlayerTable {
    std::mutex lock; // guards players and nNext
    std::map<int, std::shared_ptr<CSmartPlayer>> players;
    int nNext = 1;
};

PlayerTable& Table()
{
    static PlayerTable table;
    return table;
}

std::shared_ptr<CSmartPlayer> Find(int hPlayer)
{
    PlayerTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.players.find(hPlayer);
    return it == t.players.end() ? nullptr : it->second;
}

} // namespace

int Smart_SysInit()
{
    Table();
    return 0;
}

int Smart_Init()
{
    auto player = std::make_shared<CSmartPlayer>();
    PlayerTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const int h = t.nNext;
    t.nNext = t.nNext == 0x7FFFFFFF ? 1 : t.nNext + 1;
    t.players[h] = std::move(player);
    return h;
}

int Smart_SetShowRect(int hPlayer, HWND window, RECT rect)
{
    auto p = Find(hPlayer);
    if (!p)
        return -1;
    p->SetShowRect(window, rect);
    return 0;
}

int Smart_SetVideoData(int hPlayer, const uint8_t* pData, int iLen, int /*iWidth*/, int /*iHeight*/)
{
    // The picture size comes from the decoded picture: the caller's figure is in whole
    // macroblocks and often 0.
    auto p = Find(hPlayer);
    if (!p)
        return -1;
    p->PushVideo(pData, iLen);
    return 0;
}

int Smart_SetAudioData(int hPlayer, const uint8_t* pData, int iLen, int /*iSampleRate*/)
{
    // The rate comes from each frame's ADTS header.
    auto p = Find(hPlayer);
    if (!p)
        return -1;
    p->PushAudio(pData, iLen);
    return 0;
}

int Smart_UnInit(int hPlayer)
{
    std::shared_ptr<CSmartPlayer> p;
    {
        PlayerTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.players.find(hPlayer);
        if (it == t.players.end())
            return -1;
        p = std::move(it->second);
        t.players.erase(it);
    }
    p.reset(); // joins the decode thread outside the table's lock
    return 0;
}

int Smart_GetStats(int hPlayer, SmartPlayerStats* pStats)
{
    auto p = Find(hPlayer);
    if (!p || !pStats)
        return -1;
    *pStats = p->Stats();
    return 0;
}

int Smart_WaitIdle(int hPlayer, int iTimeoutMs)
{
    auto p = Find(hPlayer);
    if (!p)
        return -1;
    return p->WaitIdle(iTimeoutMs) ? 0 : -1;
}

int Smart_SetClock(int hPlayer, int64_t (*pClock)())
{
    auto p = Find(hPlayer);
    if (!p)
        return -1;
    p->SetClock(pClock);
    return 0;
}
