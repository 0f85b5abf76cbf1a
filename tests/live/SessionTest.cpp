// The live session against the simulated live server on 127.0.0.1: the start
// sequence on the wire, the registration datagrams, the stop, and the port pairs.

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LiveTestKit.h"
#include "RecordingSurface.h"
#include "player/PlayerStats.h"

using namespace livetest;

namespace {

std::string Head(const std::string& session)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">%CODE%</MsgCode>"
           "<SessionId type= \"string\">" +
           session + "</SessionId></MsgHead>";
}

std::string WithCode(std::string text, const char* code)
{
    text.replace(text.find("%CODE%"), 6, code);
    return text;
}

std::vector<uint8_t> Registration(uint32_t session)
{
    return {0xFE, 0xFE, 0xFE, 0xFE, uint8_t(session), uint8_t(session >> 8), uint8_t(session >> 16),
            uint8_t(session >> 24)};
}

// The decoded picture shows the test picture's solid areas where they belong, and its
// frame numbers count up.
void ExpectTestPicture(const RecordingSurface& surface, QSize size)
{
    const VideoPicture pic = surface.Last();
    ASSERT_EQ(pic.image.size(), size);
    for (const sim::PictureArea& a : sim::kPictureAreas) {
        SCOPED_TRACE(a.name);
        const QColor c = pic.image.pixelColor((a.x0 + a.x1) * size.width() / 32, (a.y0 + a.y1) * size.height() / 32);
        EXPECT_NEAR(c.red(), a.colour.r, 40);
        EXPECT_NEAR(c.green(), a.colour.g, 40);
        EXPECT_NEAR(c.blue(), a.colour.b, 40);
    }
    const QColor background = pic.image.pixelColor(size.width() * 2 / 16, size.height() * 8 / 16);
    EXPECT_NEAR(background.red(), sim::kPictureBackground.r, 40);

    int last = -1;
    int readable = 0;
    for (const RecordingSurface::Arrival& a : surface.Arrivals()) {
        if (a.frameNumber < 0)
            continue;
        ++readable;
        EXPECT_GT(a.frameNumber, last);
        last = a.frameNumber;
    }
    EXPECT_GE(readable, surface.Count() * 9 / 10);
}

} // namespace

// The console end to end: the server's RTP through the receiver, the assemblers and the
// player onto the surface; the audio reaches the player too.
TEST_F(CDisplayManagerTest, FullStartDeliversDecodedFramesToTheSurface)
{
    const sim::LiveServerOptions options = SmallServer();
    ASSERT_TRUE(StartServer(options));
    const QSize size(options.media.width, options.media.height);
    RecordingSurface surface(size);
    dm->SetShowRect(0, &surface, RECT{});
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    ASSERT_TRUE(WaitUntil([&] { return surface.Count() >= 25; }, 5s)) << surface.Count();
    ExpectTestPicture(surface, size);
    SmartPlayerStats stats;
    ASSERT_EQ(Smart_GetStats(dm->hPlayer, &stats), 0);
    EXPECT_GT(stats.nAudioQueued, 10);
    EXPECT_EQ(stats.nVideoRejected, 0);
    dm->StopLive();
    dm->SetShowRect(0, nullptr, RECT{});
}

// Datagrams that are not RTP, empty, too long, too short for their header, or whose
// CSRC list runs past their end: the picture goes on.
TEST_F(CDisplayManagerTest, GarbageDatagramsDoNotStopThePicture)
{
    sim::LiveServerOptions options = SmallServer();
    options.faults.garbageDatagrams = true;
    ASSERT_TRUE(StartServer(options));
    const QSize size(options.media.width, options.media.height);
    RecordingSurface surface(size);
    dm->SetShowRect(0, &surface, RECT{});
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    ASSERT_TRUE(WaitUntil([&] { return surface.Count() >= 40; }, 6s)) << surface.Count();
    EXPECT_GT(server->Media().garbageDatagrams, 20);
    ExpectTestPicture(surface, size);
    dm->StopLive();
    dm->SetShowRect(0, nullptr, RECT{});
}

// The whole start: every request text byte for byte and in order, the registration
// datagrams from the right sockets, then a stop that tells the server before it closes.
TEST_F(CDisplayManagerTest, StartSendsTheRequestsInOrderAndStopTellsTheServer)
{
    ASSERT_TRUE(StartServer());
    LogTail log;
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    EXPECT_EQ(dm->nMediaPort[0], 15000);
    EXPECT_EQ(dm->nMediaPort[1], 15001);
    EXPECT_STREQ(dm->szServerIP, "127.0.0.1");
    EXPECT_STREQ(dm->szConfID, "CLSRM_1");
    EXPECT_EQ(dm->SessionId(), "10086");
    EXPECT_EQ(dm->nAudSmpRate, 48000);
    EXPECT_EQ(dm->nSndPort[0], server->AudioSendPort());
    EXPECT_EQ(dm->nSndPort[1], server->VideoSendPort());
    EXPECT_TRUE(log.Has("INFO", "CDisplayManager::StartLive", "StartLive success!"));
    ASSERT_TRUE(server->WaitForRequest(34101, 1, 2s));

    // The credentials come from the settings (this test's environment) and are escaped.
    const std::vector<sim::ControlRequest> requests = server->Requests();
    ASSERT_GE(requests.size(), 5u);
    EXPECT_EQ(requests[0].text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>34100</MsgCode></MsgHead><MsgBody>"
              "<LoginReq><UserName>tea&amp;cher</UserName><Password>pa&lt;ss&gt;</Password></LoginReq></MsgBody>"
              "</ReqMsg>");
    EXPECT_EQ(requests[1].text, WithCode(Head("10086"), "34102") +
                                    "<MsgBody><GetMediaParamReq><ConfID>CLSRM_1</ConfID><UniType>4</UniType>"
                                    "</GetMediaParamReq></MsgBody></ReqMsg>");
    EXPECT_EQ(requests[2].text,
              WithCode(Head("10086"), "34103") +
                  "<MsgBody><GetUDPPortReq><ConfID>CLSRM_1</ConfID><UniType>4</UniType><RecvPortInfoArray>"
                  "<RecvPortInfo><StrmId>0</StrmId><RcvAddress>127.0.0.1:15001</RcvAddress>"
                  "<AudRcvAddress>127.0.0.1:15000</AudRcvAddress></RecvPortInfo></RecvPortInfoArray>"
                  "</GetUDPPortReq></MsgBody></ReqMsg>");
    EXPECT_EQ(requests[3].text, WithCode(Head("10086"), "34104") +
                                    "<MsgBody><StartPlayReq><ConfID>CLSRM_1</ConfID><UniType>4</UniType>"
                                    "<Action>1</Action></StartPlayReq></MsgBody></ReqMsg>");
    EXPECT_EQ(requests[4].text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>34101</MsgCode>"
              "<SessionId>10086</SessionId></MsgHead><MsgBody></MsgBody></ReqMsg>");

    // One registration from each media socket to the send port the server named for it.
    ASSERT_TRUE(server->WaitUntil([&] { return server->Registrations().size() >= 2; }, 2s));
    std::vector<sim::Registration> regs = server->Registrations();
    std::sort(regs.begin(), regs.end(), [](auto& a, auto& b) { return a.socket < b.socket; });
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0].socket, 0);
    EXPECT_EQ(regs[0].fromPort, 15000);
    EXPECT_EQ(regs[0].bytes, Registration(10086));
    EXPECT_EQ(regs[1].socket, 1);
    EXPECT_EQ(regs[1].fromPort, 15001);
    EXPECT_EQ(regs[1].bytes, Registration(10086));
    EXPECT_TRUE(server->IsStreaming());

    EXPECT_EQ(dm->StopLive(), 1);
    // The stop request reaches the server before the connection closes.
    ASSERT_TRUE(server->WaitUntil([&] { return !server->IsStreaming(); }, 2s));
    const std::vector<sim::ControlRequest> after = server->Requests();
    EXPECT_EQ(after.back().text, WithCode(Head("10086"), "34104") +
                                     "<MsgBody><StartPlayReq><ConfID>CLSRM_1</ConfID><UniType>4</UniType>"
                                     "<Action>0</Action></StartPlayReq></MsgBody></ReqMsg>");

    // Release in its order: the heartbeat and the media receiver have ended before the
    // wait for the control receiver, and that before the player goes.
    const size_t waitHeart = log.Find("INFO", "CDisplayManager::Release", "Wait For HeartThread!");
    const size_t quitHeart = log.Find("INFO", "CDisplayManager::HeartMsgThread", "Quit HeartMsgThread!");
    const size_t quitData = log.Find("INFO", "CDisplayManager::LoopRecvDataThread", "Quit LoopRecvDataThread!");
    const size_t waitRecv = log.Find("INFO", "CDisplayManager::Release", "Wait For RecvMsgThread!");
    const size_t quitRecv = log.Find("INFO", "CDisplayManager::LoopRecvMsgThread", "Quit LoopRecvMsgThread!");
    const size_t released = log.Find("INFO", "CDisplayManager::Release", "Release Display!");
    ASSERT_NE(released, std::string::npos);
    EXPECT_LT(waitHeart, waitRecv);
    EXPECT_LT(quitHeart, waitRecv);
    EXPECT_LT(quitData, waitRecv);
    EXPECT_LT(quitRecv, released);
    EXPECT_EQ(dm->nPlayType, 0);
    EXPECT_EQ(dm->hPlayer, 0);
    EXPECT_EQ(dm->sockCtrl, INVALID_SOCKET);
    EXPECT_EQ(dm->sockMedia[0], INVALID_SOCKET);
    EXPECT_EQ(dm->SessionId(), "");
    EXPECT_STREQ(dm->szServerIP, "");

    // The password never reaches the log, in either form.
    EXPECT_EQ(log.Text().find("pa<ss>"), std::string::npos);
    EXPECT_EQ(log.Text().find("pa&lt;ss&gt;"), std::string::npos);
}

// Each start takes the other port pair, because the last session's sockets were
// closed by its stop.
TEST_F(CDisplayManagerTest, StartsAlternateBetweenTheTwoPortPairs)
{
    ASSERT_TRUE(StartServer());
    const int expected[3] = {15000, 30000, 15000};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
        EXPECT_EQ(dm->nMediaPort[0], expected[i]);
        EXPECT_EQ(dm->nMediaPort[1], expected[i] + 1);
        EXPECT_NE(dm->sockMedia[0], INVALID_SOCKET);
        EXPECT_NE(dm->sockMedia[1], INVALID_SOCKET);
        dm->StopLive();
    }
    // Each 34103 named its own pair.
    std::vector<std::string> portRequests;
    for (const sim::ControlRequest& r : server->Requests())
        if (r.msgCode == 34103)
            portRequests.push_back(r.text);
    ASSERT_EQ(portRequests.size(), 3u);
    EXPECT_NE(portRequests[1].find("<RcvAddress>127.0.0.1:30001</RcvAddress><AudRcvAddress>127.0.0.1:30000<"),
              std::string::npos);
    EXPECT_NE(portRequests[2].find("<RcvAddress>127.0.0.1:15001</RcvAddress><AudRcvAddress>127.0.0.1:15000<"),
              std::string::npos);
}

// A second connect while a session runs first stops it: one media-receive thread, the
// server told of the stop, and the new session on the other port pair.
TEST_F(CDisplayManagerTest, SecondStartPlayReleasesTheFirstSession)
{
    ASSERT_TRUE(StartServer());
    LogTail log;
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 1);
    EXPECT_EQ(dm->nMediaPort[0], 30000);
    // The new receive thread may not have been scheduled yet when StartPlay returns.
    EXPECT_TRUE(livetest::WaitUntil(
        [&] { return log.Count("INFO", "CDisplayManager::LoopRecvDataThread", "Start LoopRecvDataThread!") == 2; },
        std::chrono::seconds(2)));
    EXPECT_EQ(log.Count("INFO", "CDisplayManager::LoopRecvDataThread", "Quit LoopRecvDataThread!"), 1);
    EXPECT_EQ(log.Count("INFO", "CDisplayManager::Release", "Release Display!"), 1);

    std::vector<sim::ControlRequest> first;
    for (const sim::ControlRequest& r : server->Requests())
        if (r.connection == 1)
            first.push_back(r);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back().msgCode, 34104);
    EXPECT_NE(first.back().text.find("<Action>0</Action>"), std::string::npos);
    EXPECT_EQ(server->Connections(), 2);
}

// A failed start leaves the media receiver waiting; the next start releases it, so
// there is never more than one.
TEST_F(CDisplayManagerTest, StartAfterAFailedStartLeavesOneMediaThread)
{
    sim::LiveServerOptions options = SmallServer();
    options.faults.wrongConfId = true;
    ASSERT_TRUE(StartServer(options));
    LogTail log;
    ASSERT_EQ(dm->StartPlay("127.0.0.1"), 0);
    EXPECT_NE(dm->sockMedia[0], INVALID_SOCKET);
    EXPECT_EQ(dm->sockCtrl, INVALID_SOCKET);
    EXPECT_EQ(dm->StartPlay("127.0.0.1"), 0);
    EXPECT_EQ(log.Count("INFO", "CDisplayManager::LoopRecvDataThread", "Quit LoopRecvDataThread!"), 1);
    EXPECT_EQ(dm->nMediaPort[0], 30000);
}

// A media port that another program holds fails the start: no port shared with it, no
// receiver, the line saying which port, and no session with the server.
TEST_F(CDisplayManagerTest, MediaPortInUseFailsTheStart)
{
    ASSERT_TRUE(StartServer());
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(15001);
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    LogTail log;
    EXPECT_EQ(dm->StartPlay("127.0.0.1"), 0);
    close(holder);
    EXPECT_TRUE(log.Has("ERROR", "CDisplayManager::InitUDP", "Media port 15001 is in use by another program, start failed"));
    EXPECT_EQ(dm->sockMedia[0], INVALID_SOCKET);
    EXPECT_EQ(dm->sockMedia[1], INVALID_SOCKET);
    EXPECT_EQ(log.Find("INFO", "CDisplayManager::LoopRecvDataThread", "Start"), std::string::npos);
    EXPECT_EQ(server->Connections(), 0);
    // The next start takes the other pair, which is free.
    EXPECT_EQ(dm->StartPlay("127.0.0.1"), 1);
    EXPECT_EQ(dm->nMediaPort[0], 30000);
}

// Stopping a console that never connected: nothing to close, nothing sent, the
// release lines logged.
TEST_F(CDisplayManagerTest, StopLiveWithoutASessionSendsNothing)
{
    ASSERT_TRUE(StartServer());
    LogTail log;
    EXPECT_EQ(dm->StopLive(), 1);
    EXPECT_TRUE(log.Has("INFO", "CDisplayManager::Release", "Wait For HeartThread!"));
    EXPECT_TRUE(log.Has("INFO", "CDisplayManager::Release", "Wait For RecvMsgThread!"));
    EXPECT_TRUE(log.Has("INFO", "CDisplayManager::Release", "Release Display!"));
    EXPECT_EQ(log.Find("INFO", "CDisplayManager::LoopRecvDataThread", "Quit"), std::string::npos);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server->Connections(), 0);
    EXPECT_TRUE(server->Registrations().empty());
    EXPECT_EQ(dm->nPlayType, 0);
}

// An address that does not fit the field is not cut down to another address.
TEST_F(CDisplayManagerTest, OverlongAddressFailsTheConnect)
{
    LogTail log;
    EXPECT_EQ(dm->StartPlay("127.000.000.0001"), 0);
    EXPECT_TRUE(log.Has("ERROR", "CDisplayManager::StartLive", "Connect Server IP: Port:30002 Error"));
}
