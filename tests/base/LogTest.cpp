// The log: the line format byte for byte, open results, rotation and its count,
// truncation, and lines from several threads at once.

#include "base/Log.h"
#include "tests/common/LogTail.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::ReadLines;

namespace {

// 3 February 2015, 09:05:07 local time.
time_t FixedTime()
{
    struct tm t = {};
    t.tm_year = 2015 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    return mktime(&t);
}

void Log(Logger& logger, LogLevel level, const char* file, const char* tag, int line, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    logger.Write(level, file, tag, line, fmt, args);
    va_end(args);
}

void Prefill(const fs::path& path, int lines, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < lines; ++i)
        out << text << '\n';
}

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("lumadesk_log_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "test.log";
        logger.SetTimeSource(FixedTime);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    fs::path path;
    Logger logger;
};

} // namespace

TEST_F(LogTest, LineFormatByteForByte)
{
    ASSERT_EQ(0, logger.OpenLog(path.c_str()));
    Log(logger, LOG_LEVEL_INFO, "/home/build/live/DisplayManager.cpp", "CDisplayManager::StartLive", 42,
        "Connect %s:%d", "127.0.0.1", 30002);
    Log(logger, LOG_LEVEL_WARN, "C:\\src\\main.cpp", "wWinMain", 7, "w");
    Log(logger, LOG_LEVEL_ERROR, "Plain.cpp", "GetStartInfo", 1, "%s", "");
    // Flushed per line: visible while the logger still holds the file.
    EXPECT_EQ("[2015-02-03 09:05:07]-INFO- [CDisplayManager::StartLive]:  Connect 127.0.0.1:30002 - "
              "[DisplayManager.cpp(42)]\n"
              "[2015-02-03 09:05:07]-WARN- [wWinMain]:  w - [main.cpp(7)]\n"
              "[2015-02-03 09:05:07]-ERROR- [GetStartInfo]:   - [Plain.cpp(1)]\n",
              ReadFile(path));
}

// The message of a line, as printf makes it from the format and the values.
template <typename... Args>
std::string MessageOf(Logger& logger, const fs::path& path, const char* fmt, Args... args)
{
    Log(logger, LOG_LEVEL_INFO, "f.cpp", "T", 1, fmt, args...);
    const auto lines = ReadLines(path);
    const std::string& last = lines.back();
    const size_t from = last.find("]:  ") + 4;
    return last.substr(from, last.rfind(" - [f.cpp(1)]") - from);
}

template <typename... Args>
std::string Printf(const char* fmt, Args... args)
{
    char buf[512];
    snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Every conversion the console's lines use, at the edges of its type, and others that
// are rare, come out as printf makes them.
TEST_F(LogTest, MessagesComeOutAsPrintfMakesThem)
{
    ASSERT_EQ(0, logger.OpenLog(path.c_str()));
    const char* volatile none = nullptr; // not known to be null when compiled
#define EXPECT_AS_PRINTF(...) EXPECT_EQ(MessageOf(logger, path, __VA_ARGS__), Printf(__VA_ARGS__)) << #__VA_ARGS__
    EXPECT_AS_PRINTF("Connect %s:%d failed: %d", "127.0.0.1", 30002, -1);
    EXPECT_AS_PRINTF("%d %d %d", INT_MIN, INT_MAX, 0);
    EXPECT_AS_PRINTF("%u|%lu|%llu|%zu", UINT_MAX, ULONG_MAX, ULLONG_MAX, SIZE_MAX);
    EXPECT_AS_PRINTF("%ld|%lld|%zd", LONG_MIN, LLONG_MIN, static_cast<ssize_t>(-5));
    EXPECT_AS_PRINTF("Recv phiz %d from: %s", 12, "学生01");
    EXPECT_AS_PRINTF("100%% of %s%%", "it");
    EXPECT_AS_PRINTF("%s", none);
    EXPECT_AS_PRINTF("no conversion at all");
    EXPECT_AS_PRINTF("[%02d:%02d] %5d|%-4s|%.3s|%x|%c|%5.1f", 9, 5, 42, "ab", "abcdef", 255, 'A', 2.25);
#undef EXPECT_AS_PRINTF
}

TEST_F(LogTest, OpenResults)
{
    EXPECT_EQ(1, logger.OpenLog(nullptr));
    EXPECT_EQ(1, logger.OpenLog(""));
    EXPECT_EQ(27, logger.OpenLog((dir / "missing" / "x.log").c_str()));
    EXPECT_EQ(27, logger.OpenLog(std::string(300, 'a').c_str())); // cannot be kept for rotation
    ASSERT_EQ(0, logger.OpenLog(path.c_str()));
    EXPECT_EQ(28, logger.OpenLog((dir / "other.log").c_str()));
    EXPECT_FALSE(fs::exists(dir / "other.log"));
}

TEST_F(LogTest, CallsWithoutFileWriteNothingAndAppendKeepsOldLines)
{
    Log(logger, LOG_LEVEL_INFO, "a.cpp", "T", 1, "before open");
    ASSERT_EQ(27, logger.OpenLog((dir / "missing" / "x.log").c_str()));
    Log(logger, LOG_LEVEL_INFO, "a.cpp", "T", 2, "after failed open");

    Prefill(path, 2, "old");
    ASSERT_EQ(0, logger.OpenLog(path.c_str()));
    Log(logger, LOG_LEVEL_INFO, "a.cpp", "T", 3, "after open");
    auto lines = ReadLines(path);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("old", lines[1]);
    EXPECT_NE(std::string::npos, lines[2].find("after open"));
}

TEST_F(LogTest, RotatesAfterOneHundredThousandLines)
{
    Prefill(path, 99999, "old");
    ASSERT_EQ(0, logger.OpenLog(path.c_str()));
    Log(logger, LOG_LEVEL_INFO, "a.cpp", "T", 1, "line 100000");
    EXPECT_EQ(100000u, ReadLines(path).size());
    EXPECT_FALSE(fs::exists(dir / "test.log.old"));

    Log(logger, LOG_LEVEL_INFO, "a.cpp", "T", 2, "first of the new file");
    auto old = ReadLines(dir / "test.log.old");
    ASSERT_EQ(100000u, old.size());
    EXPECT_NE(std::string::npos, old.back().find("line 100000"));
    auto fresh = ReadLines(path);
    ASSERT_EQ(1u, fresh.size());
    EXPECT_NE(std::string::npos, fresh[0].find("first of the new file"));

    // The count restarted at 1: 99999 more lines go into this file before the next rotation.
    for (int i = 0; i < 99999; ++i)
        Log(logger, LOG_LEVEL_INFO, "a.cpp", "T", 3, "x");
    EXPECT_EQ(100000u, ReadLines(path).size());
}

TEST_F(LogTest, SecondRotationReplacesOldGeneration)
{
    Prefill(path, 100000, "current");
    Prefill(dir / "test.log.old", 3, "previous generation");
    ASSERT_EQ(0, logger.OpenLog(path.c_str()));
    Log(logger, LOG_LEVEL_INFO, "a.cpp", "T", 1, "new");
    auto old = ReadLines(dir / "test.log.old");
    ASSERT_EQ(100000u, old.size());
    EXPECT_EQ("current", old.front());
    EXPECT_EQ(1u, ReadLines(path).size());
}

TEST_F(LogTest, EmbeddedNewlinesCountAtTheNextOpen)
{
    Prefill(path, 99998, "old");
    ASSERT_EQ(0, logger.OpenLog(path.c_str()));
    Log(logger, LOG_LEVEL_INFO, "a.cpp", "T", 1, "two\nparts"); // one line written, count 99999
    Log(logger, LOG_LEVEL_INFO, "a.cpp", "T", 2, "still here"); // count 100000, no rotation yet
    EXPECT_FALSE(fs::exists(dir / "test.log.old"));

    Logger reopened;
    ASSERT_EQ(0, reopened.OpenLog(path.c_str())); // counts 100001 newlines
    Log(reopened, LOG_LEVEL_INFO, "a.cpp", "T", 3, "rotates");
    EXPECT_TRUE(fs::exists(dir / "test.log.old"));
}

TEST_F(LogTest, LongMessageTagAndFileAreCut)
{
    ASSERT_EQ(0, logger.OpenLog(path.c_str()));
    std::string message(20000, 'm');
    std::string tag(400, 't');
    std::string file = "/src/" + std::string(400, 'f');
    Log(logger, LOG_LEVEL_INFO, file.c_str(), tag.c_str(), 9, "%s", message.c_str());
    auto lines = ReadLines(path);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("[2015-02-03 09:05:07]-INFO- [" + std::string(259, 't') + "]:  " + std::string(10239, 'm') + " - [" +
                  std::string(259, 'f') + "(9)]",
              lines[0]);
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave)
{
    ASSERT_EQ(0, logger.OpenLog(path.c_str()));
    constexpr int kThreads = 8, kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i)
                Log(logger, LOG_LEVEL_WARN, "w.cpp", "Worker::Run", t, "thread %d line %d %s", t, i,
                    std::string(100, char('a' + t)).c_str());
        });
    }
    for (auto& th : threads)
        th.join();
    auto lines = ReadLines(path);
    ASSERT_EQ(size_t(kThreads * kPerThread), lines.size());
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(2, sscanf(line.c_str(), "[2015-02-03 09:05:07]-WARN- [Worker::Run]:  thread %d line %d", &t, &i))
            << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(next[t]++, i); // each thread's lines in its own order
        EXPECT_EQ(" - [w.cpp(" + std::to_string(t) + ")]", line.substr(line.rfind(" - [")));
    }
}
