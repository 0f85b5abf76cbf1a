// The built console run as the launcher runs it, headless: the window comes up against a
// course server that refuses the connection, the system's close request (SIGTERM) runs
// the stop sequence, and the process exits with 0 after the ordered shutdown.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "classroom/ClientManager.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/LogTail.h"
#include "ui/Lumadesk.h"

namespace fs = std::filesystem;

namespace {

class ConsoleRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::current_path() / ("ui_shell_run_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    pid_t Start(bool bOwnConfig = false)
    {
        const std::vector<std::string> args = {"rtmp://127.0.0.1/live", "127.0.0.1", "T001", "王老师",
                                               "L001", "初二物理", "2014-12-01 08:00", "2014-12-01 08:45"};
        std::vector<std::pair<std::string, std::string>> env = {{"QT_QPA_PLATFORM", "offscreen"}};
        if (bOwnConfig)
            env.emplace_back("LUMADESK_CONFIG_DIR", dir.string());
        return testkit::StartProgram(LUMADESK_BINARY, dir, args, env);
    }

    std::string Log()
    {
        std::string all;
        if (!fs::exists(dir / "Log"))
            return all;
        for (const auto& entry : fs::directory_iterator(dir / "Log"))
            all += testkit::ReadFile(entry.path());
        return all;
    }

    bool WaitForLog(const std::string& text, std::chrono::seconds limit)
    {
        return testkit::WaitUntil([&] { return Log().find(text) != std::string::npos; }, limit);
    }

    // Exit code, or -1 when the process did not end in time (it is then killed).
    int Wait(pid_t pid, std::chrono::seconds limit) { return testkit::WaitExit(pid, limit); }

    fs::path dir;
};

TEST_F(ConsoleRun, CloseRequestRunsTheStopSequenceAndExitsZero)
{
    std::ofstream(dir / "cvt_buf") << "scratch";
    const pid_t pid = Start();
    // The login attempt runs during creation, just before the window shows.
    ASSERT_TRUE(WaitForLog("Conn to 127.0.0.1:10000 failed", std::chrono::seconds(10))) << Log();
    // Still running: the message loop holds the process.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(0, waitpid(pid, nullptr, WNOHANG));
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid, std::chrono::seconds(10)));

    const std::string log = Log();
    const size_t client = log.find("Stop client manager,send close course to serv!");
    const size_t live = log.find("Release Display!");
    ASSERT_NE(std::string::npos, client) << log;
    ASSERT_NE(std::string::npos, live) << log;
    EXPECT_LT(client, live);
    EXPECT_EQ(std::string::npos, log.find("-ERROR- [ErrorCallBack]")) << log;
    EXPECT_FALSE(fs::exists(dir / "cvt_buf"));
}

// A saved default source that does not answer: its message box is open over the
// console when the close request comes; the box goes and the stop sequence runs.
TEST_F(ConsoleRun, CloseRequestWhileTheStartUpBoxIsOpenStillStops)
{
    std::ofstream(dir / "Source.ini") << "[Source]\nDefAddr=16777343\n"; // 127.0.0.1, nobody on 30002
    const pid_t pid = Start(true);
    ASSERT_TRUE(WaitForLog("[CWndDisplay::ShowError]", std::chrono::seconds(15))) << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(0, waitpid(pid, nullptr, WNOHANG));
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid, std::chrono::seconds(10))) << Log();
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Stop client manager,send close course to serv!")) << log;
    EXPECT_NE(std::string::npos, log.find("Release Display!")) << log;
}

// Without the GUI kit there is no window: Create reports 0 and starts nothing, so the
// entry point skips the loop.
TEST(ConsoleCreate, WithoutApplicationObjectGivesZeroAndStartsNothing)
{
    CLumadesk mainWnd;
    EXPECT_EQ(0, mainWnd.Create());
    EXPECT_EQ(nullptr, mainWnd.Window());
    EXPECT_EQ(nullptr, mainWnd.Handle());
    EXPECT_EQ(nullptr, mainWnd.TalkPage());
    EXPECT_EQ(0, CClientManager::Instance()->ManagerState());
    EXPECT_EQ(0, CClientManager::Instance()->ThreadCount());
    EXPECT_EQ(0, mainWnd.OnClose());
    CClientManager::DestroyInstance();
}

} // namespace
