#pragma once
// What the live-session tests share: the process log read back, waiting on a
// condition with a deadline, and the session fixture against the simulated server.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "base/Log.h"
#include "base/SocketHelper.h"
#include "live/DisplayManager.h"
#include "live/LiveServer.h"
#include "platform/Settings.h"
#include "tests/common/LogTail.h"

namespace livetest {

using namespace std::chrono_literals;

using testkit::LogTail;
using testkit::WaitUntil;

// Small, light media so the session tests stay quick under the sanitizers.
inline sim::LiveServerOptions SmallServer()
{
    sim::LiveServerOptions o;
    o.media.width = 320;
    o.media.height = 192;
    o.media.fps = 25;
    o.media.videoBitrate = 300000;
    return o;
}

} // namespace livetest

// Friend of CDisplayManager: reaches the session's private steps for the tests.
class CDisplayManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stSocketStartup();
        livetest::LogTail::Path();
        // The simulator's encoders would fill the output with their statistics.
        av_log_set_level(AV_LOG_ERROR);
    }

    void SetUp() override
    {
        dm = CDisplayManager::Instance();
        // Every test starts from the first port pair, and without reconnection unless
        // it is about reconnecting.
        dm->nPortToggle = 0;
        UseReconnect(false);
    }

    // Only while no session runs (the settings are read by the session's threads).
    static void UseReconnect(bool bOn, std::vector<int64_t> delaysMs = {})
    {
        setenv("LUMADESK_RECONNECT", bOn ? "1" : "0", 1);
        ReloadSettings();
        CDisplayManager::Instance()->SetReconnectDelays(std::move(delaysMs));
    }

    void TearDown() override
    {
        dm->StopLive();
        // A test's surface does not outlive it.
        dm->SetShowRect(0, nullptr, RECT{});
        if (server)
            server->Stop();
    }

    bool StartServer(sim::LiveServerOptions options = livetest::SmallServer())
    {
        server = std::make_unique<sim::LiveServer>(std::move(options));
        return server->Start();
    }

    int AnalysisConfParamResp(const char* szReply) { return dm->AnalysisConfParamResp(szReply); }
    int AnalysisLiveServerDataPortResp(const char* szReply) { return dm->AnalysisLiveServerDataPortResp(szReply); }
    std::string FormRequest(int nMsgCode, int nAction = 0) { return dm->FormRequest(nMsgCode, nAction); }
    bool RecvThreadRunning() { return dm->hRecvMsgThread.joinable(); }

    CDisplayManager* dm = nullptr;
    std::unique_ptr<sim::LiveServer> server;
};
