// The course server misbehaving. The first login runs inside the main window's creation
// on the GUI thread (two connections, each connect bounded at 5 s, a reply wait of at
// most 5 s, here shortened where the client lets a test set it); the session is read by
// the receive thread and posted to the window, so session faults never hold the GUI
// thread. For every fault the console stays up and logs its line. With reconnection
// (the default) a lost session or a failed first connect is tried again on a thread of
// its own; with Reconnect=0 a lost session stays lost, the sends fail with their own
// lines, and the next run of the console logs in again. Whatever the server does, the
// close takes less than a second.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "classroom/ClientManager.h"
#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "platform/Settings.h"
#include "tests/faults/FaultKit.h"

using namespace faultkit;

namespace {

constexpr char kLogin[] = "CClientManager::LoginCourseServ";
constexpr char kRecv[] = "CClientManager::RecvUserMsg";
constexpr char kReconnect[] = "CClientManager::Reconnect";

// A session port whose accept queue is full: nobody accepts, the queue is taken, and
// the kernel drops further SYNs as on a server that no longer keeps up.
class FullListener
{
public:
    FullListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(m_fd, 0) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        for (int i = 0; i < 4; ++i) {
            SOCKET s = INVALID_SOCKET;
            if (stSocketCreate(&s) != 0)
                break;
            stSocketConnect(s, "127.0.0.1", m_port, 200);
            m_fillers.push_back(s);
        }
    }
    ~FullListener()
    {
        for (SOCKET& s : m_fillers)
            stSocketClose(&s);
        close(m_fd);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<SOCKET> m_fillers;
};

// A login port that names the given session port.
RawPeer::Script LoginNaming(int nSessionPort)
{
    return [nSessionPort](int fd) {
        RawPeer::ReadExactly(fd, 65);
        const char reply[2] = {static_cast<char>(nSessionPort >> 8), static_cast<char>(nSessionPort & 0xFF)};
        RawPeer::WriteAll(fd, std::string(reply, 2));
        shutdown(fd, SHUT_RDWR);
    };
}

class CourseServerFaultTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_lesson = sim::Lesson::Default(3);
        m_console.info = LessonInfo("http://127.0.0.1:9/http/basic");
        std::strcpy(m_console.info.MasterID, m_lesson.teacherId.c_str());
        std::strcpy(m_console.info.LiveID, m_lesson.liveId.c_str());
        m_tuning.pushSwitch = [](uint8_t) {};
        m_tuning.iHeartIntervalMs = 200;
    }

    // The simulated server on free ports (or the ports given), without its script: the
    // test says what comes.
    bool StartServer(const std::function<void(sim::CourseServer::Options&)>& adjust = {}, int nLoginPort = 0,
                     int nSessionPort = 0)
    {
        sim::CourseServer::Options options = sim::CourseServer::Options::Fast();
        options.script = false;
        options.loginPort = nLoginPort;
        options.sessionPort = nSessionPort;
        if (adjust)
            adjust(options);
        m_server = std::make_unique<sim::CourseServer>(m_lesson, options);
        if (!m_server->Start())
            return false;
        m_tuning.nLoginPort = m_server->LoginPort();
        return true;
    }

    // The main window, with the login inside its creation. The probe measures from
    // then on; how long the creation took is CreateTime.
    bool CreateConsole()
    {
        const bool bOk = m_console.Create(m_tuning);
        Note("window created, login inside, in", m_console.CreateTime());
        m_probe.Reset();
        return bOk;
    }

    bool StartConsoleWithSession()
    {
        return CreateConsole() && m_server->WaitForSession(3000) &&
               CClientManager::Instance()->ManagerState() == 2;
    }

    void ExpectSessionFaultHandled()
    {
        Pump(100ms);
        ExpectLateBelow(m_probe, 500ms, "with the session's fault");
        EXPECT_TRUE(m_console.StaysUp());
        m_probe.Reset();
        EXPECT_TRUE(m_console.Close());
        ExpectLateBelow(m_probe, 1500ms, "stop sequence");
    }

    sim::Lesson m_lesson;
    std::unique_ptr<sim::CourseServer> m_server;
    ClientManagerTuning m_tuning;
    Console m_console;
    LogTail m_log;
    GuiProbe m_probe;
    BoxAnswerer m_boxes;
};

// ---- The login, on the GUI thread ------------------------------------------------------

TEST_F(CourseServerFaultTest, RefusedConnectionLeavesTheConsoleWithoutSession)
{
    m_tuning.iReconnect = 0;
    m_tuning.nLoginPort = ClosedPort();
    ASSERT_TRUE(CreateConsole());
    EXPECT_TRUE(
        m_log.Has("ERROR", kLogin, "Conn to 127.0.0.1:" + std::to_string(m_tuning.nLoginPort) + " failed: "));
    EXPECT_LT(m_console.CreateTime(), 1000ms);
    EXPECT_EQ(CClientManager::Instance()->ManagerState(), 0);
    // Sends without a session do nothing and say nothing.
    m_log.Mark();
    EXPECT_EQ(CClientManager::Instance()->SendChat(u"你好"), 0);
    EXPECT_EQ(m_log.Text(), "");
    ExpectSessionFaultHandled();
}

TEST_F(CourseServerFaultTest, RefusedLoginShowsTheStartFailure)
{
    ASSERT_TRUE(StartServer([](sim::CourseServer::Options& o) { o.refuseCode = 7; }));
    ASSERT_TRUE(CreateConsole());
    EXPECT_TRUE(m_log.HasLine("ERROR", kLogin, "Login failed,return code: 7"));
    // The box answerer may have closed the notice before the check sees it: either counts.
    EXPECT_TRUE(PumpUntil(
        [&] {
            return m_console.Main()->StartFailureNotice() != nullptr ||
                   m_boxes.Texts().join('\n').contains(QStringLiteral("课程服务器拒绝了本次登录"));
        },
        3s));
    EXPECT_EQ(CClientManager::Instance()->ManagerState(), 0);
    ExpectSessionFaultHandled();
}

// The login reply never comes: the read gives up after its wait (5 s in the console,
// 1 s here), and that is how long the window's creation waits.
TEST_F(CourseServerFaultTest, SilentLoginEndsAfterTheReplyWait)
{
    ASSERT_TRUE(StartServer([](sim::CourseServer::Options& o) { o.noLoginReply = true; }));
    m_tuning.iLoginReplyWaitMs = 1000;
    m_tuning.iReconnect = 0;
    ASSERT_TRUE(CreateConsole());
    EXPECT_TRUE(m_log.Has("ERROR", kLogin, "stSocketRead failed: 24,errno: "));
    EXPECT_GE(m_console.CreateTime(), 900ms);
    EXPECT_LT(m_console.CreateTime(), 2000ms);
    EXPECT_EQ(CClientManager::Instance()->ManagerState(), 0);
    ExpectSessionFaultHandled();
}

// The login reply comes two seconds late, within the wait: the session comes up.
TEST_F(CourseServerFaultTest, TwoSecondLoginReplyStillLogsIn)
{
    ASSERT_TRUE(StartServer());
    const int nSessionPort = m_server->SessionPort();
    RawPeer slowLogin([nSessionPort](int fd) {
        RawPeer::ReadExactly(fd, 65);
        std::this_thread::sleep_for(2s);
        const char reply[2] = {static_cast<char>(nSessionPort >> 8), static_cast<char>(nSessionPort & 0xFF)};
        RawPeer::WriteAll(fd, std::string(reply, 2));
        shutdown(fd, SHUT_RDWR);
    });
    ASSERT_TRUE(slowLogin.Start());
    m_tuning.nLoginPort = slowLogin.Port();
    ASSERT_TRUE(CreateConsole());
    EXPECT_TRUE(m_log.HasLine("INFO", kLogin, "Login success,get port: " + std::to_string(nSessionPort)));
    EXPECT_TRUE(m_server->WaitForSession(3000));
    EXPECT_GE(m_console.CreateTime(), 1900ms);
    EXPECT_LT(m_console.CreateTime(), 5000ms);
    ExpectSessionFaultHandled();
}

// ---- The session, on the receive thread ------------------------------------------------

struct SessionCase
{
    const char* name;
    sim::CourseFault fault;
    const char* level;
    const char* line; // under CClientManager::RecvUserMsg
    bool bSessionLives;
};

const SessionCase kSessionCases[] = {
    {"closed", sim::CourseFault::CloseSession, "ERROR", "Recv msg head failed: 23,len: 0/36", false},
    // Part of a header, then silence: the rest is waited for 5 s.
    {"closed_mid_header", sim::CourseFault::ShortHeader, "ERROR", "Recv msg head failed: 30,len: 10/36",
     false},
    // 200 pseudo-random bytes: a header of type 226 announcing 7064 bytes, then 164 of
    // them, and the rest waited for 5 s.
    {"garbage", sim::CourseFault::Garbage, "ERROR", "Recv msg body failed: 30,len: 164/7064", false},
    {"oversized_body", sim::CourseFault::OversizedBody, "WARN",
     "Recv msg 6 with body of 3000 bytes, kept 1400, discarded 1600", true},
    {"unknown_type", sim::CourseFault::UnknownType, "WARN", "Recv unknow msg: 2", true},
};

class CourseSessionFaultTest : public CourseServerFaultTest, public testing::WithParamInterface<SessionCase>
{
};

TEST_P(CourseSessionFaultTest, IsLoggedAndTheConsoleGoesOn)
{
    const SessionCase& c = GetParam();
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(StartConsoleWithSession());
    m_log.Mark();
    m_probe.Reset();
    m_server->Inject(c.fault);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has(c.level, kRecv, c.line); }, 8s)) << m_log.Text();

    // A student's chat after the fault: read and shown while the session lives. (After
    // a break the server may still get it into the socket before it sees the end.)
    const bool bSent = m_server->Send(6, m_lesson.students[0].id, "after");
    if (c.bSessionLives) {
        ASSERT_TRUE(bSent);
        EXPECT_TRUE(PumpUntil(
            [&] {
                return m_log.Count("INFO", kRecv, "Recv chat data from: ") >=
                       1 + (c.fault == sim::CourseFault::OversizedBody);
            },
            3s));
    } else {
        EXPECT_TRUE(PumpUntil(
            [&] {
                return CClientManager::Instance()->RunFlag() == 0 ||
                       m_log.Has("INFO", "CClientManager::RecvThreadProc", "Quit RecvThreadProc!");
            },
            3s));
    }
    ExpectSessionFaultHandled();
}

INSTANTIATE_TEST_SUITE_P(Faults, CourseSessionFaultTest, testing::ValuesIn(kSessionCases),
                         [](const testing::TestParamInfo<SessionCase>& info) {
                             return std::string(info.param.name);
                         });

// Reconnect=0: the server goes away with the session up and comes back on the same
// ports. The receive thread ends at once, the heartbeat after three failed beats;
// nothing reconnects, a chat sent meanwhile fails with its line; the next run logs in.
TEST_F(CourseServerFaultTest, ServerRestartIsNotReconnectedAndTheNextRunLogsIn)
{
    ReconnectSetting off("0");
    ASSERT_TRUE(StartServer());
    const int nLoginPort = m_server->LoginPort();
    const int nSessionPort = m_server->SessionPort();
    ASSERT_TRUE(StartConsoleWithSession());

    m_log.Mark();
    m_probe.Reset();
    m_server->Stop();
    EXPECT_TRUE(PumpUntil([&] { return m_log.Has("ERROR", kRecv, "Recv msg head failed: "); }, 3s));
    EXPECT_TRUE(PumpUntil(
        [&] {
            return m_log.HasLine("ERROR", "CClientManager::HeartThreadProc",
                                 "Have not send heart with three times,quit!");
        },
        5s))
        << m_log.Text();
    ASSERT_TRUE(StartServer({}, nLoginPort, nSessionPort));
    int nChat = 0;
    ASSERT_TRUE(RunOnGui([&] { nChat = CClientManager::Instance()->SendChat(u"还在吗"); }, 6s));
    EXPECT_NE(nChat, 0);
    EXPECT_TRUE(m_log.Has("ERROR", "CClientManager::SendChat", "Send chat head failed: "));
    EXPECT_FALSE(PumpUntil([&] { return m_server->HasSession(); }, 1500ms)) << "the console reconnected by itself";
    EXPECT_FALSE(m_log.Has("INFO", kReconnect, ""));
    ExpectSessionFaultHandled();

    // The next run of the console.
    CClientManager::DestroyInstance();
    m_tuning.nLoginPort = nLoginPort;
    CClientManager::Instance()->SetTuning(m_tuning);
    EXPECT_EQ(CClientManager::Instance()->SetServInfo(nullptr), 0);
    EXPECT_TRUE(m_server->WaitForSession(3000));
    CClientManager::Instance()->StopClientManager();
}

// ---- Reconnection and bounds -------------------------------------------------------

// The server restarts mid-lesson: the next attempt after it is back logs in again, the
// students' list comes anew and a chat after it is shown; the lesson goes on.
TEST_F(CourseServerFaultTest, RestartedServerIsReconnectedWithinTheBackoff)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(StartConsoleWithSession());
    m_log.Mark();
    m_probe.Reset();
    m_server->Stop();
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has("INFO", kReconnect, "Course serv link lost, attempt 1 to reconnect in 1000 ms"); },
                          3s));
    Pump(200ms);
    ASSERT_TRUE(m_server->Start());
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has("INFO", kReconnect, "Course serv link up again after 1 attempts"); }, 3s))
        << m_log.Text();
    const auto up = std::chrono::steady_clock::now();
    // The attempt was due 1 s after the loss was seen; what it took beyond that.
    Note("reconnected after the attempt was due, in",
         std::chrono::duration_cast<Ms>(up - lost) - 1000ms);
    EXPECT_LT(up - lost, 2000ms);
    EXPECT_TRUE(m_server->WaitForSession(3000));
    ASSERT_TRUE(m_server->Send(6, m_lesson.students[0].id, "after the restart"));
    EXPECT_TRUE(PumpUntil([&] { return m_log.Has("INFO", kRecv, "Recv chat data from: " + m_lesson.students[0].id); }, 3s));
    ExpectLateBelow(m_probe, 500ms, "while reconnecting");
    ExpectSessionFaultHandled();
}

// The session port drops every SYN: the window's creation waits the connect's 5 s and
// no more; the retries run on the reconnection thread, and closing the console during
// one that is connecting takes less than a second.
TEST_F(CourseServerFaultTest, FullAcceptQueueBoundsTheWindowAndTheClose)
{
    FullListener session;
    ASSERT_NE(session.Port(), 0);
    const int nSessionPort = session.Port();
    ASSERT_TRUE(StartServer([nSessionPort](sim::CourseServer::Options& o) { o.replyPort = nSessionPort; }));
    ASSERT_TRUE(CreateConsole());
    EXPECT_GE(m_console.CreateTime(), 4900ms);
    EXPECT_LT(m_console.CreateTime(), 6000ms);
    EXPECT_TRUE(m_log.Has("ERROR", kLogin,
                          "connect CourseServ 127.0.0.1:" + std::to_string(nSessionPort) + " failed: -1,errno: 110"));
    // The first retry is due after 1 s and then connects for up to 5 s.
    ASSERT_TRUE(PumpUntil([&] { return m_server->LoginCount() >= 2; }, 3s));
    Pump(300ms);
    ExpectLateBelow(m_probe, 500ms, "while the retry connects");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_console.Close());
    const Ms closeTime = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    Note("close during a connect to a full accept queue, in", closeTime);
    EXPECT_LT(closeTime, 1000ms);
}

// A session server that holds the close in each way it can; the stop sequence ends
// within a second all the same, and where the server reads, its close-course frame
// arrives even when the stop cut a read of the console's short.
struct HoldCase {
    const char* name;
    // What the session server does after the login frame; runs until the peer stops.
    // It sets *pHolding once it holds the console where it wants it; what it heard from
    // the console goes to *pHeard.
    std::function<void(int fd, const RawPeer& peer, std::atomic<bool>* pHolding, std::string* pHeard)> script;
    bool bHears = true;
};

const HoldCase kHoldCases[] = {
    {"silent",
     [](int fd, const RawPeer&, std::atomic<bool>* pHolding, std::string* pHeard) {
         *pHolding = true;
         *pHeard = RawPeer::ReadFor(fd, 5000ms);
     }},
    // A header announcing 64 KiB, then one byte every 50 ms: each wait ends in time.
    {"trickling_64k",
     [](int fd, const RawPeer& peer, std::atomic<bool>* pHolding, std::string*) {
         std::string head(36, '\0');
         head[0] = 6;
         head[2] = static_cast<char>(0xFF);
         head[3] = static_cast<char>(0xFF);
         RawPeer::WriteAll(fd, head);
         *pHolding = true;
         while (!peer.Stopping() && RawPeer::WriteAll(fd, "x"))
             std::this_thread::sleep_for(50ms);
     },
     false},
    // Half a header, then nothing, the connection kept open: the stop finds the
    // console's receive thread inside the read of the other half.
    {"half_header",
     [](int fd, const RawPeer&, std::atomic<bool>* pHolding, std::string* pHeard) {
         RawPeer::WriteAll(fd, std::string(18, '\1'));
         *pHolding = true;
         *pHeard = RawPeer::ReadFor(fd, 5000ms);
     }},
};

class CourseHoldTest : public CourseServerFaultTest, public testing::WithParamInterface<HoldCase>
{
};

TEST_P(CourseHoldTest, CloseTakesUnderASecond)
{
    const HoldCase& c = GetParam();
    std::unique_ptr<RawPeer> session;
    std::atomic<bool> holding{false};
    std::mutex heardLock;
    std::string heard;
    session = std::make_unique<RawPeer>([&](int fd) {
        RawPeer::ReadExactly(fd, 4 + 65);
        std::string got;
        c.script(fd, *session, &holding, &got);
        std::lock_guard<std::mutex> guard(heardLock);
        heard = got;
    });
    ASSERT_TRUE(session->Start());
    RawPeer login(LoginNaming(session->Port()));
    ASSERT_TRUE(login.Start());
    m_tuning.nLoginPort = login.Port();
    ASSERT_TRUE(CreateConsole());
    ASSERT_TRUE(PumpUntil([&] { return holding.load(); }, 3s));
    Pump(500ms); // the console reads what came and waits inside the next read
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_console.Close());
    const Ms closeTime = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    Note("close against the course server, in", closeTime);
    EXPECT_LT(closeTime, 1000ms);
    EXPECT_EQ(CClientManager::Instance()->ThreadCount(), 0);
    session->Stop();
    if (c.bHears) {
        std::lock_guard<std::mutex> guard(heardLock);
        EXPECT_NE(heard.find(std::string("\0\0\x0f\0", 4)), std::string::npos)
            << "no close-course frame among " << heard.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, CourseHoldTest, testing::ValuesIn(kHoldCases),
                         [](const testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

} // namespace
