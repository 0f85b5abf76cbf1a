// The live server misbehaving, met by the console as the teacher meets it: an address
// typed into the data-source panel and "连 接" pressed. The start sequence runs on the
// GUI thread (the window does not answer while a connect lasts), but each of its socket
// waits ends within 5 s; a failed start shows the panel's message and leaves the
// console as it was. A session that is up survives garbage on its media ports and a
// server that goes away; the next start finds the server again.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "live/DisplayManager.h"
#include "live/LiveServer.h"
#include "platform/Settings.h"
#include "tests/faults/FaultKit.h"
#include "ui/SourceIni.h"
#include "ui/VideoWidget.h"
#include "ui/WndDisplay.h"
#include "ui/kit/KitElements.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace faultkit;

namespace {

const QString kConnectError = QStringLiteral("连接数据源失败,\n请检查数据源!");
constexpr char kStart[] = "CDisplayManager::StartLive";
constexpr char kRecv[] = "CDisplayManager::RecvMsg";

sim::LiveServerOptions SmallServer()
{
    sim::LiveServerOptions o;
    o.media.width = 320;
    o.media.height = 192;
    o.media.fps = 25;
    o.media.videoBitrate = 300000;
    return o;
}

struct Case
{
    const char* name;
    std::function<void(sim::LiveFaults&)> fault; // null: nothing listens on 30002
    const char* level;                           // the line that names the fault
    const char* tag;
    const char* line;
    const char* startError; // the start sequence's own ERROR line
    Ms worstLate;           // the longest the GUI thread may wait
};

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

const Case kStartCases[] = {
    {"refused", nullptr, "ERROR", "CDisplayManager::ConnectServer", "Connect 127.0.0.1:30002 failed: 111",
     "Connect Server IP:127.0.0.1 Port:30002 Error", 1000ms},
    {"silent_after_login", [](sim::LiveFaults& f) { f.silentAfter = 34100; }, "WARN", kRecv,
     "Recv msg header failed,errno = ", "Get ConfParam CongID:CLSRM_1 Error", 6500ms},
    {"closed_mid_message", [](sim::LiveFaults& f) { f.closeMidMessage = 34102; }, "WARN", kRecv,
     "Recv msg data failed,errno = ", "Get ConfParam CongID:CLSRM_1 Error", 1000ms},
    {"garbage_reply", [](sim::LiveFaults& f) { f.rawReply[34102] = "\x01\xfe<RspMsg><MsgHead><Msg"; }, "INFO",
     "CDisplayManager::AnalysisConfParamResp", "AnalysisConfParamResp, nMsgCodeTemp != nMsgCode",
     "Get ConfParam CongID:CLSRM_1 Error", 1000ms},
    {"oversized_text", [](sim::LiveFaults& f) { f.oversized = 34103; }, "WARN", kRecv,
     "Recv msg too long: ", "Get Server Data Port Error", 1000ms},
    {"oversized_length", [](sim::LiveFaults& f) { f.hugeLength = 34102; }, "WARN", kRecv,
     "Recv msg header announces 4294967295 + 0 bytes, link dropped", "Get ConfParam CongID:CLSRM_1 Error",
     1000ms},
};

class LiveFaultTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_ERROR); }

    void SetUp() override
    {
        // Every case starts without a remembered default (a good connect saves one).
        QFile::remove(CSourceIni::DefaultPath());
        m_console.info = LessonInfo("http://127.0.0.1:9/http/basic");
        ClientManagerTuning tuning;
        tuning.nLoginPort = ClosedPort();
        tuning.pushSwitch = [](uint8_t) {};
        ASSERT_TRUE(m_console.Create(tuning));
        // Every case starts from the first port pair.
        CDisplayManager::Instance()->nPortToggle = 0;
    }

    bool StartServer(const std::function<void(sim::LiveFaults&)>& fault)
    {
        sim::LiveServerOptions options = SmallServer();
        if (fault)
            fault(options.faults);
        m_server = std::make_unique<sim::LiveServer>(options);
        return m_server->Start();
    }

    // Types the address and presses the connect button, from inside the event loop.
    bool Connect()
    {
        CWndDisplay* pPanel = m_console.Main()->DisplayPanel();
        m_probe.Reset();
        return RunOnGui(
            [pPanel] {
                pPanel->AddressBox()->setEditText(QStringLiteral("127.0.0.1"));
                pPanel->OnConnect();
            },
            30s);
    }

    bool Connected() const
    {
        return m_console.Main()->DisplayPanel()->Caption()->text() == QStringLiteral("数据源地址: 127.0.0.1");
    }
    int64_t Pictures() const { return m_console.Main()->DisplayPanel()->VideoWidget()->PicturesReceived(); }

    Console m_console;
    std::unique_ptr<sim::LiveServer> m_server;
    LogTail m_log;
    GuiProbe m_probe;
    BoxAnswerer m_boxes;
};

class LiveStartFaultTest : public LiveFaultTest, public testing::WithParamInterface<Case>
{
};

TEST_P(LiveStartFaultTest, FailsTheStartWithItsLine)
{
    const Case& c = GetParam();
    if (c.fault) {
        ASSERT_TRUE(StartServer(c.fault));
    }
    ASSERT_TRUE(Connect());

    EXPECT_TRUE(m_log.Has(c.level, c.tag, c.line)) << m_log.Text();
    EXPECT_TRUE(m_log.HasLine("ERROR", kStart, c.startError)) << m_log.Text();
    ExpectLateBelow(m_probe, c.worstLate, "connect");
    EXPECT_EQ(m_boxes.Texts(), QStringList{kConnectError});
    // Nothing remembered, the controls still offered, no picture.
    EXPECT_FALSE(QFile::exists(CSourceIni::DefaultPath()));
    EXPECT_FALSE(Connected());
    EXPECT_TRUE(m_console.Main()->DisplayPanel()->ConnectButton()->isVisible());
    EXPECT_TRUE(m_console.StaysUp());
    m_probe.Reset();
    EXPECT_TRUE(m_console.Close());
    ExpectLateBelow(m_probe, 1500ms, "stop sequence");
}

INSTANTIATE_TEST_SUITE_P(Faults, LiveStartFaultTest, testing::ValuesIn(kStartCases), CaseName);

// An answer two seconds late is within the 5-second wait: the start goes through, and
// the GUI thread waited for it, no longer.
TEST_F(LiveFaultTest, TwoSecondAnswerStillStarts)
{
    ASSERT_TRUE(StartServer([](sim::LiveFaults& f) { f.slowReply = 34102; }));
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(m_log.HasLine("INFO", kStart, "StartLive success!"));
    EXPECT_TRUE(Connected());
    EXPECT_GE(m_probe.WorstLate(), 1500ms);
    ExpectLateBelow(m_probe, 4000ms, "connect");
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
    EXPECT_TRUE(PumpUntil([&] { return Pictures() > 3; }, 10s));
    EXPECT_TRUE(m_console.Close());
}

// Every reply cut into pieces 30 ms apart (inside the header, at its end, inside the
// text): the connect goes through as with whole replies.
TEST_F(LiveFaultTest, RepliesCutIntoPiecesStillStart)
{
    for (const std::vector<int>& cuts : {std::vector<int>{3}, std::vector<int>{8}, std::vector<int>{20, 40}}) {
        ASSERT_TRUE(StartServer([&](sim::LiveFaults& f) { f.cutAt = cuts; }));
        ASSERT_TRUE(Connect());
        EXPECT_TRUE(Connected()) << cuts.front() << "\n" << m_log.Text();
        ExpectLateBelow(m_probe, 1000ms, "connect");
        EXPECT_TRUE(m_boxes.Texts().isEmpty());
        CDisplayManager::Instance()->StopLive();
        m_server->Stop();
    }
    EXPECT_TRUE(m_console.Close());
}

// A server that keeps its side open after the console's stop: the window's close still
// ends within a second.
TEST_F(LiveFaultTest, ServerHoldingTheCloseDoesNotHoldTheStop)
{
    ASSERT_TRUE(StartServer([](sim::LiveFaults& f) { f.holdClose = true; }));
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Connected());
    m_probe.Reset();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_console.Close());
    const Ms took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    Note("close against a held close", took);
    EXPECT_LT(took, 1000ms);
    ExpectLateBelow(m_probe, 1000ms, "stop sequence");
}

// Garbage among the datagrams (not RTP, empty, longer than the receive buffer, headers
// that run past their end): the picture keeps coming.
TEST_F(LiveFaultTest, GarbageOnTheMediaPortsLeavesThePictureRunning)
{
    ASSERT_TRUE(StartServer([](sim::LiveFaults& f) { f.garbageDatagrams = true; }));
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Connected());
    m_probe.Reset();
    ASSERT_TRUE(PumpUntil([&] { return m_server->Media().garbageDatagrams > 20 && Pictures() > 10; }, 15s))
        << "garbage " << m_server->Media().garbageDatagrams << ", pictures " << Pictures();
    const int64_t n = Pictures();
    EXPECT_TRUE(PumpUntil([&] { return Pictures() > n + 5; }, 5s));
    ExpectLateBelow(m_probe, 500ms, "playing");
    EXPECT_TRUE(m_console.Close());
}

// The live server restarts mid-lesson: the picture resumes on the same widget without
// a click, and the GUI thread never waits for the reconnection.
TEST_F(LiveFaultTest, ServerRestartResumesThePictureByItself)
{
    CDisplayManager::Instance()->SetReconnectDelays({300, 600});
    ASSERT_TRUE(StartServer(nullptr));
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(PumpUntil([&] { return Pictures() > 3; }, 10s));

    m_probe.Reset();
    m_server->Stop();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has("INFO", "CLiveReconnector::Run", "Reconnect live link: attempt 1"); },
                          6s));
    ASSERT_TRUE(m_server->Start());
    const int64_t n = Pictures();
    EXPECT_TRUE(PumpUntil([&] { return Pictures() > n + 5; }, 5s)) << m_log.Text();
    EXPECT_TRUE(Connected());
    ExpectLateBelow(m_probe, 500ms, "reconnection");
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
    m_probe.Reset();
    EXPECT_TRUE(m_console.Close());
    ExpectLateBelow(m_probe, 1000ms, "stop sequence");
    CDisplayManager::Instance()->SetReconnectDelays({});
}

// Reconnect=0: the server goes away while the session runs: the control-receive loop
// sees the link closed and ends all three session threads; nothing reconnects and the
// console stays up. The server comes back on the same ports: the console's stop
// sequence runs as usual, and the next start (a new run of the console) connects again.
TEST_F(LiveFaultTest, WithoutReconnectServerRestartEndsTheSessionAndTheNextStartConnects)
{
    ReconnectSetting off("0");
    ASSERT_TRUE(StartServer(nullptr));
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(PumpUntil([&] { return Pictures() > 3; }, 10s));

    m_log.Mark();
    m_probe.Reset();
    m_server->Stop();
    EXPECT_TRUE(PumpUntil(
        [&] {
            return m_log.Has("INFO", "CDisplayManager::LoopRecvMsgThread", "Quit LoopRecvMsgThread!") &&
                   m_log.Has("INFO", "CDisplayManager::HeartMsgThread", "Quit HeartMsgThread!") &&
                   m_log.Has("INFO", "CDisplayManager::LoopRecvDataThread", "Quit LoopRecvDataThread!");
        },
        6s))
        << m_log.Text();
    EXPECT_TRUE(m_log.Has("WARN", kRecv, "Recv msg header failed,errno = "));
    ExpectLateBelow(m_probe, 500ms, "link lost");
    EXPECT_TRUE(m_console.StaysUp());

    ASSERT_TRUE(StartServer(nullptr));
    m_probe.Reset();
    EXPECT_TRUE(m_console.Close());
    ExpectLateBelow(m_probe, 1500ms, "stop sequence");
    // What the next run does with the saved default: it connects.
    EXPECT_EQ(CSourceIni().DefaultAddr(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(CDisplayManager::Instance()->StartPlay("127.0.0.1"), 1);
    EXPECT_EQ(CDisplayManager::Instance()->StopLive(), 1);
}

} // namespace
