// The course server misbehaving. The login runs inside the main window's creation on
// the GUI thread (two connections, a reply wait of at most 5 s, here shortened where the
// client lets a test set it); the session is read by the receive thread and posted to
// the window, so session faults never hold the GUI thread. For every fault the console
// stays up and logs the specified line; a lost session is not reconnected, the sends
// fail with their own lines, and the next run of the console logs in again.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>

#include "classroom/ClientManager.h"
#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "tests/faults/FaultKit.h"

using namespace faultkit;

namespace {

constexpr char kLogin[] = "CClientManager::LoginCourseServ";
constexpr char kRecv[] = "CClientManager::RecvUserMsg";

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
    // Shown over the console (the fixture's answerer may already have closed it).
    EXPECT_TRUE(PumpUntil(
        [&] {
            return m_console.Main()->StartFailureNotice() != nullptr ||
                   m_boxes.Texts().filter(QStringLiteral("课程服务器拒绝了本次登录")).size() == 1;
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
    {"closed_mid_header", sim::CourseFault::ShortHeader, "ERROR", "Recv msg head failed: 30,len: 10/36",
     false},
    // 200 pseudo-random bytes: a header of type 226 announcing 7064 bytes, then 164 of them.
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
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has(c.level, kRecv, c.line); }, 5s)) << m_log.Text();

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

// The server goes away with the session up and comes back on the same ports. The
// receive thread ends at once, the heartbeat after three failed beats; nothing
// reconnects, a chat sent meanwhile fails with its line; the next run logs in again.
TEST_F(CourseServerFaultTest, ServerRestartIsNotReconnectedAndTheNextRunLogsIn)
{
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
    EXPECT_FALSE(PumpUntil([&] { return m_server->HasSession(); }, 500ms)) << "the console reconnected by itself";
    ExpectSessionFaultHandled();

    // The next run of the console.
    CClientManager::DestroyInstance();
    m_tuning.nLoginPort = nLoginPort;
    CClientManager::Instance()->SetTuning(m_tuning);
    EXPECT_EQ(CClientManager::Instance()->SetServInfo(nullptr), 0);
    EXPECT_TRUE(m_server->WaitForSession(3000));
    CClientManager::Instance()->StopClientManager();
}

} // namespace
