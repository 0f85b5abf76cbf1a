// The entry point as a launcher sees it: exit codes, the monthly log and its lines,
// the start banner, the fields cut to their widths, and the scratch file removed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/common/ChildProcess.h"
#include "tests/common/LogTail.h"

namespace fs = std::filesystem;

namespace {

const std::string kRule(53, '-');

// The eight lesson parameters a launcher passes.
std::vector<std::string> LessonArgs()
{
    return {"rtmp://127.0.0.1/live", "127.0.0.1", "T-SECRET-ID", "\xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\x88", // 王老师
            "LIVE-SECRET-ID", "Physics 101", "2014-12-01 08:00", "2014-12-01 09:30"};
}

class EntryPoint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("lumadesk_main_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program in dir with a UTF-8 locale; the exit code, or -1 when it did not
    // end within 20 seconds.
    int Run(const std::vector<std::string>& args)
    {
        const pid_t pid = testkit::StartProgram(LUMADESK_BINARY, dir, args);
        bool closeSent = false;
        const size_t loginsBefore = LogCount("[CClientManager::LoginCourseServ]");
        return testkit::WaitExit(pid, std::chrono::seconds(20), [&] {
            // A normal run keeps its window open until it is closed: close it as the
            // system would (SIGTERM) once the window is being created, which the
            // course-server login attempt just before it is shown tells.
            if (!closeSent && LogCount("[CClientManager::LoginCourseServ]") > loginsBefore) {
                kill(pid, SIGTERM);
                closeSent = true;
            }
        });
    }

    // The name the program gives this month's log, e.g. Lumadesk_2014年12月.log.
    static std::string MonthlyName()
    {
        time_t now = time(nullptr);
        struct tm t = {};
        localtime_r(&now, &t);
        char name[64];
        snprintf(name, sizeof(name), "Lumadesk_%d\xE5\xB9\xB4%02d\xE6\x9C\x88.log", t.tm_year + 1900, t.tm_mon + 1);
        return name;
    }

    // The messages of the log's lines (the text between "]:  " and the last " - [").
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (const std::string& line : testkit::ReadLines(LogPath())) {
            size_t start = line.find("]:  ");
            size_t end = line.rfind(" - [");
            if (start != std::string::npos && end != std::string::npos && end >= start + 4)
                out.push_back(line.substr(start + 4, end - start - 4));
        }
        return out;
    }

    fs::path LogPath() const { return dir / "Log" / MonthlyName(); }

    size_t LogCount(const std::string& text) { return testkit::CountOf(testkit::ReadFile(LogPath()), text); }

    std::string LastLine()
    {
        const std::vector<std::string> lines = testkit::ReadLines(LogPath());
        return lines.empty() ? std::string() : lines.back();
    }

    fs::path dir;
};

TEST_F(EntryPoint, WrongArgumentCountExits14AndSaysSo)
{
    auto args = LessonArgs();
    for (size_t count : {size_t(0), size_t(7), size_t(9)}) {
        std::vector<std::string> given(args.begin(), args.begin() + std::min(count, args.size()));
        if (count == 9)
            given.push_back("extra");
        EXPECT_EQ(14, Run(given)) << count << " arguments";
        std::string last = LastLine();
        EXPECT_NE(std::string::npos, last.find("-ERROR- [wWinMain]:  CmdLine is wrong! or have not CmdLine! - [main.cpp("))
            << last;
    }
    // One monthly file, in ./Log created by the first run.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir / "Log"), fs::directory_iterator()));
}

TEST_F(EntryPoint, NormalRunLogsTheBannerAndRemovesScratchFile)
{
    std::ofstream(dir / "cvt_buf") << "left over";
    ASSERT_EQ(0, Run(LessonArgs()));
    EXPECT_FALSE(fs::exists(dir / "cvt_buf"));

    std::vector<std::string> expected{kRule,
                                      "Start Lumadesk:",
                                      "Push Stream url: rtmp://127.0.0.1/live",
                                      "CourseServ addr: 127.0.0.1",
                                      "Master Name: \xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\x88",
                                      "Course Name: Physics 101",
                                      "Course Start Time: 2014-12-01 08:00",
                                      "Course Stop Time: 2014-12-01 09:30",
                                      kRule};
    auto messages = Messages();
    ASSERT_GE(messages.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(messages.begin(), messages.begin() + expected.size()));

    // The banner never shows the IDs. (The web-service requests of the running console
    // carry them in their logged bodies, as every request text is logged.)
    for (const std::string& line : testkit::ReadLines(LogPath()))
        if (line.find("[GetStartInfo]") != std::string::npos) {
            EXPECT_EQ(std::string::npos, line.find("SECRET-ID")) << line;
        }

    // A missing scratch file is no error either; the second run appends to the same log.
    ASSERT_EQ(0, Run(LessonArgs()));
    messages = Messages();
    EXPECT_EQ(2, std::count(messages.begin(), messages.end(), std::string("Start Lumadesk:")));
}

// Qt's own reports, those of its start included, are warnings of the log, never errors.
TEST_F(EntryPoint, QtReportsAreLoggedAsWarnings)
{
    setenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "NoSuchPolicy", 1); // Qt warns while it starts
    const int code = Run(LessonArgs());
    unsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
    ASSERT_EQ(0, code);
    EXPECT_EQ(1u, LogCount("-WARN- [ErrorCallBack]:  Unknown scale factor rounding policy: NoSuchPolicy"))
        << testkit::ReadFile(LogPath());
    EXPECT_EQ(0u, LogCount("-ERROR- [ErrorCallBack]")) << testkit::ReadFile(LogPath());
}

// No platform plugin can start (here: one that does not exist, as "wayland" without
// qt6-wayland): one line on standard error with what to install, exit code 17.
TEST_F(EntryPoint, NoWindowSystemSaysWhatToInstallInOneLine)
{
    const fs::path errPath = dir / "stderr.txt";
    const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const pid_t pid = testkit::StartProgram(LUMADESK_BINARY, dir, LessonArgs(), {{"QT_QPA_PLATFORM", "nosuchplatform"}},
                                            -1, fd);
    close(fd);
    EXPECT_EQ(17, testkit::WaitExit(pid, std::chrono::seconds(20)));
    const std::vector<std::string> lines = testkit::ReadLines(errPath);
    ASSERT_EQ(1u, lines.size()) << testkit::ReadFile(errPath);
    EXPECT_NE(std::string::npos, lines[0].find("qt6-wayland")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("nosuchplatform")) << lines[0]; // why: Qt's own words
    EXPECT_EQ(1u, LogCount("-ERROR- [wWinMain]:  No window system: "));
}

TEST_F(EntryPoint, EmptyArgumentGivesAnEmptyField)
{
    auto args = LessonArgs();
    args[5] = "";
    ASSERT_EQ(0, Run(args));
    auto messages = Messages();
    EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(), "Course Name: "));
}

TEST_F(EntryPoint, OverlongArgumentsAreCutAtACharacterBoundary)
{
    auto args = LessonArgs();
    std::string e = "\xC3\xA9"; // é, two bytes
    std::string url;
    for (int i = 0; i < 200; ++i)
        url += e;
    args[0] = url;                        // PushStreamUrl holds 259 bytes: 129 whole é
    args[5] = std::string(300, 'c');      // CourseName holds 127 characters
    args[6] = std::string(40, '1') + e;   // the times hold 31
    ASSERT_EQ(0, Run(args));
    std::string cutUrl;
    for (int i = 0; i < 129; ++i)
        cutUrl += e;
    auto messages = Messages();
    auto has = [&](const std::string& m) { return std::find(messages.begin(), messages.end(), m) != messages.end(); };
    EXPECT_TRUE(has("Push Stream url: " + cutUrl));
    EXPECT_TRUE(has("Course Name: " + std::string(127, 'c')));
    EXPECT_TRUE(has("Course Start Time: " + std::string(31, '1')));
}

} // namespace
