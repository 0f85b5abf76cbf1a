#pragma once
// What the live-session tests share: the process log read back, waiting on a
// condition with a deadline, and the session fixture against the simulated server.

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "base/Log.h"
#include "base/SocketHelper.h"
#include "live/DisplayManager.h"
#include "live/LiveServer.h"

namespace livetest {

using namespace std::chrono_literals;

// Polls pred every 10 ms until it holds or the time is up.
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The process log from the moment this object was made. The log is opened once per
// test process, on a file in the test's working folder.
class LogWatch
{
public:
    LogWatch() : m_offset(Size()) {}

    static const std::string& Path()
    {
        static const std::string path = [] {
            std::string p = "live_test_" + std::to_string(getpid()) + ".log";
            std::remove(p.c_str());
            g_Logger->OpenLog(p.c_str());
            return p;
        }();
        return path;
    }

    std::string Text() const
    {
        std::ifstream in(Path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // "-LEVEL- [tag]:  message" where message starts with `prefix`.
    static std::string Needle(const char* level, const std::string& tag, const std::string& prefix)
    {
        return std::string("-") + level + "- [" + tag + "]:  " + prefix;
    }

    bool Has(const char* level, const std::string& tag, const std::string& prefix) const
    {
        return Text().find(Needle(level, tag, prefix)) != std::string::npos;
    }

    int Count(const char* level, const std::string& tag, const std::string& prefix) const
    {
        const std::string text = Text();
        const std::string needle = Needle(level, tag, prefix);
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

    // Position of the line in the text, npos when absent (to check an order).
    size_t Find(const char* level, const std::string& tag, const std::string& prefix) const
    {
        return Text().find(Needle(level, tag, prefix));
    }

    bool WaitFor(const char* level, const std::string& tag, const std::string& prefix,
                 std::chrono::milliseconds timeout) const
    {
        return livetest::WaitFor([&] { return Has(level, tag, prefix); }, timeout);
    }

private:
    static size_t Size()
    {
        std::ifstream in(Path(), std::ios::binary | std::ios::ate);
        return in ? static_cast<size_t>(in.tellg()) : 0;
    }

    size_t m_offset;
};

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
        livetest::LogWatch::Path();
        // The simulator's encoders would fill the output with their statistics.
        av_log_set_level(AV_LOG_ERROR);
    }

    void SetUp() override
    {
        dm = CDisplayManager::Instance();
        // Every test starts from the first port pair.
        dm->nPortToggle = 0;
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
