// The built console, offscreen, against the simulated classroom: killed with SIGKILL in
// the middle of a lesson, it leaves a journal that the next start turns into a report
// at once; students with hostile IDs and names stay text and inside the records'
// folder; with LessonRecord=0 nothing is written.

#include <gtest/gtest.h>


#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/LogTail.h"
#include "web/CourseWebService.h"
#include "web/RoomControlService.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testkit::WaitUntil;

// Drives the built console as a child process and judges it by its exit code, its logs and the
// files it leaves. The fixture runs three simulated services, passes the console's settings
// through environment variables and holds its process ID. The first test gives the console two
// lives on one records folder: the first is killed once a picture is in the journal, the second
// must report that part and carry on in the same folder. The other test switches recording off and
// uses the log to know that a lesson really ran.
std::string Read(const fs::path& p)
{
    return testkit::ReadFile(p);
}

// Searches the raw text and parses nothing, so a half-written last line does no harm while the
// console is still writing.
bool Has(const fs::path& p, const std::string& text)
{
    return Read(p).find(text) != std::string::npos;
}

// Holds at most one console at a time. Start() overwrites pid, so a test has to call Stop() before
// it starts the next one.
class LessonRecordKill : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process ID in the name keeps parallel runs apart; leftovers under the same name are
        // cleared first.
        dir = fs::current_path() / ("kill_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "run");
        fs::create_directories(dir / "config");
        lesson = sim::Lesson::Default(3);
        // The IDs and names are changed before the servers are built from the lesson. One student
        // climbs directories and carries markup, another looks like spreadsheet formulas, and the
        // first stays ordinary for comparison.
        lesson.students[1].id = "../../x/<b>";
        lesson.students[1].name = "<script>alert(1)</script>";
        lesson.students[2].id = "=cmd|'/C calc'!A0";
        lesson.students[2].name = "=HYPERLINK(\"x\")";
        sim::CourseServer::Options courseOptions = sim::CourseServer::Options::Fast();
        courseOptions.actGapMs = 150; // the acts are spread, so the kill comes mid-lesson
        course = std::make_unique<sim::CourseServer>(lesson, courseOptions);
        sim::CourseWebService::Options webOptions;
        webOptions.port = 0;
        web = std::make_unique<sim::CourseWebService>(lesson, webOptions);
        sim::RoomControlService::Options roomOptions;
        roomOptions.port = 0;
        room = std::make_unique<sim::RoomControlService>(roomOptions);
        ASSERT_TRUE(course->Start());
        ASSERT_TRUE(web->Start());
        ASSERT_TRUE(room->Start());
    }

    void TearDown() override
    {
        // The guard matters: kill() with -1 would signal every process this user may signal. After
        // SIGKILL, waitpid() collects the child so that no zombie remains.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        course->Stop();
        web->Stop();
        room->Stop();
        if (!HasFailure())
            fs::remove_all(dir);
        else
            std::printf("kept for reading: %s\n", dir.c_str());
    }

    void Start(const fs::path& records, const char* szRecord = "1")
    {
        // The push URL carries the word secret so that the test can search the journal for it.
        const std::vector<std::string> args = {"rtmp://127.0.0.1/live?token=secret", "127.0.0.1", lesson.teacherId,
                                               lesson.teacherName, lesson.liveId, "初二物理",
                                               "2026-12-18 09:00", "2026-12-18 09:45"};
        pid = testkit::StartProgram(LUMADESK_BINARY, dir / "run", args,
                                    {{"QT_QPA_PLATFORM", "offscreen"},
                                     {"LUMADESK_CONFIG_DIR", (dir / "config").string()},
                                     {"LUMADESK_WEB_SERVICE_URL", web->Url()},
                                     {"LUMADESK_ROOM_CONTROL_PORT", std::to_string(room->Port())},
                                     {"LUMADESK_LESSON_RECORD", szRecord},
                                     {"LUMADESK_LESSON_RECORD_DIR", records.string()}});
        ASSERT_GT(pid, 0);
    }

    int Stop(int signal)
    {
        kill(pid, signal);
        const int code = testkit::WaitExit(pid, 15s);
        // Once the child has been collected its number may be given to another process, so it is
        // forgotten and TearDown() leaves it alone.
        pid = -1;
        return code;
    }

    // Joins the log files in directory order, which is unspecified, so the result suits a search
    // for a text but not a check of order. Before the folder exists it is empty.
    std::string Log() const
    {
        std::string all;
        if (fs::exists(dir / "run" / "Log"))
            for (const auto& e : fs::directory_iterator(dir / "run" / "Log"))
                all += Read(e.path());
        return all;
    }

    fs::path dir;
    sim::Lesson lesson;
    std::unique_ptr<sim::CourseServer> course;
    std::unique_ptr<sim::CourseWebService> web;
    std::unique_ptr<sim::RoomControlService> room;
    pid_t pid = -1;
};

} // namespace

TEST_F(LessonRecordKill, AKilledLessonIsReportedAtTheNextStart)
{
    const fs::path records = dir / "lessons";
    Start(records);
    fs::path folder;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The console needs a moment to create the folder, and iterating over a missing one
            // would throw.
            if (!fs::exists(records))
                return false;
            for (const auto& e : fs::directory_iterator(records))
                folder = e.path();
            return !folder.empty() && Has(folder / "journal-1.jsonl", "\"ev\":\"picture\"");
        },
        15s))
        << "no picture in the journal";
    EXPECT_EQ(-2, Stop(SIGKILL));
    EXPECT_FALSE(fs::exists(folder / "report.html"));
    // The first ten characters are the date of the run, which varies; the eleven after them come
    // from the live ID.
    EXPECT_EQ(folder.filename().string().substr(10, 11), "_L20261218-") << folder;
    const std::string killed = Read(folder / "journal-1.jsonl");
    EXPECT_EQ(std::string::npos, killed.find("secret")) << "the push URL's token is in the journal";

    // The same records folder is passed again, which is what lets this start find the killed
    // lesson.
    Start(records);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder / "report.html"); }, 10s)) << "no report at the start";
    {
        const std::string html = Read(folder / "report.html");
        EXPECT_NE(std::string::npos, html.find("老师好！"));
        EXPECT_NE(std::string::npos, html.find("data:image/"));
        // The student's name must appear escaped. The next check makes sure that no live script
        // tag stands beside it.
        EXPECT_NE(std::string::npos, html.find("&lt;script&gt;alert(1)&lt;/script&gt;"));
        EXPECT_EQ(std::string::npos, html.find("<script>"));
    }
    // Waiting for a picture in the second journal proves that recording went on before the orderly
    // stop.
    ASSERT_TRUE(WaitUntil([&] { return Has(folder / "journal-2.jsonl", "\"ev\":\"picture\""); }, 15s));
    EXPECT_EQ(0, Stop(SIGTERM));

    // Everything stayed in the lesson's folder, under names of our own.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(records))
        names.push_back(fs::relative(e.path(), records).string());
    for (const std::string& n : names) {
        // For the folder itself there is no slash: find() gives npos, adding 1 wraps to 0, and
        // file becomes the whole name. That is why n is also compared with the folder's name
        // below.
        const std::string file = n.substr(n.find('/') + 1);
        EXPECT_TRUE(n.rfind(folder.filename().string(), 0) == 0) << n;
        EXPECT_TRUE(n == folder.filename().string() || file == "report.html" || file == "attendance.csv" ||
                    file.rfind("journal-", 0) == 0 || file.rfind("picture-", 0) == 0)
            << n;
    }
    const std::string html = Read(folder / "report.html");
    // One restart is reported, but no abnormal end, because the second run was stopped in an
    // orderly way.
    EXPECT_NE(std::string::npos, html.find("重新启动了 1 次"));
    EXPECT_EQ(std::string::npos, html.find("控制台未正常结束"));
    const std::string csv = Read(folder / "attendance.csv");
    // Cells starting with = get an apostrophe in front, so a spreadsheet takes them as text, and
    // inner quotes are doubled: "x" becomes ""x"". Path and markup in the next check stay as they
    // are, being plain text in a CSV.
    EXPECT_NE(std::string::npos, csv.find("\"'=cmd|'/C calc'!A0\",\"'=HYPERLINK(\"\"x\"\")\""));
    EXPECT_NE(std::string::npos, csv.find("\"../../x/<b>\",\"<script>alert(1)</script>\""));
}

TEST_F(LessonRecordKill, LessonRecordOffWritesNothing)
{
    const fs::path records = dir / "off";
    Start(records, "0");
    // The log must first show that chat arrived; otherwise a missing folder would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return Log().find("Recv chat data from") != std::string::npos; }, 15s));
    EXPECT_EQ(0, Stop(SIGTERM));
    EXPECT_FALSE(fs::exists(records));
    EXPECT_EQ(std::string::npos, Log().find("CLessonRecord"));
}
