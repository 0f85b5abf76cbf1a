// The four room-control operations of the live session against the simulated
// room-control service: the exact texts they post, how they judge the replies, and
// that nothing leaves the console before a data source has been connected.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>


#include "live/DisplayManager.h"
#include "platform/LinkState.h"
#include "platform/Settings.h"
#include "platform/StartInfo.h"
#include "tests/common/LogTail.h"
#include "tests/web/CurlEnvironment.h"
#include "web/RoomControlService.h"

// Friend of CDisplayManager: reaches the reply parsers and the URL former, and stands
// in for StartPlay/Release where a test needs a session's address and room.
class CDisplayManagerTest
{
public:
    static int AnalysisFarCtrl(const char* szReply) { return Dm().AnalysisFarCtrl(szReply); }
    static int AnalysisMergeModeResponse(const char* szReply, int* pLayout)
    {
        return Dm().AnalysisMergeModeResponse(szReply, pLayout);
    }
    static std::string Url()
    {
        char szUrl[128];
        Dm().FormRoomControlUrl(szUrl, sizeof szUrl);
        return szUrl;
    }
    // As a session that came up on that source (empty: none), or went down.
    static void SetSession(const char* szServerIP, const char* szConfID)
    {
        std::snprintf(Dm().szServerIP, sizeof Dm().szServerIP, "%s", szServerIP);
        std::snprintf(Dm().szConfID, sizeof Dm().szConfID, "%s", szConfID);
        if (*szServerIP)
            Dm().SourceUp();
        else
            Dm().SourceDown();
    }
    // What StopLive does for pushing once the session is released.
    static void EndSession()
    {
        SetSession("", "");
        Dm().StopPushing();
    }
    static CDisplayManager& Dm() { return *CDisplayManager::Instance(); }
    // Pushing on goes through the room-control worker: waits until it has run what was
    // queued. false after five seconds.
    static bool Settle()
    {
        CRoomControlQueue& queue = Dm().RoomControlQueue();
        return testkit::WaitUntil([&] { return !queue.Busy() && queue.Pending() == 0; }, std::chrono::seconds(5));
    }
};

using testkit::LogTail;

namespace {

constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>%d</MsgCode>"
                              "<ModId>Player</ModId><SessionId>0</SessionId></MsgHead>";

std::string Head(int code)
{
    char sz[256];
    std::snprintf(sz, sizeof sz, kHead, code);
    return sz;
}

void UseRoomControlPort(int nPort)
{
    setenv("LUMADESK_ROOM_CONTROL_PORT", std::to_string(nPort).c_str(), 1);
    ReloadSettings();
}

StartInfo MakeStartInfo()
{
    StartInfo info{};
    std::snprintf(info.PushStreamUrl, sizeof info.PushStreamUrl, "%s", "rtmp://127.0.0.1/live?token=a&b=c");
    std::snprintf(info.LiveID, sizeof info.LiveID, "%s", "L20261218");
    return info;
}

class RoomControlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_info = MakeStartInfo();
        g_StartInfo = &m_info;
        sim::RoomControlService::Options options;
        options.port = 0;
        options.layout = 4;
        m_room = std::make_unique<sim::RoomControlService>(options);
        ASSERT_TRUE(m_room->Start());
        UseRoomControlPort(m_room->Port());
        CDisplayManagerTest::SetSession("127.0.0.1", "CLSRM_1");
    }

    void TearDown() override
    {
        CDisplayManagerTest::SetSession("", "");
        g_StartInfo = nullptr;
    }

    std::string LastBody() const
    {
        const auto requests = m_room->Requests();
        return requests.empty() ? std::string() : requests.back().body;
    }

    bool Logged(const char* op, const std::string& message) const
    {
        return m_log.HasLine("INFO", std::string("CDisplayManager::") + op, message);
    }

    CDisplayManager& Dm() { return CDisplayManagerTest::Dm(); }

    StartInfo m_info{};
    std::unique_ptr<sim::RoomControlService> m_room;
    LogTail m_log;
};

TEST_F(RoomControlTest, FarCtrlPostsTheCameraCommand)
{
    EXPECT_EQ(1, Dm().FarCtrl(5, 0, 3));
    EXPECT_EQ(Head(30005) + "<MsgBody><TiltCtrlReq><ConfID>CLSRM_1</ConfID><StrmId>0</StrmId><TiltType>5</TiltType>"
                            "<Speed>3</Speed><CamAddr>0</CamAddr></TiltCtrlReq></MsgBody></ReqMsg>",
              LastBody());
    EXPECT_EQ("/http/basic.action", m_room->Requests().back().path);
    EXPECT_EQ(5, m_room->LastCamera().tiltType);
}

TEST_F(RoomControlTest, FarCtrlJudgesTheReturnCode)
{
    m_room->SetRawReply(30005, "<RspMsg><MsgHead><ReturnCode>3</ReturnCode></MsgHead><MsgBody/></RspMsg>");
    EXPECT_EQ(0, Dm().FarCtrl(5, 0, 3));
    EXPECT_TRUE(Logged("AnalysisFarCtrl", "AnalysisFarCtrl，ReturnCode Is Not 0"));
    EXPECT_TRUE(Logged("FarCtrl", "Analysis FarCtrl Msg Error!"));
    // Logged under the live session's source file.
    EXPECT_NE(std::string::npos, m_log.Text().find("Analysis FarCtrl Msg Error! - [DisplayManager.cpp("));

    m_room->SetRawReply(30005, "<RspMsg><MsgHead><ReturnCode>0</ReturnCode></MsgHead></RspMsg>");
    EXPECT_EQ(1, Dm().FarCtrl(1, 1, 1)); // no MsgBody needed

    m_room->ClearRawReply(30005);
    m_room->SetFault(sim::HttpFault::Slow, 1);
    EXPECT_EQ(0, Dm().FarCtrl(5, 0, 3));
    EXPECT_TRUE(Logged("FarCtrl", "Exit FarCtrl, Connect Web Error"));
}

TEST_F(RoomControlTest, GetMergeModeReadsTheLayoutInEffect)
{
    EXPECT_EQ(4, Dm().GetMergeMode());
    EXPECT_EQ(Head(30006) + "<MsgBody><GetMtInfoReq><ConfID>CLSRM_1</ConfID></GetMtInfoReq></MsgBody></ReqMsg>",
              LastBody());

    m_room->SetRawReply(30006, "<RspMsg><MsgHead><ReturnCode>0</ReturnCode></MsgHead><MsgBody/></RspMsg>");
    EXPECT_EQ(-1, Dm().GetMergeMode());
    EXPECT_TRUE(Logged("AnalysisMergeModeResponse", "Not GetMtInfoResp Node"));
    EXPECT_TRUE(Logged("GetMergeMode", "GetMergeMode, Get Web Msg Error"));

    m_room->ClearRawReply(30006);
    m_room->SetFault(sim::HttpFault::HttpError, 1);
    EXPECT_EQ(-1, Dm().GetMergeMode());
    m_room->SetFault(sim::HttpFault::Slow, 1);
    EXPECT_EQ(-1, Dm().GetMergeMode());
    EXPECT_TRUE(Logged("GetMergeMode", "GetMergeMode, Connnect Web Error"));
}

TEST_F(RoomControlTest, DirectLayoutCountsAnyDeliveredReply)
{
    EXPECT_EQ(1, Dm().DirectLayout(12));
    EXPECT_EQ(Head(30007) + "<MsgBody><DirectCtrlReq><ConfID>CLSRM_1</ConfID><Layout>12</Layout></DirectCtrlReq>"
                            "</MsgBody></ReqMsg>",
              LastBody());
    EXPECT_EQ(12, m_room->Layout());
    EXPECT_EQ(12, Dm().GetMergeMode());

    for (sim::HttpFault fault : {sim::HttpFault::HttpError, sim::HttpFault::Empty, sim::HttpFault::Malformed}) {
        m_room->SetFault(fault, 1);
        EXPECT_EQ(1, Dm().DirectLayout(3)) << static_cast<int>(fault);
    }
    m_room->SetFault(sim::HttpFault::Slow, 1);
    EXPECT_EQ(0, Dm().DirectLayout(3));
    EXPECT_TRUE(Logged("DirectLayout", "Exit DirectLayout, Connect Web Error"));
}

TEST_F(RoomControlTest, SetPushStreamUrlSendsTheEscapedLessonUrl)
{
    EXPECT_EQ(-1, Dm().SetPushStreamUrl(1));
    ASSERT_TRUE(CDisplayManagerTest::Settle());
    EXPECT_EQ(Head(30008) + "<MsgBody><UrlInfoReq><ConfID>CLSRM_1</ConfID><bPushStream>1</bPushStream><UrlInfoResp>"
                            "rtmp://127.0.0.1/live?token=a&amp;b=c/L20261218</UrlInfoResp></UrlInfoReq></MsgBody>"
                            "</ReqMsg>",
              LastBody());
    EXPECT_TRUE(m_room->Pushing());
    EXPECT_EQ("rtmp://127.0.0.1/live?token=a&b=c/L20261218", m_room->PushUrl());

    EXPECT_EQ(-1, Dm().SetPushStreamUrl(0));
    EXPECT_FALSE(m_room->Pushing());
    EXPECT_EQ(2, m_room->PushRequests());

    // A base URL filling its whole field is sent whole, not cut to a fixed buffer.
    std::memset(m_info.PushStreamUrl, 'u', sizeof m_info.PushStreamUrl - 1);
    m_info.PushStreamUrl[sizeof m_info.PushStreamUrl - 1] = '\0';
    EXPECT_EQ(-1, Dm().SetPushStreamUrl(1));
    ASSERT_TRUE(CDisplayManagerTest::Settle());
    EXPECT_EQ(std::string(259, 'u') + "/L20261218", m_room->PushUrl());

    // On is a state the room must reach: a failed one waits for its repeat.
    m_room->Stop();
    EXPECT_EQ(-1, Dm().SetPushStreamUrl(1));
    ASSERT_TRUE(testkit::WaitUntil([&] { return Logged("SetPushStreamUrl", "SetPushStreamUrl, Connnect Web Error"); }));
    EXPECT_EQ(1u, Dm().RoomControlQueue().Pending());
    Dm().SetPushStreamUrl(0); // off drops the waiting on
    EXPECT_EQ(0u, Dm().RoomControlQueue().Pending());
}

// The course session asks for pushing before any source is connected: nothing leaves
// then, the source that connects later gets it, and the switch-off goes to the host
// that got it on, not to whatever source is connected by then.
TEST_F(RoomControlTest, PushingFollowsTheSourcesThatComeUp)
{
    CDisplayManagerTest::SetSession("", "");
    EXPECT_EQ(-1, Dm().SetPushStreamUrl(1));
    EXPECT_EQ(0, m_room->PushRequests());
    EXPECT_TRUE(Logged("SetPushStreamUrl", "SetPushStreamUrl(1), no data source connected"));

    CDisplayManagerTest::SetSession("127.0.0.1", "CLSRM_1");
    ASSERT_TRUE(CDisplayManagerTest::Settle());
    EXPECT_EQ(1, m_room->PushRequests());
    EXPECT_TRUE(m_room->Pushing());
    // A reconnection brings the session up again: pushing is switched on again.
    CDisplayManagerTest::SetSession("127.0.0.1", "CLSRM_1");
    ASSERT_TRUE(CDisplayManagerTest::Settle());
    EXPECT_EQ(2, m_room->PushRequests());

    // Another source: the stop of the first switches it off, the new one (nothing
    // listens there) gets it on.
    CDisplayManagerTest::EndSession();
    EXPECT_EQ(3, m_room->PushRequests());
    EXPECT_FALSE(m_room->Pushing());
    CDisplayManagerTest::SetSession("127.0.0.2", "CLSRM_1");
    EXPECT_EQ(-1, Dm().SetPushStreamUrl(0)); // to 127.0.0.2
    ASSERT_TRUE(CDisplayManagerTest::Settle());
    EXPECT_EQ(3, m_room->PushRequests());
    // Off once more, and a stop: nothing is on anywhere.
    CDisplayManagerTest::SetSession("127.0.0.1", "CLSRM_1");
    ASSERT_TRUE(CDisplayManagerTest::Settle());
    EXPECT_EQ(-1, Dm().SetPushStreamUrl(0));
    CDisplayManagerTest::EndSession();
    ASSERT_TRUE(CDisplayManagerTest::Settle());
    EXPECT_EQ(3, m_room->PushRequests());
    // Once the wish is gone, a source that comes up is not pushed.
    CDisplayManagerTest::SetSession("127.0.0.1", "CLSRM_1");
    ASSERT_TRUE(CDisplayManagerTest::Settle());
    EXPECT_EQ(3, m_room->PushRequests());
}

// The push URL's token never reaches the log; the request carries it whole.
TEST_F(RoomControlTest, PushRequestIsLoggedWithTheTokenMasked)
{
    EXPECT_EQ(-1, Dm().SetPushStreamUrl(1));
    ASSERT_TRUE(CDisplayManagerTest::Settle());
    EXPECT_NE(std::string::npos, LastBody().find("live?token=a&amp;b=c/L20261218"));
    EXPECT_EQ(std::string::npos, m_log.Text().find("token=a")) << m_log.Text();
    EXPECT_NE(std::string::npos, m_log.Text().find("<UrlInfoResp>rtmp://127.0.0.1/live?***</UrlInfoResp>"));
    Dm().SetPushStreamUrl(0);
}

// The room-control link's state reaches the state window: up with the first reply,
// reconnecting (the failures counted) when a request gets none, up again with the next
// reply.
TEST_F(RoomControlTest, LinkStateIsPostedOnEachChange)
{
    std::vector<LinkPhase> phases;
    std::vector<int> attempts;
    int nWindow = 0;
    RegisterWindowReceiver(&nWindow, [&](unsigned message, WPARAM w, LPARAM) {
        if (message == WM_LINK_STATE && LinkOf(w) == LinkId::RoomControl) {
            phases.push_back(PhaseOf(w));
            attempts.push_back(AttemptOf(w));
        }
    });
    Dm().SetStateWindow(&nWindow);
    EXPECT_EQ(1, Dm().FarCtrl(5, 0, 3));
    EXPECT_EQ(4, Dm().GetMergeMode());
    m_room->SetFault(sim::HttpFault::Slow, 1);
    EXPECT_EQ(0, Dm().DirectLayout(3));
    m_room->SetFault(sim::HttpFault::Slow, 1);
    EXPECT_EQ(0, Dm().DirectLayout(3));
    EXPECT_EQ(1, Dm().FarCtrl(5, 0, 3));
    Dm().SetStateWindow(nullptr);
    UnregisterWindowReceiver(&nWindow);
    // The first post depends on what earlier tests left: only the changes are checked.
    ASSERT_GE(phases.size(), 3u);
    const std::vector<LinkPhase> last(phases.end() - 3, phases.end());
    EXPECT_EQ(last, (std::vector<LinkPhase>{LinkPhase::Reconnecting, LinkPhase::Reconnecting, LinkPhase::Up}));
    EXPECT_EQ(attempts[attempts.size() - 3], 1);
    EXPECT_EQ(attempts[attempts.size() - 2], 2);
    EXPECT_LE(phases.size(), 4u);
}

TEST_F(RoomControlTest, ConfIdIsEscapedIntoTheRequest)
{
    CDisplayManagerTest::SetSession("127.0.0.1", "R&D<1>");
    EXPECT_EQ(-1, Dm().GetMergeMode()); // the service knows only CLSRM_1: ReturnCode 2
    EXPECT_NE(std::string::npos, LastBody().find("<ConfID>R&amp;D&lt;1&gt;</ConfID>"));
    EXPECT_TRUE(Logged("AnalysisMergeModeResponse", "ReturnCode Is Not 0"));
}

TEST_F(RoomControlTest, EveryOperationFailsAtOnceWithoutASession)
{
    CDisplayManagerTest::SetSession("", "");
    for (int nPort : {80, m_room->Port()}) {
        UseRoomControlPort(nPort);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0, Dm().FarCtrl(5, 0, 3));
        EXPECT_EQ(-1, Dm().GetMergeMode());
        EXPECT_EQ(0, Dm().DirectLayout(1));
        EXPECT_EQ(-1, Dm().SetPushStreamUrl(1));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << nPort;
    }
    EXPECT_TRUE(m_room->Requests().empty());
    EXPECT_TRUE(Logged("FarCtrl", "Exit FarCtrl, Connect Web Error"));
    EXPECT_TRUE(Logged("GetMergeMode", "GetMergeMode, Connnect Web Error"));
    EXPECT_TRUE(Logged("DirectLayout", "Exit DirectLayout, Connect Web Error"));
    EXPECT_TRUE(Logged("SetPushStreamUrl", "SetPushStreamUrl(1), no data source connected"));
    Dm().SetPushStreamUrl(0);
}

TEST(RoomControlUrl, CarriesThePortOnlyWhenItIsNot80)
{
    CDisplayManagerTest::SetSession("127.0.0.1", "CLSRM_1");
    UseRoomControlPort(80);
    EXPECT_EQ("http://127.0.0.1/http/basic.action", CDisplayManagerTest::Url());
    UseRoomControlPort(8080);
    EXPECT_EQ("http://127.0.0.1:8080/http/basic.action", CDisplayManagerTest::Url());
    CDisplayManagerTest::SetSession("", "");
}

struct ReplyCase {
    const char* name;
    const char* reply;
    const char* farCtrlLog;  // null: FarCtrl accepts it
    const char* mergeLog;    // null: GetMergeMode accepts it
    int layout;              // layout read when accepted, else stays -1
};

const ReplyCase kReplies[] = {
    {"garbage", "not xml", "AnalysisFarCtrl，Root is NULL", "Root is NULL!", -1},
    {"empty", "", "AnalysisFarCtrl，Root is NULL", "Root is NULL!", -1},
    {"no_head", "<R><MsgBody/></R>", "AnalysisFarCtrl，MsgHead is NULL", "MsgHead is NULL!", -1},
    {"no_return_code", "<R><MsgHead/></R>", "AnalysisFarCtrl，ReturnCode is NULL", "ReturnCode is NULL", -1},
    {"return_code_empty", "<R><MsgHead><ReturnCode/></MsgHead></R>", "AnalysisFarCtrl，ReturnCode Not Content",
     "ReturnCode Not Content", -1},
    {"return_code_3", "<R><MsgHead><ReturnCode>3</ReturnCode></MsgHead></R>", "AnalysisFarCtrl，ReturnCode Is Not 0",
     "ReturnCode Is Not 0", -1},
    // atoi would wrap this to 0 and take it for success.
    {"return_code_2_pow_32", "<R><MsgHead><ReturnCode>4294967296</ReturnCode></MsgHead></R>",
     "AnalysisFarCtrl，ReturnCode Is Not 0", "ReturnCode Is Not 0", -1},
    {"no_body", "<R><MsgHead><ReturnCode>0</ReturnCode></MsgHead></R>", nullptr, "Not MsgBody Node", -1},
    {"no_resp", "<R><MsgHead><ReturnCode>0</ReturnCode></MsgHead><MsgBody/></R>", nullptr, "Not GetMtInfoResp Node",
     -1},
    {"no_layout", "<R><MsgHead><ReturnCode>0</ReturnCode></MsgHead><MsgBody><GetMtInfoResp/></MsgBody></R>", nullptr,
     "Not Layout Node", -1},
    {"layout_empty",
     "<R><MsgHead><ReturnCode>0</ReturnCode></MsgHead><MsgBody><GetMtInfoResp><Layout></Layout></GetMtInfoResp>"
     "</MsgBody></R>",
     nullptr, "Layout Not Content", -1},
    {"layout_4",
     "<R><MsgHead><ReturnCode> 0</ReturnCode></MsgHead><MsgBody><GetMtInfoResp><Layout>4</Layout></GetMtInfoResp>"
     "</MsgBody></R>",
     nullptr, nullptr, 4},
    {"layout_zero",
     "<R><MsgHead><ReturnCode>0</ReturnCode></MsgHead><MsgBody><GetMtInfoResp><Layout>0</Layout></GetMtInfoResp>"
     "</MsgBody></R>",
     nullptr, nullptr, 0},
    {"layout_negative",
     "<R><MsgHead><ReturnCode>0</ReturnCode></MsgHead><MsgBody><GetMtInfoResp><Layout>-7</Layout></GetMtInfoResp>"
     "</MsgBody></R>",
     nullptr, nullptr, -7},
};

class RoomControlReplies : public testing::TestWithParam<ReplyCase>
{
};

TEST_P(RoomControlReplies, AreJudgedInOrder)
{
    const ReplyCase& c = GetParam();
    LogTail log;
    EXPECT_EQ(c.farCtrlLog ? 0 : 1, CDisplayManagerTest::AnalysisFarCtrl(c.reply));
    if (c.farCtrlLog) {
        EXPECT_TRUE(log.HasLine("INFO", "CDisplayManager::AnalysisFarCtrl", c.farCtrlLog));
    }

    int nLayout = -1;
    EXPECT_EQ(c.mergeLog ? 0 : 1, CDisplayManagerTest::AnalysisMergeModeResponse(c.reply, &nLayout));
    EXPECT_EQ(c.layout, nLayout);
    if (c.mergeLog) {
        EXPECT_TRUE(log.HasLine("INFO", "CDisplayManager::AnalysisMergeModeResponse", c.mergeLog));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomControlReplies, testing::ValuesIn(kReplies),
                         [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

} // namespace
