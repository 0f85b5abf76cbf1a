// Messages cut into pieces, and the course link coming back: a restarted server, a
// first connect that fails, a refused login, and the stop cancelling what is pending.
// The backoff is shortened to tens of milliseconds.

#include "ClientTestKit.h"

#include <algorithm>
#include <numeric>

namespace classroomtest {
namespace {

using sim::CourseRecord;

// A chat of 46 bytes (36 of header, 10 of body) cut at the offsets given.
struct CutCase {
    const char* name;
    // Offsets from the start of the message: below 36 falls in the header, 36 is the border, and
    // above it lies the body.
    std::vector<size_t> cutAt;
};

// Gives the n - 1 inner offsets of an n-byte message: 4 gives {1, 2, 3}, and the 46 bytes used
// here give 1 to 45. n must be at least 1, since n - 1 wraps around for 0.
std::vector<size_t> EveryByte(size_t n)
{
    std::vector<size_t> cuts(n - 1);
    std::iota(cuts.begin(), cuts.end(), size_t{1});
    return cuts;
}

TEST_F(ClientTest, MessagesCutAnywhereArriveWhole)
{
    const std::string text = "0123456789";
    const CutCase cases[] = {
        {"after the type byte", {1}},
        {"inside the length", {3}},
        {"inside the sender", {20}},
        {"before the last header byte", {35}},
        {"between header and body", {36}},
        {"inside the body", {40}},
        {"header and body", {20, 40}},
        {"one byte at a time", EveryByte(36 + text.size())},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        serverOptions = sim::CourseServer::Options::Fast();
        serverOptions.loginPort = 0;
        serverOptions.script = false;
        serverOptions.cutAt = c.cutAt;
        // At 30 ms each, 45 gaps would take 1350 ms of the 3000 ms wait below; at 1 ms they take
        // about 45. The row with two cuts still gets 30.
        serverOptions.cutGapMs = c.cutAt.size() > 2 ? 1 : 30;
        LogReader caseLog;
        // The window outlives the row, so the search starts behind the messages of earlier rows;
        // otherwise an old flower would match at once.
        const size_t from = window.All().size();
        Connect();
        ASSERT_TRUE(server->Send(6, "s01", text));
        ASSERT_TRUE(server->Send(5, "s02", "3")); // the stream stays in step
        const int flower = window.WaitFor([](const Posted& p) { return p.message == WM_FLOWER_RECEIVED; }, from);
        // At least 1, not 0, because the checks below read the message just before the flower.
        // That one must be the chat, with nothing posted between the two.
        ASSERT_GE(flower, 1);
        std::vector<Posted> all = window.All();
        EXPECT_EQ(unsigned(WM_CHAT_RECEIVED), all[static_cast<size_t>(flower) - 1].message);
        EXPECT_EQ(u"0123456789", all[static_cast<size_t>(flower) - 1].Wide());
        EXPECT_EQ("s02", all[static_cast<size_t>(flower)].Text());
        // The body "3" of the second message arrives as the number in lParam, its sender as the
        // text in wParam.
        EXPECT_EQ(3, all[static_cast<size_t>(flower)].lParam);
        EXPECT_FALSE(caseLog.Has("ERROR", "RecvUserMsg", "Recv msg")) << caseLog.Text();
        CClientManager::DestroyInstance();
        server->Stop();
    }
}

// Reconnect=0 (the fixture's default): the phases say the session is lost, and nothing
// tries again.
TEST_F(ClientTest, WithoutReconnectionALostSessionStaysLost)
{
    CClientManager* client = Connect();
    server->Inject(sim::CourseFault::CloseSession);
    ASSERT_TRUE(window.WaitForPhase(LinkPhase::Lost));
    // Leaves time for an unwanted new login before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1, server->LoginCount());
    EXPECT_FALSE(log.Has("INFO", "Reconnect", ""));
    EXPECT_EQ(0, client->StopClientManager());
    // Idle comes from the stop. The exact list also rules out a Reconnecting phase between Up and
    // Lost.
    EXPECT_EQ((std::vector<LinkPhase>{LinkPhase::Connecting, LinkPhase::Up, LinkPhase::Lost, LinkPhase::Idle}),
              window.Phases());
}

class ReconnectTest : public ClientTest
{
protected:
    void SetUp() override
    {
        // Runs first because the base sets iReconnect to 0 and the heartbeat to a minute, which
        // would undo the values below. A test may still change tuning until Client() hands it
        // over.
        ClientTest::SetUp();
        tuning.iReconnect = 1;
        tuning.reconnectStepsMs = {50, 100, 200};
        tuning.iHeartIntervalMs = 100;
    }

    // The Reconnecting posts: (attempt, delay) in order.
    std::vector<std::pair<int, int>> Retries()
    {
        // Works on a copy of the link posts, so it can be polled while the client is still
        // posting. The attempt is packed into wParam with the phase, and the delay in ms is
        // lParam.
        std::vector<std::pair<int, int>> retries;
        for (const Posted& p : window.LinkStates())
            if (PhaseOf(p.wParam) == LinkPhase::Reconnecting)
                retries.emplace_back(AttemptOf(p.wParam), static_cast<int>(p.lParam));
        return retries;
    }
};

TEST_F(ReconnectTest, RestartedServerIsLoggedInAgainAndTheLessonGoesOn)
{
    serverOptions.script = true; // the list on every session login
    CClientManager* client = Connect();
    ASSERT_TRUE(window.WaitForPhase(LinkPhase::Up));
    // Makes sure the first session's list has come before the server goes down, so the count of
    // two further on needs one from the new session.
    ASSERT_GE(window.WaitFor([](const Posted& p) { return p.message == WM_STUDENT_LIST; }), 0);

    server->Stop();
    // WaitForPhase looks at the latest phase alone. Without this step the wait for Up below could
    // pass on the Up of the first session.
    ASSERT_TRUE(window.WaitForPhase(LinkPhase::Reconnecting));
    // Restarts the same server object, and the client is not told a port again: the login port
    // must be the one it was first given.
    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(window.WaitForPhase(LinkPhase::Up)) << log.Text();
    ASSERT_TRUE(server->WaitForSession(3000));
    // The log counts attempts from 1, while the posted phase counts from 0, as the next test
    // shows.
    EXPECT_TRUE(log.Has("INFO", "Reconnect", "Course serv link lost, attempt 1 to reconnect in 50 ms"));
    EXPECT_TRUE(log.Has("INFO", "Reconnect", "Course serv link up again after "));
    EXPECT_EQ(2, client->ThreadCount());
    EXPECT_EQ(2, server->LoginCount()) << "the attempts while it was down found no login port\n" << log.Text();
    // No 0 stands between the two: losing the link does not switch pushing off, and the new login
    // switches it on once more.
    EXPECT_EQ((std::vector<uint8_t>{1, 1}), PushCalls()) << "pushing is switched on again";

    // The new session carries the lesson both ways: a second student list, a chat each way.
    EXPECT_TRUE(WaitUntil([&] {
        std::vector<Posted> all = window.All();
        return std::count_if(all.begin(), all.end(), [](const Posted& p) { return p.message == WM_STUDENT_LIST; }) >= 2;
    }));
    ASSERT_TRUE(server->Send(6, "s01", "back again"));
    EXPECT_GE(window.WaitFor([](const Posted& p) { return p.message == WM_CHAT_RECEIVED && p.Wide() == u"back again"; }),
              0);
    EXPECT_EQ(0, client->SendChat(u"welcome back"));
    EXPECT_TRUE(server->WaitFor([](const std::vector<CourseRecord>& r) {
        return std::any_of(r.begin(), r.end(), [](const CourseRecord& x) { return x.type == 6 && x.body == "welcome back"; });
    }, 3000));

    EXPECT_EQ(0, client->StopClientManager());
    EXPECT_EQ(LinkPhase::Idle, window.Phases().back());
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 0}), PushCalls());
}

TEST_F(ReconnectTest, FailedFirstConnectIsRetriedWithGrowingDelays)
{
    StartServer();
    // Starting and stopping first leaves a real port in tuning on which nothing listens.
    server->Stop(); // down when the console starts
    CClientManager* client = Client();
    const auto start = std::chrono::steady_clock::now();
    // The code reports the first attempt alone. With reconnection on, the client stays started and
    // goes on trying in the background; with it off, the same 20 leaves it idle.
    EXPECT_EQ(20, client->SetServInfo(window.Handle()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(2, client->ManagerState()) << "started, and trying";
    ASSERT_TRUE(WaitUntil([&] { return Retries().size() >= 4; }));
    std::vector<std::pair<int, int>> retries = Retries();
    // The attempt number picks the step, and past the end the last step is repeated: attempt 2
    // waits 200 ms, and so does attempt 3.
    const std::vector<std::pair<int, int>> expected = {{0, 50}, {1, 100}, {2, 200}, {3, 200}};
    // More retries may have been posted since the wait ended, so just the first four are compared.
    retries.resize(4);
    EXPECT_EQ(expected, retries);
    // Before the first session a chat returns 0, unlike after a lost one, where
    // ThreeFailedHeartbeatsEndTheHeartbeatThread gets ST_TRANSFER_FAILED.
    EXPECT_EQ(0, client->SendChat(u"nobody there yet")) << "no session was ever opened";

    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(window.WaitForPhase(LinkPhase::Up));
    EXPECT_TRUE(server->WaitForSession(3000));
    EXPECT_EQ((std::vector<uint8_t>{1}), PushCalls());
    EXPECT_EQ(LinkPhase::Connecting, window.Phases().front());
}

// A refusal is an answer from the server, not a lost link: even with reconnection on, the phases
// end in Lost and the manager returns to state 0, where a failed connect leaves it at 2.
TEST_F(ReconnectTest, RefusedLoginIsNotRetried)
{
    serverOptions.refuseCode = 9;
    StartServer();
    CClientManager* client = Client();
    EXPECT_EQ(34, client->SetServInfo(window.Handle()));
    EXPECT_EQ((std::vector<LinkPhase>{LinkPhase::Connecting, LinkPhase::Lost}), window.Phases());
    // A retry would show by then, as the first two steps take 50 + 100 = 150 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // several backoff steps
    EXPECT_EQ(1, server->LoginCount());
    EXPECT_EQ(0, client->ManagerState());
}

TEST_F(ReconnectTest, StopCancelsThePendingAttemptAtOnce)
{
    // A single step of a minute keeps the attempt pending for the whole test, so a stop within 300
    // ms must have cut the wait short.
    tuning.reconnectStepsMs = {60000};
    CClientManager* client = Connect();
    server->Stop();
    ASSERT_TRUE(window.WaitForPhase(LinkPhase::Reconnecting));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, client->StopClientManager());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(LinkPhase::Idle, window.Phases().back());
    EXPECT_EQ(0, client->ThreadCount());
    // Still the login made by Connect(); the cancelled attempt did not reach the server.
    EXPECT_EQ(1, server->LoginCount());
}

} // namespace
} // namespace classroomtest
