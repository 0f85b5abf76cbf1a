// The session's schedules: a heartbeat at once and then every 3 s (deadlines in whole
// seconds, so each gap lies between 2 and 3 s), and a server that falls silent ending
// all three loops.

#include "LiveTestKit.h"

using namespace livetest;

namespace {

using Ms = std::chrono::milliseconds;

Ms Between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration_cast<Ms>(b - a);
}

} // namespace

TEST_F(CDisplayManagerTest, HeartbeatGoesOutAtOnceThenEveryThreeSeconds)
{
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    ASSERT_TRUE(server->WaitForRequest(34101, 3, 8s));

    std::vector<std::chrono::steady_clock::time_point> beats;
    std::chrono::steady_clock::time_point start{};
    for (const sim::ControlRequest& r : server->Requests()) {
        if (r.msgCode == 34104)
            start = r.when;
        if (r.msgCode == 34101)
            beats.push_back(r.when);
    }
    ASSERT_GE(beats.size(), 3u);
    EXPECT_LT(Between(start, beats[0]), Ms(500));
    for (size_t i = 1; i < beats.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(Between(beats[i - 1], beats[i]), Ms(1900));
        EXPECT_LE(Between(beats[i - 1], beats[i]), Ms(3200));
    }

    // The stop cuts the heartbeat's wait short instead of waiting out the interval.
    const auto stopAt = std::chrono::steady_clock::now();
    dm->StopLive();
    EXPECT_LT(Between(stopAt, std::chrono::steady_clock::now()), Ms(1500));
}

// The server answers the start and then nothing: after 5 s without a message the
// control receive gives up, the heartbeat stops at its next wake-up (within 3 s) and
// the media receiver at its next pass (within 0.5 s). Nothing reconnects (Reconnect=0).
TEST_F(CDisplayManagerTest, SilenceEndsAllThreeLoops)
{
    sim::LiveServerOptions options = SmallServer();
    options.faults.silentAfter = 34104;
    ASSERT_TRUE(StartServer(options));
    LogTail log;
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    const auto started = std::chrono::steady_clock::now();

    ASSERT_TRUE(log.WaitFor("INFO", "CDisplayManager::LoopRecvMsgThread", "Quit LoopRecvMsgThread!", 8s));
    const auto recvQuit = std::chrono::steady_clock::now();
    EXPECT_GE(Between(started, recvQuit), Ms(4500));
    EXPECT_TRUE(log.Has("WARN", "CDisplayManager::RecvMsg", "Recv msg header failed,errno = "));

    ASSERT_TRUE(log.WaitFor("INFO", "CDisplayManager::LoopRecvDataThread", "Quit LoopRecvDataThread!", 1s));
    ASSERT_TRUE(log.WaitFor("INFO", "CDisplayManager::LoopSendHeart", "Quit LoopSendHeart!", 3200ms));
    EXPECT_EQ(dm->bStop, 1);
    EXPECT_EQ(dm->nPlayType, 2);
    EXPECT_EQ(server->Connections(), 1);

    // The stop leads from the lost link back to idle.
    dm->StopLive();
    EXPECT_EQ(dm->nPlayType, 0);
    EXPECT_EQ(dm->bStop, 0);
}

// Reconnect=1: five seconds of silence count as a lost link like a closed one; the
// session starts again on a new connection, on the same media ports.
TEST_F(CDisplayManagerTest, SilenceStartsAReconnection)
{
    UseReconnect(true, {200});
    sim::LiveServerOptions options = SmallServer();
    options.faults.silentAfter = 34104;
    ASSERT_TRUE(StartServer(options));
    LogTail log;
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    const int nVideoPort = dm->nMediaPort[1];
    ASSERT_TRUE(log.WaitFor("WARN", "CDisplayManager::LoopRecvMsg", "Live control link lost: 127.0.0.1", 8s));
    EXPECT_TRUE(log.Has("WARN", "CDisplayManager::RecvMsg", "Recv msg header failed,errno = "));
    ASSERT_TRUE(log.WaitFor("INFO", "CLiveReconnector::Run", "Reconnect live link: up again after attempt 1", 2s))
        << log.Text();
    EXPECT_EQ(server->Connections(), 2);
    EXPECT_EQ(dm->nMediaPort[1], nVideoPort);
    EXPECT_EQ(dm->bStop, 0);
    dm->StopLive();
}
