// Login outcomes, the stop sequence and the heartbeat's end.

#include "ClientTestKit.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace classroomtest {
namespace {

using sim::CourseRecord;

// Reads the three values without waiting, so the client must already be idle when the call tested
// before it returns. EXPECT rather than ASSERT lets one run report each value that is off.
void ExpectIdle(CClientManager* client)
{
    EXPECT_EQ(0, client->ManagerState());
    EXPECT_EQ(0, client->RunFlag());
    EXPECT_EQ(0, client->ThreadCount());
}

TEST_F(ClientTest, RefusedLoginPostsStartFailureAndStartsNothing)
{
    // Has to come before StartServer(), which hands serverOptions to the server it builds.
    serverOptions.refuseCode = 99;
    StartServer();
    CClientManager* client = Client();
    EXPECT_EQ(34, client->SetServInfo(window.Handle()));
    EXPECT_TRUE(log.HasLine("ERROR", "LoginCourseServ", "Login failed,return code: 99"));
    // All() takes a snapshot and does not wait, so the failure message must be in the window by
    // the time SetServInfo returns. Link phases are recorded apart and do not add to the count of
    // one.
    std::vector<Posted> posted = window.All();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(unsigned(WM_START_FAILURE), posted[0].message);
    EXPECT_EQ(0u, posted[0].wParam);
    EXPECT_EQ(0, posted[0].lParam);
    ExpectIdle(client);
    EXPECT_TRUE(PushCalls().empty());
    // Gives a stray session connection or second login 50 ms to show up before the checks that
    // there is none.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(server->HasSession());
    EXPECT_EQ(1, server->LoginCount());

    // Stopping it: the stop line, no close-course message, pushing still switched off.
    EXPECT_EQ(0, client->StopClientManager());
    EXPECT_TRUE(log.HasLine("INFO", "StopClientManager", "Stop client manager,send close course to serv!"));
    // Both levels are looked for because SendCloseCourse logs a sent message as INFO and a failed
    // one as ERROR; with neither there, no send was tried.
    EXPECT_FALSE(log.Has("INFO", "SendCloseCourse", "Send close msg"));
    EXPECT_FALSE(log.Has("ERROR", "SendCloseCourse", "Send close msg"));
    EXPECT_EQ(std::vector<uint8_t>{0}, PushCalls());
}

// One row of LoginOutcomes: configure bends the server's options, expected is SetServInfo's return
// value, and the rest names the log line to find. The tag stands before the level here, while
// LogReader::Has takes the level first.
struct LoginCase {
    const char* name;
    std::function<void(sim::CourseServer::Options&)> configure;
    int expected;
    const char* tag;
    const char* level;
    std::string line; // a prefix of the logged message
};

TEST_F(ClientTest, LoginOutcomes)
{
    const LoginCase cases[] = {
        {"a two-byte reply is enough", [](sim::CourseServer::Options& o) { o.loginReplyBytes = 2; }, 0,
         "SetServInfo", "INFO", "Client manager have running"},
        {"reply 100 is port 100", [](sim::CourseServer::Options& o) { o.replyPort = 100; }, 20, "LoginCourseServ",
         "ERROR", "connect CourseServ 127.0.0.1:100 failed: -1,errno: 111"},
        {"a one-byte reply is short", [](sim::CourseServer::Options& o) { o.loginReplyBytes = 1; }, 30,
         "LoginCourseServ", "ERROR", "stSocketRead failed: 30,errno: "},
        {"no reply times out", [](sim::CourseServer::Options& o) { o.noLoginReply = true; }, 24, "LoginCourseServ",
         "ERROR", "stSocketRead failed: 24,errno: "},
        {"refusal code 1", [](sim::CourseServer::Options& o) { o.refuseCode = 1; }, 34, "LoginCourseServ", "ERROR",
         "Login failed,return code: 1"},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the row before configured. Fast() replaces the whole options object, so the
        // port and script settings made in SetUp have to be repeated before configure runs.
        serverOptions = sim::CourseServer::Options::Fast();
        serverOptions.loginPort = 0;
        serverOptions.script = false;
        c.configure(serverOptions);
        LogReader caseLog;
        StartServer();
        CClientManager* client = Client();
        EXPECT_EQ(c.expected, client->SetServInfo(window.Handle()));
        EXPECT_TRUE(caseLog.Has(c.level, c.tag, c.line)) << caseLog.Text();
        // The row that expects 0 leaves a running client, which is stopped by DestroyInstance
        // below.
        if (c.expected != 0) {
            ExpectIdle(client);
        }
        // Code 20 stands for a failed connect to the login port as well as to the port the reply
        // names. This line shows that the login itself went through and that the second connect
        // failed.
        if (c.expected == 20) {
            EXPECT_TRUE(caseLog.HasLine("INFO", "LoginCourseServ", "Login success,get port: 100"));
        }
        // The client is a single shared instance. Left running, it would answer the next row's
        // SetServInfo with 1 instead of logging in to the new server.
        CClientManager::DestroyInstance();
        server->Stop();
    }
}

TEST_F(ClientTest, UnreachableServerFailsTheConnection)
{
    StartServer();
    // The port is ephemeral, so it is read while the server is up; after the stop, a connect to it
    // is refused (errno 111 on Linux).
    const int port = server->LoginPort();
    server->Stop(); // nothing listens there any more
    tuning.nLoginPort = port;
    EXPECT_EQ(20, Client()->SetServInfo(window.Handle()));
    EXPECT_TRUE(log.HasLine("ERROR", "LoginCourseServ",
                            "Conn to 127.0.0.1:" + std::to_string(port) + " failed: -1,errno: 111"));

    // g_StartInfo points at info, so the next start sees the new address. The client is not
    // destroyed in between: a failed start must leave it ready for another, not answer 1 as a
    // running one does.
    std::strcpy(info.CourseServAddr, "course.example");
    EXPECT_EQ(20, Client()->SetServInfo(window.Handle()));
    EXPECT_TRUE(log.Has("ERROR", "LoginCourseServ", "Conn to course.example:"));
    ExpectIdle(Client());
}

// The second start is turned away with 1 before any login: the server still counts one, and the
// two worker threads, heartbeat and receive, are neither doubled nor ended.
TEST_F(ClientTest, SecondStartKeepsTheRunningSession)
{
    CClientManager* client = Connect();
    EXPECT_EQ(1, client->SetServInfo(window.Handle()));
    EXPECT_TRUE(log.HasLine("ERROR", "SetServInfo", "Client manager is runing!"));
    EXPECT_EQ(1, server->LoginCount());
    EXPECT_EQ(2, client->ThreadCount());
}

TEST_F(ClientTest, StopSendsLastHeartbeatThenCloseThenShutsDown)
{
    tuning.iHeartIntervalMs = 5000; // the console's own period: stopping must not wait for it
    CClientManager* client = Connect();
    EXPECT_EQ(2, client->ManagerState());
    EXPECT_EQ(2, client->RunFlag());
    // Marks where the records of connecting end, so that the comparison below covers just what the
    // stop sends.
    const size_t before = server->Records().size();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, client->StopClientManager());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    ExpectIdle(client);
    EXPECT_EQ((std::vector<uint8_t>{1, 0}), PushCalls());

    // The server may record the close a little after StopClientManager returns. Once Closed is the
    // last record, the frames before it are in the list too.
    ASSERT_TRUE(server->WaitFor([](const std::vector<CourseRecord>& r) {
        return !r.empty() && r.back().kind == CourseRecord::Kind::Closed;
    }, 3000));
    std::vector<CourseRecord> records = server->Records();
    std::vector<std::string> after;
    for (size_t i = before; i < records.size(); ++i)
        after.push_back(records[i].kind == CourseRecord::Kind::Closed ? "closed" : Hex(records[i].raw));
    // Compares bytes and order exactly: the heartbeat frame, the close frame (0F is 15, the number
    // the last test passes to Frames), then the end of the connection.
    EXPECT_EQ((std::vector<std::string>{"00 00 64 00", "00 00 0F 00", "closed"}), after);
    EXPECT_TRUE(log.HasLine("INFO", "HeartThreadProc", "Quit HeartThreadProc!"));
    EXPECT_TRUE(log.HasLine("INFO", "RecvThreadProc", "Quit RecvThreadProc!"));
    EXPECT_TRUE(log.HasLine("INFO", "SendCloseCourse", "Send close msg to course serv!"));
}

TEST_F(ClientTest, ThreeFailedHeartbeatsEndTheHeartbeatThread)
{
    // Short enough that three beats fail well within the log wait below.
    tuning.iHeartIntervalMs = 40;
    CClientManager* client = Connect();
    server->Inject(sim::CourseFault::CloseSession);

    ASSERT_TRUE(log.WaitFor("ERROR", "HeartThreadProc", "Have not send heart with three times,quit!"));
    EXPECT_GE(log.Count("ERROR", "HeartThreadProc", "Master(t001) Send heart beat failed: 16"), 3);
    // The quit line in the log does not prove that the flag has dropped yet, so it is polled.
    ASSERT_TRUE(WaitUntil([&] { return client->RunFlag() == 0; }));
    EXPECT_EQ(0, client->ThreadCount());
    EXPECT_EQ(2, client->ManagerState()) << "the client stays started without its workers";

    EXPECT_EQ(ST_TRANSFER_FAILED, client->SendChat(u"anyone?"));
    // Stopping still returns 0 when the close message cannot be sent, and it is what brings the
    // manager state from 2 back to 0.
    EXPECT_EQ(0, client->StopClientManager());
    EXPECT_TRUE(log.HasLine("ERROR", "SendCloseCourse", "Send close msg failed: 16\n"));
    ExpectIdle(client);
    // One 0 in total: the heartbeat's end and the stop together switch pushing off once.
    EXPECT_EQ((std::vector<uint8_t>{1, 0}), PushCalls());
}

TEST_F(ClientTest, DestroyingARunningClientStopsIt)
{
    Connect();
    CClientManager::DestroyInstance();
    EXPECT_TRUE(log.HasLine("INFO", "StopClientManager", "Stop client manager,send close course to serv!"));
    // Waiting for the close first makes the count of close frames below final; it must be one, not
    // a second from the destruction.
    EXPECT_TRUE(server->WaitFor([](const std::vector<CourseRecord>& r) {
        return !r.empty() && r.back().kind == CourseRecord::Kind::Closed;
    }, 3000));
    EXPECT_EQ(1u, server->Frames(15).size());
}

} // namespace
} // namespace classroomtest
