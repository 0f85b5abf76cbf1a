// How the start sequence judges the live server's replies: a table of misbehaving
// servers with the result and log lines each must give, and the send-port rules of
// the 34103 reply.

#include <functional>

#include "LiveTestKit.h"

using namespace livetest;

namespace {

// One log line a case expects. Where a message ends in a value that varies, as in "Recv msg data
// failed,errno = ", the prefix stops short of it.
struct Line {
    const char* level;
    const char* tag;
    const char* prefix;
};

struct StartCase {
    const char* name;
    // Runs on fresh SmallServer() options before the server starts, so a fault set by one case
    // cannot leak into the next.
    std::function<void(sim::LiveServerOptions&)> script;
    // What StartPlay must return, 1 for a running session and 0 for a failed start. It also
    // decides whether the control socket must still be open afterwards.
    int result;
    // Each of these must appear in the log; neither their order nor additional lines are checked.
    std::vector<Line> lines;
};

// A head that passes every head check, so a case built on it fails in the body. RspMsg is left
// open: the user must append the MsgBody and the closing tag.
const char kHead34102[] = "<?xml version=\"1.0\"?><RspMsg><MsgHead><MsgCode>34102</MsgCode><ReturnCode>0</ReturnCode>"
                          "<SessionId>10086</SessionId></MsgHead>";

const char kStartLive[] = "CDisplayManager::StartLive";
const char kConf[] = "CDisplayManager::AnalysisConfParamResp";
const char kRecv[] = "CDisplayManager::RecvMsg";

// StartLive logs this same line for each unusable 34102 reply, so the rows pair it with the line
// that names the check that failed.
const Line kConfParamError = {"ERROR", kStartLive, "Get ConfParam CongID:CLSRM_1 Error"};

// Rows that must fail come first, roughly in the order of the start sequence, then those that must
// succeed.
std::vector<StartCase> StartCases()
{
    return {
        {"refused", [](auto& o) { o.faults.refuse = true; }, 0,
         {{"ERROR", "CDisplayManager::ConnectServer", "Connect 127.0.0.1:30002 failed: 111"},
          {"ERROR", kStartLive, "Connect Server IP:127.0.0.1 Port:30002 Error"}}},
        {"login closed mid-message", [](auto& o) { o.faults.closeMidMessage = 34100; }, 0,
         {{"WARN", kRecv, "Recv msg data failed,errno = "},
          {"ERROR", kStartLive, "Login Server IP:127.0.0.1 Port:30002 Error"}}},
        {"wrong ConfID", [](auto& o) { o.faults.wrongConfId = true; }, 0,
         {{"INFO", kConf, "AnalysisConfParamResp, ConfID Err"}, kConfParamError}},
        {"UniType 3", [](auto& o) { o.faults.uniType3 = true; }, 0,
         {{"INFO", kConf, "AnalysisConfParamResp, UniType Err"}, kConfParamError}},
        {"no StrmId", [](auto& o) { o.faults.noStrmId = true; }, 0,
         {{"INFO", kConf, "AnalysisConfParamResp, Not StrmId Node"}, kConfParamError}},
        {"oversized 34102", [](auto& o) { o.faults.oversized = 34102; }, 0,
         {{"WARN", kRecv, "Recv msg too long: "}, kConfParamError}},

        {"34102 ReturnCode 1",
         [](auto& o) {
             // The message code and SessionId are in order, so the ReturnCode is what stops the
             // reply at the head.
             o.faults.rawReply[34102] = "<RspMsg><MsgHead><MsgCode>34102</MsgCode><ReturnCode>1</ReturnCode>"
                                        "<SessionId>1</SessionId></MsgHead><MsgBody/></RspMsg>";
         },
         0, {{"INFO", kConf, "AnalysisConfParamResp, 0 != nResultCode"}, kConfParamError}},
        {"34102 answered as 34100",
         [](auto& o) {
             // The index is the request being answered; the text carries the code of another
             // reply. ReturnCode 0 leaves the code as the mismatch in the head.
             o.faults.rawReply[34102] = "<RspMsg><MsgHead><MsgCode>34100</MsgCode><ReturnCode>0</ReturnCode>"
                                        "<SessionId>1</SessionId></MsgHead><MsgBody/></RspMsg>";
         },
         0, {{"INFO", kConf, "AnalysisConfParamResp, nMsgCodeTemp != nMsgCode"}, kConfParamError}},
        // Without SessionId the head is incomplete, so no body is handed on.
        {"34102 head without SessionId",
         [](auto& o) {
             o.faults.rawReply[34102] = "<RspMsg><MsgHead><MsgCode>34102</MsgCode><ReturnCode>0</ReturnCode>"
                                        "</MsgHead><MsgBody><GetMediaParamResponse/></MsgBody></RspMsg>";
         },
         0, {{"INFO", kConf, "AnalysisConfParamResp, MsgBody=NULL"}, kConfParamError}},
        {"34102 without StreamInfo",
         [](auto& o) {
             // ConfID and UniType repeat what the request asked for, so their checks pass and the
             // empty array is reached.
             o.faults.rawReply[34102] = std::string(kHead34102) +
                                        "<MsgBody><GetMediaParamResponse><ConfID>CLSRM_1</ConfID><UniType>4</UniType>"
                                        "<UniStreamInfoArray/></GetMediaParamResponse></MsgBody></RspMsg>";
         },
         0, {{"INFO", kConf, "AnalysisConfParamResp, Not StreamInfo"}, kConfParamError}},
        {"34102 empty ConfID",
         [](auto& o) {
             // The ConfID element exists but holds no text, which has its own log line, apart from
             // the one for a wrong ConfID. UniType is missing too, yet ConfID must be the one
             // reported.
             o.faults.rawReply[34102] = std::string(kHead34102) +
                                        "<MsgBody><GetMediaParamResponse><ConfID></ConfID></GetMediaParamResponse>"
                                        "</MsgBody></RspMsg>";
         },
         0, {{"INFO", kConf, "AnalysisConfParamResp, ConfID Content Is NULL"}, kConfParamError}},
        {"34103 ReturnCode 1",
         [](auto& o) {
             // A refusal ends the start here, unlike a 34103 with ReturnCode 0 that merely lacks
             // the ports, which a later row lets through.
             o.faults.rawReply[34103] = "<RspMsg><MsgHead><MsgCode>34103</MsgCode><ReturnCode>1</ReturnCode>"
                                        "<SessionId>1</SessionId></MsgHead><MsgBody/></RspMsg>";
         },
         0, {{"ERROR", kStartLive, "Get Server Data Port Error"}}},
        {"34104 without body",
         [](auto& o) {
             // ReturnCode 0 is not enough for 34104: without a MsgBody the start must still fail.
             o.faults.rawReply[34104] = "<RspMsg><MsgHead><MsgCode>34104</MsgCode><ReturnCode>0</ReturnCode>"
                                        "<SessionId>1</SessionId></MsgHead></RspMsg>";
         },
         0, {{"ERROR", kStartLive, "StartPlay Error"}}},
        {"34104 closed mid-message", [](auto& o) { o.faults.closeMidMessage = 34104; }, 0,
         {{"ERROR", kStartLive, "StartPlay Error"}}},

        // Replies the start goes on with.
        {"login refused", [](auto& o) { o.userName = "someone-else"; }, 1,
         {{"INFO", "CDisplayManager::LoginServer", "LoginServer success,PlayType is 2"}}},
        // The rest of the text 200 ms later: the read waits for it.
        {"34102 body in two pieces", [](auto& o) { o.faults.splitBody = 34102; }, 1,
         {{"INFO", kStartLive, "StartLive success!"}}},
        {"login reply with an attachment", [](auto& o) { o.faults.attachment = 34100; }, 1,
         {{"INFO", kStartLive, "StartLive success!"}}},
        {"no AudSmpRate", [](auto& o) { o.faults.noAudSmpRate = true; }, 1,
         {{"INFO", kConf, "AnalysisConfParamResp, Not AudSmpRate Node"}}},
        {"overlong SessionId",
         [](auto& o) {
             // 200 digits make the length in the expected warning. The id is dropped but the login
             // stands, so the start goes on.
             o.faults.rawReply[34100] = "<RspMsg><MsgHead><MsgCode>34100</MsgCode><ReturnCode>0</ReturnCode>"
                                        "<SessionId>" +
                                        std::string(200, '7') + "</SessionId></MsgHead><MsgBody/></RspMsg>";
         },
         1, {{"WARN", "CDisplayManager::ParseMsgHead", "SessionId of 200 characters ignored"}}},
        {"34103 without GetUDPPortResp",
         [](auto& o) {
             // The start succeeds with both send ports at 0; WithoutSendPortsNoRegistrationIsSent
             // checks what follows from that.
             o.faults.rawReply[34103] = "<RspMsg><MsgHead><MsgCode>34103</MsgCode><ReturnCode>0</ReturnCode>"
                                        "<SessionId>10086</SessionId></MsgHead><MsgBody/></RspMsg>";
         },
         1, {{"INFO", "CDisplayManager::AnalysisLiveServerDataPortResp",
              "AnalysisLiveServerDataPortResp Not GetUDPPortResp Node!"}}},
    };
}

} // namespace

// One manager goes through all the rows, so this also checks that a start works after the failed
// or stopped one before it.
TEST_F(CDisplayManagerTest, StartJudgesTheServersReplies)
{
    for (const StartCase& c : StartCases()) {
        SCOPED_TRACE(c.name);
        sim::LiveServerOptions options = SmallServer();
        c.script(options);
        ASSERT_TRUE(StartServer(options));
        // Several rows expect the same line, such as kConfParamError, so each opens its own log
        // view before its start.
        LogTail log;
        // An EXPECT, so that a wrong result still reaches the StopLive and Stop below and the next
        // row can run.
        EXPECT_EQ(dm->StartPlay("127.0.0.1"), c.result);
        for (const Line& line : c.lines)
            EXPECT_TRUE(log.Has(line.level, line.tag, line.prefix)) << line.prefix << "\n" << log.Text();
        // A failed start closes the control link at once; a started one keeps it.
        EXPECT_EQ(dm->sockCtrl != INVALID_SOCKET, c.result == 1);
        // Needed after a failed start too, since that can leave the media receiver waiting. It
        // comes before the server's stop so that the server is still there for the stop request.
        dm->StopLive();
        server->Stop();
    }
}

// The replies above with consequences beyond the result.
TEST_F(CDisplayManagerTest, WithoutAudSmpRateNoAudioPortIsAnnounced)
{
    sim::LiveServerOptions options = SmallServer();
    options.faults.noAudSmpRate = true;
    ASSERT_TRUE(StartServer(options));
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    EXPECT_EQ(dm->nAudSmpRate, 0);
    // Stays empty if no 34103 was sent, and then the search below fails the test.
    std::string portRequest;
    for (const sim::ControlRequest& r : server->Requests())
        if (r.msgCode == 34103)
            portRequest = r.text;
    // The video port is still announced, while the audio address element is present but empty.
    EXPECT_NE(portRequest.find("<RcvAddress>127.0.0.1:15001</RcvAddress><AudRcvAddress></AudRcvAddress>"),
              std::string::npos);
}

// A 34103 reply can be accepted without naming any port. Both send ports then stay 0, and the
// media sockets have nowhere to register.
TEST_F(CDisplayManagerTest, WithoutSendPortsNoRegistrationIsSent)
{
    sim::LiveServerOptions options = SmallServer();
    options.faults.rawReply[34103] = "<RspMsg><MsgHead><MsgCode>34103</MsgCode><ReturnCode>0</ReturnCode>"
                                     "<SessionId>10086</SessionId></MsgHead><MsgBody/></RspMsg>";
    ASSERT_TRUE(StartServer(options));
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    EXPECT_EQ(dm->nSndPort[0], 0);
    EXPECT_EQ(dm->nSndPort[1], 0);
    // There is no event to wait for when nothing should come, so a stray datagram gets 200 ms to
    // arrive before the check.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(server->Registrations().empty());
}

// A heartbeat reply with another session id renews it for what is sent afterwards.
TEST_F(CDisplayManagerTest, HeartbeatReplyRenewsTheSessionId)
{
    sim::LiveServerOptions options = SmallServer();
    // Differs from the 10086 given at login, so seeing it proves that the heartbeat reply was the
    // source.
    options.faults.heartbeatSessionId = "20000";
    ASSERT_TRUE(StartServer(options));
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    // The heartbeat runs beside the session, so its reply may come after StartPlay has returned.
    ASSERT_TRUE(WaitUntil([&] { return dm->SessionId() == "20000"; }, 2s));
    dm->StopLive();
    // Once streaming has ended the server has handled the stop request, so the last recorded
    // request is that one.
    ASSERT_TRUE(server->WaitUntil([&] { return !server->IsStreaming(); }, 2s));
    const std::string stop = server->Requests().back().text;
    EXPECT_NE(stop.find("<SessionId type= \"string\">20000</SessionId>"), std::string::npos) << stop;
    // Action 0 tells the stop from the 34104 that started play, which carries Action 1.
    EXPECT_NE(stop.find("<Action>0</Action>"), std::string::npos);
}

// A reply too long for the buffer is skipped whole: the link stays in step and up.
TEST_F(CDisplayManagerTest, OversizedHeartbeatReplyIsDroppedWithoutLosingTheLink)
{
    sim::LiveServerOptions options = SmallServer();
    options.faults.oversized = 34101;
    // Both faults apply to the same reply, so its attachment has to be skipped along with its
    // text, or the next read would begin in the middle of a message.
    options.faults.attachment = 34101;
    ASSERT_TRUE(StartServer(options));
    LogTail log;
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    ASSERT_TRUE(log.WaitFor("WARN", kRecv, "Recv msg too long: ", 2s));
    // Leaves time for a link that is out of step to break before the checks that the receiver
    // still runs.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(dm->bStop, 0);
    EXPECT_FALSE(log.Has("INFO", "CDisplayManager::LoopRecvMsgThread", "Quit LoopRecvMsgThread!"));
}

// The send-port rules of the 34103 reply, entry by entry.
TEST_F(CDisplayManagerTest, SendPortsFollowTheEntriesOfThe34103Reply)
{
    struct Case {
        const char* name;
        const char* entries;
        int audio, video;
    };
    // An entry with a nonzero audio port counts for any stream: StrmId 9 gives 5000 and 5001
    // although ours is 0. With audio 0 or absent, the video port is taken only if StrmId is ours,
    // so 0 gives 5001 and 7 gives nothing. Entries lacking StrmId or SndAddress are passed over.
    const Case cases[] = {
        {"audio and video", "<SendPortInfo><StrmId>9</StrmId><SndAddress>5001</SndAddress>"
                            "<AudSndAddress>5000</AudSndAddress></SendPortInfo>", 5000, 5001},
        {"audio 0, our stream", "<SendPortInfo><StrmId>0</StrmId><SndAddress>5001</SndAddress>"
                                "<AudSndAddress>0</AudSndAddress></SendPortInfo>", 0, 5001},
        {"audio 0, another stream", "<SendPortInfo><StrmId>7</StrmId><SndAddress>5001</SndAddress>"
                                    "<AudSndAddress>0</AudSndAddress></SendPortInfo>", 0, 0},
        {"no audio element, our stream", "<SendPortInfo><StrmId>0</StrmId><SndAddress>5001</SndAddress>"
                                         "</SendPortInfo>", 0, 5001},
        {"later entries overwrite", "<SendPortInfo><StrmId>0</StrmId><SndAddress>5001</SndAddress>"
                                    "<AudSndAddress>5000</AudSndAddress></SendPortInfo>"
                                    "<SendPortInfo><StrmId>0</StrmId><SndAddress>6001</SndAddress>"
                                    "<AudSndAddress>6000</AudSndAddress></SendPortInfo>", 6000, 6001},
        {"entry without StrmId skipped", "<SendPortInfo><SndAddress>5001</SndAddress>"
                                         "<AudSndAddress>5000</AudSndAddress></SendPortInfo>", 0, 0},
        {"entry without SndAddress skipped", "<SendPortInfo><StrmId>0</StrmId>"
                                             "<AudSndAddress>5000</AudSndAddress></SendPortInfo>", 0, 0},
    };
    // Makes 0 the stream the "our stream" rows refer to. The replies go straight to the analysis,
    // without a server or a start.
    dm->nStrmId = 0;
    // The order of the rows matters: a row expecting 0 and 0 follows one that set 6000 and 6001,
    // so it passes only if each call clears the old ports first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SessionId is present but empty, which still counts as a complete head.
        const std::string reply = std::string("<RspMsg><MsgHead><MsgCode>34103</MsgCode><ReturnCode>0</ReturnCode>"
                                              "<SessionId></SessionId></MsgHead><MsgBody><GetUDPPortResp>"
                                              "<SendPortInfoArray>") +
                                  c.entries + "</SendPortInfoArray></GetUDPPortResp></MsgBody></RspMsg>";
        // The result is 1 even when every entry is skipped, so only the ports show whether one was
        // used.
        EXPECT_EQ(AnalysisLiveServerDataPortResp(reply.c_str()), 1);
        EXPECT_EQ(dm->nSndPort[0], c.audio);
        EXPECT_EQ(dm->nSndPort[1], c.video);
    }
    // An empty body alone would be accepted, so the 0 comes from the code 34102 in place of 34103.
    EXPECT_EQ(AnalysisLiveServerDataPortResp("<RspMsg><MsgHead><MsgCode>34102</MsgCode><ReturnCode>0</ReturnCode>"
                                             "<SessionId/></MsgHead><MsgBody/></RspMsg>"),
              0);
    dm->nStrmId = -1;
}
