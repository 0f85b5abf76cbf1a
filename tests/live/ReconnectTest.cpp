// The live link on a real network: control messages cut anywhere arrive whole, the
// session comes back by itself after the server restarts (the picture on the same
// surface), the stop is bounded whatever the server does, and each phase reaches the
// state window.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "LiveTestKit.h"
#include "RecordingSurface.h"
#include "platform/LinkState.h"
#include "platform/WindowMessage.h"

using namespace livetest;
using Ms = std::chrono::milliseconds;

namespace {

// The WM_LINK_STATE posts for one link, in order.
class StateWindow
{
public:
    StateWindow()
    {
        RegisterWindowReceiver(this, [this](unsigned message, WPARAM w, LPARAM l) {
            if (message != WM_LINK_STATE)
                return;
            std::lock_guard<std::mutex> guard(m_lock);
            m_posts.push_back({LinkOf(w), PhaseOf(w), AttemptOf(w), static_cast<int64_t>(l)});
        });
        CDisplayManager::Instance()->SetStateWindow(this);
    }
    ~StateWindow()
    {
        CDisplayManager::Instance()->SetStateWindow(nullptr);
        UnregisterWindowReceiver(this);
    }

    struct Post {
        LinkId link;
        LinkPhase phase;
        int attempt;
        int64_t delayMs;
    };
    std::vector<LinkPhase> Phases(LinkId link) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<LinkPhase> phases;
        for (const Post& p : m_posts) {
            if (p.link == link)
                phases.push_back(p.phase);
        }
        return phases;
    }
    std::vector<Post> Posts() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posts;
    }

private:
    mutable std::mutex m_lock; // guards m_posts
    std::vector<Post> m_posts;
};

Ms Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - t);
}

struct CutCase {
    const char* name;
    std::vector<int> cuts;
    bool byteByByte;
};

} // namespace

// Every reply of the start and the heartbeat arrives in pieces (inside the header, at
// its end, inside the text, a byte at a time): each is read whole, the session starts
// and the heartbeat's reply is understood.
TEST_F(CDisplayManagerTest, ControlMessagesCutAnywhereArriveWhole)
{
    const CutCase cases[] = {
        {"inside the header", {3}, false},
        {"header then text", {8}, false},
        {"inside the text", {20, 40}, false},
        {"header and text in three", {5, 9, 150}, false},
        {"one byte at a time", {}, true},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::LiveServerOptions options = SmallServer();
        options.faults.cutAt = c.cuts;
        options.faults.byteByByte = c.byteByByte;
        options.faults.cutPauseMs = c.byteByByte ? 1 : 30;
        // The first heartbeat's reply renews the session id: read whole, it shows.
        options.faults.heartbeatSessionId = "777";
        ASSERT_TRUE(StartServer(options));
        LogTail log;
        EXPECT_EQ(dm->StartPlay("127.0.0.1"), 1) << log.Text();
        EXPECT_TRUE(WaitUntil([&] { return dm->SessionId() == "777"; }, 3s));
        EXPECT_FALSE(log.Has("WARN", "CDisplayManager::RecvMsg", "Recv msg")) << log.Text();
        dm->StopLive();
        server->Stop();
    }
}

// The live server restarts mid-lesson on the same port: the console logs in again,
// asks for the media parameters and ports again, registers its media ports again, and
// the picture resumes on the same surface within a second of the attempt that finds
// the server back. The window hears lost-and-reconnecting, then up.
TEST_F(CDisplayManagerTest, ServerRestartMidLessonResumesThePicture)
{
    UseReconnect(true, {300, 600, 1200});
    StateWindow window;
    const sim::LiveServerOptions options = SmallServer();
    ASSERT_TRUE(StartServer(options));
    RecordingSurface surface(QSize(options.media.width, options.media.height));
    dm->SetShowRect(0, &surface, RECT{});
    LogTail log;
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    ASSERT_TRUE(WaitUntil([&] { return surface.Count() >= 10; }, 5s));
    const int nRegistrations = static_cast<int>(server->Registrations().size());

    server->Stop();
    // The first attempt (after 300 ms) finds nobody; the server is back before the second.
    ASSERT_TRUE(log.WaitFor("INFO", "CLiveReconnector::Run", "Reconnect live link: attempt 2 in 600 ms", 5s))
        << log.Text();
    const int nBefore = surface.Count();
    ASSERT_TRUE(server->Start());
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return surface.Count() >= nBefore + 5; }, 5s)) << log.Text();
    // 600 ms of backoff at most, then the start and the first pictures.
    EXPECT_LT(Since(back), Ms(600 + 1000));
    printf("reconnect: 5 pictures %lld ms after the server was back\n", static_cast<long long>(Since(back).count()));
    EXPECT_TRUE(log.Has("INFO", "CLiveReconnector::Run", "Reconnect live link: up again after attempt 2"));

    EXPECT_EQ(server->Connections(), 2);
    int n34103 = 0;
    for (const sim::ControlRequest& r : server->Requests())
        n34103 += r.msgCode == 34103 && r.connection == 2;
    EXPECT_EQ(n34103, 1);
    EXPECT_GT(static_cast<int>(server->Registrations().size()), nRegistrations);

    // The figures of a 25 pictures/s stream, as the window reads them.
    VideoFigures figures;
    EXPECT_TRUE(WaitUntil(
        [&] { return dm->GetVideoFigures(&figures) == 0 && figures.dPicturesPerSec > 15 && figures.dKbitPerSec > 50; },
        3s))
        << figures.dPicturesPerSec << " pictures/s, " << figures.dKbitPerSec << " kbit/s";
    EXPECT_LT(figures.dPicturesPerSec, 35);
    EXPECT_GE(figures.nLastPictureAgeMs, 0);
    EXPECT_LT(figures.nLastPictureAgeMs, 1000);

    dm->StopLive();
    // Each attempt is announced as it starts; the first fails against the stopped server.
    const std::vector<LinkPhase> expected = {LinkPhase::Connecting,   LinkPhase::Up,         LinkPhase::Reconnecting,
                                             LinkPhase::Connecting,   LinkPhase::Reconnecting, LinkPhase::Connecting,
                                             LinkPhase::Up,           LinkPhase::Idle};
    EXPECT_EQ(window.Phases(LinkId::Live), expected);
    // Each wait says how many attempts came before it and how long it lasts.
    std::vector<std::pair<int, int64_t>> waits;
    for (const StateWindow::Post& p : window.Posts()) {
        if (p.link == LinkId::Live && p.phase == LinkPhase::Reconnecting)
            waits.emplace_back(p.attempt, p.delayMs);
    }
    EXPECT_EQ(waits, (std::vector<std::pair<int, int64_t>>{{0, 300}, {1, 600}}));
    dm->SetShowRect(0, nullptr, RECT{});
}

// A server that keeps its side open after the stop: the stop still ends within a
// second (the receive thread is woken, not waited for).
TEST_F(CDisplayManagerTest, StopEndsWithinASecondWhenTheServerHoldsTheClose)
{
    for (bool bReconnect : {false, true}) {
        SCOPED_TRACE(bReconnect ? "Reconnect=1" : "Reconnect=0");
        UseReconnect(bReconnect);
        sim::LiveServerOptions options = SmallServer();
        options.faults.holdClose = true;
        ASSERT_TRUE(StartServer(options));
        ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
        ASSERT_TRUE(server->WaitForRequest(34101, 1, 2s));
        const auto stopAt = std::chrono::steady_clock::now();
        dm->StopLive();
        EXPECT_LT(Since(stopAt), Ms(1000));
        printf("stop against a held close: %lld ms\n", static_cast<long long>(Since(stopAt).count()));
        EXPECT_TRUE(server->WaitForRequest(34104, 2, 1s)); // the stop reached it first
        server->Stop();
    }
}

// A first start that fails is retried in the background; the stop cancels a pending
// attempt at once, and no attempt follows it.
TEST_F(CDisplayManagerTest, FailedStartIsRetriedAndTheStopCancelsTheRetry)
{
    UseReconnect(true, {200, 10000});
    LogTail log;
    EXPECT_EQ(dm->StartPlay("127.0.0.1"), 0); // nothing listens yet
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(server->WaitForRequest(34104, 1, 3s)) << log.Text();
    ASSERT_TRUE(log.WaitFor("INFO", "CLiveReconnector::Run", "Reconnect live link: up again after attempt 1", 2s));

    // Lost again, the next attempt due in 200 ms, then 10 s: the stop does not wait.
    server->Stop();
    ASSERT_TRUE(log.WaitFor("INFO", "CLiveReconnector::Run", "Reconnect live link: attempt 2 in 10000 ms", 5s))
        << log.Text();
    const auto stopAt = std::chrono::steady_clock::now();
    dm->StopLive();
    EXPECT_LT(Since(stopAt), Ms(1000));
    log.Mark();
    ASSERT_TRUE(StartServer());
    std::this_thread::sleep_for(300ms); // a cancelled retry would have connected by now
    EXPECT_EQ(server->Connections(), 0);
    EXPECT_FALSE(log.Has("INFO", "CLiveReconnector::Run", "Reconnect live link"));
}

// Reconnect=0: a lost link ends the session as before and the window hears it is lost.
TEST_F(CDisplayManagerTest, WithoutReconnectALostLinkStaysLost)
{
    StateWindow window;
    ASSERT_TRUE(StartServer());
    LogTail log;
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    server->Stop();
    ASSERT_TRUE(log.WaitFor("INFO", "CDisplayManager::LoopRecvDataThread", "Quit LoopRecvDataThread!", 3s));
    ASSERT_TRUE(StartServer());
    std::this_thread::sleep_for(1500ms); // past the first backoff step
    EXPECT_EQ(server->Connections(), 0);
    EXPECT_FALSE(log.Has("INFO", "CLiveReconnector::Run", "Reconnect"));
    const std::vector<LinkPhase> expected = {LinkPhase::Connecting, LinkPhase::Up, LinkPhase::Lost};
    EXPECT_EQ(window.Phases(LinkId::Live), expected);
}
